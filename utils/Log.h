// The weekday ring of log files: one file per weekday, emptied on the first start of that day.
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

// The log folder, ending with "/". Set by the host utilities' start-up before any other module
// runs; while it is empty nothing is logged. Safe to read and set from any thread.
QString logPath();
void SetLogPath(const QString& folder);

// Points the log at `folder` for its lifetime and back to the previous folder afterwards (tests,
// benchmarks).
class ScopedLogPath {
public:
    explicit ScopedLogPath(const QString& folder) : m_previous(logPath()) { SetLogPath(folder); }
    ~ScopedLogPath() { SetLogPath(m_previous); }
    ScopedLogPath(const ScopedLogPath&) = delete;
    ScopedLogPath& operator=(const ScopedLogPath&) = delete;

private:
    QString m_previous;
};

// Appends "[yyyy-mm-dd hh-nn-ss] text" to today's file. Never fails; callable from any thread.
//
// Every call is one line of the file: much of what is logged came from the network, a volume or a
// server, and a line break in it must not be able to start a line that reads like the
// application's own. Control characters, line separators, bidirectional controls and the
// backslash in `text` are therefore written escaped (LogEscaped); everything else as it is.
//
// A day's file is bounded, so that datagrams from the network cannot fill the disk through it:
// lines written from threads other than the application's own (the listeners reading what
// arrives) stop once the file holds LogListenerLimit bytes; every line stops at LogFileLimit.
// Each limit, when reached, is noted once with a line saying that further lines are dropped.
void Log(const QString& text);

inline constexpr qint64 LogListenerLimit = 8 * 1024 * 1024;
inline constexpr qint64 LogFileLimit = 16 * 1024 * 1024;

// A line about the connection the user has (its login, keep-alive, replies and logout): written
// whatever the two limits above say, so that the day's other lines cannot crowd it out; only a
// bound of its own, LogConnectionLimit for the file, keeps a room that floods from filling the disk.
void LogConnection(const QString& text);
inline constexpr qint64 LogConnectionLimit = 32 * 1024 * 1024;

// A line about the room `room` that comes again and again while nothing changes (the device
// description of every announcement): a line identical to one already written for the same room
// that day is counted instead of written. The count is written when another line for that room
// comes, at the day's end (into that day's file, before the next day's first room line) and by
// FlushLogRepeats, which the end of the run calls.
//
// What is remembered for the counts is bounded: LogRoomsRemembered rooms a day (whose names are at
// most LogMostRoomName characters), LogLinesPerRoom lines each, every line by its digest and its
// first LogRoomExcerptLength characters (what its count's line quotes). The lines of other rooms,
// and a room's further lines, are written each time they come.
void LogRoomLine(const QString& room, const QString& text);
void FlushLogRepeats();
inline constexpr int LogRoomsRemembered = 128;
inline constexpr int LogLinesPerRoom = 16;
inline constexpr int LogMostRoomName = 256;
inline constexpr int LogRoomExcerptLength = 160;

// Tests lower the limits; 0 restores the ones above.
void SetLogLimitsForTesting(qint64 listenerLimit, qint64 fileLimit, qint64 connectionLimit = 0);
// Tests set the time lines are stamped with; an empty function restores the clock. Forgets the
// room lines written so far.
void SetLogClockForTesting(std::function<QDateTime()> clock);

// Deletes today's file when it was last written more than 86,400 s away from now.
void CleanLog();
void CleanLogAt(const QDateTime& now);

// Pieces of the above that tests check on their own.
QString LogFileName(const QDateTime& at);                     // logPath + "zeqApp_<weekday 0..6>.log"
QByteArray LogLine(const QDateTime& at, const QString& text); // the line's bytes, ending with LF
// "\n", "\r", "\t" for those three, "\xHH" for the other control characters up to U+00FF,
// "\uHHHH" for the line and paragraph separators, the bidirectional controls (U+061C, U+200E,
// U+200F, U+202A..U+202E, U+2066..U+2069) and a surrogate without its partner, "\\" for the
// backslash; other characters stay.
QString LogEscaped(const QString& text);
