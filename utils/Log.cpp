#include "utils/Log.h"

#include "platform/FileWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Serialises folder check, open, write and close, so lines stay whole and two first lines of
// a day cannot both create the file. It also guards the folder and the limits.
std::mutex& logLock() {
    static std::mutex m;
    return m;
}

struct LogState {
    QString folder;
    qint64 listenerLimit = LogListenerLimit;
    qint64 fileLimit = LogFileLimit;
    // The file (name and day) whose limits have been noted in it.
    QString listenerNoticeIn;
    QString fileNoticeIn;
};

LogState& state() {
    static LogState s;
    return s;
}

int weekdayNumber(const QDateTime& at) {
    return at.date().dayOfWeek() % 7; // Qt: Monday 1 .. Sunday 7; the ring: Sunday 0 .. Saturday 6
}

QString fileNameIn(const QString& folder, const QDateTime& at) {
    return folder + QStringLiteral("zeqApp_") + QString::number(weekdayNumber(at)) + QStringLiteral(".log");
}

bool onApplicationThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

QString limitText(qint64 bytes) {
    if (bytes % (1024 * 1024) == 0)
        return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MiB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}
} // namespace

QString logPath() {
    std::lock_guard<std::mutex> guard(logLock());
    return state().folder;
}

void SetLogPath(const QString& folder) {
    std::lock_guard<std::mutex> guard(logLock());
    state().folder = folder;
}

void SetLogLimitsForTesting(qint64 listenerLimit, qint64 fileLimit) {
    std::lock_guard<std::mutex> guard(logLock());
    LogState& s = state();
    s.listenerLimit = listenerLimit > 0 ? listenerLimit : LogListenerLimit;
    s.fileLimit = fileLimit > 0 ? fileLimit : LogFileLimit;
    s.listenerNoticeIn.clear();
    s.fileNoticeIn.clear();
}

QString LogFileName(const QDateTime& at) {
    return fileNameIn(logPath(), at);
}

QString LogEscaped(const QString& text) {
    auto needsEscape = [](QChar c) {
        const QChar::Category category = c.category();
        return category == QChar::Other_Control || category == QChar::Separator_Line ||
               category == QChar::Separator_Paragraph;
    };
    if (std::none_of(text.begin(), text.end(), needsEscape))
        return text;
    QString escaped;
    escaped.reserve(text.size() + 16);
    for (const QChar c : text) {
        if (!needsEscape(c)) {
            escaped += c;
        } else if (c == u'\n') {
            escaped += QStringLiteral("\\n");
        } else if (c == u'\r') {
            escaped += QStringLiteral("\\r");
        } else if (c == u'\t') {
            escaped += QStringLiteral("\\t");
        } else if (c.unicode() <= 0xFF) {
            escaped += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    return escaped;
}

QByteArray LogLine(const QDateTime& at, const QString& text) {
    QByteArray line = "[" + at.toString(QStringLiteral("yyyy-MM-dd hh-mm-ss")).toLatin1() + "] ";
    line += LogEscaped(text).toLocal8Bit();
    line += '\n';
    return line;
}

void Log(const QString& text) {
    try {
        const QDateTime now = QDateTime::currentDateTime();
        const QByteArray line = LogLine(now, text);
        const bool fromListener = !onApplicationThread();

        std::lock_guard<std::mutex> guard(logLock());
        LogState& s = state();
        if (s.folder.isEmpty())
            return;
        const QString name = fileNameIn(s.folder, now);
        if (!QFileInfo::exists(s.folder) && !QDir().mkpath(s.folder))
            return;
        const QByteArray fileName = QFile::encodeName(name);
        const int fd = ::open(fileName.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        struct stat info {};
        const qint64 size = ::fstat(fd, &info) == 0 ? qint64(info.st_size) : 0;
        // A notice names the file and its day, so tomorrow's file (or a new one) is noted again.
        const QString fileDay = name + now.date().toString(Qt::ISODate);
        if (size + line.size() > s.fileLimit) {
            if (s.fileNoticeIn != fileDay) {
                s.fileNoticeIn = fileDay;
                platform::WriteAll(fd, LogLine(now, QStringLiteral("Log: today's log has reached ") +
                                                        limitText(s.fileLimit) +
                                                        QStringLiteral("; further lines are dropped")));
            }
        } else if (fromListener && size + line.size() > s.listenerLimit) {
            if (s.listenerNoticeIn != fileDay) {
                s.listenerNoticeIn = fileDay;
                platform::WriteAll(fd, LogLine(now, QStringLiteral("Log: today's log has reached ") +
                                                        limitText(s.listenerLimit) +
                                                        QStringLiteral("; further lines about received "
                                                                       "datagrams are dropped")));
            }
        } else {
            platform::WriteAll(fd, line);
        }
        ::close(fd);
    } catch (...) {
        // A lost line is not reported: logging never fails for the caller.
    }
}

void CleanLogAt(const QDateTime& now) {
    try {
        const QFileInfo file(LogFileName(now));
        if (logPath().isEmpty() || !file.exists())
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
