// Fake system tools first on PATH, a private log folder, and readers for what the fakes saw.
#pragma once

#include "utils/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

class FakeTools {
public:
    FakeTools() {
        const QString fakes = QStringLiteral(ZEQ_SOURCE_DIR "/tests/fakes");
        bin_ = m_dir.path() + QStringLiteral("/bin");
        QDir().mkpath(bin_);
        for (const QString& name : QDir(fakes).entryList(QDir::Files)) {
            QFile::copy(fakes + QLatin1Char('/') + name, bin_ + QLatin1Char('/') + name);
            QFile::setPermissions(bin_ + QLatin1Char('/') + name,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        m_log = std::make_unique<ScopedLogPath>(m_dir.path() + QStringLiteral("/log/"));
        m_oldPath = qgetenv("PATH");
        qputenv("PATH", bin_.toLocal8Bit() + ':' + m_oldPath);
        reset();
    }
    ~FakeTools() { qputenv("PATH", m_oldPath); }

    // Forgets every prepared answer, recorded call and log line.
    void reset() {
        data_ = m_dir.path() + QStringLiteral("/data");
        QDir(data_).removeRecursively();
        QDir().mkpath(data_);
        qputenv("FAKE_DIR", data_.toLocal8Bit());
        QDir(logPath()).removeRecursively();
    }

    // Output of the tool's n-th call (n = 0: of every call without its own).
    void setOutput(const QString& tool, const QByteArray& bytes, int n = 0) { write(tool, n, "out", bytes); }
    void setStatus(const QString& tool, int status, int n = 0) {
        write(tool, n, "status", QByteArray::number(status));
    }
    // The fake runs its arguments as a command (pkexec running the batch as this user).
    void setExecutes(const QString& tool) { write(tool, -1, "exec", {}); }

    // Each call as {tool, arguments...}, in order.
    QList<QStringList> calls() const {
        QList<QStringList> result;
        QFile f(data_ + QStringLiteral("/calls.log"));
        if (!f.open(QIODevice::ReadOnly))
            return result;
        for (const QByteArray& raw : f.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw);
            if (line.startsWith(QLatin1String("CALL ")))
                result.append(QStringList{line.mid(5)});
            else if (line.startsWith(QLatin1String("ARG ")) && !result.isEmpty())
                result.last() << line.mid(4);
        }
        return result;
    }
    QList<QStringList> callsOf(const QString& tool) const {
        QList<QStringList> result;
        for (const QStringList& c : calls())
            if (c.first() == tool)
                result << c.mid(1);
        return result;
    }

    // Today's log text and its lines without the time stamps.
    static QString logText() {
        QFile f(LogFileName(QDateTime::currentDateTime()));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }
    static QStringList logLines() {
        QStringList lines;
        for (const QString& line : logText().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << (line.startsWith(QLatin1Char('[')) ? line.mid(22) : line);
        return lines;
    }

    QString path() const { return m_dir.path(); }

private:
    void write(const QString& tool, int n, const char* kind, const QByteArray& bytes) {
        const QString name = n > 0 ? QStringLiteral("%1.%2.%3").arg(tool).arg(n).arg(QLatin1String(kind))
                                   : QStringLiteral("%1.%2").arg(tool, QLatin1String(kind));
        QFile f(data_ + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QTemporaryDir m_dir;
    QString bin_, data_;
    QByteArray m_oldPath;
    std::unique_ptr<ScopedLogPath> m_log; // the log points into m_dir while the fakes exist
};
