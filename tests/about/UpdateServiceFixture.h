// The local update service for tests: certificates made with updateservice/make-test-certificate,
// the service started on a free port of 127.0.0.1 with the test's options, what it printed, and
// the bytes of every request it received.
#pragma once

#include "utils/InstallSettings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace updatetest {

inline const QString kApiKey = QStringLiteral("TESTKEY_abcdefghijklmnopqrstuvwxyz0123");
inline const qint64 kTimeOffset = 3600;
inline const QString kPackage = QStringLiteral("com.halvex.lumiroom.test");

// A certificate authority, a server certificate for 127.0.0.1 and one for another host, both
// signed by it.
struct Certificates {
    QString ca;
    QString cert;
    QString key;
    QString otherHostCert;
    QString otherHostKey;
};

inline bool MakeCertificates(const QString& dir, Certificates* out) {
    const QString script = QStringLiteral(ZEQ_SOURCE_DIR "/updateservice/make-test-certificate");
    const QString other = dir + QStringLiteral("/other");
    if (QProcess::execute(script, {dir, QStringLiteral("127.0.0.1")}) != 0)
        return false;
    QDir().mkpath(other);
    QFile::copy(dir + QStringLiteral("/ca.pem"), other + QStringLiteral("/ca.pem"));
    QFile::copy(dir + QStringLiteral("/ca.key"), other + QStringLiteral("/ca.key"));
    if (QProcess::execute(script, {other, QStringLiteral("updates.other.test")}) != 0)
        return false;
    *out = {dir + "/ca.pem", dir + "/server.pem", dir + "/server.key", other + "/server.pem",
            other + "/server.key"};
    return true;
}

// The installation settings of a test: the service at `origin`, trusted through the test's
// authority, and a short time-out.
inline InstallSettings Settings(const Certificates& certs, const QString& origin, int timeoutSeconds = 3) {
    InstallSettings s;
    s.UpdateOrigin = origin;
    s.UpdateApiKey = kApiKey;
    s.UpdateTimeOffset = kTimeOffset;
    s.UpdateTimeOffsetSet = true;
    s.UpdatePackageName = kPackage;
    s.UpdateCaFile = certs.ca;
    s.UpdateTimeout = timeoutSeconds;
    return s;
}

class Service {
public:
    // Starts the service with the test's key, offset and package and `options`; `recordDir`
    // receives the requests' bytes.
    Service(const Certificates& certs, const QStringList& options, const QString& recordDir,
            bool otherHost = false)
        : m_recordDir(recordDir) {
        QDir(recordDir).removeRecursively();
        QDir().mkpath(recordDir);
        QStringList args{"--port",        "0",
                         "--cert",        otherHost ? certs.otherHostCert : certs.cert,
                         "--key",         otherHost ? certs.otherHostKey : certs.key,
                         "--settings",    "/dev/null",
                         "--api-key",     kApiKey,
                         "--time-offset", QString::number(kTimeOffset),
                         "--package",     kPackage,
                         "--record",      recordDir};
        args += options;
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral(ZEQ_BIN_DIR "/zeq-update-service"), args);
        const QRegularExpression listening(QStringLiteral("listening https://127.0.0.1:(\\d+)"));
        if (waitFor(QStringLiteral("offering version"), 10000)) {
            const QRegularExpressionMatch m = listening.match(m_output);
            m_port = m.hasMatch() ? m.captured(1).toInt() : 0;
        }
    }
    ~Service() { Stop(); }

    void Stop() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool started() const { return m_port > 0; }
    int port() const { return m_port; }
    QString origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_port); }

    // What the service printed so far, after waiting up to `ms` for `text` to appear in it.
    bool waitFor(const QString& text, int ms) {
        QDeadlineTimer deadline(ms);
        for (;;) {
            m_output += QString::fromUtf8(m_process.readAllStandardOutput());
            if (m_output.contains(text))
                return true;
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(20);
        }
    }
    QString output() {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output;
    }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

    // Lets downloads paused by --pause-at go on.
    void Resume() {
        m_process.write("\n");
        m_process.waitForBytesWritten(5000);
    }

    // The bytes of the service's `n`th request (from 1).
    QByteArray request(int n) const {
        QFile f(m_recordDir + QStringLiteral("/request-%1.bin").arg(n));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    int requestCount() const {
        return int(QDir(m_recordDir).entryList({QStringLiteral("request-*.bin")}, QDir::Files).size());
    }

private:
    QString m_recordDir;
    QProcess m_process;
    QString m_output;
    int m_port = 0;
};

// A port on 127.0.0.1 where nothing listens: a service's, after it has stopped.
inline int ClosedPort(const Certificates& certs, const QString& recordDir) {
    Service s(certs, {}, recordDir);
    const int port = s.port();
    s.Stop();
    return port;
}

} // namespace updatetest
