#include "utils/InstallSettings.h"

#include "platform/Paths.h"
#include "utils/Config.h"
#include "utils/Log.h"

#include <QFile>
#include <QHash>
#include <optional>

namespace {

struct InstallSettings {
    QString path;
    QHash<QString, QString> values;
};

QString& pathOverride() {
    static QString path;
    return path;
}

std::optional<InstallSettings>& loaded() {
    static std::optional<InstallSettings> settings;
    return settings;
}

InstallSettings read(const QString& path) {
    InstallSettings settings;
    settings.path = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Log(QStringLiteral("InstallSettings: cannot read ") + path);
        return settings;
    }
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    for (QString line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        line = config::TrimControl(line);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        QString key;
        QString value;
        if (config::SplitLine(line, &key, &value) && !settings.values.contains(key))
            settings.values.insert(key, value);
    }
    return settings;
}

QString value(const QString& key) {
    if (!loaded())
        loaded() = read(pathOverride().isEmpty() ? InstallSettingsPath() : pathOverride());
    const auto it = loaded()->values.constFind(key);
    if (it != loaded()->values.cend())
        return *it;
    Log(QStringLiteral("InstallSettings: no ") + key + QStringLiteral(" in ") + loaded()->path);
    return {};
}

} // namespace

QString InstallSettingsPath() {
    return platform::ExecutableDir() + QStringLiteral("../Resources/install.ini");
}

QString InstallationArchivePassword() {
    return value(QStringLiteral("ArchivePassword"));
}

void SetInstallSettingsPathForTesting(const QString& path) {
    pathOverride() = path;
    loaded().reset();
}
