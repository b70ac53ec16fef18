// Wi-Fi control against fake networksetup and nmcli: port lists (also from the kernel's view of
// the interfaces), power polls, the current network, joining, and the key kept out of the log.
#include "FakeTools.h"
#include "platform/LocalAddresses.h"
#include "platform/NetworkTool.h"
#include "utils/WiFi.h"

#include <QTimer>
#include <QtTest>

using platform::HostForm;

namespace {
// Scripts the answers of fake networksetup and nmcli, calls the Wi-Fi functions, and compares
// results, recorded arguments, requested waits and log lines. The form override picks the macOS or
// the Linux branch, so both run on one machine. KernelView supplies a tree of sys and proc files;
// it starts without processes, which leaves nmcli to answer until a test adds NetworkManager. The
// functions under test share the globals WiFiDev and LANDev: init() clears them, and a test that
// wants no port listing sets WiFiDev itself.
const QByteArray kMacPorts = "\n"
                             "Hardware Port: Thunderbolt Bridge\n"
                             "Device: bridge0\n"
                             "Ethernet Address: N/A\n"
                             "\n"
                             "Hardware Port: Wi-Fi\n"
                             "Device: en0\n"
                             "Ethernet Address: a4:83:e7:00:00:01\n"
                             "\n"
                             "Hardware Port: USB 10/100/1000 LAN\n"
                             "Device: en7\n"
                             "Ethernet Address: 00:e0:4c:68:00:01\n"
                             "\n"
                             "VLAN Configurations\n"
                             "===================\n";

// nmcli -t -f GENERAL.DEVICE,GENERAL.TYPE,GENERAL.UDI device show, as NetworkManager prints it.
const QByteArray kNmcliDevices =
    "GENERAL.DEVICE:wlp2s0\n"
    "GENERAL.TYPE:wifi\n"
    "GENERAL.UDI:/sys/devices/pci0000:00/0000:00:14.3/net/wlp2s0\n"
    "\n"
    "GENERAL.DEVICE:enp0s31f6\n"
    "GENERAL.TYPE:ethernet\n"
    "GENERAL.UDI:/sys/devices/pci0000:00/0000:00:1f.6/net/enp0s31f6\n"
    "\n"
    "GENERAL.DEVICE:enx00e04c680001\n"
    "GENERAL.TYPE:ethernet\n"
    "GENERAL.UDI:/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/net/enx00e04c680001\n"
    "\n"
    "GENERAL.DEVICE:p2p-dev-wlp2s0\n"
    "GENERAL.TYPE:wifi-p2p\n"
    "GENERAL.UDI:\n"
    "\n"
    "GENERAL.DEVICE:lo\n"
    "GENERAL.TYPE:loopback\n"
    "GENERAL.UDI:/sys/devices/virtual/net/lo\n";

// A tree shaped like the kernel's: each interface's folder under sys/devices (below its device,
// or under virtual/net), sys/class/net/NAME linking to it, device and subsystem links relative as
// the kernel writes them, and proc/PID/comm for the running processes.
class KernelView {
public:
    // The bus folders are the targets of the subsystem links and have to exist, or those links
    // would dangle. An empty proc means that NetworkManager is not running.
    KernelView() {
        for (const char* dir :
             {"sys/class/net", "sys/bus/usb", "sys/bus/pci", "sys/devices/virtual/net", "proc"})
            QDir().mkpath(path(dir));
    }
    // Handed to SetKernelViewRoot() in place of the real root folder.
    QString root() const { return m_dir.path(); }

    // The pid names the folder, so two processes in one view need different numbers. comm ends in
    // a line feed, as the kernel writes it.
    void process(int pid, const QByteArray& comm) {
        write(QStringLiteral("proc/%1/comm").arg(pid), comm + "\n");
    }

