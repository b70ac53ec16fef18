// Discovery against the receiver emulator over en0/en1 of the network sandbox.
#include "LogCapture.h"
#include "platform/LocalAddresses.h"
#include "platform/UdpServer.h"
#include "receivers/ReceiverTable.h"
#include "receivers/SocketPairs.h"
#include "receivers/Ssdp.h"
#include "utils/Address.h"

#include <QProcess>
#include <QTest>
#include <memory>

using platform::UdpServer;

namespace {

// Reads under RXLock, so a QTRY poll cannot see the count while an announcement is being entered.
int Count() {
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    return RXCount;
}

// Returns the slot, or -1 when the location is unknown. The lock is released on return, so the
// caller takes it again before reading RX at that index.
int Find(const QString& location) {
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    for (int i = 0; i < RXCount; ++i) {
        if (RX[i].LOCATION == location)
            return i;
    }
    return -1;
}

} // namespace

class TestSandboxDiscovery : public QObject {
    Q_OBJECT

    LogCapture m_log; // keeps the parse log out of the working folder
    QProcess m_emulator;
    // Collects the emulator's standard output since the last init(); the tests search and count in
    // the whole of it.
    QByteArray m_output;
    bool m_doChange = false;
    std::unique_ptr<UdpServer> m_pairs[3];

    // The added newline anchors the end of the line, so a request whose hex merely starts with the
    // expected bytes does not match.
    bool EmulatorSaid(const QByteArray& line) const { return m_output.contains(line + "\n"); }

    // Waits for the emulator's echo, so the next step of a test runs with the command in force.
    // "OK mute 1" is not found inside "OK unmute 1", because the "OK " is part of the match.
    void Say(const QByteArray& command) {
        m_emulator.write(command + "\n");
        QTRY_VERIFY(EmulatorSaid("OK " + command));
    }

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        connect(&m_emulator, &QProcess::readyReadStandardOutput, this,
                [this] { m_output += m_emulator.readAllStandardOutput(); });
        m_emulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The order of the --room options gives the numbers the emulator reports: Room A is 1,
        // Room B is 2, the gateway room is 3. Room B's type 8 returns as the ":8" at the end of
        // its ST.
        m_emulator.start(QStringLiteral(ZEQ_EMULATOR),
                         {"--interval", "0", "--room", "--bind", "192.168.50.10", "--alias", "Room A",
                          "--room", "--bind", "10.20.0.10", "--alias", "Room B", "--type", "8", "--room",
                          "--bind", "192.168.50.1", "--alias", "Gateway room"});
        QVERIFY(m_emulator.waitForStarted());
        QTRY_VERIFY(EmulatorSaid("READY"));

