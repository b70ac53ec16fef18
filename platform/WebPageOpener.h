// Opening a web address in the user's default browser through the desktop's opener: `open` on
// macOS, `xdg-open` on Linux desktops.
#pragma once

#include "platform/HostForm.h"

#include <QString>
#include <QStringList>

namespace platform {

// The opener and its one argument on the given form.
QStringList WebPageOpenerCommand(const QString& address, HostForm form);

// Starts the opener of the running system with the address as its single argument, without a
// shell and without waiting for it; its outcome is not looked at. The opener is found through PATH.
void OpenWebPage(const QString& address);

} // namespace platform
