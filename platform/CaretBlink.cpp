/*
 * Switches the application-wide cursor flash time between the value found at construction and 0.
 * An event filter on the application object restarts a single-shot timer at each input event it
 * recognises, and the timer's timeout sets the flash time to 0. The destructor puts the first
 * value back.
 */
#include "platform/CaretBlink.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

namespace platform {

CaretBlinkLimit::CaretBlinkLimit(int idleMs) : m_flashTime(QGuiApplication::styleHints()->cursorFlashTime()) {
    m_idle.setSingleShot(true);
    m_idle.setInterval(idleMs);
    connect(&m_idle, &QTimer::timeout, this, &CaretBlinkLimit::stopBlinking);
    QCoreApplication::instance()->installEventFilter(this);
    m_idle.start();
}

CaretBlinkLimit::~CaretBlinkLimit() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    QGuiApplication::styleHints()->setCursorFlashTime(m_flashTime);
}

bool CaretBlinkLimit::blinking() const {
    return QGuiApplication::styleHints()->cursorFlashTime() > 0;
}

void CaretBlinkLimit::stopBlinking() {
    m_idle.stop();
    // Fields that blink follow the change at once: their caret stays shown, with no timer.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

void CaretBlinkLimit::input() {
    // Where the flash time was 0 from the start, input does not turn blinking on.
    if (!blinking() && m_flashTime > 0)
        QGuiApplication::styleHints()->setCursorFlashTime(m_flashTime);
    m_idle.start();
}

bool CaretBlinkLimit::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::InputMethod:
    case QEvent::WindowActivate:
        input();
        break;
    default:
        break;
    }
    // Returning false lets the event go on to its receiver; the filter only observes.
    return false;
}

} // namespace platform
