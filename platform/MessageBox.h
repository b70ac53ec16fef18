// The framework's plain message box. Tests and benchmarks replace the presenter so that
// nothing waits for a click.
#pragma once

#include <QString>
#include <functional>

namespace platform {

void ShowMessage(const QString& text);

// Whether a window system can be reached at all; without one the application object cannot be
// made, so what a start has to say goes to standard error alone.
bool WindowSystemAvailable();

using MessagePresenter = std::function<void(const QString&)>;
// Replaces how plain message boxes are presented; an empty function restores the real box.
void SetMessagePresenter(MessagePresenter presenter);

} // namespace platform
