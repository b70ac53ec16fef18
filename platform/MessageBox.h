// The framework's plain message box. Tests and benchmarks replace the presenter so that
// nothing waits for a click.
#pragma once

#include <QString>
#include <functional>

namespace platform {

void ShowMessage(const QString& text);

using MessagePresenter = std::function<void(const QString&)>;
// Replaces how plain message boxes are presented; an empty function restores the real box.
void SetMessagePresenter(MessagePresenter presenter);

} // namespace platform
