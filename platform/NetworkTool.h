// The network configuration tool behind the Wi-Fi functions. They speak networksetup's
// arguments and read networksetup's line shapes; on Linux nmcli does the work and its answers
// are turned into those shapes, so the Wi-Fi logic exists once.
#pragma once

#include "platform/HostForm.h"

#include <QStringList>
#include <optional>

namespace platform {

// The program and its arguments that carry out a networksetup request (such as
// {"-getairportpower", "en0"}) on the given form.
QStringList NetworkToolCommand(const QStringList& networksetupArgs, HostForm form);

// The tool's standard output turned into the lines networksetup prints for that request.
QStringList NetworkToolLines(const QStringList& networksetupArgs, const QStringList& toolOutput,
                             HostForm form);

// networksetup's port listing ("-listallhardwareports") where the system gives the tool's
// answer without starting it; std::nullopt where the tool must answer. On Linux: no ports when
// nmcli is not installed; the ports of the kernel's view of the interfaces when NetworkManager
// runs and the first Wi-Fi port and the first LAN port do not depend on nmcli's order.
std::optional<QStringList> HardwarePortLinesWithoutTool(HostForm form);

// The folder that stands for "/" where the kernel's view is read (sys/class/net, proc); tests
// point it at a fixture tree. Empty restores "/".
void SetKernelViewRoot(const QString& root);

// The text that stands for a secret argument wherever a command line is shown.
QString SecretMask();

} // namespace platform
