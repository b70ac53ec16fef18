#include "platform/NetworkTool.h"

#include <QStandardPaths>

namespace platform {

namespace {

// nmcli translates its answers into the user's language; the adapter reads the C locale's words.
// Without NetworkManager the plain name fails to start quietly, as a missing networksetup would,
// instead of env complaining on standard error at every start.
QStringList nmcli(const QStringList& args) {
    if (QStandardPaths::findExecutable(QStringLiteral("nmcli")).isEmpty())
        return QStringList{QStringLiteral("nmcli")} + args;
    return QStringList{QStringLiteral("env"), QStringLiteral("LC_ALL=C"), QStringLiteral("nmcli")} + args;
}

QString arg(const QStringList& args, int i) {
    return i < args.size() ? args.at(i) : QString();
}

// In nmcli's terse tables ":" separates fields; a ":" or "\" inside a value is escaped by "\".
QStringList splitTerse(const QString& line) {
    QStringList fields;
    QString current;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            current += line.at(++i);
        } else if (c == QLatin1Char(':')) {
            fields << current;
            current.clear();
        } else {
            current += c;
        }
    }
    fields << current;
    return fields;
}

QString withoutLineEnd(QString line) {
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

// "nmcli -t -f GENERAL.DEVICE,GENERAL.TYPE,GENERAL.UDI device show" lists one "FIELD:value" per
// line, devices one after the other. Wi-Fi devices become the "Wi-Fi" port; wired devices on the
// USB bus become a "LAN" port like the adapters networksetup lists, built-in ones "Ethernet".
QStringList hardwarePorts(const QStringList& out) {
    struct Device {
        QString name, type, udi;
    };
    QList<Device> devices;
    for (const QString& raw : out) {
        const QString line = withoutLineEnd(raw);
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString field = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        if (field == QLatin1String("GENERAL.DEVICE")) {
            devices.append(Device{value, {}, {}});
        } else if (!devices.isEmpty()) {
            if (field == QLatin1String("GENERAL.TYPE"))
                devices.last().type = value;
            else if (field == QLatin1String("GENERAL.UDI"))
                devices.last().udi = value;
        }
    }
    QStringList lines;
    for (const Device& d : devices) {
        QString port;
        if (d.type == QLatin1String("wifi"))
            port = QStringLiteral("Wi-Fi");
        else if (d.type == QLatin1String("ethernet"))
            port = d.udi.contains(QLatin1String("/usb")) ? QStringLiteral("USB 10/100/1000 LAN")
                                                         : QStringLiteral("Ethernet");
        if (port.isEmpty() || d.name.isEmpty())
            continue;
        lines << QString() << QStringLiteral("Hardware Port: ") + port << QStringLiteral("Device: ") + d.name;
    }
    return lines;
}

// "nmcli -t -f ACTIVE,SSID device wifi list": the row whose ACTIVE is "yes" is the current network.
QStringList currentNetwork(const QStringList& out) {
    for (const QString& raw : out) {
        const QStringList fields = splitTerse(withoutLineEnd(raw));
        if (fields.size() >= 2 && fields.at(0) == QLatin1String("yes"))
            return {QStringLiteral("Current Wi-Fi Network: ") + fields.mid(1).join(QLatin1Char(':'))};
    }
    return {QStringLiteral("You are not associated with an AirPort network.")};
}

QStringList powerState(const QString& device, const QStringList& out) {
    const bool on = !out.isEmpty() && withoutLineEnd(out.first()).trimmed() == QLatin1String("enabled");
    return {QStringLiteral("Wi-Fi Power (%1): %2")
                .arg(device, on ? QStringLiteral("On") : QStringLiteral("Off"))};
}

// networksetup prints nothing when it joined. nmcli confirms on standard output and reports its
// failures on standard error, which the runner does not read, so its silence is a failure.
QStringList joinResult(const QString& ssid, const QStringList& out) {
    for (const QString& line : out) {
        if (line.contains(QLatin1String("successfully activated")))
            return {};
    }
    if (!out.isEmpty())
        return out;
    return {QStringLiteral("Failed to join network %1.").arg(ssid)};
}

} // namespace

QString SecretMask() {
    return QStringLiteral("********");
}

QStringList NetworkToolCommand(const QStringList& a, HostForm form) {
    if (form == HostForm::MacOS)
        return QStringList{QStringLiteral("networksetup")} + a;
    const QString request = arg(a, 0);
    const QString device = arg(a, 1);
    if (request == QLatin1String("-listallhardwareports"))
        return nmcli({QStringLiteral("-t"), QStringLiteral("-f"),
                      QStringLiteral("GENERAL.DEVICE,GENERAL.TYPE,GENERAL.UDI"), QStringLiteral("device"),
                      QStringLiteral("show")});
    if (request == QLatin1String("-getairportnetwork"))
        return nmcli({QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("ACTIVE,SSID"),
                      QStringLiteral("device"), QStringLiteral("wifi"), QStringLiteral("list"),
                      QStringLiteral("--rescan"), QStringLiteral("no"), QStringLiteral("ifname"), device});
    if (request == QLatin1String("-setairportpower"))
        return nmcli({QStringLiteral("radio"), QStringLiteral("wifi"), arg(a, 2)});
    if (request == QLatin1String("-getairportpower"))
        return nmcli({QStringLiteral("radio"), QStringLiteral("wifi")});
    if (request == QLatin1String("-setairportnetwork")) {
        QStringList c{QStringLiteral("device"), QStringLiteral("wifi"), QStringLiteral("connect"), arg(a, 2)};
        if (a.size() > 3)
            c << QStringLiteral("password") << a.at(3);
        c << QStringLiteral("ifname") << device;
        return nmcli(c);
    }
    return nmcli(a);
}

QStringList NetworkToolLines(const QStringList& a, const QStringList& out, HostForm form) {
    if (form == HostForm::MacOS)
        return out;
    const QString request = arg(a, 0);
    if (request == QLatin1String("-listallhardwareports"))
        return hardwarePorts(out);
    if (request == QLatin1String("-getairportnetwork"))
        return currentNetwork(out);
    if (request == QLatin1String("-getairportpower"))
        return powerState(arg(a, 1), out);
    if (request == QLatin1String("-setairportnetwork"))
        return joinResult(arg(a, 2), out);
    return out;
}

} // namespace platform
