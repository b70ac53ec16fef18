/*
 * Works out folders, file names and version facts from Qt's standard locations, the environment
 * and the build's platform. Folder functions pass their result through one slash-stripping helper,
 * and those that promise a trailing "/" add it back themselves. The only state is an atomic
 * version override, so nothing here has to be called in a set order.
 */
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <atomic>
#include <unistd.h>

#ifdef Q_OS_MACOS
#include <QOperatingSystemVersion>
#endif

namespace platform {

namespace {
std::atomic<int> g_osVersionOverride{-1};

QString withoutTrailingSlash(QString path) {
    // The size test keeps the root: "/tmp//" becomes "/tmp", but "/" stays "/".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}
} // namespace

QString ApplicationSupportDir() {
    const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    if (!dirs.isEmpty())
        return withoutTrailingSlash(dirs.first());
    return withoutTrailingSlash(QDir::homePath() + QStringLiteral("/.local/share"));
}

QString SystemTempDir() {
    return withoutTrailingSlash(QDir::tempPath());
}

QString UserRuntimeDir() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Relative values end here, and so does an unset variable, which reads as an empty string.
    if (!QDir::isAbsolutePath(runtime))
        return {};
    const QString folder = withoutTrailingSlash(runtime);
    const QFileInfo info(folder);
    // isDir() follows links, hence the separate link test. The slash had to go first: a path
    // ending in "/" is resolved to the link's target, and the link would not be seen.
    if (info.isDir() && !info.isSymLink() && info.ownerId() == uint(::getuid()))
        return folder;
    return {};
}

QString AppTempDir() {
#ifdef Q_OS_MACOS
    return SystemTempDir() + QStringLiteral("/zeq/");
#else
    const QString runtime = UserRuntimeDir();
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/zeq/");
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return withoutTrailingSlash(cache) + QStringLiteral("/zeq/");
#endif
}

QString ExecutableDir() {
    QString dir = QCoreApplication::applicationDirPath();
    // Qt has no folder to give before the application object exists; the kernel's link to the
    // running program stands in for it.
    if (dir.isEmpty())
        dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    return withoutTrailingSlash(dir) + QLatin1Char('/');
}

QString BundleVersion() {
    return QStringLiteral(ZEQ_VERSION_STR);
}

int OSMajorVersion() {
    const int forced = g_osVersionOverride.load();
    // Zero counts as a forced version; only negative values mean no override.
    if (forced >= 0)
        return forced;
#ifdef Q_OS_MACOS
    return QOperatingSystemVersion::current().majorVersion();
#else
    return 0;
#endif
}

void SetOSMajorVersionOverride(int version) {
    g_osVersionOverride.store(version);
}

QString MediaLibraryFileName() {
#ifdef Q_OS_MACOS
    return QStringLiteral("libtarnic.dylib");
#else
    return QStringLiteral("libtarnic.so");
#endif
}

QString CaptureModuleFileName() {
#ifdef Q_OS_MACOS
    return QStringLiteral("libzeq-capture.dylib");
#else
    return QStringLiteral("libzeq-capture.so");
#endif
}

} // namespace platform
