// The program's order of things: module start-ups, the twelve windows in their registration
// order, and the module shut-downs. ZEQ.cpp runs it; tests start the same windows in-process.
#pragma once

#include <QString>

class TApplication;
namespace platform {
class SingleInstance;
}

// Starts the host utilities, MenuUnit and MainUnit; false (after writing the error to standard error)
// when the host utilities could not start.
bool StartModules();
void RegisterWindows(TApplication& app);
void StopModules();

// Another start of the application for the same data folder asked for the main window: it is
// restored when minimised, raised and activated.
void BringMainWindowForward();

// What a start does about another run for the same data folder, decided before the application
// object exists: run (`ends` false), or end with `exitCode` after telling `message` (none when the
// running one brought its window forward).
struct OtherRun {
    bool ends = false;
    int exitCode = 0;
    QString message;
};
OtherRun SettleOtherRun(const platform::SingleInstance& instance, int timeoutMs);

// Tells the user why this start ends: on standard error, in the data folder's log and, when a
// window system can be reached, in a message box (which a quit request from the system closes).
void TellEndingStart(int& argc, char** argv, const QString& dataFolder, const QString& message);

// The first run, once the host utilities have started: logs a socket that could not be set up,
// and logs and tells a lock that could not be taken.
void ReportInstanceProblems(const platform::SingleInstance& instance);
