// Stops the text caret's blinking once the user has given no input for a while, as desktops do
// (GTK stops it after 10 s): a caret that blinks for nobody wakes the application twice a second
// and repaints its field each time. A key, a button press or a window's activation lets it blink
// again. The caret stays shown while it does not blink.
#pragma once

#include <QObject>
#include <QTimer>

namespace platform {

class CaretBlinkLimit : public QObject {
public:
    // Watches the input of the whole application; needs the application object.
    explicit CaretBlinkLimit(int idleMs = 10000);
    // The desktop's own blinking again.
    ~CaretBlinkLimit() override;

    bool blinking() const;
    // What the timer does when the input has been idle long enough.
    void stopBlinking();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void input();

    QTimer m_idle;
    int m_flashTime = 0; // the desktop's
};

} // namespace platform
