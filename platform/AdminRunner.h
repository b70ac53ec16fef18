// Runs one shell batch with administrator rights, asking the user once: macOS through osascript
// with the script source, Linux through pkexec /bin/sh -c with the batch itself. Linux also runs
// a single program (an absolute path and its arguments) through pkexec, without a shell.
#pragma once

#include "platform/HostForm.h"

#include <QStringList>

namespace platform {

QStringList AdministratorCommand(const QString& batch, const QString& appleScriptSource, HostForm form);

// True when the runner started, the user allowed it and the batch's last command ended with
// status 0; a cancelled or refused prompt is false.
bool RunAsAdministrator(const QString& batch, const QString& appleScriptSource, HostForm form);

// Linux: true when pkexec ran the program and it ended with status 0; a dismissed or refused
// prompt (126, 127), a program that failed or a missing pkexec is false.
bool RunProgramAsAdministrator(const QStringList& program);

} // namespace platform