    // spec: "NAME KIND [up]". KIND: wifi (802.11 PHY), wifi-wext (wireless extension only),
    // wifi-devtype (DEVTYPE only), pci (built-in Ethernet), usb (USB adapter), usb-wwan (USB
    // modem), virtual (veth), bridge, loopback.
    void add(const QString& spec) {
        // The third word is optional: value(2) gives an empty string when it is missing, and the
        // interface counts as down.
        const QStringList words = spec.split(' ');
        const QString name = words[0];
        const QString kind = words[1];
        QString device;
        if (kind.startsWith("wifi"))
            device = this->device("pci0000:00/0000:00:14.3", "pci");
        else if (kind == "pci")
            device = this->device(QStringLiteral("pci0000:00/0000:00:1f.%1").arg(++m_count), "pci");
        else if (kind.startsWith("usb"))
            device = usbDevice(++m_count);
        // An interface with a device lies in that device's net folder, the others under
        // virtual/net. For example, veth1a2b3c becomes sys/devices/virtual/net/veth1a2b3c, while
        // wlp2s0 lies below 0000:00:14.3/net.
        const QString dir = device.isEmpty() ? QStringLiteral("sys/devices/virtual/net/") + name
                                             : device + QStringLiteral("/net/") + name;
        // The folder comes before the links, because the device link is placed inside it and
        // creating a link does not make its parent folder.
        QDir().mkpath(path(dir));
        link(dir, "sys/class/net/" + name);
        if (!device.isEmpty())
            link(device, dir + "/device");
        // Wi-Fi gets the same type as Ethernet, so this file can set loopback apart but cannot
        // tell a wireless interface from a wired one.
        write(dir + "/type", kind == "loopback" ? "772\n" : "1\n");
        write(dir + "/operstate", words.value(2) == "up" ? "up\n" : "down\n");
        QByteArray uevent =
            "INTERFACE=" + name.toUtf8() + "\nIFINDEX=" + QByteArray::number(++m_index) + "\n";
        // The three Wi-Fi kinds carry different marks: wifi has this line and a PHY link,
        // wifi-devtype only the line, and wifi-wext only the wireless folder made below. Each mark
        // can so be tested by itself.
        if (kind == "wifi" || kind == "wifi-devtype")
            uevent.prepend("DEVTYPE=wlan\n");
        // A modem sits on a USB device just as an adapter does; this line is what sets it apart.
        if (kind == "usb-wwan")
            uevent.prepend("DEVTYPE=wwan\n");
        // A bridge has no device, so it lands under virtual/net and is marked both by its type
        // line and by a folder of its own.
        if (kind == "bridge") {
            uevent.prepend("DEVTYPE=bridge\n");
            QDir().mkpath(path(dir + "/bridge"));
        }
        write(dir + "/uevent", uevent);
        if (kind == "wifi") {
            // The PHY belongs to the device, not to the interface, which merely links to it.
            QDir().mkpath(path(device + "/ieee80211/phy0"));
            link(device + "/ieee80211/phy0", dir + "/phy80211");
        }
        if (kind == "wifi-wext")
            QDir().mkpath(path(dir + "/wireless"));
    }

private:
    QString path(const QString& relative) const { return m_dir.path() + '/' + relative; }
    // Makes the parent folder first, which process() needs for its new proc/PID folder.
    void write(const QString& relative, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile f(path(relative));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Both arguments are relative to the root, but the stored link is relative to the folder that
    // holds it. For sys/class/net/lo and the target sys/devices/virtual/net/lo it reads
    // ../../devices/virtual/net/lo.
    void link(const QString& target, const QString& at) {
        const QString from = QFileInfo(path(at)).path();
        QVERIFY(QFile::link(QDir(from).relativeFilePath(path(target)), path(at)));
    }
    // Returns the folder relative to the root, ready for link() and write(). It may be called
    // again for the same device: the Wi-Fi kinds share one PCI device, and USB adapters share
    // controller and hub. Without the check, the second attempt to create the subsystem link would
    // fail.
    QString device(const QString& relative, const QString& subsystem) {
        const QString dir = "sys/devices/" + relative;
        QDir().mkpath(path(dir));
        if (!QFileInfo::exists(path(dir + "/subsystem")))
            link("sys/bus/" + subsystem, dir + "/subsystem");
        return dir;
    }
    // An adapter on port n of the second root hub: the host controller is a PCI device, the hub,
    // the adapter and its interface are USB devices.
    QString usbDevice(int n) {
        // Goes from the outside in, giving each level its own subsystem link. With n = 1 the
        // result ends in usb2/2-1/2-1:1.0, the shape of the adapter's path in kNmcliDevices. The
        // outermost device is on the PCI bus, so a USB adapter shows only at the levels below it.
        device("pci0000:00/0000:00:14.0", "pci");
        device("pci0000:00/0000:00:14.0/usb2", "usb");
        device(QStringLiteral("pci0000:00/0000:00:14.0/usb2/2-%1").arg(n), "usb");
        return device(QStringLiteral("pci0000:00/0000:00:14.0/usb2/2-%1/2-%1:1.0").arg(n), "usb");
    }

    // The folder is deleted together with the view, so the root has to be taken back before the
    // view is destroyed.
    QTemporaryDir m_dir;
    // Counts pci and usb interfaces together, so that addresses never repeat within a view. In
    // kLaptop, enp0s31f6 gets 0000:00:1f.1 and the USB adapter after it gets port 2-2.
    int m_count = 0;
    // Raised before use, so the first interface added gets IFINDEX 2.
    int m_index = 1;
};

// The machine of kNmcliDevices as the kernel shows it, with virtual interfaces beside.
const QStringList kLaptop{"lo loopback up",      "enp0s31f6 pci",     "wlp2s0 wifi up",
                          "enx00e04c680001 usb", "docker0 bridge up", "veth1a2b3c virtual up"};

} // namespace

class TestWiFi : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeTools> m_fakes;
    // New for each row, so interfaces and processes added by one row do not show up in the next.
    std::unique_ptr<KernelView> m_kernel;
    // The milliseconds of each wait asked for, in order. The waits are recorded and not slept, so
    // a test of five tries does not take five seconds.
    QList<int> m_waits;

