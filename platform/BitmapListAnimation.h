// A picture animation that steps through a list of frames at an even pace and starts again at
// the end, and the circle it fills (the framework's bitmap-list animation on a circle's fill).
#pragma once

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

class TBitmapListAnimation : public QObject {
    Q_OBJECT
public:
    explicit TBitmapListAnimation(QObject* parent = nullptr);

    // `frameCount` frames that `draw` makes when a frame is first needed (a window whose
    // animation never runs does not pay for drawing it); one cycle through them takes `durationMs`.
    void setFrames(std::function<QList<QPixmap>()> draw, int frameCount, int durationMs);
    int frameCount() const { return m_frameCount; }
    QPixmap frameAt(int index) const { return frames().value(index); }

    // The widget that shows the frames: while it is not visible (hidden itself or in a hidden
    // window) the animation keeps its place and its timer does not run.
    void setShownOn(QWidget* widget);

    // Starting a running animation changes nothing; a stopped one starts at its first frame.
    void Start();
    void Stop();
    // Started and not stopped, whether or not its frames are on screen right now.
    bool Running() const { return m_running; }
    int frame() const { return m_frame; }
    QPixmap currentFrame() const { return frames().value(m_frame); }

    // The next frame, after the last the first: what each tick of the animation's timer does.
    void Tick();

    QTimer& timer() { return m_timer; }

signals:
    void frameChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const QList<QPixmap>& frames() const;
    void followVisibility();

    mutable QList<QPixmap> m_frames;
    mutable std::function<QList<QPixmap>()> m_draw; // until the frames are drawn
    int m_frameCount = 0;
    QTimer m_timer;
    int m_frame = 0;
    bool m_running = false;
    QPointer<QWidget> m_shownOn;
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
