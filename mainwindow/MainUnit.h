// MainUnit: the main-window module's state and its start-up and shut-down: folders, the media
// bridge library and the virtual outputs.
#pragma once

#include "platform/DynamicLibrary.h"

#include <QByteArray>
#include <QString>

extern QString AppPath;                   // folder of the executable, ending with "/"
extern QString TempPath;                  // the user's own temporary folder (platform::AppTempDir)
extern platform::LibraryHandle LibHandle; // non-null exactly while the media bridge is ready
extern QByteArray ErrStr;
extern QByteArray GstPath1;
extern QByteArray GstPath2;
extern bool DriverInitialized; // the virtual camera and display outputs are ready

inline bool MediaBridgeReady() {
    return LibHandle != nullptr;
}

// The module start-up; `executableDir` (with a trailing "/") is where the library is looked for.
void MainUnitInitialize(const QString& executableDir);
void MainUnitInitialize();
void MainUnitFinalize();
