#include "platform/NetworkTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace platform {

namespace {

// nmcli translates its answers into the user's language; the adapter reads the C locale's words.
// Without NetworkManager the plain name fails to start quietly, as a missing networksetup would,
// instead of env complaining on standard error at every start.
bool haveNmcli() {
    return !QStandardPaths::findExecutable(QStringLiteral("nmcli")).isEmpty();
}

QStringList nmcli(const QStringList& args) {
    if (!haveNmcli())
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
QStringList portLines(const QString& port, const QString& device) {
    return {QString(), QStringLiteral("Hardware Port: ") + port, QStringLiteral("Device: ") + device};
}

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
        lines << portLines(port, d.name);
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

std::mutex g_rootLock;
QString g_root;

QString kernelViewRoot() {
    std::lock_guard<std::mutex> guard(g_rootLock);
    return g_root;
}

// A small kernel file's text; empty when it cannot be read.
QByteArray fileText(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n > 0 ? QByteArray(buffer, n) : QByteArray();
}

QByteArray firstLine(const QString& path) {
    const QByteArray text = fileText(path);
    const qsizetype end = text.indexOf('\n');
    return end >= 0 ? text.left(end) : text;
}

bool exists(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), F_OK) == 0;
}

// nmcli answers only while the daemon runs; its process is named so in the kernel's table.
bool networkManagerRunning(const QString& root) {
    DIR* proc = ::opendir(QFile::encodeName(root + QStringLiteral("/proc")).constData());
    if (!proc)
        return false;
    bool running = false;
    while (const dirent* entry = ::readdir(proc)) {
        const char* name = entry->d_name;
        if (*name < '1' || *name > '9')
            continue;
        const QString comm = root + QStringLiteral("/proc/") + QLatin1String(name) + QStringLiteral("/comm");
        if (firstLine(comm) == "NetworkManager") {
            running = true;
            break;
        }
    }
    ::closedir(proc);
    return running;
}

// Whether a device hangs off the USB bus: some device on its way up to the root belongs to the
// usb subsystem.
bool onUsbBus(const QString& devicesRoot, const QString& device) {
    QString dir = QFileInfo(device).canonicalFilePath();
    while (dir.startsWith(devicesRoot + QLatin1Char('/'))) {
        if (QFileInfo(QFileInfo(dir + QStringLiteral("/subsystem")).canonicalFilePath()).fileName() ==
            QLatin1String("usb"))
            return true;
        dir = dir.left(dir.lastIndexOf(QLatin1Char('/')));
    }
    return false;
}

struct Port {
    QString device;
    QString port;
    QString type; // NetworkManager's word for the kind of device
    bool up = false;
};

// The Wi-Fi and Ethernet devices NetworkManager would list, from /sys/class/net. Wi-Fi: a
// "wlan" DEVTYPE, a wireless extension or an 802.11 PHY. Ethernet: an Ethernet link of a real
// device (virtual ones have no device link and are of kinds of their own) without a DEVTYPE, or
// one that NetworkManager counts as Ethernet all the same.
std::optional<QList<Port>> kernelPorts(const QString& root) {
    const QString classDir = root + QStringLiteral("/sys/class/net");
    DIR* dir = ::opendir(QFile::encodeName(classDir).constData());
    if (!dir)
        return std::nullopt;
    QStringList names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            names << QFile::decodeName(entry->d_name);
    }
    ::closedir(dir);
    const QString devicesRoot = QFileInfo(root + QStringLiteral("/sys/devices")).canonicalFilePath();
    QList<Port> ports;
    for (const QString& name : names) {
        const QString path = classDir + QLatin1Char('/') + name;
        QByteArray devtype;
        for (const QByteArray& line : fileText(path + QStringLiteral("/uevent")).split('\n')) {
            if (line.startsWith("DEVTYPE="))
                devtype = line.mid(8);
        }
        Port p;
        p.device = name;
        p.up = firstLine(path + QStringLiteral("/operstate")) == "up";
        if (devtype == "wlan" || exists(path + QStringLiteral("/wireless")) ||
            exists(path + QStringLiteral("/phy80211"))) {
            p.port = QStringLiteral("Wi-Fi");
            p.type = QStringLiteral("wifi");
        } else if (firstLine(path + QStringLiteral("/type")) == "1" &&
                   exists(path + QStringLiteral("/device")) &&
                   (devtype.isEmpty() || devtype == "gadget" || devtype == "dsa") &&
                   !exists(path + QStringLiteral("/anycast_mask")) &&
                   !name.startsWith(QLatin1String("rmnet")) && !name.startsWith(QLatin1String("rev_rmnet")) &&
                   !name.startsWith(QLatin1String("ccmni"))) {
            p.port = onUsbBus(devicesRoot, path + QStringLiteral("/device"))
                         ? QStringLiteral("USB 10/100/1000 LAN")
                         : QStringLiteral("Ethernet");
            p.type = QStringLiteral("ethernet");
        } else {
            continue;
        }
        ports << p;
    }
    // nmcli lists devices by NetworkManager's state first (a link that is up stands for an
    // activated device), then by kind and name.
    std::sort(ports.begin(), ports.end(), [](const Port& a, const Port& b) {
        if (a.up != b.up)
            return a.up;
        if (a.type != b.type)
            return a.type < b.type;
        return a.device < b.device;
    });
    return ports;
}

} // namespace

std::optional<QStringList> HardwarePortLinesWithoutTool(HostForm form) {
    if (form != HostForm::Linux)
        return std::nullopt;
    // Without nmcli the listing finds nothing, as a missing networksetup would.
    if (!haveNmcli())
        return QStringList();
    QString root = kernelViewRoot();
    if (root.isEmpty())
        root = QStringLiteral("/");
    if (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    if (!networkManagerRunning(root))
        return std::nullopt;
    const std::optional<QList<Port>> ports = kernelPorts(root);
    if (!ports)
        return std::nullopt;
    // nmcli's order among devices of one kind rests on NetworkManager's own state; where it
    // decides which device wins, nmcli answers.
    const auto count = [&ports](const QString& port) {
        return std::count_if(ports->begin(), ports->end(), [&port](const Port& p) { return p.port == port; });
    };
    if (count(QStringLiteral("Wi-Fi")) > 1 || count(QStringLiteral("USB 10/100/1000 LAN")) > 1)
        return std::nullopt;
    QStringList lines;
    for (const Port& p : *ports)
        lines << portLines(p.port, p.device);
    return lines;
}

void SetKernelViewRoot(const QString& root) {
    std::lock_guard<std::mutex> guard(g_rootLock);
    g_root = root;
}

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
