/*
 * Finds the Wi-Fi and wired devices, powers the radio and joins networks by running the system's
 * network tool and reading the lines it prints. The helper networksetup carries the queries and
 * the join, and haveWiFiDevice makes sure WiFiDev is filled before them. The device names live in
 * two globals, which GetActiveWiFi looks up anew on each call. WiFiPowerOn and WiFiConnectToSSID
 * poll or retry with one-second waits, so they can hold their caller for several seconds.
 */
#include "utils/WiFi.h"

#include "platform/LocalAddresses.h"
#include "platform/NetworkTool.h"
#include "utils/CommandRunner.h"
#include "utils/Log.h"

#include <QCoreApplication>
#include <QThread>

QString WiFiDev;
QString LANDev;

namespace {

std::function<void(int)>& waitFunction() {
    static std::function<void(int)> wait;
    return wait;
}

void waitMs(int ms) {
    if (waitFunction())
        waitFunction()(ms);
    else
        QThread::msleep(static_cast<unsigned long>(ms));
}

// Runs a networksetup request with the system's tool and appends networksetup's line shapes.
void networksetup(const QStringList& args, QStringList& lines) {
    // One form serves both the command and the reading of its output, so the two fit together.
    const platform::HostForm form = platform::CurrentHostForm();
    QStringList output;
    system(platform::NetworkToolCommand(args, form), output);
    // Appends, so a caller that uses its list again has to clear it first.
    lines << platform::NetworkToolLines(args, output, form);
}

bool haveWiFiDevice() {
    // The lookup runs only while no device is known, and it rewrites LANDev too; a name found
    // earlier is kept without asking again.
    if (WiFiDev.isEmpty())
        WiFiDev = GetWiFiInterface(LANDev);
    return !WiFiDev.isEmpty();
}

} // namespace

void SetWiFiWaitFunction(std::function<void(int)> wait) {
    waitFunction() = std::move(wait);
}

// Walks the port list, where a port's description comes before its device: "Hardware Port: Wi-Fi"
// sets a mark, and the next "Device: en0" line gives en0 to whichever mark is set.
QString GetWiFiInterface(QString& lanDev) {
    QString wifi;
    lanDev.clear();
    bool wifiMark = false;
    bool lanMark = false;
    QStringList lines;
    if (const auto known = platform::HardwarePortLinesWithoutTool(platform::CurrentHostForm()))
        lines = *known;
    else
        networksetup({QStringLiteral("-listallhardwareports")}, lines);
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (line.contains(QLatin1String("LAN")))
            lanMark = true;
        if (line.contains(QLatin1String("Wi-Fi")))
            wifiMark = true;
        if (!line.contains(QLatin1String("Device:")))
            continue;
        // "Device:" is seven characters, so "Device: en0" leaves " en0", trimmed to "en0".
        const QString device = line.mid(7).trimmed();
        if (lanMark) {
            if (lanDev.isEmpty()) {
                lanDev = device;
                Log(QStringLiteral("GetWiFiInterface: LAN = ") + device);
            }
            // Dropped even when an earlier port has already given the device, or the mark would
            // pass to the next port's device line.
            lanMark = false;
        }
        if (wifiMark) {
            if (wifi.isEmpty()) {
                wifi = device;
                Log(QStringLiteral("GetWiFiInterface: WiFi = ") + device);
            }
            wifiMark = false;
        }
        if (!wifi.isEmpty() && !lanDev.isEmpty())
            break;
    }
    if (wifi.isEmpty())
        Log(QStringLiteral("GetWiFiInterface: WiFi = NULL"));
    if (lanDev.isEmpty())
        Log(QStringLiteral("GetWiFiInterface: LAN = NULL"));
    return wifi;
}

// hasWiFi tells whether a Wi-Fi device exists, the result whether it has an IPv4 address: true
// with an empty result means a device without one.
QString GetActiveWiFi(bool& hasWiFi, QString& activeLanDev) {
    QString active;
    activeLanDev.clear();
    WiFiDev = GetWiFiInterface(LANDev);
    Log(QStringLiteral("GetActiveWiFi: WiFiDev = ") + WiFiDev + QStringLiteral(", LANDev = ") + LANDev);
    hasWiFi = !WiFiDev.isEmpty();
    const QList<platform::LocalAddress> addresses = platform::LocalAddresses();
    for (const platform::LocalAddress& a : addresses) {
        if (!a.isIPv4)
            continue;
        Log(QStringLiteral("GetActiveWiFi: InterfaceName ") + a.interfaceName + QStringLiteral(" = ") +
            a.address);
        if (platform::IsNetworkPortName(a.interfaceName)) {
            // Wi-Fi is compared first, so a device that bears both names counts as Wi-Fi only.
            if (a.interfaceName == WiFiDev) {
                Log(QStringLiteral("GetActiveWiFi: WiFiDev ") + a.interfaceName + QStringLiteral(" = ") +
                    a.address);
                active = a.interfaceName;
            } else if (a.interfaceName == LANDev) {
                Log(QStringLiteral("GetActiveWiFi: LANDev ") + a.interfaceName + QStringLiteral(" = ") +
                    a.address);
                activeLanDev = a.interfaceName;
            }
        }
        if (!active.isEmpty() && !activeLanDev.isEmpty())
            break;
    }
    if (active.isEmpty())
        Log(QStringLiteral("GetActiveWiFi: = NULL"));
    return active;
}

