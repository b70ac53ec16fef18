#include "utils/Log.h"

#include "platform/FileWrite.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <fcntl.h>
#include <functional>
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

// A room line already written today, and how often it came again since its count was written.
struct RoomLine {
    QByteArray digest;
    QString excerpt; // the start of the text, for the count's line
    int repeats = 0;
};

struct LogState {
    QString folder;
    qint64 listenerLimit = LogListenerLimit;
    qint64 fileLimit = LogFileLimit;
    qint64 connectionLimit = LogConnectionLimit;
    // The file (name and day) whose limits have been noted in it.
    QString listenerNoticeIn;
    QString fileNoticeIn;
    QString connectionNoticeIn;
    // The room lines of `roomDay`, by room, in the order the rooms came.
    QDate roomDay;
    QList<std::pair<QString, QList<RoomLine>>> roomLines;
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

// The time lines are stamped with, read before the log's lock is taken.
std::mutex& clockLock() {
    static std::mutex m;
    return m;
}

std::function<QDateTime()>& testClock() {
    static std::function<QDateTime()> clock;
    return clock;
}

QDateTime now() {
    std::lock_guard<std::mutex> guard(clockLock());
    return testClock() ? testClock()() : QDateTime::currentDateTime();
}

enum class LineKind { Application, Listener, Connection };

// Steps 2 to 6 of a line, under the lock: the folder, the file of `at`'s day, the day's limits.
void writeLocked(LogState& s, const QDateTime& at, const QByteArray& line, LineKind kind) {
    if (s.folder.isEmpty())
        return;
    const QString name = fileNameIn(s.folder, at);
    if (!QFileInfo::exists(s.folder) && !QDir().mkpath(s.folder))
        return;
    const QByteArray fileName = QFile::encodeName(name);
    const int fd = ::open(fileName.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    struct stat info {};
    const qint64 size = ::fstat(fd, &info) == 0 ? qint64(info.st_size) : 0;
    // A notice names the file and its day, so tomorrow's file (or a new one) is noted again.
    const QString fileDay = name + at.date().toString(Qt::ISODate);
    auto noteOnce = [&](QString& noticeIn, qint64 limit, const QString& what) {
        if (noticeIn == fileDay)
            return;
        noticeIn = fileDay;
        platform::WriteAll(fd, LogLine(at, QStringLiteral("Log: today's log has reached ") + limitText(limit) +
                                               QStringLiteral("; further lines ") + what +
                                               QStringLiteral("are dropped")));
    };
    if (kind == LineKind::Connection) {
        // The connection the user has is what the log is read for: the other lines' limits do not
        // stop its lines, only a bound of its own, which its few lines a minute never reach.
        if (size + line.size() > s.connectionLimit)
            noteOnce(s.connectionNoticeIn, s.connectionLimit, QStringLiteral("about the connection "));
        else
            platform::WriteAll(fd, line);
    } else if (size + line.size() > s.fileLimit) {
        noteOnce(s.fileNoticeIn, s.fileLimit, QString());
    } else if (kind == LineKind::Listener && size + line.size() > s.listenerLimit) {
        noteOnce(s.listenerNoticeIn, s.listenerLimit, QStringLiteral("about received datagrams "));
    } else {
        platform::WriteAll(fd, line);
    }
    ::close(fd);
}

LineKind kindOfCaller() {
    return onApplicationThread() ? LineKind::Application : LineKind::Listener;
}

QString repeatsText(const QString& room, const RoomLine& line) {
    return QStringLiteral("Log: ") + QString::number(line.repeats) +
           (line.repeats == 1 ? QStringLiteral(" more identical line") : QStringLiteral(" more identical lines")) +
           QStringLiteral(" today for ") + room + QStringLiteral(": ") + line.excerpt;
}

// Writes the counts of `room`'s lines that came again since their count was written.
void writeRepeatsLocked(LogState& s, const QDateTime& at, const QString& room, QList<RoomLine>& lines,
                        LineKind kind) {
    for (RoomLine& line : lines) {
        if (line.repeats == 0)
            continue;
        writeLocked(s, at, LogLine(at, repeatsText(room, line)), kind);
        line.repeats = 0;
    }
}

// A new day: yesterday's counts go at the end of yesterday's file, and every line is new again.
void startRoomDayLocked(LogState& s, const QDateTime& at) {
    // A stamp taken just before midnight by a caller that got the lock late is no new day.
    if (s.roomDay.isValid() && at.date() <= s.roomDay)
        return;
    if (s.roomDay.isValid()) {
        const QDateTime dayEnd(s.roomDay, QTime(23, 59, 59));
        for (auto& [room, lines] : s.roomLines)
            writeRepeatsLocked(s, dayEnd, room, lines, LineKind::Application);
    }
    s.roomLines.clear();
    s.roomDay = at.date();
}

} // namespace

QString logPath() {
    std::lock_guard<std::mutex> guard(logLock());
    return state().folder;
}

void SetLogPath(const QString& folder) {
    const QDateTime at = now();
    std::lock_guard<std::mutex> guard(logLock());
    LogState& s = state();
    if (s.folder == folder)
        return;
    // The room lines counted so far were written into the other folder's files.
    for (auto& [room, lines] : s.roomLines)
        writeRepeatsLocked(s, at, room, lines, LineKind::Application);
    s.roomLines.clear();
    s.folder = folder;
}

void SetLogLimitsForTesting(qint64 listenerLimit, qint64 fileLimit, qint64 connectionLimit) {
    std::lock_guard<std::mutex> guard(logLock());
    LogState& s = state();
    s.listenerLimit = listenerLimit > 0 ? listenerLimit : LogListenerLimit;
    s.fileLimit = fileLimit > 0 ? fileLimit : LogFileLimit;
    s.connectionLimit = connectionLimit > 0 ? connectionLimit : LogConnectionLimit;
    s.listenerNoticeIn.clear();
    s.fileNoticeIn.clear();
    s.connectionNoticeIn.clear();
}

QString LogFileName(const QDateTime& at) {
    return fileNameIn(logPath(), at);
}

QString LogEscaped(const QString& text) {
    // The backslash is doubled, so that the two characters "\n" from outside cannot pass for an
    // escaped line break; the bidirectional controls would show a line's text in another order.
    // A surrogate without its partner is escaped too: written as it is, the encoding would turn
    // every one of them into the same replacement character.
    auto needsEscape = [](QChar c) {
        const char16_t u = c.unicode();
        if (u == u'\\' || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E ||
            u == 0x200F || u == 0x061C || c.isSurrogate())
            return true;
        const QChar::Category category = c.category();
        return category == QChar::Other_Control || category == QChar::Separator_Line ||
               category == QChar::Separator_Paragraph;
    };
    if (std::none_of(text.begin(), text.end(), needsEscape))
        return text;
    QString escaped;
    escaped.reserve(text.size() + 16);
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text.at(at);
        if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
            escaped += c; // a whole pair: a character outside the first plane
            escaped += text.at(++at);
        } else if (!needsEscape(c)) {
            escaped += c;
        } else if (c == u'\\') {
            escaped += QStringLiteral("\\\\");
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
        const LineKind kind = kindOfCaller();
        const QDateTime at = now();
        const QByteArray line = LogLine(at, text);
        std::lock_guard<std::mutex> guard(logLock());
        LogState& s = state();
        startRoomDayLocked(s, at);
        writeLocked(s, at, line, kind);
    } catch (...) {
        // A lost line is not reported: logging never fails for the caller.
    }
}

