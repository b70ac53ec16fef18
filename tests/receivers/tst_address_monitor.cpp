#include "platform/AddressMonitor.h"

#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <ifaddrs.h>

using platform::AddressMonitor;
using platform::LocalAddress;

namespace {
QList<LocalAddress> g_addresses;

void SetAddresses(const QStringList& list) {
    g_addresses.clear();
    for (const QString& a : list)
        g_addresses << LocalAddress{QStringLiteral("en0"), a, a.contains(QLatin1Char('.'))};
}

int Ip(const QStringList& arguments) {
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    if (!ip.waitForFinished(30000))
        return -1;
    return ip.exitStatus() == QProcess::NormalExit ? ip.exitCode() : -1;
}

QStringList Texts(const QList<LocalAddress>& list) {
    QStringList texts;
    for (const LocalAddress& a : list)
        texts << QStringLiteral("%1 %2/%3 %4")
                     .arg(a.interfaceName, a.address)
                     .arg(a.prefixLength)
                     .arg(a.isIPv4);
    return texts;
}

QStringList Events(const QSignalSpy& spy) {
    QStringList events;
    for (const QList<QVariant>& args : spy)
        events << QStringLiteral("%1 %2 %3").arg(args[0].toInt()).arg(args[1].toString(), args[2].toString());
    return events;
}
} // namespace

