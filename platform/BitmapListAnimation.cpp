#include "platform/BitmapListAnimation.h"

#include <QPainter>
#include <QPainterPath>

TBitmapListAnimation::TBitmapListAnimation(QObject* parent) : QObject(parent) {
    connect(&m_timer, &QTimer::timeout, this, &TBitmapListAnimation::Tick);
}

void TBitmapListAnimation::setFrames(const QList<QPixmap>& frames, int durationMs) {
    m_frames = frames;
    m_frame = 0;
    m_timer.setInterval(frames.isEmpty() ? durationMs : durationMs / int(frames.size()));
    emit frameChanged();
}

void TBitmapListAnimation::Start() {
    if (m_timer.isActive())
        return;
    m_frame = 0;
    m_timer.start();
    emit frameChanged();
}

void TBitmapListAnimation::Stop() {
    m_timer.stop();
}

void TBitmapListAnimation::Tick() {
    if (m_frames.isEmpty())
        return;
    m_frame = (m_frame + 1) % int(m_frames.size());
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
