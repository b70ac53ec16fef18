/*
 * Builds the command line of the host's elevation tool, runs it as a child process and blocks the
 * calling thread until it ends. Both public runners share this wait, so false does not tell a
 * failed start from a refusal or a failing program.
 */
#include "platform/AdminRunner.h"

#include <QProcess>

namespace platform {

QStringList AdministratorCommand(const QString& batch, const QString& appleScriptSource, HostForm form) {
    if (form == HostForm::MacOS)
        return {QStringLiteral("osascript"), QStringLiteral("-e"), appleScriptSource};
    // The batch stays one argument, so only /bin/sh parses it.
    return {QStringLiteral("pkexec"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), batch};
}

namespace {
bool runAndAwait(const QStringList& command) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(command.first(), command.mid(1));
    if (!process.waitForStarted(-1))
        return false;
    process.waitForFinished(-1);
    // An exit code means something only after a normal exit, so a crash counts as failure.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
} // namespace

bool RunAsAdministrator(const QString& batch, const QString& appleScriptSource, HostForm form) {
    return runAndAwait(AdministratorCommand(batch, appleScriptSource, form));
}

bool RunProgramAsAdministrator(const QStringList& program) {
    return runAndAwait(QStringList{QStringLiteral("pkexec")} + program);
}

} // namespace platform
