#include "utils/UtilsUnit.h"

#include "platform/HostForm.h"
#include "platform/Paths.h"
#include "utils/AdminBatch.h"
#include "utils/InstallSettings.h"
#include "utils/WiFi.h"

#include <QDir>
#include <QSysInfo>

QString AppVersionStr;
QString AppDataPath;

QString GetAppVersionStr() {
    return platform::BundleVersion();
}

QString GetApplicationSupportDir() {
    return platform::ApplicationSupportDir();
}

PluginSetup HostPluginSetup() {
    PluginSetup setup;
    // Only macOS has camera plug-ins and audio drivers to put into system folders.
    setup.installsPlugins = platform::CurrentHostForm() == platform::HostForm::MacOS;
    setup.systemRoot = QStringLiteral("/");
    setup.exeDir = platform::ExecutableDir();
    setup.osMajorVersion = platform::OSMajorVersion();
    return setup;
}

VideoDeviceSetup HostVideoDeviceSetup() {
    VideoDeviceSetup setup;
    // Linux has its virtual camera and display in a kernel module instead of plug-ins.
    setup.makesDevices = platform::CurrentHostForm() == platform::HostForm::Linux;
    setup.systemRoot = QStringLiteral("/");
    setup.kernelRelease = QSysInfo::kernelVersion();
    return setup;
}

void UtilsUnitInitializeWith(const PluginSetup& setup, const VideoDeviceSetup& video) {
    AppVersionStr = GetAppVersionStr();
    AppDataPath = GetApplicationSupportDir() + QStringLiteral("/ZEQ/");
    // Read once, before any other module starts; what is missing shows where it is needed (the
    // update check names it), so nothing is logged here.
    LoadInstallation(InstallSettingsPath());
    SetLogPath(AppDataPath + QStringLiteral("log/"));
    QDir().mkpath(logPath());
    CleanLog();
    Log(QStringLiteral("UtilsUnit: init"));

    WiFiDev = GetWiFiInterface(LANDev);

    const QString installedVersion = GetStrFromIni(QStringLiteral("ver"), AppVersionStr);
    forceDriverUpdate = installedVersion != AppVersionStr;
    Log(forceDriverUpdate ? QStringLiteral("UtilsUnit: forceDriverUpdate = TRUE")
                          : QStringLiteral("UtilsUnit: forceDriverUpdate = FALSE"));

    if (setup.installsPlugins)
        InstallSystemPlugins(setup.systemRoot, setup.exeDir, forceDriverUpdate, setup.osMajorVersion);
    else
        Log(QStringLiteral("UtilsUnit: no system plug-ins to install on this system"));
    if (video.makesDevices)
        MakeVideoDevices(video.systemRoot, video.kernelRelease);

    Log(QStringLiteral("UtilsUnit: init done"));
}

void UtilsUnitInitialize() {
    UtilsUnitInitializeWith(HostPluginSetup(), HostVideoDeviceSetup());
}

void UtilsUnitFinalize() {
    // What came again since its line was written is counted in the log before the run ends.
    FlushLogRepeats();
}
