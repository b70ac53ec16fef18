// Fixtures of the end-to-end tests: the receiver emulator as a child process, shell tools of the
// sandbox, and small views of the receiver table.
#pragma once

#include "receivers/ReceiverTable.h"

#include <QProcess>
#include <QTest>
#include <csignal>
#include <sys/prctl.h>

namespace e2e {

// The zeq-rx-emulator process with its standard output collected line by line.
class EmulatorProcess {
public:
    ~EmulatorProcess() { stop(); }

    // Starts the emulator and waits for its READY line (its streams load GStreamer first, which
    // takes long on a busy machine).
    bool start(const QStringList& arguments) {
        m_output.clear();
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                         [this] { m_output += m_process.readAllStandardOutput(); });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A test that dies (timeout, abort) must not leave the emulator announcing.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start(QStringLiteral(ZEQ_EMULATOR), arguments);
        if (!m_process.waitForStarted())
            return false;
        return QTest::qWaitFor([this] { return said("READY"); }, 60000);
    }

    void stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }

    // Sends a stdin command and waits until the emulator confirmed it.
    bool command(const QByteArray& line) {
        m_process.write(line + "\n");
        return QTest::qWaitFor([&] { return said("OK " + line); }, 5000);
    }

    bool said(const QByteArray& line) const {
        return m_output.startsWith(line + "\n") || m_output.contains("\n" + line + "\n");
    }
    qsizetype count(const QByteArray& text) const { return m_output.count(text); }
    void clearOutput() { m_output.clear(); }
    QByteArray output() const { return m_output; }

private:
    QProcess m_process;
    QByteArray m_output;
};

// Runs a tool of the sandbox (ip, sysctl) and returns its exit status.
inline int Run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(10000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

inline int Count() {
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    return RXCount;
}

// The table index of the receiver whose LOCATION is given, or -1.
inline int Find(const QString& location) {
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    for (int i = 0; i < RXCount; ++i) {
        if (RX[i].LOCATION == location)
            return i;
    }
    return -1;
}

// Alive of the receiver with this LOCATION; -1 when it is not in the table.
inline int AliveOf(const QString& location) {
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    const int i = Find(location);
    return i < 0 ? -1 : RX[i].Alive;
}

inline TNotifyRec Entry(const QString& location) {
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    const int i = Find(location);
    return i < 0 ? TNotifyRec{} : RX[i];
}

} // namespace e2e
