#include "utils/CommandRunner.h"

#include <QProcess>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

bool startTool(QProcess& process, const QStringList& command) {
    if (command.isEmpty())
        return false;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(command.first(), command.mid(1), QIODevice::ReadOnly);
    return process.waitForStarted(-1);
}

// Every complete line leaves `pending`; a multi-byte character cut by a read boundary stays
// in `pending` until its line is complete, so it is decoded whole.
void takeLines(QByteArray& pending, qsizetype newFrom, QStringList& lines) {
    qsizetype start = 0;
    for (qsizetype lf = pending.indexOf('\n', newFrom); lf >= 0; lf = pending.indexOf('\n', start)) {
        lines << QString::fromUtf8(pending.constData() + start, lf - start);
        start = lf + 1;
    }
    pending.remove(0, start);
}

} // namespace

void system(const QStringList& command, QStringList& lines) {
    QProcess process;
    if (!startTool(process, command))
        return;
    QByteArray pending;
    char buffer[BufferSize];
    for (;;) {
        if (process.bytesAvailable() == 0 && !process.waitForReadyRead(-1) && process.bytesAvailable() == 0)
            break;
        const qint64 n = process.read(buffer, BufferSize);
        if (n < 0)
            break;
        const qsizetype newFrom = pending.size();
        pending.append(buffer, n);
        takeLines(pending, newFrom, lines);
    }
    process.waitForFinished(-1);
    if (!pending.isEmpty())
        lines << QString::fromUtf8(pending);
}

void RunAndWait(const QStringList& command) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    if (!startTool(process, command))
        return;
    process.waitForFinished(-1);
}

bool RunAndWaitLimited(const QStringList& command, qint64 fileSizeLimit, int timeLimitMs) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    // Runs in the child between fork and exec: only async-signal-safe calls. Its own process
    // group lets the whole tool be stopped, also what it started itself.
    process.setChildProcessModifier([fileSizeLimit] {
        const rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_DFL);
        ::setpgid(0, 0);
    });
    if (!startTool(process, command))
        return true;
    if (process.waitForFinished(timeLimitMs) || process.state() == QProcess::NotRunning)
        return true;
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    process.kill();
    process.waitForFinished(-1);
    return false;
}
