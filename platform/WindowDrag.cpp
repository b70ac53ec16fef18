/*
 * Turns pointer positions into window moves: the caller's two floats hold the last position, and
 * each step moves the window by the difference.
 */
#include "platform/WindowDrag.h"

#include <QCoreApplication>
#include <QWidget>
#include <cmath>

namespace platform {

void BeginWindowDrag(float& dragX, float& dragY, const QPointF& screenPos) {
    dragX = float(screenPos.x());
    dragY = float(screenPos.y());
}

void MoveDraggedWindow(QWidget* window, float& dragX, float& dragY, const QPointF& screenPos) {
    if (dragX == 0 || dragY == 0)
        return;
    const float px = float(screenPos.x());
    const float py = float(screenPos.y());
    window->move(window->x() + int(std::trunc(px - dragX)), window->y() + int(std::trunc(py - dragY)));
    // Stored before events run, so a step nested in them measures from here.
    dragX = px;
    dragY = py;
    QCoreApplication::processEvents();
}

} // namespace platform
