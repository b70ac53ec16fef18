// The administrator batch: installing the camera plug-ins and audio drivers that ship beside
// the executable into the system plug-in folders, in one privileged run per start; on Linux,
// loading the video loopback module that gives the virtual camera and display devices (modprobe
// run directly, not through a shell batch).
#pragma once

#include <QStringList>

// True when the setting `ver` differed from the running bundle version at start-up.
extern bool forceDriverUpdate;

// The script source that runs `batch` as one shell with administrator privileges: the batch
// inside a string literal, its backslashes and double quotes escaped.
QString AppleScriptSource(const QString& batch);

// Runs the batch with administrator rights (the system asks for a password). Returns true or
// throws EOSError("AppleScript macro failed"); it never returns false.
bool CallAppleScript(const QString& batch);

// A path as one literal shell word: in single quotes, each single quote written as '\''.
QString ShellQuote(const QString& path);

// The fragment that (re)installs `bundleName` from the executable's folder into `folder`
// (which ends with "/"); empty when nothing is needed.
QString check_dal_plugin(bool force, const QString& folder, const QString& bundleName);
// The same with the executable's folder (ending with "/") given.
QString check_dal_plugin(bool force, const QString& folder, const QString& bundleName, const QString& exeDir);

// The whole batch for the system plug-in folders below `systemRoot` ("/" in the product),
// logging its steps; empty when everything is installed in the current version.
QString BuildDriverBatch(const QString& systemRoot, const QString& exeDir, bool force, int osMajorVersion);

// Builds the batch and, when it is not empty, runs it and records the installed version.
// Failures of the batch and of the settings file reach the caller.
void InstallSystemPlugins(const QString& systemRoot, const QString& exeDir, bool force, int osMajorVersion);

// The card labels of the virtual video devices, by which the media library finds them.
extern const QString VideoCameraLabel;  // "Lumiroom Camera"
extern const QString VideoDisplayLabel; // "Lumiroom Display"

// Linux: the command (modprobe and its arguments, run without a shell) that loads v4l2loopback
// with the two virtual video devices when the module is installed for `kernelRelease` and
// neither it nor the devices are there (below `systemRoot`); empty otherwise, with the reason
// logged.
QStringList BuildVideoDeviceCommand(const QString& systemRoot, const QString& kernelRelease);

// The kernel release and the module file's path, size and modification time; empty when the
// module is not installed. A refused or failed load is not asked again while this stays the same.
QString VideoModuleIdentity(const QString& systemRoot, const QString& kernelRelease);

// Runs that command with administrator rights, unless a load for the same kernel and module was
// refused or failed before. A refused prompt or a failed load is logged and remembered in the
// data folder; the application goes on without the devices.
void MakeVideoDevices(const QString& systemRoot, const QString& kernelRelease);

// What the host utilities' start-up installs and where. The product's is HostPluginSetup();
// tests run the start-up with their own.
struct PluginSetup {
    bool installsPlugins = false; // false: this system has no bundles to install
    QString systemRoot;
    QString exeDir;
    int osMajorVersion = 0;
};
PluginSetup HostPluginSetup();

// Linux: whether the start-up loads the video loopback module when it is missing, and for which
// kernel. The product's is HostVideoDeviceSetup().
struct VideoDeviceSetup {
    bool makesDevices = false;
    QString systemRoot;
    QString kernelRelease;
};
VideoDeviceSetup HostVideoDeviceSetup();

void UtilsUnitInitializeWith(const PluginSetup& setup, const VideoDeviceSetup& video = {});
