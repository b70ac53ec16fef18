// Places a window beside another one within the available area of that one's screen, after the
// window-free rule of rules/WindowPlacement.h.
#pragma once

#include "rules/WindowPlacement.h"

class QWidget;

namespace placement {

// The available area of the screen that holds the centre of `anchor` (global coordinates); the
// screen of `onScreenOf`, or the primary one, when no screen holds it. Empty without a screen.
QRect ScreenArea(const QRect& anchor, const QWidget* onScreenOf);

// Moves `window` (its frame included) to `side` of `anchor`, a rectangle in global coordinates on
// the screen of `onScreenOf`. With `shrink`, a window larger than the area is first made smaller
// so that it fits.
void PlaceBeside(QWidget* window, const QRect& anchor, const QWidget* onScreenOf, Side side, int gap,
                 bool shrink = false);
// The same beside the window `anchor` (its frame).
void PlaceBeside(QWidget* window, const QWidget* anchor, Side side, int gap, bool shrink = false);

} // namespace placement
