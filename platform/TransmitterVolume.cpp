#include "platform/TransmitterVolume.h"

#include <QFileInfo>
#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {
QString& archiveOverride() {
    static QString path;
    return path;
}

QString& unzipOverride() {
    static QString path;
    return path;
}

// The desktop names the mount folder after the logged-in user; USER is what a session sets, the
// password database what a session without it still has. The process's user does not change, so
// the database is asked once, not at every look for the volume.
QString currentUserName() {
    const QString fromEnvironment = qEnvironmentVariable("USER");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    static const QString fromDatabase = [] {
        const passwd* entry = getpwuid(getuid());
        return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
    }();
    return fromDatabase;
}
} // namespace

QStringList TransmitterArchiveCandidates(HostForm form, const QString& userName) {
    if (form == HostForm::MacOS)
        return {QStringLiteral("/Volumes/Lumiroom/config.zip")};
    // A user name that would climb out of the mount folders names no place at all.
    if (userName.isEmpty() || userName.contains(QLatin1Char('/')) || userName == QLatin1String("..") ||
        userName == QLatin1String("."))
        return {};
    return {QStringLiteral("/media/%1/Lumiroom/config.zip").arg(userName),
            QStringLiteral("/run/media/%1/Lumiroom/config.zip").arg(userName)};
}

QString FindTransmitterArchive() {
    const QStringList candidates = archiveOverride().isEmpty()
                                       ? TransmitterArchiveCandidates(CurrentHostForm(), currentUserName())
                                       : QStringList{archiveOverride()};
    for (const QString& path : candidates) {
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

void SetTransmitterArchiveForTesting(const QString& path) {
    archiveOverride() = path;
}

QString BundledUnarName() {
    return QStringLiteral("unar");
}

QString SystemUnzipPath() {
    return unzipOverride().isEmpty() ? QStringLiteral("/usr/bin/unzip") : unzipOverride();
}

void SetSystemUnzipPathForTesting(const QString& path) {
    unzipOverride() = path;
}

} // namespace platform
