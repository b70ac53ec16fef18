// The program's order of things: module start-ups, the twelve windows in their registration
// order, and the module shut-downs. ZEQ.cpp runs it; tests start the same windows in-process.
#pragma once

class TApplication;

// Starts the host utilities, MenuUnit and MainUnit; false (after writing the error to standard error)
// when the host utilities could not start.
bool StartModules();
void RegisterWindows(TApplication& app);
void StopModules();

// Another start of the application for the same data folder asked for the main window: it is
// restored when minimised, raised and activated.
void BringMainWindowForward();
