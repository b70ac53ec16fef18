// A picture animation that steps through a list of frames at an even pace and starts again at
// the end, and the circle it fills (the framework's bitmap-list animation on a circle's fill).
#pragma once

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

class TBitmapListAnimation : public QObject {
    Q_OBJECT
public:
    explicit TBitmapListAnimation(QObject* parent = nullptr);

    // One cycle through every frame takes `durationMs`.
    void setFrames(const QList<QPixmap>& frames, int durationMs);
    int frameCount() const { return int(m_frames.size()); }
    QPixmap frameAt(int index) const { return m_frames.value(index); }

    // Starting a running animation changes nothing; a stopped one starts at its first frame.
    void Start();
    void Stop();
    bool Running() const { return m_timer.isActive(); }
    int frame() const { return m_frame; }
    QPixmap currentFrame() const { return m_frames.value(m_frame); }

    // The next frame, after the last the first: what each tick of the animation's timer does.
    void Tick();

    QTimer& timer() { return m_timer; }

signals:
    void frameChanged();

private:
    QList<QPixmap> m_frames;
    QTimer m_timer;
    int m_frame = 0;
};

// A circle without outline filled with a picture, scaled to the circle's size.
class TCircle : public QWidget {
    Q_OBJECT
public:
    explicit TCircle(QWidget* parent = nullptr);
    void setFillPicture(const QPixmap& picture);
    const QPixmap& fillPicture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_picture;
};
