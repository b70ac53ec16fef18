/*
 * Gathers what the placement rule needs from live windows, namely the screen's available area, the
 * window's size and its frame, and applies the result with resize and move.
 */
#include "windows/Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace placement {

QRect ScreenArea(const QRect& anchor, const QWidget* onScreenOf) {
    const QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen && onScreenOf)
        screen = onScreenOf->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void PlaceBeside(QWidget* window, const QRect& anchor, const QWidget* onScreenOf, Side side, int gap,
                 bool shrink) {
    const QRect area = ScreenArea(anchor, onScreenOf);
    // The frame's extra size is known once the window has been shown; before that it counts as none.
    const QSize frame = window->frameGeometry().size() - window->size();
    if (shrink) {
        // Shrinking comes before the move, because the position depends on the final size.
        const QSize fitting = FitInto(window->size(), frame, area);
        if (fitting != window->size())
            window->resize(fitting);
    }
    // move() sets the frame's corner, so the frame counts in the size: 400 x 300 with a 16 x 39
    // frame is placed as 416 x 339.
    window->move(Beside(anchor, window->size() + frame, side, gap, area));
}

void PlaceBeside(QWidget* window, const QWidget* anchor, Side side, int gap, bool shrink) {
    PlaceBeside(window, anchor->frameGeometry(), anchor, side, gap, shrink);
}

} // namespace placement
