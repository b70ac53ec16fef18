/*
 * Checks three decisions: which local addresses get a socket pair, which server answers for an
 * address, and whether a changed address logs the user out or rebuilds the pairs. The first and
 * the last are table-driven: a _data function supplies rows of "name=address" strings, Addresses()
 * turns them into the list the tested function takes, and the result is compared with the row.
 * Only findPair uses real UdpServer objects, on loopback addresses. The expected log lines are
 * part of the contract, so a change of their wording fails here.
 */
#include "platform/UdpServer.h"
#include "receivers/SocketPairs.h"

#include <QTest>

using platform::LocalAddress;

namespace {

// "en0=192.168.1.20"; IPv6 when the address holds ":".
QList<LocalAddress> Addresses(const QStringList& specs) {
    QList<LocalAddress> list;
    for (const QString& s : specs) {
        // Splits at the first "=", so "en0=fe80::1%en0" gives the name en0 and the address
        // fe80::1%en0, scope included.
        const qsizetype eq = s.indexOf(QLatin1Char('='));
        LocalAddress a;
        a.interfaceName = s.left(eq);
        a.address = s.mid(eq + 1);
        a.isIPv4 = !a.address.contains(QLatin1Char(':'));
        list << a;
    }
    return list;
}

// The connected room in the decide rows. Against it 192.168.1.x scores a similarity of 3,
// 192.168.2.x scores 2 and 10.0.0.x scores 0.
const QString kRX = QStringLiteral("192.168.1.100");

// Builds the log line for one scored candidate. The room's address is fixed in the text, so a row
// that uses it must have kRX as its rxip.
QString Sim(const QString& local, int value) {
    return QStringLiteral(
               "IPAddrMonStatusChanged: IPSimilarity RXIP = 192.168.1.100, LocalIP = %1, value = %2")
        .arg(local)
        .arg(value);
}

} // namespace

class TestSocketPairs : public QObject {
    Q_OBJECT

private slots:
    void pairAddresses_data() {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QStringList>("pairs");
        QTest::newRow("no network") << QStringList{} << QStringList{};
        // The result keeps the order of the list, so en5 comes before en0.
        QTest::newRow("en0 and en5 in list order")
            << QStringList{"lo0=127.0.0.1", "en5=10.0.0.7", "en0=192.168.1.20"}
            << QStringList{"10.0.0.7", "192.168.1.20"};
        QStringList twelve, nine;
        for (int i = 0; i < 12; ++i) {
            twelve << QStringLiteral("en%1=192.168.%1.20").arg(i);
            if (i < 9)
                nine << QStringLiteral("192.168.%1.20").arg(i);
        }
        QTest::newRow("twelve qualifying: nine pairs") << twelve << nine;
        // bridge0, utun0 and awdl0 hold private addresses and fail by name alone; en1 fails by its
        // public address, en0 as IPv6, and En0 because the name is matched with its case.
        QTest::newRow("loopback, bridge, tunnel, public, IPv6")
            << QStringList{"lo0=127.0.0.1",   "bridge0=192.168.2.1", "utun0=10.8.0.1", "en1=8.8.8.8",
                           "en0=fe80::1%en0", "awdl0=10.1.1.1",      "En0=192.168.3.3"}
            << QStringList{};
        QTest::newRow("private ranges")
            << QStringList{"en0=172.16.0.1", "en1=172.32.0.1",  "en2=172.31.255.255",
                           "en3=100.64.0.1", "en4=169.254.1.1", "en5=10.1.2.3"}
            << QStringList{"172.16.0.1", "172.31.255.255", "10.1.2.3"};
#ifndef Q_OS_MACOS
        // docker0 has a private address too, but its name does not qualify.
        QTest::newRow("Linux port names")
            << QStringList{"eth0=192.168.1.2", "wlp2s0=10.0.0.3", "docker0=172.17.0.1"}
            << QStringList{"192.168.1.2", "10.0.0.3"};
#endif
    }

    void pairAddresses() {
        QFETCH(QStringList, addresses);
        QTEST(PairAddresses(Addresses(addresses)), "pairs");
    }

