/*
 * Paints the window's button pictures and the two crossed-out panel pictures into fresh
 * transparent pixmaps. Each function takes a canvas of fixed size, draws with coordinates in that
 * canvas and returns the pixmap, sharing no state with the others. Pictures with a pressed state
 * differ only in the colour that tone picks.
 */
#include "windows/Pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>

namespace pictures {

namespace {
QColor tone(bool pressed) {
    return pressed ? QColor(0x25, 0xFF, 0xFF) : QColor(Qt::white);
}

QPixmap canvas(int w, int h) {
    QPixmap pm(w, h);
    // A new QPixmap has undefined content, so it must be cleared before painting.
    pm.fill(Qt::transparent);
    return pm;
}
} // namespace

QPixmap Camera(bool pressed) {
    QPixmap pm = canvas(112, 96);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tone(pressed), 5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(6, 22, 72, 54), 10, 10);
    QPolygonF lens{{80, 40}, {106, 26}, {106, 72}, {80, 58}};
    p.drawPolygon(lens);
    p.drawEllipse(QPointF(42, 49), 12, 12);
    return pm;
}

QPixmap Display(bool pressed) {
    QPixmap pm = canvas(125, 96);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tone(pressed), 5));
    p.drawRoundedRect(QRectF(6, 6, 113, 66), 6, 6);
    // The stand starts at the middle of the screen's lower edge: x = 6 + 113 / 2 = 62.5 and y = 6
    // + 66 = 72.
    p.drawLine(QPointF(62.5, 72), QPointF(62.5, 86));
    p.drawLine(QPointF(36, 88), QPointF(89, 88));
    return pm;
}

QPixmap Gear(bool pressed) {
    QPixmap pm = canvas(32, 32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tone(pressed));
    QPainterPath gear;
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        QPainterPath tooth;
        tooth.addRect(QRectF(-3, -15, 6, 8));
        QTransform t;
        // The tooth is modelled around the origin, pointing up. The transform turns it first and
        // then moves it to the centre; for i = 2 the turn is 90 degrees, so its tip at (0, -15)
        // lands at (31, 16).
        t.translate(16, 16);
        t.rotateRadians(a);
        gear.addPath(t.map(tooth));
    }
    gear.addEllipse(QPointF(16, 16), 10, 10);
    QPainterPath hole;
    hole.addEllipse(QPointF(16, 16), 4.5, 4.5);
    // The teeth overlap the disc between radius 7 and 10. Simplifying merges them into one
    // outline; under the path's default odd-even fill the overlaps would otherwise stay empty.
    p.drawPath(gear.simplified().subtracted(hole));
    return pm;
}

QPixmap About(bool pressed) {
    QPixmap pm = canvas(32, 32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tone(pressed), 2.5));
    p.drawEllipse(QPointF(16, 16), 13, 13);
    p.setPen(Qt::NoPen);
    p.setBrush(tone(pressed));
    p.drawEllipse(QPointF(16, 9.5), 2, 2);
    p.drawRoundedRect(QRectF(14.3, 13, 3.4, 11), 1.5, 1.5);
    return pm;
}

QPixmap Close() {
    QPixmap pm = canvas(40, 32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(QPointF(14, 10), QPointF(26, 22));
    p.drawLine(QPointF(26, 10), QPointF(14, 22));
    return pm;
}

QPixmap Maximise() {
    QPixmap pm = canvas(40, 32);
    QPainter p(&pm);
    p.setPen(QPen(Qt::white, 2));
    p.drawRect(QRectF(14, 10, 12, 12));
    return pm;
}

QPixmap Minimise() {
    QPixmap pm = canvas(40, 32);
    QPainter p(&pm);
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(QPointF(14, 16), QPointF(26, 16));
    return pm;
}

namespace {
// A picture for a no-signal panel: what `draw` outlines in white, with a red stroke through it.
QPixmap CrossedOut(const std::function<void(QPainter&)>& draw) {
    // The pen and the empty brush are set before `draw` runs, so a callback supplies shapes only.
    // The red stroke comes last to lie on top.
    QPixmap pm = canvas(500, 377);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF, 0xB0), 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    draw(p);
    p.setPen(QPen(QColor(0xFF, 0x6B, 0x6B), 14, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(100, 320), QPointF(400, 60));
    return pm;
}
} // namespace

QPixmap NoCamera() {
    return CrossedOut([](QPainter& p) {
        p.drawRoundedRect(QRectF(110, 110, 200, 150), 24, 24);
        p.drawPolygon(QPolygonF{{316, 160}, {390, 120}, {390, 250}, {316, 210}});
        p.drawEllipse(QPointF(210, 185), 36, 36);
    });
}

QPixmap NoDisplay() {
    return CrossedOut([](QPainter& p) {
        p.drawRoundedRect(QRectF(110, 80, 280, 180), 18, 18);
        // The stand begins at the screen's lower edge, 80 + 180 = 260, and ends on the foot at
        // 300.
        p.drawLine(QPointF(250, 260), QPointF(250, 300));
        p.drawLine(QPointF(190, 300), QPointF(310, 300));
    });
}

} // namespace pictures
