/*
 * Paints a rectangle whose top edge rises into a triangular pointer, as one closed path, so that
 * fill and stroke follow a single outline. The setters store values and ask for a repaint;
 * paintEvent combines them with the widget's current size.
 */
#include "platform/CalloutRectangle.h"

#include "platform/Controls.h"

#include <QPainter>
#include <QPainterPath>

TCalloutRectangle::TCalloutRectangle(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TCalloutRectangle::setCallout(int width, int length, int offset) {
    m_width = width;
    m_length = length;
    m_offset = offset;
    update();
}

void TCalloutRectangle::setFill(quint32 argb) {
    m_fill = argb;
    update();
}

void TCalloutRectangle::setStroke(quint32 argb) {
    m_stroke = argb;
    update();
}

// With the default width 6 and offset 4 the tip lies at x = 4 + 6 / 2.0 = 7; dividing by 2.0 keeps
// the half pixel of an odd width.
QPointF TCalloutRectangle::calloutTip() const {
    return QPointF(m_offset + m_width / 2.0, 0);
}

void TCalloutRectangle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so that a stroke lies inside the widget.
    const qreal l = 0.5, t = m_length + 0.5, r = width() - 0.5, b = height() - 0.5;
    QPainterPath path;
    path.moveTo(l, t);
    path.lineTo(m_offset, t);
    path.lineTo(calloutTip().x(), 0.5);
    path.lineTo(m_offset + m_width, t);
    path.lineTo(r, t);
    path.lineTo(r, b);
    path.lineTo(l, b);
    path.closeSubpath();
    p.setBrush(ColorFromArgb(m_fill));
    if (m_stroke)
        p.setPen(ColorFromArgb(m_stroke));
    else
        p.setPen(Qt::NoPen);
    p.drawPath(path);
}
