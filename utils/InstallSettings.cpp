/*
 * Keeps the one set of installation settings in force, fills it from key=value text and tells
 * whether it suffices to ask the update service. Loading parses the file into a fresh object and
 * replaces the shared one whole, so nothing of an earlier load survives. A refused line or value
 * is recorded and parsing goes on with the next line. The readiness check later uses those records
 * to tell a refused value from an absent one. The shared object has no lock, so loading must be
 * finished before other threads read it.
 */
#include "utils/InstallSettings.h"

#include "platform/Paths.h"
#include "utils/Config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>

namespace {
InstallSettings& current() {
    static InstallSettings settings;
    return settings;
}

// The origin as it is used: no trailing "/", so that a link beginning with "/" can follow it,
// and no blank beside those slashes ("https://host /" is "https://host").
QString originOf(QString text) {
    for (text = text.trimmed(); text.endsWith(QLatin1Char('/')); text = text.trimmed())
        text.chop(1);
    return text;
}

bool holdsBlank(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

// Keeps the conversion to bytes far inside qint64: 2^20 MiB times 2^20 is 2^40 bytes.
constexpr qint64 kMaxDownloadLimitMiB = 1024 * 1024;

const QStringList& knownKeys() {
    static const QStringList keys{"UpdateOrigin",           "UpdateApiKey",   "UpdateTimeOffset",
                                  "UpdatePackageName",      "UpdateCaFile",   "UpdateTimeout",
                                  "UpdateDownloadLimitMiB", "ArchivePassword"};
    return keys;
}

bool holdsControl(const QString& text) {
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// notSet() finds a refused value by looking for this exact text in Problems, so both sides must
// build it here.
QString controlProblem(const QString& key) {
    return key + QStringLiteral(" holds a control character");
}

// Why `key` has no value: the file held one that was refused, or none.
QString notSet(const InstallSettings& s, const QString& key) {
    return s.Problems.contains(controlProblem(key)) ? controlProblem(key)
                                                    : key + QStringLiteral(" is not set");
}

bool isHttpsOrigin(const QString& origin) {
    const QUrl url(origin, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
           url.userInfo().isEmpty() && url.path().isEmpty() && !url.hasQuery() && !url.hasFragment();
}
} // namespace

QString InstallSettingsPath() {
    return platform::ExecutableDir() + QStringLiteral("../Resources/installation.conf");
}

InstallSettings ParseInstallSettings(const QByteArray& bytes, const QString& baseDir, QStringList* problems) {
    InstallSettings s;
    QByteArray text = bytes;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    QStringList found;
    const auto problem = [&found](const QString& what) { found << what; };
    for (const QString& raw : config::SplitLines(QString::fromUtf8(text))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Only the first "=" splits, so a value may contain more: "ArchivePassword=a=b" gives
        // "a=b".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            problem(QStringLiteral("a line without \"=\""));
            continue;
        }
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // A control character would reach a request header, a path or the archive tool as it is.
        if (holdsControl(value)) {
            // Skipping the line leaves a value from an earlier line with the same key in place.
            if (knownKeys().contains(key))
                problem(controlProblem(key));
            continue;
        }
        if (key == QLatin1String("UpdateOrigin")) {
            s.UpdateOrigin = originOf(value);
        } else if (key == QLatin1String("UpdateApiKey")) {
            s.UpdateApiKey = value;
        } else if (key == QLatin1String("UpdateTimeOffset")) {
            bool ok = false;
            const qint64 offset = value.toLongLong(&ok);
            // Zero is a valid offset, so the flag alone tells "0" from no value. Unlike the other
            // numbers, a bad later line also discards an earlier good one.
            s.UpdateTimeOffsetSet = ok;
            s.UpdateTimeOffset = ok ? offset : 0;
            if (!ok)
                problem(QStringLiteral("UpdateTimeOffset is not a whole number of seconds"));
        } else if (key == QLatin1String("UpdatePackageName")) {
            s.UpdatePackageName = value;
        } else if (key == QLatin1String("UpdateCaFile")) {
            // Empty must stay empty: resolved against baseDir it would become the directory
            // itself.
            s.UpdateCaFile = value.isEmpty() || QDir::isAbsolutePath(value)
                                 ? value
                                 : QDir::cleanPath(QDir(baseDir).absoluteFilePath(value));
        } else if (key == QLatin1String("UpdateTimeout")) {
            bool ok = false;
            const int seconds = value.toInt(&ok);
            if (ok && seconds >= 1 && seconds <= 600)
                s.UpdateTimeout = seconds;
            else
                problem(QStringLiteral("UpdateTimeout is not a number of seconds from 1 to 600"));
        } else if (key == QLatin1String("UpdateDownloadLimitMiB")) {
            bool ok = false;
            const qint64 mib = value.toLongLong(&ok);
            // The range is checked before multiplying, so the product cannot overflow; 1024 gives
            // 1073741824 bytes, the default.
            if (ok && mib >= 1 && mib <= kMaxDownloadLimitMiB)
                s.UpdateDownloadLimit = mib * 1024 * 1024;
            else
                problem(QStringLiteral("UpdateDownloadLimitMiB is not a number of MiB from 1 to %1")
                            .arg(kMaxDownloadLimitMiB));
        } else if (key == QLatin1String("ArchivePassword")) {
            s.ArchivePassword = value;
        }
    }
    s.Problems = found;
    if (problems)
        *problems = found;
    return s;
}

const InstallSettings& Installation() {
    return current();
}

QStringList LoadInstallation(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        current() = InstallSettings();
        current().Problems << QStringLiteral("cannot read ") + path + QStringLiteral(": ") +
                                  file.errorString();
        return current().Problems;
    }
    // The file's own directory is the base, so a relative UpdateCaFile does not depend on the
    // working directory.
    current() = ParseInstallSettings(file.readAll(), QFileInfo(path).absolutePath());
    return current().Problems;
}

void SetInstallation(const InstallSettings& settings) {
    current() = settings;
}

// Reports only the first problem, in the order of the checks.
QString UpdateServiceProblem(const InstallSettings& s) {
    if (s.UpdateOrigin.isEmpty())
        return notSet(s, QStringLiteral("UpdateOrigin"));
    // A blank inside, where no trim takes it away, is named: the value looks right when read.
    if (holdsBlank(s.UpdateOrigin))
        return QStringLiteral("UpdateOrigin holds a blank");
    if (!isHttpsOrigin(s.UpdateOrigin))
        return QStringLiteral("UpdateOrigin is not an https origin");
    if (s.UpdateApiKey.isEmpty())
        return notSet(s, QStringLiteral("UpdateApiKey"));
    if (!s.UpdateTimeOffsetSet)
        return notSet(s, QStringLiteral("UpdateTimeOffset"));
    if (s.UpdatePackageName.isEmpty())
        return notSet(s, QStringLiteral("UpdatePackageName"));
    return QString();
}
