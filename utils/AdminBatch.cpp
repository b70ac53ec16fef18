#include "utils/AdminBatch.h"

#include "platform/AdminRunner.h"
#include "platform/Exceptions.h"
#include "platform/Paths.h"
#include "utils/Config.h"
#include "utils/Log.h"
#include "utils/UtilsUnit.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString kDalFolder = QStringLiteral("Library/CoreMediaIO/Plug-Ins/DAL");
const QString kHalFolder = QStringLiteral("Library/Audio/Plug-Ins/HAL");

QString belowRoot(const QString& systemRoot, const QString& relative) {
    QString root = systemRoot.isEmpty() ? QStringLiteral("/") : systemRoot;
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return root + relative;
}

// The product's folders have no characters the shell would read; a test root might, so it is
// quoted only then and the product's batch keeps its plain form.
QString shellWord(const QString& path) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._+-]+$"));
    return plain.match(path).hasMatch() ? path : ShellQuote(path);
}

QString mkdirIfMissing(const QString& folder) {
    if (QFileInfo(folder).isDir())
        return {};
    return QStringLiteral("mkdir ") + shellWord(folder) + QLatin1Char(';');
}

// True when a node below <sys>/class/video4linux has the card label as its name.
bool hasVideoDevice(const QString& sys, const QString& label) {
    const QDir folder(sys + QStringLiteral("/class/video4linux"));
    for (const QString& node :
         folder.entryList({QStringLiteral("video*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(folder.filePath(node + QStringLiteral("/name")));
        if (name.open(QIODevice::ReadOnly) && QString::fromUtf8(name.readAll()).trimmed() == label)
            return true;
    }
    return false;
}

// The module file for the kernel, from the kernel's module index (DKMS runs depmod); empty when
// it is not installed.
QString installedModule(const QString& systemRoot, const QString& kernelRelease) {
    const QString modules = QStringLiteral("lib/modules/") + kernelRelease + QLatin1Char('/');
    QFile index(belowRoot(systemRoot, modules + QStringLiteral("modules.dep")));
    if (kernelRelease.isEmpty() || !index.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : index.readAll().split('\n')) {
        const QString file = QString::fromUtf8(line.left(line.indexOf(':')));
        if (!file.contains(QLatin1String("/v4l2loopback.ko")))
            continue;
        return file.startsWith(QLatin1Char('/')) ? belowRoot(systemRoot, file.mid(1))
                                                 : belowRoot(systemRoot, modules + file);
    }
    return {};
}

// Where a refused or failed load is remembered, with the kernel and module it was for.
QString refusedLoadFile() {
    return AppDataPath + QStringLiteral("v4l2loopback-refused.txt");
}

QString readRefusedLoad() {
    QFile memo(refusedLoadFile());
    return memo.open(QIODevice::ReadOnly) ? QString::fromUtf8(memo.read(4096)).trimmed() : QString();
}

// The command as a person would type it, for the log.
QString shownCommand(const QStringList& command) {
    QStringList words;
    for (const QString& word : command)
        words << (word.contains(QLatin1Char(' ')) ? ShellQuote(word) : word);
    return words.join(QLatin1Char(' '));
}

} // namespace

bool forceDriverUpdate = false;

const QString VideoCameraLabel = QStringLiteral("Lumiroom Camera");
const QString VideoDisplayLabel = QStringLiteral("Lumiroom Display");

QString AppleScriptSource(const QString& batch) {
    QString literal;
    literal.reserve(batch.size());
    for (const QChar c : batch) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            literal += QLatin1Char('\\');
        literal += c;
    }
    return QStringLiteral("do shell script \"") + literal +
           QStringLiteral("\" with administrator privileges");
}

bool CallAppleScript(const QString& batch) {
    if (!platform::RunAsAdministrator(batch, AppleScriptSource(batch), platform::CurrentHostForm()))
        throw EOSError(QStringLiteral("AppleScript macro failed"));
    return true;
}

QString ShellQuote(const QString& path) {
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString check_dal_plugin(bool force, const QString& folder, const QString& bundleName) {
    return check_dal_plugin(force, folder, bundleName, platform::ExecutableDir());
}

QString check_dal_plugin(bool force, const QString& folder, const QString& bundleName,
                         const QString& exeDir) {
    const QString target = folder + bundleName;
    const QString source = exeDir + bundleName;
    const QFileInfo at(target);
    // A symbolic link in the bundle's place is not an installed bundle.
    const bool installed = at.isDir() && !at.isSymLink();
    if (!force && installed)
        return {};
    QString fragment;
    if (at.isDir())
        fragment += QStringLiteral("rm -rf ") + ShellQuote(target) + QLatin1Char(';');
    fragment += QStringLiteral("cp -R ") + ShellQuote(source) + QLatin1Char(' ') + ShellQuote(target) +
                QLatin1Char(';');
    return fragment;
}

QString BuildDriverBatch(const QString& systemRoot, const QString& exeDir, bool force, int osMajorVersion) {
    QString cmds;
    if (osMajorVersion >= 14) {
        Log(QStringLiteral("UtilsUnit: macOS >= 14"));
    } else {
        const QString dal = belowRoot(systemRoot, kDalFolder);
        cmds += mkdirIfMissing(dal);
        Log(QStringLiteral("UtilsUnit: call check_dal_plugin for macOS < 14"));
        cmds +=
            check_dal_plugin(force, dal + QLatin1Char('/'), QStringLiteral("zeqvirtualcam.plugin"), exeDir);
        cmds +=
            check_dal_plugin(force, dal + QLatin1Char('/'), QStringLiteral("zeqvirtualdisp.plugin"), exeDir);
    }
    const QString hal = belowRoot(systemRoot, kHalFolder);
    cmds += mkdirIfMissing(hal);
    QString audioCmds =
        check_dal_plugin(force, hal + QLatin1Char('/'), QStringLiteral("zeqmic.driver"), exeDir);
    audioCmds += check_dal_plugin(force, hal + QLatin1Char('/'), QStringLiteral("zeqspk.driver"), exeDir);
    if (!audioCmds.isEmpty()) {
        // coreaudiod is restarted by the system and then loads the new drivers.
        audioCmds += QStringLiteral("killall -9 coreaudiod");
        cmds += audioCmds;
    }
    return cmds;
}

void InstallSystemPlugins(const QString& systemRoot, const QString& exeDir, bool force, int osMajorVersion) {
    const QString cmds = BuildDriverBatch(systemRoot, exeDir, force, osMajorVersion);
    if (cmds.isEmpty())
        return;
    Log(QStringLiteral("UtilsUnit: call AppleScript: ") + cmds);
    CallAppleScript(cmds);
    SetStrFromIni(QStringLiteral("ver"), AppVersionStr);
}

QStringList BuildVideoDeviceCommand(const QString& systemRoot, const QString& kernelRelease) {
    const QString sys = belowRoot(systemRoot, QStringLiteral("sys"));
    if (hasVideoDevice(sys, VideoCameraLabel) && hasVideoDevice(sys, VideoDisplayLabel)) {
        Log(QStringLiteral("UtilsUnit: virtual video devices present"));
        return {};
    }
    // A loaded module keeps its devices: loading it again changes nothing, and unloading it
    // would take the devices of whoever loaded it.
    if (QFileInfo(sys + QStringLiteral("/module/v4l2loopback")).isDir()) {
        Log(QStringLiteral("UtilsUnit: v4l2loopback is loaded without the devices \"%1\" and \"%2\"; "
                           "camera and display run without virtual devices until it is reloaded "
                           "(sudo modprobe -r v4l2loopback, then restart)")
                .arg(VideoCameraLabel, VideoDisplayLabel));
        return {};
    }
    if (installedModule(systemRoot, kernelRelease).isEmpty()) {
        Log(QStringLiteral(
                "UtilsUnit: no v4l2loopback module for this kernel; camera and display run without "
                "virtual devices (install v4l2loopback-dkms for the devices \"%1\" and \"%2\")")
                .arg(VideoCameraLabel, VideoDisplayLabel));
        return {};
    }
    // modprobe itself, no shell. Both labels are one argument, split at the comma by the module;
    // exclusive_caps makes each device a capture device while it is fed, which is what browsers
    // and Qt list as cameras.
    return {QStringLiteral("/sbin/modprobe"), QStringLiteral("v4l2loopback"), QStringLiteral("devices=2"),
            QStringLiteral("exclusive_caps=1,1"),
            QStringLiteral("card_label=%1,%2").arg(VideoCameraLabel, VideoDisplayLabel)};
}

QString VideoModuleIdentity(const QString& systemRoot, const QString& kernelRelease) {
    const QString module = installedModule(systemRoot, kernelRelease);
    if (module.isEmpty())
        return {};
    const QFileInfo file(module);
    return QStringLiteral("%1 %2 %3 %4")
        .arg(kernelRelease, module)
        .arg(file.size())
        .arg(file.lastModified().toSecsSinceEpoch());
}

void MakeVideoDevices(const QString& systemRoot, const QString& kernelRelease) {
    const QStringList command = BuildVideoDeviceCommand(systemRoot, kernelRelease);
    if (command.isEmpty())
        return;
    // A refusal is the user's answer, and a failure (Secure Boot rejecting an unsigned module)
    // repeats: neither is asked again at every start, only once the kernel or module has changed.
    const QString identity = VideoModuleIdentity(systemRoot, kernelRelease);
    if (readRefusedLoad() == identity) {
        Log(QStringLiteral("UtilsUnit: loading v4l2loopback was refused or failed before for this kernel and "
                           "module; camera and display run without virtual devices (delete %1 to be asked "
                           "again)")
                .arg(refusedLoadFile()));
        return;
    }
    Log(QStringLiteral("UtilsUnit: load v4l2loopback: ") + shownCommand(command));
    if (platform::RunProgramAsAdministrator(command)) {
        QFile::remove(refusedLoadFile());
        Log(QStringLiteral("UtilsUnit: v4l2loopback loaded"));
        return;
    }
    QFile memo(refusedLoadFile());
    if (memo.open(QIODevice::WriteOnly | QIODevice::Truncate))
        memo.write(identity.toUtf8() + '\n');
    Log(QStringLiteral("UtilsUnit: loading v4l2loopback was refused or failed; camera and display run "
                       "without virtual devices"));
}
