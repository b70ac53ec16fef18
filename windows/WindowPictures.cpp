/*
 * Paints the check box and check mark pictures on transparent pixmaps, with one tick shape scaled
 * to fit both.
 */
#include "windows/WindowPictures.h"

#include "platform/Controls.h"

#include <QPainter>
#include <QPainterPath>

namespace pictures {

namespace {
const QColor kHighlight(0x25, 0xFF, 0xFF);

// The corner points are fractions of the area. For the 13 x 9 area in CheckMark the line runs from
// (1.5, 6.45) down to (6.44, 10.5) and up to (14.5, 1.5).
void drawTick(QPainter& p, const QRectF& area, const QColor& colour, qreal width) {
    QPainterPath tick;
    tick.moveTo(area.left(), area.top() + area.height() * 0.55);
    tick.lineTo(area.left() + area.width() * 0.38, area.bottom());
    tick.lineTo(area.right(), area.top());
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}
} // namespace

QPixmap CheckBox(bool ticked, bool pressed) {
    QPixmap pm(32, 32);
    // A new QPixmap holds undefined pixels, so it is cleared before painting.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(6, 6, 20, 20);
    // Pressed: the frame takes the highlight colour and the box darkens, so the press shows on
    // both the empty and the ticked box.
    const QColor frame = pressed ? kHighlight : QColor(Qt::white);
    p.setPen(QPen(frame, 2));
    p.setBrush(pressed ? QColor(0x27, 0x2A, 0x43) : QColor(Qt::transparent));
    p.drawRoundedRect(box, 3, 3);
    // The inset turns the 20 x 20 box into a 12 x 10 tick area starting at (10, 11).
    if (ticked)
        drawTick(p, box.adjusted(4, 5, -4, -5), frame, 2.5);
    return pm;
}

QPixmap CheckMark() {
    QPixmap pm(16, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    drawTick(p, QRectF(1.5, 1.5, 13, 9), kHighlight, 2.2);
    return pm;
}

void SetCheckBoxes(TImageList& list) {
    // The index is captured by value because the picture is drawn after the loop has moved on; 3
    // gives ticked and pressed.
    for (int index = 0; index < 4; ++index)
        list.set(index, [index] { return CheckBox(index >= 2, index % 2 == 1); });
}

} // namespace pictures
