// Where a window goes that opens beside another one (the room list and About beside the main
// window, the menu under its menu bar, dialogs and previews over it): on the wanted side while it
// fits in the screen's available area, else on the opposite side, else moved inward, so that it
// never leaves the area. Window-free, so that any screen can be tried.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace placement {

enum class Side {
    Right,  // left of the window at the anchor's right edge + gap, bottom edges on one line
    Left,   // right of the window at the anchor's left edge - gap, bottom edges on one line
    Below,  // top of the window at the anchor's bottom edge + gap, left edges on one line
    Centre, // centred on the anchor
};

// The top-left corner of a window of `size` (its frame included) placed on `side` of `anchor`,
// `gap` units away, within `area`. When the wanted side lacks the room and the opposite side has
// it, the window goes there; when neither has it, it stays on the side with more room. Then it is
// moved inward until it lies in `area`; a window larger than `area` keeps its top-left corner in
// it. An empty `area` places the window as wanted.
QPoint Beside(const QRect& anchor, const QSize& size, Side side, int gap, const QRect& area);

// `size` reduced to what fits in `area` once `frame` (the frame's extra width and height) is
// added; each side keeps at least 1 unit.
QSize FitInto(const QSize& size, const QSize& frame, const QRect& area);

} // namespace placement
