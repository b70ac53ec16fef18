/*
 * Draws simple controls from stored colours, radii and pictures, and turns Qt's mouse events into
 * signals. Setters of the painted controls store a value and call update(), so a change shows at
 * the next paint event, while the label works through QLabel's own font and palette. Pictures
 * given as functions are drawn on first use and then kept. On a release, mouseUp is emitted before
 * the signals that depend on where the pointer was.
 */
#include "platform/Controls.h"

#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

// QColor's constructor from a plain QRgb ignores alpha, so the four channels are passed one by
// one: 0x80FF0000 gives red 255 with alpha 128.
QColor ColorFromArgb(quint32 argb) {
    return QColor::fromRgb(qRed(argb), qGreen(argb), qBlue(argb), qAlpha(argb));
}

TRectangle::TRectangle(QWidget* parent) : QWidget(parent) {}

void TRectangle::setFill(quint32 argb) {
    m_fill = argb;
    m_gradient = false;
    update();
}

void TRectangle::setGradient(quint32 topArgb, quint32 bottomArgb) {
    m_gradientTop = topArgb;
    m_gradientBottom = bottomArgb;
    m_gradient = true;
    update();
}

void TRectangle::setCornerRadius(qreal radius) {
    m_radius = radius;
    update();
}

void TRectangle::setStroke(quint32 argb) {
    m_stroke = argb;
    update();
}

// The effect exists only below 1.0, because Qt renders a widget with an effect, and its children,
// through an offscreen picture. One effect object is reused while the opacity stays below 1.0.
void TRectangle::setOpacity(qreal opacity) {
    m_opacity = opacity;
    if (opacity >= 1.0) {
        setGraphicsEffect(nullptr); // deletes the effect
        // Must be cleared with the deletion; otherwise the next opacity below 1.0 would use the
        // deleted effect instead of making a new one.
        m_effect = nullptr;
    } else {
        if (!m_effect) {
            m_effect = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(m_effect);
        }
        m_effect->setOpacity(opacity);
    }
    update();
}

void TRectangle::setHitTest(bool hit) {
    setAttribute(Qt::WA_TransparentForMouseEvents, !hit);
}

void TRectangle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, m_radius > 0);
    if (m_gradient) {
        // Spans the current height, so the gradient stretches with the widget.
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, ColorFromArgb(m_gradientTop));
        g.setColorAt(1, ColorFromArgb(m_gradientBottom));
        p.setBrush(g);
    } else {
        p.setBrush(ColorFromArgb(m_fill));
    }
    if (m_stroke)
        p.setPen(ColorFromArgb(m_stroke));
    else
        p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

void TRectangle::mousePressEvent(QMouseEvent* event) {
    // Only the latest press counts: a right press during a left one clears the flag, and the left
    // release then gives no click.
    m_pressed = event->button() == Qt::LeftButton;
    emit mouseDown(event->button(), event->modifiers());
}
void TRectangle::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Reset before the signals go out, so their handlers find the press already ended.
    m_pressed = false;
    emit mouseUp(event->button());
    if (click)
        emit clicked();
}
void TRectangle::enterEvent(QEnterEvent*) {
    emit mouseEnter();
}
void TRectangle::leaveEvent(QEvent*) {
    emit mouseLeave();
}

TLabel::TLabel(QWidget* parent) : QLabel(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Labels show room names, addresses and server texts: left to guess, QLabel would render
    // anything that looks like markup, pictures from any path included.
    setTextFormat(Qt::PlainText);
}

// Starts from the current font, so family and weight stay as they are.
void TLabel::setFontSize(int size) {
    QFont f = font();
    f.setPixelSize(size);
    setFont(f);
}

void TLabel::setTextColor(quint32 argb) {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, ColorFromArgb(argb));
    setPalette(pal);
}

quint32 TLabel::textColor() const {
    return palette().color(QPalette::WindowText).rgba();
}

void TLabel::setHitTest(bool hit) {
    setAttribute(Qt::WA_TransparentForMouseEvents, !hit);
}

// Turning it on fits the label to its present text at once; turning it off leaves the size as it
// is.
void TLabel::setAutoSize(bool on) {
    m_autoSize = on;
    if (on)
        adjustSize();
}

void TLabel::setText(const QString& text) {
    QLabel::setText(text);
    if (m_autoSize)
        adjustSize();
}

void TLabel::mousePressEvent(QMouseEvent* event) {
    // An accepted press stops here instead of going on to the parent widget.
    event->accept();
    emit mouseDown(event->button());
}
void TLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool inside = rect().contains(event->position().toPoint());
    emit mouseUp(event->button());
    if (inside)
        emit mouseUpInside(event->button());
    if (inside && event->button() == Qt::LeftButton)
        emit clicked();
}
void TLabel::enterEvent(QEnterEvent*) {
    emit mouseEnter();
}
void TLabel::leaveEvent(QEvent*) {
    emit mouseLeave();
}

