// What the two modal dialogs share: the main window's dimming cover and their placement. Dialogs
// opened over one another share the cover, which goes when the last of them closes.
#pragma once

class QWidget;

namespace modalcover {

// Shows the main window's CoverRect for `dialog`.
void Acquire(const QWidget* dialog);
// Hides CoverRect unless another dialog still holds it. Without a main window both do nothing.
void Release(const QWidget* dialog);
// Whether `dialog` holds the cover.
bool Holds(const QWidget* dialog);

// Centres `dialog` on the main window (on the screen while there is none).
void CentreOnMainWindow(QWidget* dialog);

} // namespace modalcover