    void findPair() {
        platform::UdpServer pair0(QStringLiteral("0.0.0.0"), 0), a(QStringLiteral("127.0.0.1"), 0),
            b(QStringLiteral("127.0.0.2"), 0);
        platform::UdpServer* servers[MaxUDPServers] = {&pair0, &a, &b};
        // Only this server is started, so the lookups below can tell the active filter (last
        // argument true) from a plain address match.
        a.start();
        QCOMPARE(FindPair(servers, 3, QStringLiteral("127.0.0.1"), true), 1);
        QCOMPARE(FindPair(servers, 3, QStringLiteral("127.0.0.2"), false), 2);
        QCOMPARE(FindPair(servers, 3, QStringLiteral("127.0.0.2"), true), -1);  // not active
        QCOMPARE(FindPair(servers, 2, QStringLiteral("127.0.0.2"), false), -1); // beyond the count
        QCOMPARE(FindPair(servers, 3, QStringLiteral("0.0.0.0"), false), -1);   // pair 0 never serves
        a.stop();
    }

    // An empty rxip means not connected, and "none" stands for an address that is absent before or
    // after the change. "current" is the address list after the change. In these rows logout needs
    // an old similarity above 0 that no current address exceeds.
    void decide_data() {
        QTest::addColumn<QString>("rxip");
        QTest::addColumn<QString>("oldIP");
        QTest::addColumn<QString>("newIP");
        QTest::addColumn<QStringList>("current");
        QTest::addColumn<bool>("logout");
        QTest::addColumn<bool>("rebuild");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("moved to another network")
            << kRX << "192.168.1.20"
            << "10.0.0.5" << QStringList{"en0=10.0.0.5"} << true << true
            << QStringList{
                   Sim("10.0.0.5", 0),
                   "IPAddrMonStatusChanged: 192.168.1.20 --> 10.0.0.5. RXIP = \"192.168.1.100\", "
                   "OldIPSimilarity = 3. MaxSimilarity = 0. IPList[0].IPAddress = 10.0.0.5. DO logout."};
        // A tie at 3 still logs out: the new address has to be closer to the room than the old one
        // was.
        QTest::newRow("equally similar new address")
            << kRX << "192.168.1.20"
            << "192.168.1.21" << QStringList{"en0=192.168.1.21"} << true << true
            << QStringList{
                   Sim("192.168.1.21", 3),
                   "IPAddrMonStatusChanged: 192.168.1.20 --> 192.168.1.21. RXIP = \"192.168.1.100\", "
                   "OldIPSimilarity = 3. MaxSimilarity = 3. IPList[0].IPAddress = 192.168.1.21. DO logout."};
        QTest::newRow("more similar new address")
            << kRX << "192.168.2.7"
            << "192.168.1.30" << QStringList{"en0=192.168.1.30"} << false << true
            << QStringList{
                   Sim("192.168.1.30", 3),
                   "IPAddrMonStatusChanged: 192.168.2.7 --> 192.168.1.30. RXIP = \"192.168.1.100\", "
                   "OldIPSimilarity = 2. MaxSimilarity = 3. IPList[0].IPAddress = 192.168.1.30. Not logout."};
        // The old address shared nothing with the room (similarity 0), so losing it says nothing
        // about the connection.
        QTest::newRow("old address unrelated to the room")
            << kRX << "10.0.0.5"
            << "10.0.0.6" << QStringList{"en0=10.0.0.6"} << false << true
            << QStringList{
                   Sim("10.0.0.6", 0),
                   "IPAddrMonStatusChanged: 10.0.0.5 --> 10.0.0.6. RXIP = \"192.168.1.100\", "
                   "OldIPSimilarity = 0. MaxSimilarity = 0. IPList[0].IPAddress = 10.0.0.6. Not logout."};
        // Loopback is not a candidate, so the maximum stays at its start value -1 and the line has
        // no IPList part.
        QTest::newRow("only address disappears")
            << kRX << "192.168.1.20"
            << "none" << QStringList{"lo0=127.0.0.1"} << true << true
            << QStringList{"IPAddrMonStatusChanged: 192.168.1.20 --> none. RXIP = \"192.168.1.100\", "
                           "OldIPSimilarity = 3. MaxSimilarity = -1. DO logout."};
        QTest::newRow("tie keeps the earlier entry; index counts skipped entries")
            << kRX << "192.168.1.20"
            << "192.168.1.21"
            << QStringList{"lo0=127.0.0.1", "en0=fe80::1", "bridge0=192.168.1.100", "en0=192.168.1.21",
                           "en1=192.168.1.22"}
            << true << true
            << QStringList{
                   Sim("192.168.1.21", 3), Sim("192.168.1.22", 3),
                   "IPAddrMonStatusChanged: 192.168.1.20 --> 192.168.1.21. RXIP = \"192.168.1.100\", "
                   "OldIPSimilarity = 3. MaxSimilarity = 3. IPList[3].IPAddress = 192.168.1.21. DO logout."};
        // The address that went away scored 2, while en1 scores 3, so the connection is kept
        // although the new address is "none".
        QTest::newRow("a remaining, closer address keeps the connection")
            << kRX << "192.168.2.20"
            << "none" << QStringList{"en0=10.0.0.5", "en1=192.168.1.30"} << false << true
            << QStringList{
                   Sim("10.0.0.5", 0), Sim("192.168.1.30", 3),
                   "IPAddrMonStatusChanged: 192.168.2.20 --> none. RXIP = \"192.168.1.100\", "
                   "OldIPSimilarity = 2. MaxSimilarity = 3. IPList[1].IPAddress = 192.168.1.30. Not logout."};
        // Without a connected room there is nothing to score: the pairs are rebuilt, but no line
        // is logged.
        QTest::newRow("not connected, IPv4 changed")
            << ""
            << "192.168.1.20"
            << "10.0.0.5" << QStringList{"en0=10.0.0.5"} << false << true << QStringList{};
        QTest::newRow("connected, address added")
            << kRX << "none"
            << "10.0.0.5" << QStringList{"en0=10.0.0.5"} << false << true << QStringList{};
        // Old and new text are equal, so no logout is considered, yet the rebuild still happens.
        QTest::newRow("connected, same text")
            << kRX << "192.168.1.20"
            << "192.168.1.20" << QStringList{"en0=192.168.1.20"} << false << true << QStringList{};
        // The pairs are IPv4 only, so an IPv6 change neither logs out nor rebuilds.
        QTest::newRow("only IPv6 changes")
            << kRX << "fe80::1"
            << "fe80::2" << QStringList{"en0=fe80::2"} << false << false << QStringList{};
        QTest::newRow("IPv6 removed") << kRX << "fe80::1"
                                      << "none" << QStringList{} << false << false << QStringList{};
        // The scope of a link-local address may name a VLAN interface, which holds a ".".
        QTest::newRow("IPv6 with a dotted scope changes")
            << kRX << "fe80::1%enp3s0.100"
            << "fe80::2%enp3s0.100" << QStringList{"en0=192.168.1.20"} << false << false << QStringList{};
        QTest::newRow("IPv6 with a dotted scope added")
            << kRX << "none"
            << "fe80::2%enp3s0.100" << QStringList{"en0=192.168.1.20"} << false << false << QStringList{};
    }

    void decide() {
        QFETCH(QString, rxip);
        QFETCH(QString, oldIP);
        QFETCH(QString, newIP);
        QFETCH(QStringList, current);
        QFETCH(QStringList, lines);
        const AddressChangeDecision d = DecideAddressChange(rxip, oldIP, newIP, Addresses(current));
        QTEST(d.logout, "logout");
        QTEST(d.rebuild, "rebuild");
        // A decision counts as made exactly when it logs, so the expected flag is derived from the
        // expected lines.
        QCOMPARE(d.decided, !lines.isEmpty());
        QCOMPARE(d.logLines, lines);
    }
};

QTEST_GUILESS_MAIN(TestSocketPairs)
#include "tst_socket_pairs.moc"