// Grows the list with empty entries up to the index: setting 3 in an empty list makes entries 0 to
// 3, and 0 to 2 give null pixmaps. An existing entry is replaced, along with a drawing function it
// still holds.
void TImageList::set(int index, const QPixmap& picture) {
    while (m_pictures.size() <= index)
        m_pictures.append(Entry());
    m_pictures[index] = {picture, nullptr};
}

void TImageList::set(int index, std::function<QPixmap()> draw) {
    while (m_pictures.size() <= index)
        m_pictures.append(Entry());
    m_pictures[index] = {QPixmap(), std::move(draw)};
}

// An index outside the list gives a null pixmap. A pending function is dropped after it has run
// and its result stored, which is why the list is mutable.
QPixmap TImageList::at(int index) const {
    if (index < 0 || index >= m_pictures.size())
        return QPixmap();
    Entry& e = m_pictures[index];
    if (e.draw) {
        e.picture = e.draw();
        e.draw = nullptr;
    }
    return e.picture;
}

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::setPicture(const QPixmap& picture) {
    m_picture = picture;
    // A pending function left here would replace the new picture at the next call of picture().
    m_draw = nullptr;
    update();
}

void TImage::setPicture(std::function<QPixmap()> draw) {
    m_picture = QPixmap();
    m_draw = std::move(draw);
    update();
}

// The function is dropped even when it gives a null pixmap, so drawing is not tried again.
const QPixmap& TImage::picture() const {
    if (m_draw) {
        m_picture = m_draw();
        m_draw = nullptr;
    }
    return m_picture;
}

void TImage::paintEvent(QPaintEvent*) {
    // This call must come first: it fills m_picture, which the lines below read directly.
    if (picture().isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Fits the picture inside the widget, keeping its proportions, and centres it: 100 x 50 in a
    // 60 x 60 widget becomes 60 x 30, drawn at (0, 15).
    const QSize fitted = m_picture.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    p.drawPixmap(target, m_picture);
}

void TImage::mousePressEvent(QMouseEvent* event) {
    emit mouseDown(event->button());
}
void TImage::mouseReleaseEvent(QMouseEvent* event) {
    emit mouseUp(event->button());
    if (rect().contains(event->position().toPoint()))
        emit mouseUpInside(event->button());
}
void TImage::enterEvent(QEnterEvent*) {
    emit mouseEnter();
}
void TImage::leaveEvent(QEvent*) {
    emit mouseLeave();
}

TCornerButton::TCornerButton(QWidget* parent) : QWidget(parent) {
    setFontSize(14);
}

void TCornerButton::setText(const QString& text) {
    m_text = text;
    update();
}

void TCornerButton::setFontSize(int size) {
    QFont f = font();
    f.setPixelSize(size);
    setFont(f);
    update();
}

void TCornerButton::setCornerRadius(qreal radius) {
    m_radius = radius;
    update();
}

void TCornerButton::setFill(quint32 argb) {
    m_fill = argb;
    update();
}

void TCornerButton::setTextColor(quint32 argb) {
    m_textColor = argb;
    update();
}

void TCornerButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = ColorFromArgb(m_fill);
    if (m_pressed)
        fill = fill.darker(130);
    // Halves the fill's own alpha, so 0.5 becomes 0.25; the text below gets 0.5 whatever alpha its
    // colour has.
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // Capped at half the height: a button 20 high with the default radius 15 uses 10, which gives
    // round ends.
    const qreal r = qMin(m_radius, height() / 2.0);
    p.drawRoundedRect(QRectF(rect()), r, r);
    QColor text = ColorFromArgb(m_textColor);
    if (!isEnabled())
        text.setAlphaF(0.5);
    p.setPen(text);
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

void TCornerButton::mousePressEvent(QMouseEvent* event) {
    // Any mouse button darkens the control, but only a left release inside it emits clicked().
    m_pressed = true;
    update();
    emit mouseDown(event->button());
}

void TCornerButton::mouseReleaseEvent(QMouseEvent* event) {
    const bool inside = rect().contains(event->position().toPoint());
    m_pressed = false;
    update();
    emit mouseUp(event->button());
    if (inside)
        emit mouseUpInside(event->button());
    if (inside && event->button() == Qt::LeftButton)
        emit clicked();
}

void TCornerButton::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The enabled state changes the colours in paintEvent, so a switch needs a repaint.
    if (event->type() == QEvent::EnabledChange)
        update();
}

TLine::TLine(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TLine::setColor(quint32 argb) {
    m_color = argb;
    update();
}

void TLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(ColorFromArgb(m_color));
    // Half the height is rounded down: a widget 7 high has its line at y = 3.
    p.drawLine(0, height() / 2, width(), height() / 2);
}
