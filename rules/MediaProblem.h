// What the media bridge reports about itself, told once in the log: each problem when it first
// stands, again only after it went away or gave way to another.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

// Codes that report the outputs' progress or no problem at all, never a problem.
bool IsMediaStatusCode(int32_t code);

// The problem's text as the log shows it: control characters (a room's location or a sound
// server's answer may hold any) as \xNN, at most 400 characters.
QString MediaProblemLogText(const QString& text);

class TMediaProblemLog {
public:
    // The line to log for the library's current code, or an empty text when there is nothing new
    // to tell. `text` is asked for only when the line is written.
    QString Line(int32_t code, const std::function<QString()>& text);

private:
    int32_t m_told = 0; // the code told last; 0 when none stands
    int32_t m_soundLost = 0; // the loss of the sound told last, until its end is told
};