    // init() leaves the form open, so a test has to choose one before it calls a function that
    // depends on it.
    void useForm(HostForm form) { platform::SetHostFormOverride(form); }

private slots:
    void init() {
        m_fakes = std::make_unique<FakeTools>();
        // Without a NetworkManager process in view, nmcli answers.
        m_kernel = std::make_unique<KernelView>();
        platform::SetKernelViewRoot(m_kernel->root());
        m_waits.clear();
        SetWiFiWaitFunction([this](int ms) { m_waits << ms; });
        // These globals outlive a test. A name left here would be used as the device, and the port
        // listing that some tests count on would not take place.
        WiFiDev.clear();
        LANDev.clear();
    }
    void cleanup() {
        // The installed function captures this object and its list, so it is removed before the
        // fixture goes away.
        SetWiFiWaitFunction({});
        platform::SetHostFormOverride(std::nullopt);
        platform::SetLocalAddressesSource({});
        platform::SetKernelViewRoot({});
        m_kernel.reset();
        m_fakes.reset();
    }

    void hardwarePorts_data() {
        QTest::addColumn<QByteArray>("ports");
        QTest::addColumn<QString>("wifi");
        QTest::addColumn<QString>("lan");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("Wi-Fi and USB LAN")
            << kMacPorts << "en0"
            << "en7" << QStringList{"GetWiFiInterface: WiFi = en0", "GetWiFiInterface: LAN = en7"};
        // A port called plain Ethernet is not taken as LAN, even when there is no other candidate.
        // A missing device is an empty string in the result and NULL in the log.
        QTest::newRow("Ethernet is not LAN")
            << QByteArray("Hardware Port: Ethernet\nDevice: en1\n\nHardware Port: Wi-Fi\nDevice: en0\n")
            << "en0"
            << "" << QStringList{"GetWiFiInterface: WiFi = en0", "GetWiFiInterface: LAN = NULL"};
        QTest::newRow("no ports") << QByteArray() << ""
                                  << ""
                                  << QStringList{"GetWiFiInterface: WiFi = NULL",
                                                 "GetWiFiInterface: LAN = NULL"};
        // en5 and en8 are second of their kind and ignored. The carriage return has to be dropped
        // as well, or the device would be called "en0" plus an invisible character and match no
        // interface.
        QTest::newRow("first of each wins, CR LF")
            << QByteArray(
                   "Hardware Port: Wi-Fi\r\nDevice: en0\r\nHardware Port: Wi-Fi 2\r\nDevice: en5\r\n"
                   "Hardware Port: USB LAN\r\nDevice: en7\r\nHardware Port: USB LAN\r\nDevice: en8\r\n")
            << "en0"
            << "en7" << QStringList{"GetWiFiInterface: WiFi = en0", "GetWiFiInterface: LAN = en7"};
    }
    void hardwarePorts() {
        QFETCH(QByteArray, ports);
        QFETCH(QString, wifi);
        QFETCH(QString, lan);
        QFETCH(QStringList, log);
        useForm(HostForm::MacOS);
        m_fakes->setOutput("networksetup", ports);
        // A value that must not survive: the rows without a LAN port expect the call to empty it,
        // not to leave it alone.
        QString lanDev = "stale";
        QCOMPARE(GetWiFiInterface(lanDev), wifi);
        QCOMPARE(lanDev, lan);
        // One listing serves both devices; a second call for the LAN name would fail here.
        QCOMPARE(m_fakes->calls(), (QList<QStringList>{{"networksetup", "-listallhardwareports"}}));
        QCOMPARE(FakeTools::logLines(), log);
    }

    void linuxHardwarePortsFromNmcli() {
        useForm(HostForm::Linux);
        m_fakes->setOutput("nmcli", kNmcliDevices);
        QString lanDev;
        QCOMPARE(GetWiFiInterface(lanDev), QString("wlp2s0"));
        QCOMPARE(lanDev, QString("enx00e04c680001")); // the USB adapter, not the built-in port
        QCOMPARE(
            m_fakes->callsOf("nmcli"),
            (QList<QStringList>{{"-t", "-f", "GENERAL.DEVICE,GENERAL.TYPE,GENERAL.UDI", "device", "show"}}));
        // Checks the translation by itself: nmcli's blocks become lines in the shape of
        // networksetup's, so one parser can read both. Both wired ports have the type ethernet,
        // and what differs is the UDI, which for the adapter runs through usb2. The wifi-p2p and
        // loopback entries are dropped.
        const QStringList lines = platform::NetworkToolLines(
            {"-listallhardwareports"}, QString::fromUtf8(kNmcliDevices).split('\n'), HostForm::Linux);
        QCOMPARE(lines, (QStringList{"", "Hardware Port: Wi-Fi", "Device: wlp2s0", "",
                                     "Hardware Port: Ethernet", "Device: enp0s31f6", "",
                                     "Hardware Port: USB 10/100/1000 LAN", "Device: enx00e04c680001"}));
    }

