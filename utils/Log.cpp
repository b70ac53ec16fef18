#include "utils/Log.h"

#include "platform/FileWrite.h"

#include <QDir>
#include <QFileInfo>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

QString logPath;

namespace {
// Serialises folder check, open, write and close, so lines stay whole and two first lines of
// a day cannot both create the file.
std::mutex& logLock() {
    static std::mutex m;
    return m;
}

int weekdayNumber(const QDateTime& at) {
    return at.date().dayOfWeek() % 7; // Qt: Monday 1 .. Sunday 7; the ring: Sunday 0 .. Saturday 6
}
} // namespace

QString LogFileName(const QDateTime& at) {
    return logPath + QStringLiteral("zeqApp_") + QString::number(weekdayNumber(at)) + QStringLiteral(".log");
}

QByteArray LogLine(const QDateTime& at, const QString& text) {
    QByteArray line = "[" + at.toString(QStringLiteral("yyyy-MM-dd hh-mm-ss")).toLatin1() + "] ";
    line += text.toLocal8Bit();
    line += '\n';
    return line;
}

void Log(const QString& text) {
    try {
        const QDateTime now = QDateTime::currentDateTime();
        const QByteArray line = LogLine(now, text);
        const QByteArray fileName = QFile::encodeName(LogFileName(now));
        const QString folder = logPath;

        std::lock_guard<std::mutex> guard(logLock());
        if (!folder.isEmpty() && !QFileInfo::exists(folder) && !QDir().mkpath(folder))
            return;
        const int fd = ::open(fileName.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        platform::WriteAll(fd, line);
        ::close(fd);
    } catch (...) {
        // A lost line is not reported: logging never fails for the caller.
    }
}

void CleanLogAt(const QDateTime& now) {
    try {
        const QFileInfo file(LogFileName(now));
        if (!file.exists())
            return;
        const qint64 age = file.lastModified().secsTo(now);
        if (age > 86400 || age < -86400)
            QFile::remove(file.absoluteFilePath());
    } catch (...) {
    }
}

void CleanLog() {
    CleanLogAt(QDateTime::currentDateTime());
}