class TestAddressMonitor : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        platform::SetLocalAddressesSource([] { return g_addresses; });
        QVERIFY(!AddressMonitor::NoAddress.contains(QLatin1Char('.')));
    }
    void cleanupTestCase() { platform::SetLocalAddressesSource({}); }
    void cleanup() {
        platform::SetLocalAddressesSource([] { return g_addresses; });
    }

    void events_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("events");
        const QString none = AddressMonitor::NoAddress;
        QTest::newRow("unchanged") << QStringList{"127.0.0.1", "192.168.1.20"}
                                   << QStringList{"127.0.0.1", "192.168.1.20"} << QStringList{};
        QTest::newRow("one changed") << QStringList{"127.0.0.1", "192.168.1.20"}
                                     << QStringList{"127.0.0.1", "192.168.1.21"}
                                     << QStringList{"1 192.168.1.20 192.168.1.21"};
        QTest::newRow("two changed") << QStringList{"10.0.0.1", "192.168.1.20"}
                                     << QStringList{"10.0.0.2", "fe80::1"}
                                     << QStringList{"0 10.0.0.1 10.0.0.2", "1 192.168.1.20 fe80::1"};
        QTest::newRow("added") << QStringList{"127.0.0.1"} << QStringList{"127.0.0.1", "10.0.0.5", "fe80::5"}
                               << QStringList{"1 " + none + " 10.0.0.5", "2 " + none + " fe80::5"};
        QTest::newRow("added in front") << QStringList{"127.0.0.1"} << QStringList{"10.0.0.5", "127.0.0.1"}
                                        << QStringList{"0 " + none + " 10.0.0.5"};
        QTest::newRow("removed") << QStringList{"127.0.0.1", "192.168.1.20"} << QStringList{"127.0.0.1"}
                                 << QStringList{"1 192.168.1.20 " + none};
        QTest::newRow("all gone") << QStringList{"192.168.1.20", "10.0.0.5"} << QStringList{}
                                  << QStringList{"0 192.168.1.20 " + none, "1 10.0.0.5 " + none};
        QTest::newRow("one gone, one came")
            << QStringList{"a.1", "b.2", "c.3"} << QStringList{"a.1", "d.4"}
            << QStringList{"1 b.2 " + none, "2 c.3 " + none, "1 " + none + " d.4"};
    }

    void events() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        SetAddresses(before);
        AddressMonitor monitor;
        QSignalSpy spy(&monitor, &AddressMonitor::statusChanged);
        monitor.setActive(true);
        SetAddresses(after);
        monitor.poll();
        QTEST(Events(spy), "events");
        spy.clear();
        monitor.poll(); // the new list is the reference now
        QCOMPARE(spy.count(), 0);
    }

    // A list that no kernel notice follows is checked at every interval while active.
    void inactiveMonitorIsSilentAndReactivationTakesNewReference() {
        SetAddresses({"192.168.1.20"});
        AddressMonitor monitor;
        QSignalSpy spy(&monitor, &AddressMonitor::statusChanged);
        monitor.poll();
        QVERIFY(!monitor.checkPending());
        monitor.setActive(true);
        QVERIFY(monitor.checkPending());
        monitor.poll();
        QVERIFY(monitor.checkPending());
        monitor.setActive(false);
        QVERIFY(!monitor.checkPending());
        SetAddresses({"10.0.0.5"});
        monitor.poll();
        QCOMPARE(spy.count(), 0);
        monitor.setActive(true);
        QCOMPARE(monitor.reference(), QStringList{"10.0.0.5"});
        monitor.poll();
        QCOMPARE(spy.count(), 0);
    }

    // The system's list, in the sandbox's namespace: the same entries in the same order as Qt's
    // own interface list gives them, an address with a label under its interface's name.
    void systemListAsQtListsIt() {
        QVERIFY2(qgetenv("ZEQ_SANDBOX") == "1", "runs inside tests/net/sandbox");
        QCOMPARE(Ip({"addr", "add", "10.20.0.5/16", "dev", "en1", "label", "en1:7"}), 0);
        const auto qtList = [] {
            QList<LocalAddress> qt;
            for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
                for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
                    qt << LocalAddress{iface.name(), entry.ip().toString(),
                                       entry.ip().protocol() == QAbstractSocket::IPv4Protocol,
                                       entry.prefixLength()};
                }
            }
            return Texts(qt);
        };
        // The sandbox's links came up just before the test: a link-local address may still arrive
        // between two reads, so both are read again until they are read alike.
        QStringList system;
        QTRY_COMPARE_WITH_TIMEOUT(
            (system = Texts(platform::SystemLocalAddresses().value_or(QList<LocalAddress>()))), qtList(),
            10000);
        QCOMPARE(Ip({"addr", "del", "10.20.0.5/16", "dev", "en1"}), 0);
        QVERIFY(system.contains("en1 10.20.0.5/16 1"));
    }

    // With the system's list, the list is read again only after the kernel told of a change, and
    // every added or removed address is still reported at the next check.
    void systemListReadOnlyAfterKernelNotice() {
        QVERIFY2(qgetenv("ZEQ_SANDBOX") == "1", "runs inside tests/net/sandbox");
        // IPv6 off in this namespace: its link-local addresses would otherwise come and go on
        // their own, and only the test's changes may happen here.
        for (const char* scope : {"all", "default"}) {
            QFile f(QStringLiteral("/proc/sys/net/ipv6/conf/%1/disable_ipv6").arg(QLatin1String(scope)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write("1\n") == 2);
        }
        platform::SetLocalAddressesSource({});
        AddressMonitor monitor;
        QSignalSpy spy(&monitor, &AddressMonitor::statusChanged);
        // What a timer tick does: the event loop has run since the check before.
        const auto tick = [&monitor] {
            QCoreApplication::processEvents();
            monitor.poll();
        };
        monitor.setActive(true);
        QVERIFY(monitor.reference().contains("192.168.50.2"));
        const quint64 reads = platform::SystemLocalAddressReads();

        for (int i = 0; i < 25; ++i)
            tick();
        QCOMPARE(platform::SystemLocalAddressReads(), reads);
        QCOMPARE(spy.count(), 0);

        QCOMPARE(Ip({"addr", "add", "192.168.50.7/24", "dev", "en0"}), 0);
        tick();
        QCOMPARE(Events(spy), QStringList{QStringLiteral("%1 %2 192.168.50.7")
                                              .arg(monitor.reference().indexOf("192.168.50.7"))
                                              .arg(AddressMonitor::NoAddress)});
        QVERIFY(platform::SystemLocalAddressReads() > reads);
        spy.clear();

        const quint64 afterAdd = platform::SystemLocalAddressReads();
        for (int i = 0; i < 25; ++i)
            tick();
        QCOMPARE(platform::SystemLocalAddressReads(), afterAdd);

        const int at = monitor.reference().indexOf("10.20.0.2");
        QCOMPARE(Ip({"addr", "del", "10.20.0.2/24", "dev", "en1"}), 0);
        tick();
        QCOMPARE(Events(spy),
                 QStringList{QStringLiteral("%1 10.20.0.2 %2").arg(at).arg(AddressMonitor::NoAddress)});

        // A change while inactive is in the reference taken at activation, and not reported.
        spy.clear();
        monitor.setActive(false);
        QCOMPARE(Ip({"addr", "add", "10.20.0.2/24", "dev", "en1"}), 0);
        monitor.setActive(true);
        QVERIFY(monitor.reference().contains("10.20.0.2"));
        const quint64 afterActivation = platform::SystemLocalAddressReads();
        tick();
        QCOMPARE(platform::SystemLocalAddressReads(), afterActivation);
        QCOMPARE(spy.count(), 0);
    }

    // With the system's list nothing runs while nothing changes: the kernel's notice starts the
    // check, the check reports the change and stops until the next notice. Inactive, a notice
    // starts nothing.
    void checkRunsOnlyAfterKernelNotice() {
        QVERIFY2(qgetenv("ZEQ_SANDBOX") == "1", "runs inside tests/net/sandbox");
        for (const char* scope : {"all", "default"}) {
            QFile f(QStringLiteral("/proc/sys/net/ipv6/conf/%1/disable_ipv6").arg(QLatin1String(scope)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write("1\n") == 2);
        }
        platform::SetLocalAddressesSource({});
        AddressMonitor monitor;
        QSignalSpy spy(&monitor, &AddressMonitor::statusChanged);
        monitor.setActive(true);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QVERIFY(!monitor.checkPending());

        QCOMPARE(Ip({"addr", "add", "192.168.50.9/24", "dev", "en0"}), 0);
        QTRY_VERIFY(monitor.checkPending()); // the notice has reached the event loop
        QCOMPARE(spy.count(), 0);            // reported by the check, not by the notice
        monitor.poll();                      // the check's tick
        QCOMPARE(Events(spy), QStringList{QStringLiteral("%1 %2 192.168.50.9")
                                              .arg(monitor.reference().indexOf("192.168.50.9"))
                                              .arg(AddressMonitor::NoAddress)});
        QVERIFY(!monitor.checkPending());

        spy.clear();
        const int at = monitor.reference().indexOf("192.168.50.9");
        QCOMPARE(Ip({"addr", "del", "192.168.50.9/24", "dev", "en0"}), 0);
        QTRY_VERIFY(monitor.checkPending());
        monitor.poll();
        QCOMPARE(Events(spy),
                 QStringList{QStringLiteral("%1 192.168.50.9 %2").arg(at).arg(AddressMonitor::NoAddress)});
        QVERIFY(!monitor.checkPending());

        monitor.setActive(false);
        QCOMPARE(Ip({"addr", "add", "192.168.50.9/24", "dev", "en0"}), 0);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QVERIFY(!monitor.checkPending());
        QCOMPARE(Ip({"addr", "del", "192.168.50.9/24", "dev", "en0"}), 0);
    }

    // A read that fails after a notice leaves the check running: it reads again at the next
    // interval, with no notice to wait for, and stops once a read has succeeded.
    void failedReadKeepsTheCheckRunning() {
        QVERIFY2(qgetenv("ZEQ_SANDBOX") == "1", "runs inside tests/net/sandbox");
        for (const char* scope : {"all", "default"}) {
            QFile f(QStringLiteral("/proc/sys/net/ipv6/conf/%1/disable_ipv6").arg(QLatin1String(scope)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write("1\n") == 2);
        }
        platform::SetLocalAddressesSource({});
        static std::atomic<int> failures{0};
        platform::SetInterfaceListReader([](ifaddrs** list) {
            if (failures.load() > 0) {
                --failures;
                errno = EMFILE;
                return -1;
            }
            return ::getifaddrs(list);
        });
        AddressMonitor monitor;
        QSignalSpy spy(&monitor, &AddressMonitor::statusChanged);
        monitor.setActive(true);
        QVERIFY(!monitor.checkPending());

        failures = 1;
        QCOMPARE(Ip({"addr", "add", "192.168.50.9/24", "dev", "en0"}), 0);
        QTRY_VERIFY(monitor.checkPending());
        monitor.poll(); // the read fails: the last good list stands
        QCOMPARE(spy.count(), 0);
        QVERIFY(monitor.checkPending());
        monitor.poll(); // read again without a notice
        QCOMPARE(Events(spy), QStringList{QStringLiteral("%1 %2 192.168.50.9")
                                              .arg(monitor.reference().indexOf("192.168.50.9"))
                                              .arg(AddressMonitor::NoAddress)});
        QVERIFY(!monitor.checkPending());
        monitor.setActive(false);
        platform::SetInterfaceListReader({});
        QCOMPARE(Ip({"addr", "del", "192.168.50.9/24", "dev", "en0"}), 0);
    }

    // Everyone who asks for the list (the periodic search, the Wi-Fi check) gets the one read
    // last, until the kernel tells of a change; the change is in the very next answer.
    void listKeptUntilKernelNotice() {
        QVERIFY2(qgetenv("ZEQ_SANDBOX") == "1", "runs inside tests/net/sandbox");
        platform::SetLocalAddressesSource({});
        const auto has = [](const QString& address) {
            for (const LocalAddress& a : platform::LocalAddresses()) {
                if (a.address == address)
                    return true;
            }
            return false;
        };
        QVERIFY(has("192.168.50.2"));
        QTRY_VERIFY_WITH_TIMEOUT(
            [] {
                // Quiet once two answers come without a read: links that just came up settle.
                const quint64 before = platform::SystemLocalAddressReads();
                platform::LocalAddresses();
                return platform::SystemLocalAddressReads() == before;
            }(),
            10000);
        const quint64 reads = platform::SystemLocalAddressReads();
        for (int i = 0; i < 25; ++i)
            QVERIFY(has("192.168.50.2"));
        QCOMPARE(platform::SystemLocalAddressReads(), reads);

        QCOMPARE(Ip({"addr", "add", "192.168.50.8/24", "dev", "en0"}), 0);
        QVERIFY(has("192.168.50.8"));
        QCOMPARE(Ip({"addr", "del", "192.168.50.8/24", "dev", "en0"}), 0);
        QVERIFY(!has("192.168.50.8"));
        QCOMPARE(platform::SystemLocalAddressReads(), reads + 2);
    }
};

QTEST_GUILESS_MAIN(TestAddressMonitor)
#include "tst_address_monitor.moc"