    // With NetworkManager running, the kernel's view gives nmcli's lines and answer, and the same
    // log, without starting nmcli.
    void linuxHardwarePortsFromKernel() {
        useForm(HostForm::Linux);
        m_fakes->setOutput("nmcli", kNmcliDevices);
        QString lanDev;
        // No process is in view yet, so this answer comes from nmcli. It and its log serve as the
        // reference for the second half.
        QCOMPARE(GetWiFiInterface(lanDev), QString("wlp2s0"));
        const QStringList nmcliLog = FakeTools::logLines();
        const auto nmcliLines = platform::NetworkToolLines(
            {"-listallhardwareports"}, QString::fromUtf8(kNmcliDevices).split('\n'), HostForm::Linux);

        // Drops the recorded calls and the log of the first half; both are compared from zero
        // below.
        m_fakes->reset();
        for (const QString& spec : kLaptop)
            m_kernel->add(spec);
        // A second process beside NetworkManager, so the search has to look at names and not
        // merely find proc filled.
        m_kernel->process(1, "systemd");
        m_kernel->process(873, "NetworkManager");
        // The order matches as well: wlp2s0 is up and comes first, then Ethernet before USB.
        QCOMPARE(platform::HardwarePortLinesWithoutTool(HostForm::Linux),
                 std::optional<QStringList>(nmcliLines));
        QCOMPARE(GetWiFiInterface(lanDev), QString("wlp2s0"));
        QCOMPARE(lanDev, QString("enx00e04c680001"));
        QCOMPARE(FakeTools::logLines(), nmcliLog);
        QVERIFY(m_fakes->calls().isEmpty());
        // The same filled tree gives no answer for macOS; there networksetup has to be asked.
        QCOMPARE(platform::HardwarePortLinesWithoutTool(HostForm::MacOS), std::nullopt);
    }

    // Which interfaces are ports and which kind, and where nmcli must answer instead.
    void kernelViewPorts_data() {
        QTest::addColumn<QStringList>("interfaces");
        QTest::addColumn<bool>("networkManager");
        QTest::addColumn<QStringList>("ports"); // "KIND NAME" per port, in order; {"nmcli"}: nmcli answers
        QTest::newRow("laptop") << kLaptop << true
                                << QStringList{"Wi-Fi wlp2s0", "Ethernet enp0s31f6",
                                               "USB 10/100/1000 LAN enx00e04c680001"};
        QTest::newRow("Wi-Fi by its wireless extension")
            << QStringList{"wlan0 wifi-wext"} << true << QStringList{"Wi-Fi wlan0"};
        QTest::newRow("Wi-Fi by its DEVTYPE")
            << QStringList{"wlan0 wifi-devtype"} << true << QStringList{"Wi-Fi wlan0"};
        // enx1 is up and leads although it was added last. Of the rest, Ethernet sorts before
        // Wi-Fi, and eth0 before eth1 although they were added the other way round.
        QTest::newRow("active devices first, then by kind and name")
            << QStringList{"wlan0 wifi", "eth1 pci", "eth0 pci", "enx1 usb up"} << true
            << QStringList{"USB 10/100/1000 LAN enx1", "Ethernet eth0", "Ethernet eth1", "Wi-Fi wlan0"};
        // Expects an empty list, which differs from no answer: the view has decided that there are
        // no ports, so nmcli is not needed.
        QTest::newRow("USB modem and virtual devices are no ports")
            << QStringList{"wwan0 usb-wwan", "veth0 virtual", "br0 bridge", "lo loopback"} << true
            << QStringList{};
        // The first device of a kind wins, so with two of them the result would depend on their
        // order. The view gives no answer then and leaves the choice to nmcli.
        QTest::newRow("two Wi-Fi devices")
            << QStringList{"wlan0 wifi", "wlan1 wifi-wext", "eth0 usb"} << true << QStringList{"nmcli"};
        QTest::newRow("two USB adapters")
            << QStringList{"wlan0 wifi", "eth0 usb", "eth1 usb"} << true << QStringList{"nmcli"};
        // Two built-in ports are no obstacle, because neither is a candidate for Wi-Fi or LAN.
        QTest::newRow("two built-in ports") << QStringList{"wlan0 wifi", "eth0 pci", "eth1 pci"} << true
                                            << QStringList{"Ethernet eth0", "Ethernet eth1", "Wi-Fi wlan0"};
        // The interfaces are those of the first row; the missing process alone sends the question
        // to nmcli.
        QTest::newRow("NetworkManager not running") << kLaptop << false << QStringList{"nmcli"};
    }
    void kernelViewPorts() {
        QFETCH(QStringList, interfaces);
        QFETCH(bool, networkManager);
        QFETCH(QStringList, ports);
        for (const QString& spec : interfaces)
            m_kernel->add(spec);
        // Present in all rows, so proc is not empty even when NetworkManager is missing.
        m_kernel->process(412, "dbus-daemon");
        if (networkManager)
            m_kernel->process(873, "NetworkManager");
        const std::optional<QStringList> lines = platform::HardwarePortLinesWithoutTool(HostForm::Linux);
        // The row asks for two things: the view declines, and the full lookup then starts nmcli
        // exactly once. No output is scripted, since only the call counts.
        if (ports == QStringList{"nmcli"}) {
            QCOMPARE(lines, std::nullopt);
            useForm(HostForm::Linux);
            QString lanDev;
            GetWiFiInterface(lanDev);
            QCOMPARE(m_fakes->callsOf("nmcli").size(), 1);
            return;
        }
        QStringList expected;
        for (const QString& p : ports) {
            // Splits at the last blank because a kind may contain blanks itself: "USB 10/100/1000
            // LAN enx1" gives the kind "USB 10/100/1000 LAN" and the device "enx1".
            const qsizetype blank = p.lastIndexOf(' ');
            expected << ""
                     << "Hardware Port: " + p.left(blank) << "Device: " + p.mid(blank + 1);
        }
        QCOMPARE(lines, std::optional<QStringList>(expected));
    }

