// UtilsUnit: module state of the host utilities and their start-up, which runs before any
// other module of the application.
#pragma once

#include "utils/Config.h"
#include "utils/Log.h"

#include <QString>

// Set once by UtilsUnitInitialize, read-only afterwards, readable from any thread.
extern QString AppVersionStr; // the bundle version
extern QString AppDataPath;   // the data folder, ending with "/ZEQ/"

QString GetAppVersionStr();
QString GetApplicationSupportDir();

// The module start-up: folders, log ring, "UtilsUnit: init", ... Failures reach the caller.
void UtilsUnitInitialize();
void UtilsUnitFinalize();
