// The routing table's default routes as the gateway lookup reads them: lines of the shape
// "default GATEWAY FLAGS INTERFACE" (netstat -nr on macOS; on Linux the kernel's own table, or
// `ip -4 route show default` where it cannot be read, turned into that shape).
#pragma once

#include "platform/HostForm.h"

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <optional>

namespace platform {

QStringList RouteTableCommand(HostForm form);

QStringList RouteTableLines(const QStringList& toolOutput, HostForm form);

// The default routes of the kernel's main table, read over netlink without starting a process,
// as the lines RouteTableLines makes of `ip`'s output for the same routes. std::nullopt on macOS
// and wherever the table cannot be read; the tool answers then.
std::optional<QStringList> KernelRouteTableLines(HostForm form);

// A netlink dump of the IPv4 routes (RTM_NEWROUTE messages up to NLMSG_DONE, in host byte
// order) turned into those lines; interfaceName names an interface index (empty: unknown).
// std::nullopt when the dump ends in an error or is cut short.
std::optional<QStringList> RouteDumpLines(const QByteArray& dump,
                                          const std::function<QString(int)>& interfaceName);

// Tests stand in for the kernel: dump gives its bytes (std::nullopt: the table cannot be read),
// names the interface names. Empty functions restore the kernel.
void SetRouteDumpSource(std::function<std::optional<QByteArray>()> dump, std::function<QString(int)> names);

} // namespace platform
