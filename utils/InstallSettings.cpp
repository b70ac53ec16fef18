#include "utils/InstallSettings.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {
InstallSettings& current() {
    static InstallSettings settings;
    return settings;
}

// The origin as it is used: no trailing "/", so that a link beginning with "/" can follow it.
QString withoutTrailingSlashes(QString text) {
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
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
    const auto problem = [problems](const QString& what) {
        if (problems)
            *problems << what;
    };
    for (const QString& raw : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            problem(QStringLiteral("a line without \"=\""));
            continue;
        }
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("UpdateOrigin")) {
            s.UpdateOrigin = withoutTrailingSlashes(value);
        } else if (key == QLatin1String("UpdateApiKey")) {
            s.UpdateApiKey = value;
        } else if (key == QLatin1String("UpdateTimeOffset")) {
            bool ok = false;
            const qint64 offset = value.toLongLong(&ok);
            s.UpdateTimeOffsetSet = ok;
            s.UpdateTimeOffset = ok ? offset : 0;
            if (!ok)
                problem(QStringLiteral("UpdateTimeOffset is not a whole number of seconds"));
        } else if (key == QLatin1String("UpdatePackageName")) {
            s.UpdatePackageName = value;
        } else if (key == QLatin1String("UpdateCaFile")) {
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
        } else if (key == QLatin1String("ArchivePassword")) {
            s.ArchivePassword = value;
        }
    }
    return s;
}

const InstallSettings& Installation() {
    return current();
}

QStringList LoadInstallation(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        current() = InstallSettings();
        return {QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString()};
    }
    QStringList problems;
    current() = ParseInstallSettings(file.readAll(), QFileInfo(path).absolutePath(), &problems);
    return problems;
}

void SetInstallation(const InstallSettings& settings) {
    current() = settings;
}

QString UpdateServiceProblem(const InstallSettings& s) {
    if (s.UpdateOrigin.isEmpty())
        return QStringLiteral("UpdateOrigin is not set");
    if (!isHttpsOrigin(s.UpdateOrigin))
        return QStringLiteral("UpdateOrigin is not an https origin");
    if (s.UpdateApiKey.isEmpty())
        return QStringLiteral("UpdateApiKey is not set");
    if (!s.UpdateTimeOffsetSet)
        return QStringLiteral("UpdateTimeOffset is not set");
    if (s.UpdatePackageName.isEmpty())
        return QStringLiteral("UpdatePackageName is not set");
    return QString();
}
