// Dragging a borderless window by its own surface. The windows decide which buttons and keys
// start and continue a drag; these keep the position and move the window.
#pragma once

#include <QPointF>

class QWidget;

namespace platform {

// Records where the drag starts (the pointer's screen position).
void BeginWindowDrag(float& dragX, float& dragY, const QPointF& screenPos);

// Moves `window` by the whole units the pointer moved since the last step and lets pending events
// run once, so timers and replies go on while the window moves. Nothing while no drag is under
// way (dragX or dragY 0).
void MoveDraggedWindow(QWidget* window, float& dragX, float& dragY, const QPointF& screenPos);

} // namespace platform
