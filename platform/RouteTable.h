// The routing table's default routes as the gateway lookup reads them: lines of the shape
// "default GATEWAY FLAGS INTERFACE" (netstat -nr on macOS; on Linux `ip -4 route show default`
// turned into that shape).
#pragma once

#include "platform/HostForm.h"

#include <QStringList>

namespace platform {

QStringList RouteTableCommand(HostForm form);

QStringList RouteTableLines(const QStringList& toolOutput, HostForm form);

} // namespace platform
