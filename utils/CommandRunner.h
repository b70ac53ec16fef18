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
