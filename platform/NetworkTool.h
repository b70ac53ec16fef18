// The network configuration tool behind the Wi-Fi functions. They speak networksetup's
// arguments and read networksetup's line shapes; on Linux nmcli does the work and its answers
// are turned into those shapes, so the Wi-Fi logic exists once.
#pragma once

#include "platform/HostForm.h"

#include <QStringList>

namespace platform {

// The program and its arguments that carry out a networksetup request (such as
// {"-getairportpower", "en0"}) on the given form.
QStringList NetworkToolCommand(const QStringList& networksetupArgs, HostForm form);

// The tool's standard output turned into the lines networksetup prints for that request.
QStringList NetworkToolLines(const QStringList& networksetupArgs, const QStringList& toolOutput,
                             HostForm form);

// The text that stands for a secret argument wherever a command line is shown.
QString SecretMask();

} // namespace platform
