// The weekday ring of log files: one file per weekday, emptied on the first start of that day.
#pragma once

#include <QDateTime>
#include <QString>

// The log folder, ending with "/". Set once by the host utilities' start-up.
extern QString logPath;

// Appends "[yyyy-mm-dd hh-nn-ss] text" to today's file. Never fails; callable from any thread.
void Log(const QString& text);

// Deletes today's file when it was last written more than 86,400 s away from now.
void CleanLog();
void CleanLogAt(const QDateTime& now);

// Pieces of the above that tests check on their own.
QString LogFileName(const QDateTime& at);                     // logPath + "zeqApp_<weekday 0..6>.log"
QByteArray LogLine(const QDateTime& at, const QString& text); // the line's bytes, ending with LF