        // The socket pairs' discovery sockets as the application builds them.
        const QStringList addresses = QStringList{"0.0.0.0"} + PairAddresses(platform::LocalAddresses());
        // The tests address the pairs by fixed index, so a sandbox with other interfaces or
        // another order stops here, before addresses[i] is read.
        QCOMPARE(addresses, (QStringList{"0.0.0.0", "192.168.50.2", "10.20.0.2"}));
        for (int i = 0; i < 3; ++i) {
            m_pairs[i] = std::make_unique<UdpServer>(addresses[i], SsdpPort);
            m_pairs[i]->setOnRead([this](const platform::UdpDatagram& d) {
                ReadAnnouncement(d.data, d.bindingIP, d.peerIP, QString(), m_doChange);
            });
            m_pairs[i]->start();
        }
        // Announcements heard on the wildcard pair are assigned to a pair through this list, which
        // announcementArrivesOnPairZero depends on.
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        RXPairNetworks = PairNetworks(platform::LocalAddresses());
    }

    // Also runs after a skipped initTestCase: resetting empty pointers does nothing, and the state
    // check passes over an emulator that was never started.
    void cleanupTestCase() {
        for (auto& p : m_pairs)
            p.reset();
        if (m_emulator.state() != QProcess::NotRunning) {
            m_emulator.write("quit\n");
            if (!m_emulator.waitForFinished(5000))
                m_emulator.kill();
        }
    }

    // Runs before each test function, so Count() and m_output.count() see only what the current
    // test caused.
    void init() {
        ClearReceiverTable();
        m_output.clear();
    }

    void probeReachesTheRoomWithExactBytes() {
        m_pairs[1]->send(BuildSearchRequest(QStringLiteral("192.168.50.2")), QStringLiteral("192.168.50.10"),
                         SsdpPort);
        QTRY_COMPARE(Count(), 1);
        // The hex dump compares the request as the room received it with the bytes built here,
        // including the source port 1900.
        QTRY_VERIFY(EmulatorSaid("M-SEARCH room=1 from=192.168.50.2:1900 to=192.168.50.10 hex=" +
                                 BuildSearchRequest(QStringLiteral("192.168.50.2")).toHex()));
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        QCOMPARE(RX[0].LOCATION, QStringLiteral("192.168.50.10:1900"));
        QCOMPARE(RX[0].ALIAS, QStringLiteral("Room A"));
        QCOMPARE(RX[0].BindingIP, QStringLiteral("192.168.50.2"));
        QCOMPARE(RX[0].RESOURCE, QStringLiteral("192.168.50.10:7000"));
        QCOMPARE(RX[0].usb1_video_url, QByteArray("rtsp://192.168.50.10:554/video"));
    }

    // en0 has a default gateway, en1 has none: the gateway hears en0's request only; the multicast
    // leaves both interfaces, each reaching the room of its own network.
    void fullSearchFindsRoomsOnBothInterfaces() {
        // The flags ask for multicast and for no restriction to Wi-Fi, so the callback for the
        // Wi-Fi name can return an empty string.
        SendSearchRequests(
            platform::LocalAddresses(), true, false, [] { return QString(); }, GetGateway,
            [this](const QString& address) {
                UdpServer* servers[] = {m_pairs[0].get(), m_pairs[1].get(), m_pairs[2].get()};
                return FindPair(servers, 3, address, true);
            },
            [this](const SearchDatagram& d) {
                m_pairs[d.pair]->send(d.request, d.destination, SsdpPort, d.broadcast);
            });
        QTRY_COMPARE(Count(), 3);
        // The slots follow the order in which the answers arrive, so the rooms are looked up by
        // location.
        const int a = Find(QStringLiteral("192.168.50.10:1900"));
        const int b = Find(QStringLiteral("10.20.0.10:1900"));
        const int gw = Find(QStringLiteral("192.168.50.1:1900"));
        QVERIFY(a >= 0 && b >= 0 && gw >= 0);
        {
            // The guard ends with this block, before the waits below, so the table stays free for
            // readers meanwhile.
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            QCOMPARE(RX[a].BindingIP, QStringLiteral("192.168.50.2"));
            QCOMPARE(RX[b].BindingIP, QStringLiteral("10.20.0.2"));
            QCOMPARE(RX[b].ST, QStringLiteral("urn:schemas-upnp-org:device:PanovidDevice:8"));
        }
        const QByteArray en0 = BuildSearchRequest(QStringLiteral("192.168.50.2")).toHex();
        const QByteArray en1 = BuildSearchRequest(QStringLiteral("10.20.0.2")).toHex();
        // The emulator's report of a request can come after the room's answer has been read.
        QTRY_VERIFY(EmulatorSaid("M-SEARCH room=3 from=192.168.50.2:1900 to=192.168.50.1 hex=" + en0));
        QTRY_VERIFY(EmulatorSaid("M-SEARCH room=1 from=192.168.50.2:1900 to=239.255.255.250 hex=" + en0));
        QTRY_VERIFY(EmulatorSaid("M-SEARCH room=2 from=10.20.0.2:1900 to=239.255.255.250 hex=" + en1));
        QCOMPARE(m_output.count("to=192.168.50.1 hex"), 1);
    }

    // A multicast announcement reaches only the wildcard pair; the room takes the address of the
    // pair on its network (en1, 10.20.0.2/24), so that the periodic search can probe it.
    void announcementArrivesOnPairZero() {
        Say("announce 2");
        QTRY_COMPARE(Count(), 1);
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        QCOMPARE(RX[0].ALIAS, QStringLiteral("Room B"));
        QCOMPARE(RX[0].BindingIP, QStringLiteral("10.20.0.2"));
    }

    // The MUTED report proves that the first request arrived, so the missing answer is not a lost
    // datagram. The single NOTIFY at the end belongs to the second request.
    void mutedRoomDoesNotAnswer() {
        Say("mute 1");
        m_pairs[1]->send(BuildSearchRequest(QStringLiteral("192.168.50.2")), QStringLiteral("192.168.50.10"),
                         SsdpPort);
        QTRY_VERIFY(EmulatorSaid("MUTED room=1"));
        Say("unmute 1");
        m_pairs[1]->send(BuildSearchRequest(QStringLiteral("192.168.50.2")), QStringLiteral("192.168.50.10"),
                         SsdpPort);
        QTRY_COMPARE(Count(), 1);
        QTRY_COMPARE(m_output.count("NOTIFY room=1"), 1);
    }
};

QTEST_GUILESS_MAIN(TestSandboxDiscovery)
#include "tst_sandbox_discovery.moc"
