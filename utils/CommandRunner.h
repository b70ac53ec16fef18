// The one way the host utilities run system tools: the program is started directly with its
// arguments as separate words (no shell), and its standard output comes back as text lines.
#pragma once

#include <QStringList>

// Bytes read from the tool's output per read.
constexpr int BufferSize = 1000;

// Runs command (program, then arguments) and appends every line of its standard output to
// `lines`, the unterminated last line included; a CR before the LF stays. Returns when the
// program has ended. Standard error goes to ours; the exit status is not read; a program that
// cannot be started adds nothing. The program is found through PATH.
void system(const QStringList& command, QStringList& lines);

// Runs command the same way, waits for it to end and discards its output.
void RunAndWait(const QStringList& command);

// Runs command like RunAndWait, for a tool that handles what a device supplies: no file the tool
// writes may grow beyond `fileSizeLimit` bytes (a write past it ends the tool), and the tool, with
// whatever it started, is stopped once it has run `timeLimitMs`. False when it had to be stopped
// for taking too long.
bool RunAndWaitLimited(const QStringList& command, qint64 fileSizeLimit, int timeLimitMs);
