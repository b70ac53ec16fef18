#include "utils/UtilsUnit.h"

#include "platform/Paths.h"

#include <QDir>

QString AppVersionStr;
QString AppDataPath;

QString GetAppVersionStr() { return platform::BundleVersion(); }

QString GetApplicationSupportDir() { return platform::ApplicationSupportDir(); }

void UtilsUnitInitialize() {
    AppVersionStr = GetAppVersionStr();
    AppDataPath = GetApplicationSupportDir() + QStringLiteral("/ZEQ/");
    logPath = AppDataPath + QStringLiteral("log/");
    QDir().mkpath(logPath);
    CleanLog();
    Log(QStringLiteral("UtilsUnit: init"));
}

void UtilsUnitFinalize() {}
