// What the window manager is told about a top-level window while it is on the screen: its border
// and the window it belongs to. Both are changed where the window stands, without taking it off
// the screen and putting it back, which the window manager would take for a new window.
#pragma once

class QWidget;

namespace platform {

// Gives a shown window the system's border back or takes it away. A window that the window
// manager has just brought back from the task bar stays as it is: hidden and shown again, it
// would start minimised once more, since that is how it was last announced.
void SetFramelessInPlace(QWidget* window, bool frameless);

// Makes `window` belong to `owner`, so that the window manager keeps it above the owner, also
// when the owner is clicked and raised.
void KeepAboveOwner(QWidget* window, QWidget* owner);

} // namespace platform
