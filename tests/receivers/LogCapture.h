// Points the log ring at a temporary folder and reads back the entries written since.
#pragma once

#include "utils/Log.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

class LogCapture {
public:
    LogCapture() : m_log(m_dir.path() + QStringLiteral("/")) { clear(); }

    void clear() {
        QFile::remove(LogFileName(QDateTime::currentDateTime()));
        SetLogClockForTesting({}); // and the room lines it held are new again
    }

    // Each entry's text without its time stamp; an entry with line feeds stays one entry.
    QStringList entries() const {
        QFile file(LogFileName(QDateTime::currentDateTime()));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QString text = QString::fromLocal8Bit(file.readAll());
        static const QRegularExpression stamp(
            QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\] "));
        QStringList result;
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            if (i == lines.size() - 1 && lines[i].isEmpty())
                break;
            const QRegularExpressionMatch m = stamp.match(lines[i]);
            if (m.hasMatch())
                result << lines[i].mid(m.capturedLength());
            else if (!result.isEmpty())
                result.last() += QLatin1Char('\n') + lines[i];
        }
        return result;
    }

private:
    QTemporaryDir m_dir;
    ScopedLogPath m_log;
};