bool WiFiPowerOn() {
    if (!haveWiFiDevice()) {
        Log(QStringLiteral("WiFiPowerOn: No WiFi device found"));
        Log(QStringLiteral("WiFiPowerOn: Failed"));
        return false;
    }
    const platform::HostForm form = platform::CurrentHostForm();
    // What this command answers is not looked at; the polls below decide.
    RunAndWait(platform::NetworkToolCommand(
        {QStringLiteral("-setairportpower"), WiFiDev, QStringLiteral("on")}, form));
    bool on = false;
    QStringList lines;
    // Up to four queries, each unsuccessful one followed by a second's wait, so a failure takes
    // about four seconds beyond the tool's own time.
    for (int poll = 0; poll < 4; ++poll) {
        lines.clear();
        networksetup({QStringLiteral("-getairportpower"), WiFiDev}, lines);
        on = !lines.isEmpty() && lines.first().contains(QLatin1String("On"));
        if (on)
            break;
        // Timers, socket hand-offs and input keep running while the radio comes up.
        QCoreApplication::processEvents();
        waitMs(1000);
    }
    Log(on ? QStringLiteral("WiFiPowerOn: OK") : QStringLiteral("WiFiPowerOn: Failed"));
    return on;
}

// Compares `ssid` with the network joined now: 0 when they match, 1 when not or when the reply
// names none, -2 without a Wi-Fi device.
int CheckAvailableWiFiSSID(const QString& ssid) {
    if (!haveWiFiDevice())
        return -2;
    WiFiPowerOn();
    QStringList lines;
    networksetup({QStringLiteral("-getairportnetwork"), WiFiDev}, lines);
    if (lines.isEmpty())
        return 1;
    // Only the first colon splits, so a network name that holds a colon stays whole.
    const int colon = lines.first().indexOf(QLatin1Char(':'));
    if (colon < 0)
        return 1;
    return lines.first().mid(colon + 1).trimmed() == ssid ? 0 : 1;
}

bool WiFiConnectToSSID(const QString& ssid, const QString& key) {
    if (!haveWiFiDevice())
        return false;
    const platform::HostForm form = platform::CurrentHostForm();
    QStringList args{QStringLiteral("-setairportnetwork"), WiFiDev, ssid};
    // Copied before the key is added, so the logged command gets the mask in its place.
    QStringList shown = args;
    if (!key.isEmpty()) {
        args << key;
        shown << platform::SecretMask();
    }
    Log(QStringLiteral("WiFiConnectToSSID: cmd = ") +
        platform::NetworkToolCommand(shown, form).join(QLatin1Char(' ')));
    // The key never reaches the log, also not when a tool repeats it in its answer.
    const auto masked = [&key](QString line) {
        // An empty key would match at each position of the line.
        if (!key.isEmpty())
            line.replace(key, platform::SecretMask());
        return line;
    };
    QStringList lines;
    for (int attempt = 0; attempt < 5; ++attempt) {
        lines.clear();
        networksetup(args, lines);
        Log(QStringLiteral("WiFiConnectToSSID: Cmd result :"));
        for (const QString& line : lines)
            Log(QStringLiteral("  ") + masked(line));
        // No output from the tool means the network was joined; whatever it prints is taken as a
        // failure.
        if (lines.isEmpty()) {
            Log(QStringLiteral("WiFiConnectToSSID: Connected to SSID = ") + ssid);
            Log(QStringLiteral("WiFiConnectToSSID: wait "));
            waitMs(1000);
            return true;
        }
        // Log escapes the line breaks, so the whole answer stays one line of the file.
        QString failure = QStringLiteral("WiFiConnectToSSID: Connect to SSID Failed: ");
        for (const QString& line : lines)
            failure += masked(line) + QLatin1Char('\n');
        Log(failure);
        waitMs(1000);
    }
    return false;
}
