/*
 * Advances a frame index on a timer and signals each step, while the pictures are drawn only when
 * first asked for. The running flag and the timer are separate: followVisibility runs the timer
 * only while the animation is started and its widget, if set, is visible. The circle paints the
 * last picture it was handed, whatever its source.
 */
#include "platform/BitmapListAnimation.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

TBitmapListAnimation::TBitmapListAnimation(QObject* parent) : QObject(parent) {
    connect(&m_timer, &QTimer::timeout, this, &TBitmapListAnimation::Tick);
}

void TBitmapListAnimation::setFrames(std::function<QList<QPixmap>()> draw, int frameCount, int durationMs) {
    m_draw = std::move(draw);
    m_frames.clear();
    m_frameCount = frameCount;
    m_frame = 0;
    // Integer division rounds down: 1000 ms over 30 frames ticks every 33 ms, a cycle of 990 ms.
    // Zero frames must not reach the division.
    m_timer.setInterval(frameCount <= 0 ? durationMs : durationMs / frameCount);
    emit frameChanged();
}

const QList<QPixmap>& TBitmapListAnimation::frames() const {
    if (m_draw) {
        m_frames = m_draw();
        // An empty function marks the frames as drawn, so later calls return the stored list.
        m_draw = nullptr;
    }
    return m_frames;
}

void TBitmapListAnimation::setShownOn(QWidget* widget) {
    if (m_shownOn)
        m_shownOn->removeEventFilter(this);
    m_shownOn = widget;
    if (widget)
        widget->installEventFilter(this);
    followVisibility();
}

bool TBitmapListAnimation::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_shownOn && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        followVisibility();
    return QObject::eventFilter(watched, event);
}

void TBitmapListAnimation::followVisibility() {
    const bool tick = m_running && (!m_shownOn || m_shownOn->isVisible());
    // Starting an active timer again would restart its interval and delay the next frame.
    if (tick && !m_timer.isActive())
        m_timer.start();
    else if (!tick)
        m_timer.stop();
}

void TBitmapListAnimation::Start() {
    if (m_running)
        return;
    m_running = true;
    m_frame = 0;
    followVisibility();
    emit frameChanged();
}

void TBitmapListAnimation::Stop() {
    m_running = false;
    m_timer.stop();
}

void TBitmapListAnimation::Tick() {
    if (m_frameCount <= 0)
        return;
    // With four frames, index 3 wraps to 0.
    m_frame = (m_frame + 1) % m_frameCount;
    emit frameChanged();
}

TCircle::TCircle(QWidget* parent) : QWidget(parent) {}

void TCircle::setFillPicture(const QPixmap& picture) {
    m_picture = picture;
    update();
}

void TCircle::paintEvent(QPaintEvent*) {
    if (m_picture.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    p.setClipPath(circle);
    p.drawPixmap(rect(), m_picture);
}