void LogConnection(const QString& text) {
    try {
        const QDateTime at = now();
        const QByteArray line = LogLine(at, text);
        std::lock_guard<std::mutex> guard(logLock());
        LogState& s = state();
        startRoomDayLocked(s, at);
        writeLocked(s, at, line, LineKind::Connection);
    } catch (...) {
    }
}

void LogRoomLine(const QString& room, const QString& text) {
    try {
        const LineKind kind = kindOfCaller();
        const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1);
        const QDateTime at = now();
        std::lock_guard<std::mutex> guard(logLock());
        LogState& s = state();
        startRoomDayLocked(s, at);
        auto entry = std::find_if(s.roomLines.begin(), s.roomLines.end(),
                                  [&room](const auto& e) { return e.first == room; });
        // What is remembered is bounded whatever the network sends (room names come from its
        // datagrams): rooms and lines beyond the bounds are written each time, as any line is.
        if (entry == s.roomLines.end() && s.roomLines.size() < LogRoomsRemembered &&
            room.size() <= LogMostRoomName) {
            s.roomLines.append({room, {}});
            entry = s.roomLines.end() - 1;
        }
        if (entry != s.roomLines.end()) {
            QList<RoomLine>& lines = entry->second;
            for (RoomLine& line : lines) {
                if (line.digest == digest) {
                    ++line.repeats;
                    return;
                }
            }
            // Another line for this room: what came again of its earlier lines is told first.
            writeRepeatsLocked(s, at, room, lines, kind);
            if (lines.size() < LogLinesPerRoom) {
                QString excerpt = text.left(LogRoomExcerptLength);
                if (excerpt.size() < text.size()) {
                    if (excerpt.back().isHighSurrogate()) // not half a character
                        excerpt.chop(1);
                    excerpt += QStringLiteral("...");
                }
                lines.append({digest, excerpt, 0});
            }
        }
        writeLocked(s, at, LogLine(at, text), kind);
    } catch (...) {
    }
}

void FlushLogRepeats() {
    try {
        const QDateTime at = now();
        std::lock_guard<std::mutex> guard(logLock());
        LogState& s = state();
        startRoomDayLocked(s, at);
        for (auto& [room, lines] : s.roomLines)
            writeRepeatsLocked(s, at, room, lines, kindOfCaller());
    } catch (...) {
    }
}

void SetLogClockForTesting(std::function<QDateTime()> clock) {
    {
        std::lock_guard<std::mutex> guard(clockLock());
        testClock() = std::move(clock);
    }
    std::lock_guard<std::mutex> guard(logLock());
    LogState& s = state();
    s.roomLines.clear();
    s.roomDay = QDate();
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
