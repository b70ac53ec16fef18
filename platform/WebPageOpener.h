// Opening a web address in the user's default browser through the desktop's opener: `open` on
// macOS, `xdg-open` on Linux desktops.
#pragma once

#include "platform/HostForm.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace platform {

// The opener and its one argument on the given form.
QStringList WebPageOpenerCommand(const QString& address, HostForm form);

// Starts the opener of the running system with the address as its single argument, without a
// shell and without waiting for it. The opener is found through PATH. When it cannot be started,
// or ends with a status other than 0, `failed` is called on the calling thread with what went
// wrong ("xdg-open could not be started: …", "xdg-open ended with status 3").
void OpenWebPage(const QString& address, std::function<void(const QString& problem)> failed = {});

} // namespace platform
