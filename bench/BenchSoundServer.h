// A private sound server for the benchmarks (pulseaudio, when installed), in a runtime folder of
// the benchmark's own, so that the media bridge library makes its devices there and nowhere else.
// It suspends idle devices after a second, as a desktop's server does (PulseAudio's default
// configuration loads module-suspend-on-idle; PipeWire's session manager suspends idle nodes):
// without it a null sink renders silence for nobody, which no user's server does.
#pragma once

#include "BenchHelper.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

// Starts the server in `runtime` (the XDG_RUNTIME_DIR the library is given); false when there is
// none to start or it does not answer.
inline bool StartBenchSoundServer(BenchHelper& server, const QString& runtime) {
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), runtime);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    if (!server.start(QStringLiteral("pulseaudio"),
                      {"--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no", "--disable-shm=yes",
                       "--log-level=error", "--load=module-native-protocol-unix auth-anonymous=1",
                       "--load=module-suspend-on-idle timeout=1"},
                      QString(), env))
        return false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000 && server.running()) {
        QProcess info;
        info.setProcessEnvironment(env);
        info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
        if (info.waitForFinished(2000) && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0)
            return true;
        QThread::msleep(100);
    }
    return false;
}
