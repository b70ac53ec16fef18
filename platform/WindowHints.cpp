#include "platform/WindowHints.h"

#include <QWidget>
#include <QWindow>

namespace platform {

void SetFramelessInPlace(QWidget* window, bool frameless) {
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::FramelessWindowHint, frameless);
    if (flags == window->windowFlags())
        return;
    QWindow* handle = window->windowHandle();
    if (!handle) {
        window->setWindowFlags(flags); // not created yet: nothing is on the screen
        return;
    }
    // The widget's own way hides the window and shows it again; the window system's way changes
    // the border of the mapped window.
    window->overrideWindowFlags(flags);
    handle->setFlags(flags);
}

void KeepAboveOwner(QWidget* window, QWidget* owner) {
    window->winId(); // the window system's window, made now if it is not there yet
    owner->winId();
    QWindow* handle = window->windowHandle();
    QWindow* ownerHandle = owner->windowHandle();
    if (handle && ownerHandle && handle->transientParent() != ownerHandle)
        handle->setTransientParent(ownerHandle);
}

} // namespace platform