    // Without nmcli the port listing is empty, as when the tool failed to start, and nothing starts.
    void linuxWithoutNmcli() {
        // Removing the fake is not enough: PATH is also cut down to the fakes' folder, so that an
        // nmcli installed on the test machine is not found.
        QVERIFY(QFile::remove(m_fakes->path() + "/bin/nmcli"));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_fakes->path() + "/bin"));
        for (const QString& spec : kLaptop)
            m_kernel->add(spec);
        // The view could answer in full, with interfaces and NetworkManager in place, yet the
        // listing stays empty: it stands in for running nmcli, not for having it.
        m_kernel->process(873, "NetworkManager");
        useForm(HostForm::Linux);
        QString lanDev = "stale";
        const QString wifi = GetWiFiInterface(lanDev);
        // Put back before the comparisons, because a failing QCOMPARE leaves the function at once
        // and would pass the short PATH on to later tests.
        qputenv("PATH", path);
        QCOMPARE(wifi, QString());
        QCOMPARE(lanDev, QString());
        QCOMPARE(FakeTools::logLines(),
                 (QStringList{"GetWiFiInterface: WiFi = NULL", "GetWiFiInterface: LAN = NULL"}));
        QVERIFY(m_fakes->calls().isEmpty());
    }

    void activeDevices_data() {
        QTest::addColumn<QStringList>("addresses"); // "name address" pairs; IPv6 when the address has ':'
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("activeLan");
        QTest::addColumn<QStringList>("log");
        // lo0 is logged but matches no device, and the IPv6 address of en0 is passed over in
        // favour of its IPv4 one. en3 is missing from the log because the walk ends once both
        // devices are found.
        QTest::newRow("both active") << QStringList{"lo0 127.0.0.1", "en0 fe80::1", "en0 192.168.1.5",
                                                    "en7 10.0.0.2", "en3 10.9.9.9"}
                                     << "en0"
                                     << "en7"
                                     << QStringList{"GetActiveWiFi: InterfaceName lo0 = 127.0.0.1",
                                                    "GetActiveWiFi: InterfaceName en0 = 192.168.1.5",
                                                    "GetActiveWiFi: WiFiDev en0 = 192.168.1.5",
                                                    "GetActiveWiFi: InterfaceName en7 = 10.0.0.2",
                                                    "GetActiveWiFi: LANDev en7 = 10.0.0.2"};
        // en0 is a known port without an address, so no Wi-Fi is active and the log closes with
        // NULL. The LAN device is reported all the same.
        QTest::newRow("Wi-Fi without address")
            << QStringList{"en7 10.0.0.2"} << ""
            << "en7"
            << QStringList{"GetActiveWiFi: InterfaceName en7 = 10.0.0.2",
                           "GetActiveWiFi: LANDev en7 = 10.0.0.2", "GetActiveWiFi: = NULL"};
    }
    void activeDevices() {
        QFETCH(QStringList, addresses);
        QFETCH(QString, active);
        QFETCH(QString, activeLan);
        QFETCH(QStringList, log);
        useForm(HostForm::MacOS);
        m_fakes->setOutput("networksetup", kMacPorts);
        platform::SetLocalAddressesSource([addresses] {
            QList<platform::LocalAddress> list;
            for (const QString& entry : addresses) {
                const QStringList p = entry.split(' ');
                list.append(platform::LocalAddress{p[0], p[1], !p[1].contains(':')});
            }
            return list;
        });
        bool hasWiFi = false;
        QString activeLanDev = "stale";
        QCOMPARE(GetActiveWiFi(hasWiFi, activeLanDev), active);
        // True in the row without a Wi-Fi address too: it tells that a Wi-Fi device exists, not
        // that it is connected.
        QVERIFY(hasWiFi);
        QCOMPARE(activeLanDev, activeLan);
        // The call also leaves the port names in the globals, where the power and join functions
        // look for their device.
        QCOMPARE(WiFiDev, QString("en0"));
        QCOMPARE(LANDev, QString("en7"));
        const QStringList lines = FakeTools::logLines();
        QCOMPARE(lines.mid(2, 1), QStringList{"GetActiveWiFi: WiFiDev = en0, LANDev = en7"});
        QCOMPARE(lines.mid(3), log);
    }

    // The Linux names of the devices (wl..., enx...) are network ports as well.
    void linuxActiveDevices() {
        useForm(HostForm::Linux);
        m_fakes->setOutput("nmcli", kNmcliDevices);
        // The built-in port has an address as well and comes before the adapter, but must not be
        // taken for the LAN device.
        platform::SetLocalAddressesSource([] {
            return QList<platform::LocalAddress>{{"lo", "127.0.0.1", true},
                                                 {"enp0s31f6", "10.1.0.7", true},
                                                 {"wlp2s0", "192.168.1.23", true},
                                                 {"enx00e04c680001", "10.0.0.2", true}};
        });
        bool hasWiFi = false;
        QString activeLanDev;
        QCOMPARE(GetActiveWiFi(hasWiFi, activeLanDev), QString("wlp2s0"));
        QVERIFY(hasWiFi);
        QCOMPARE(activeLanDev, QString("enx00e04c680001"));
        const QStringList lines = FakeTools::logLines();
        QVERIFY(lines.contains("GetActiveWiFi: WiFiDev wlp2s0 = 192.168.1.23"));
        QVERIFY(lines.contains("GetActiveWiFi: LANDev enx00e04c680001 = 10.0.0.2"));
        QVERIFY(!lines.contains("GetActiveWiFi: = NULL"));
    }

    void powerPolls_data() {
        QTest::addColumn<QStringList>("states"); // the power line of each poll
        QTest::addColumn<bool>("on");
        QTest::addColumn<int>("polls");
        QTest::newRow("already on") << QStringList{"Wi-Fi Power (en0): On"} << true << 1;
        // Two polls say Off and the third says On: three polls with two waits between them.
        QTest::newRow("on at the third poll")
            << QStringList{"Wi-Fi Power (en0): Off", "Wi-Fi Power (en0): Off", "Wi-Fi Power (en0): On"}
            << true << 3;
        // Four polls are the limit. An empty answer, as in the next row, counts as not on and uses
        // up polls in the same way.
        QTest::newRow("never on") << QStringList{"Wi-Fi Power (en0): Off"} << false << 4;
        QTest::newRow("tool silent") << QStringList{""} << false << 4;
    }
    void powerPolls() {
        QFETCH(QStringList, states);
        QFETCH(bool, on);
        QFETCH(int, polls);
        useForm(HostForm::MacOS);
        // With the device known, no port listing comes first, and the numbering of calls below
        // holds.
        WiFiDev = "en0";
        // Call 1 switches power on; calls 2.. are the polls.
        for (int i = 0; i < states.size(); ++i)
            m_fakes->setOutput("networksetup", states[i].toUtf8() + "\n", i + 2);
        // Without a call number this is the answer to calls that have none of their own. With the
        // single state Off, call 2 is scripted and calls 3 to 5 get this one.
        m_fakes->setOutput("networksetup", states.last().toUtf8() + "\n");
        // A timer of zero fires only when events are processed, so the flag shows whether the code
        // under test let that happen.
        bool eventRan = false;
        QTimer::singleShot(0, this, [&eventRan] { eventRan = true; });

        QCOMPARE(WiFiPowerOn(), on);

        QList<QStringList> expected{{"-setairportpower", "en0", "on"}};
        for (int i = 0; i < polls; ++i)
            expected << QStringList{"-getairportpower", "en0"};
        QCOMPARE(m_fakes->callsOf("networksetup"), expected);
        // A wait follows each poll that does not say On, the last one included: On at the third
        // poll makes 2 waits, never On makes 4.
        const int waits = on ? polls - 1 : polls;
        QCOMPARE(m_waits, QList<int>(waits, 1000));
        QCOMPARE(eventRan, waits > 0); // pending events run between polls, not before the first
        QCOMPARE(FakeTools::logLines(), QStringList{on ? "WiFiPowerOn: OK" : "WiFiPowerOn: Failed"});
    }

    void linuxPowerThroughNmcli() {
        useForm(HostForm::Linux);
        WiFiDev = "wlp2s0";
        // Call 1 switches the radio on, call 2 reports it off and call 3 on, which makes two polls
        // and a single wait.
        m_fakes->setOutput("nmcli", "disabled\n", 2);
        m_fakes->setOutput("nmcli", "enabled\n", 3);
        QVERIFY(WiFiPowerOn());
        QCOMPARE(m_fakes->callsOf("nmcli"),
                 (QList<QStringList>{{"radio", "wifi", "on"}, {"radio", "wifi"}, {"radio", "wifi"}}));
        QCOMPARE(m_waits, QList<int>{1000});
    }

    void noWiFiDevice() {
        useForm(HostForm::MacOS);
        m_fakes->setOutput("networksetup", "Hardware Port: Ethernet\nDevice: en1\n");
        // WiFiDev is empty, so the ports are listed once more, and -2 reports that there is no
        // Wi-Fi device. It is distinct from 1, which means not on that network.
        QCOMPARE(CheckAvailableWiFiSSID("Room"), -2);
        QCOMPARE(m_fakes->calls().size(), 1); // one more port listing, nothing else
        QVERIFY(!WiFiPowerOn());
        QCOMPARE(FakeTools::logLines().mid(FakeTools::logLines().size() - 2),
                 (QStringList{"WiFiPowerOn: No WiFi device found", "WiFiPowerOn: Failed"}));
        // Returns before its first log line, so neither the network nor the key is written.
        QVERIFY(!WiFiConnectToSSID("Room", "secret-key"));
        QVERIFY(!FakeTools::logText().contains("WiFiConnectToSSID"));
        // Looks at the calls of all three functions together: without a device none of them goes
        // beyond listing ports. The first word is the tool's name and is skipped.
        for (const QStringList& call : m_fakes->calls())
            QCOMPARE(call.mid(1), QStringList{"-listallhardwareports"});
    }

    void currentNetwork_data() {
        QTest::addColumn<int>("form");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("ssid");
        QTest::addColumn<int>("result");
        const int mac = int(HostForm::MacOS);
        const int lnx = int(HostForm::Linux);
        QTest::newRow("on it") << mac << QByteArray("Current Wi-Fi Network: Room 5\n") << "Room 5" << 0;
        QTest::newRow("other network")
            << mac << QByteArray("Current Wi-Fi Network: Office\n") << "Room 5" << 1;
        // Names are compared exactly, including letter case, since two networks may differ in that
        // alone.
        QTest::newRow("letter case differs")
            << mac << QByteArray("Current Wi-Fi Network: room 5\n") << "Room 5" << 1;
        QTest::newRow("no network") << mac << QByteArray("You are not associated with an AirPort network.\n")
                                    << "Room 5" << 1;
        QTest::newRow("no output") << mac << QByteArray() << "Room 5" << 1;
        // The name starts after the first colon and blank; a later colon belongs to it.
        QTest::newRow("colon in name") << mac << QByteArray("Current Wi-Fi Network: A: B\n") << "A: B" << 0;
        // nmcli's terse output puts a backslash before a colon inside a value, so the answer holds
        // Room\:5 and has to be unescaped before it is compared with Room:5.
        QTest::newRow("Linux on it") << lnx << QByteArray("no:Office\nyes:Room\\:5\n") << "Room:5" << 0;
        QTest::newRow("Linux other") << lnx << QByteArray("yes:Office\nno:Room 5\n") << "Room 5" << 1;
        // The network is in range but marked as not active; being listed is not enough.
        QTest::newRow("Linux none") << lnx << QByteArray("no:Room 5\n") << "Room 5" << 1;
    }
    void currentNetwork() {
        QFETCH(int, form);
        QFETCH(QByteArray, answer);
        QFETCH(QString, ssid);
        QFETCH(int, result);
        useForm(HostForm(form));
        const bool mac = form == int(HostForm::MacOS);
        const QString tool = mac ? "networksetup" : "nmcli";
        WiFiDev = mac ? "en0" : "wlp2s0";
        // The check switches power on with call 1 and polls with call 2, so the network is asked
        // for with call 3. The numbering is the same for both tools.
        m_fakes->setOutput(tool, mac ? "Wi-Fi Power (en0): On\n" : "enabled\n", 2);
        m_fakes->setOutput(tool, answer, 3);
        QCOMPARE(CheckAvailableWiFiSSID(ssid), result);
        const auto calls = m_fakes->callsOf(tool);
        QCOMPARE(calls.size(), 3);
        // With rescan set to no, nmcli answers from the networks it already knows instead of
        // starting a scan, and ifname limits the list to this device.
        const QStringList query = mac ? QStringList{"-getairportnetwork", "en0"}
                                      : QStringList{"-t",   "-f",       "ACTIVE,SSID", "device", "wifi",
                                                    "list", "--rescan", "no",          "ifname", "wlp2s0"};
        QCOMPARE(calls[2], query);
        // The first poll already says on, so the whole check passes without waiting.
        QVERIFY(m_waits.isEmpty());
    }

    void join_data() {
        QTest::addColumn<QString>("ssid");
        QTest::addColumn<QString>("key");
        QTest::newRow("blanks") << "Room 5 Wi-Fi"
                                << "k3y with blanks";
        QTest::newRow("quotes") << "it's \"ours\""
                                << "k'3\"y";
        // Would create a file if a shell ever saw it; the last check of the test looks for that
        // file.
        QTest::newRow("shell text") << "a;b $(touch /tmp/zeq-pwned)"
                                    << "`id`;$HOME";
        // The name and the key start like options but have to arrive unchanged and in their
        // places.
        QTest::newRow("leading dash") << "-room"
                                      << "-k3y0000";
        QTest::newRow("non-ASCII") << "Caf\u00e9 \u4f1a\u8bae\u5ba4"
                                   << "Schl\u00fcssel-\u00df";
        // An open network has no key, and the argument is then left out rather than passed as an
        // empty word.
        QTest::newRow("no key") << "Open Room"
                                << "";
    }
    void join() {
        QFETCH(QString, ssid);
        QFETCH(QString, key);
        useForm(HostForm::MacOS);
        WiFiDev = "en0";
        // The fake prints nothing by default, which for networksetup means that the join worked.
        QVERIFY(WiFiConnectToSSID(ssid, key));
        QStringList expected{"-setairportnetwork", "en0", ssid};
        if (!key.isEmpty())
            expected << key;
        QCOMPARE(m_fakes->callsOf("networksetup"), QList<QStringList>{expected});
        // Fixes the whole log of a join. The mask has eight characters whatever the length of the
        // key, so it does not give the length away; without a key no mask is written.
        QCOMPARE(FakeTools::logLines(),
                 (QStringList{"WiFiConnectToSSID: cmd = networksetup -setairportnetwork en0 " + ssid +
                                  (key.isEmpty() ? "" : " ********"),
                              "WiFiConnectToSSID: Cmd result :",
                              "WiFiConnectToSSID: Connected to SSID = " + ssid, "WiFiConnectToSSID: wait "}));
        // Skipped for an empty key, because every text contains the empty string and the check
        // would fail.
        if (!key.isEmpty())
            QVERIFY(!FakeTools::logText().contains(key));
        // One wait even though the first try succeeded: the pause follows the join itself, not
        // only a failure.
        QCOMPARE(m_waits, QList<int>{1000});
        QVERIFY(!QFile::exists("/tmp/zeq-pwned"));
    }

    void joinSucceedsAtThirdTry() {
        useForm(HostForm::MacOS);
        WiFiDev = "en0";
        const QString key = "Sup3rSecretKey";
        // A tool that repeats the key in its complaint must not leak it either.
        const QByteArray failure =
            "Failed to join network Room.\nError: -3900  The key Sup3rSecretKey was refused.\n";
        // The first two calls fail, and the third has no answer of its own, so the fake is silent
        // and the join counts as done.
        m_fakes->setOutput("networksetup", failure, 1);
        m_fakes->setOutput("networksetup", failure, 2);
        QVERIFY(WiFiConnectToSSID("Room", key));
        QCOMPARE(m_fakes->callsOf("networksetup").size(), 3);
        // Each of the three tries is followed by a wait, the successful one included.
        QCOMPARE(m_waits, QList<int>(3, 1000));
        const QString log = FakeTools::logText();
        // The doubled backslash stands for a backslash and an n in the log: line feeds in the
        // tool's answer are escaped, so an answer of several lines stays one log entry.
        QCOMPARE(log.count("WiFiConnectToSSID: Connect to SSID Failed: Failed to join network Room.\\n"), 2);
        QCOMPARE(log.count("WiFiConnectToSSID: Cmd result :"), 3);
        QCOMPARE(log.count("WiFiConnectToSSID: Connected to SSID = Room"), 1);
        QVERIFY(!log.contains(key));
    }

    void joinGivesUpAfterFiveTries() {
        useForm(HostForm::MacOS);
        WiFiDev = "en0";
        // Given without a call number, so it answers all tries alike and the limit of five ends
        // the attempts. The wait follows the fifth try too.
        m_fakes->setOutput("networksetup", "Could not find network Room.\n");
        QVERIFY(!WiFiConnectToSSID("Room", "Sup3rSecretKey"));
        QCOMPARE(m_fakes->callsOf("networksetup").size(), 5);
        QCOMPARE(m_waits, QList<int>(5, 1000));
        QVERIFY(!FakeTools::logText().contains("Connected to SSID"));
    }

    void linuxJoinThroughNmcli_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("joined");
        QTest::addColumn<QString>("failure"); // the first line of the logged failure
        QTest::newRow("activated")
            << QByteArray(
                   "Device 'wlp2s0' successfully activated with '4d5b3a3e-4f7e-4b36-9c62-2f1d0a7b9f10'.\n")
            << true << "";
        // The opposite of networksetup: silence from nmcli is a failure, because success is
        // announced in words. As there is nothing to quote, the log gets a message in
        // networksetup's style, made from the network's name.
        QTest::newRow("silent (errors go to stderr)")
            << QByteArray() << false << "Failed to join network Room 5.";
        // When nmcli does print a reason, that text is logged in place of the made-up one.
        QTest::newRow("error on standard output (older nmcli)")
            << QByteArray(
                   "Error: Connection activation failed: (7) Secrets were required, but not provided.\n")
            << false << "Error: Connection activation failed: (7) Secrets were required, but not provided.";
    }
    void linuxJoinThroughNmcli() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, joined);
        QFETCH(QString, failure);
        useForm(HostForm::Linux);
        WiFiDev = "wlp2s0";
        m_fakes->setOutput("nmcli", answer);
        // The blank and the semicolon would split the key in a shell; it has to arrive as one
        // word.
        const QString key = "Sup3r Secret;Key";
        QCOMPARE(WiFiConnectToSSID("Room 5", key), joined);
        // Looks at the first call, since the failing rows repeat it. The real key goes to the
        // tool, and only the logged copy of the command is masked.
        QCOMPARE(m_fakes->callsOf("nmcli").first(),
                 (QStringList{"device", "wifi", "connect", "Room 5", "password", key, "ifname", "wlp2s0"}));
        const QString log = FakeTools::logText();
        QVERIFY(!log.contains(key));
        // LC_ALL=C keeps nmcli's messages in English, which recognising "successfully activated"
        // depends on.
        QVERIFY(log.contains("WiFiConnectToSSID: cmd = env LC_ALL=C nmcli device wifi connect Room 5 "
                             "password ******** ifname wlp2s0"));
        // One call when joined; otherwise the limit of five tries is the same as on macOS.
        QCOMPARE(m_fakes->callsOf("nmcli").size(), joined ? 1 : 5);
        if (!joined)
            QCOMPARE(log.count("WiFiConnectToSSID: Connect to SSID Failed: " + failure + "\\n"), 5);
    }
};

// A core application is enough here: the timer in powerPolls needs event processing but no
// display.
QTEST_GUILESS_MAIN(TestWiFi)
#include "tst_wifi.moc"
