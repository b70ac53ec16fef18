#include "platform/AddressMonitor.h"

#include <QSignalSpy>
#include <QTest>

using platform::AddressMonitor;
using platform::LocalAddress;

namespace {
QList<LocalAddress> g_addresses;

void SetAddresses(const QStringList& list) {
    g_addresses.clear();
    for (const QString& a : list)
        g_addresses << LocalAddress{QStringLiteral("en0"), a, a.contains(QLatin1Char('.'))};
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

    void inactiveMonitorIsSilentAndReactivationTakesNewReference() {
        SetAddresses({"192.168.1.20"});
        AddressMonitor monitor;
        QSignalSpy spy(&monitor, &AddressMonitor::statusChanged);
        monitor.poll();
        monitor.setActive(true);
        monitor.setActive(false);
        SetAddresses({"10.0.0.5"});
        monitor.poll();
        QCOMPARE(spy.count(), 0);
        monitor.setActive(true);
        QCOMPARE(monitor.reference(), QStringList{"10.0.0.5"});
        monitor.poll();
        QCOMPARE(spy.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAddressMonitor)
#include "tst_address_monitor.moc"
