// The application's own windows, in-process, against two emulated rooms in the network sandbox:
// the first showing's search, the cache written at the discovery tick, the periodic probes and
// their confirmation, the pairs rebuilt after an address change, and the logout decision.
#include "E2eSupport.h"
#include "platform/AddressMonitor.h"
#include "platform/Application.h"
#include "platform/LocalAddresses.h"
#include "platform/Paths.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/MainUnit.h"
#include "mainwindow/Program.h"
#include "receivers/ReceiverTable.h"
#include "receivers/Ssdp.h"
#include "support/BuiltLanguages.h"
#include "support/TestSupport.h"
#include "utils/UtilsUnit.h"
#include "windows/RoomListUnit.h"

#include <QTest>
#include <memory>

using e2e::AliveOf;
using e2e::Entry;

namespace {

const QString kRoomA = QStringLiteral("192.168.50.10:1900"); // reached through en0
const QString kRoomB = QStringLiteral("10.20.0.10:1900");    // reached through en1

QByteArray CsvRow(const QString& host, int type, const QString& name, int number) {
    return QStringLiteral("0,%1,1800,%1:1900,%1:7000,1,%2,%3,ZEQ-RX-EMULATOR,EMU%4,02:00:00:00:00:%5,1.0.0,"
                          "1,Video,H264,1280x720x30,rtsp://%1:554/video,rtsp://%1:554/audio,%1:6000,"
                          "0,,,,,,,0,,,,,,,")
        .arg(host)
        .arg(type)
        .arg(name)
        .arg(number, 6, 10, QLatin1Char('0'))
        .arg(number, 2, 16, QLatin1Char('0'))
        .toUtf8();
}

// Position of an address in the platform's full list, as the decision line counts it.
int ListIndex(const QString& address) {
    const QList<platform::LocalAddress> list = platform::LocalAddresses();
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].address == address)
            return i;
    }
    return -1;
}

} // namespace

class TestE2eApp : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    e2e::EmulatorProcess m_emulator;
    std::unique_ptr<testsupport::MessageCapture> m_boxes;
    std::unique_ptr<TApplication> m_app;

    // The twelve windows in the program's order, without the media library; the main window is
    // shown, so its first showing runs the full search (Search1 is on by default).
    TMainForm* startShown() {
        const QString app = m_dir.path() + QStringLiteral("/app/bin/");
        testsupport::InstallLibrary(testsupport::BuiltLibrary(), app);
        platform::SetOSMajorVersionOverride(13); // outputs ready at start-up: no driver poll
        MainUnitInitialize(app);
        m_app = testsupport::CreateProgramWindows();
        MainForm->show();
        return MainForm;
    }

    // The first showing's search has found both rooms on their own pairs.
    void bothRoomsFound() {
        QTRY_COMPARE(e2e::Count(), 2);
        // The emulator's report of its answers may come after the application has them.
        QTRY_VERIFY(m_emulator.said("NOTIFY room=1 to=192.168.50.2:1900"));
        QTRY_VERIFY(m_emulator.said("NOTIFY room=2 to=10.20.0.2:1900"));
        QCOMPARE(Entry(kRoomA).BindingIP, QStringLiteral("192.168.50.2"));
        QCOMPARE(Entry(kRoomA).ALIAS, QStringLiteral("Room A"));
        QCOMPARE(Entry(kRoomB).BindingIP, QStringLiteral("10.20.0.2"));
        QCOMPARE(Entry(kRoomB).ALIAS, QStringLiteral("Room B"));
    }

    // Drives the discovery tick by hand; the real 5 s timer must not tick in between.
    void tick() {
        MainForm->SSDPTimerTimer();
        QVERIFY(MainForm->SSDPTimer.isActive());
        MainForm->SSDPTimer.stop();
    }

    QStringList logFrom(const QString& first) {
        const QStringList texts = testsupport::LogTexts();
        const qsizetype at = texts.lastIndexOf(first);
        return at < 0 ? QStringList() : texts.mid(at);
    }

    static void restoreEn1() {
        e2e::Run(QStringLiteral("ip"), {"addr", "flush", "dev", "en1", "scope", "global"});
        e2e::Run(QStringLiteral("ip"), {"addr", "add", "10.20.0.2/24", "dev", "en1"});
    }

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        QVERIFY(m_emulator.start({"--interval", "0", "--room", "--bind", "192.168.50.10", "--alias", "Room A",
                                  "--room", "--bind", "10.20.0.10", "--alias", "Room B", "--type", "8"}));
    }
    void cleanupTestCase() { m_emulator.stop(); }

    void init() {
        QDir(m_dir.path()).removeRecursively();
        testsupport::UseDataFolder(m_dir.path());
        m_boxes = std::make_unique<testsupport::MessageCapture>();
        QVERIFY(m_emulator.command("unmute"));
        m_emulator.clearOutput();
    }
    void cleanup() {
        {
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            RXIP.clear();
            RXData = EmptyRec;
        }
        if (m_app)
            m_app->DestroyForms();
        m_app.reset();
        MainUnitFinalize();
        platform::SetOSMajorVersionOverride(-1);
        restoreEn1();
        const QStringList boxes = m_boxes->messages;
        m_boxes.reset();
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('|')));
    }

    void searchCacheProbesAndGoneRoom() {
        TMainForm* form = startShown();
        bothRoomsFound();
        // en0 has the default gateway, en1 none: the gateway gets en0's request only, and each
        // interface's multicast reaches the room of its own network.
        const QByteArray en0 = BuildSearchRequest(QStringLiteral("192.168.50.2")).toHex();
        const QByteArray en1 = BuildSearchRequest(QStringLiteral("10.20.0.2")).toHex();
        QTRY_VERIFY(m_emulator.said("M-SEARCH room=1 from=192.168.50.2:1900 to=239.255.255.250 hex=" + en0));
        QTRY_VERIFY(m_emulator.said("M-SEARCH room=2 from=10.20.0.2:1900 to=239.255.255.250 hex=" + en1));
        QCOMPARE(m_emulator.count("from=10.20.0.2:1900"), 1);

        // The full search asked for the cache: the next tick writes both rooms. The room list has
        // not been rebuilt yet, so nothing is probed.
        const QString csv = m_dir.path() + QStringLiteral("/ZEQ/device_list.csv");
        QVERIFY(!QFile::exists(csv));
        tick();
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = file.readAll().split('\n');
        file.close();
        QCOMPARE(lines.takeLast(), QByteArray()); // the last line ends with a line feed too
        QCOMPARE(lines.takeFirst(), QByteArray(DeviceListHeader));
        std::sort(lines.begin(), lines.end());
        QCOMPARE(lines, (QList<QByteArray>{
                            CsvRow(QStringLiteral("10.20.0.10"), 8, QStringLiteral("Room B"), 2),
                            CsvRow(QStringLiteral("192.168.50.10"), 14, QStringLiteral("Room A"), 1)}));
        QVERIFY(!form->PeriodicalConfirmTimer.isActive());
        QVERIFY(!form->SSDPSaveToCsv);

        // Once the room list has its rows, each tick probes both rooms from their own pairs.
        RoomListForm->DoRefresh();
        QCOMPARE(RoomListForm->RXFilteredCount, 2);
        m_emulator.clearOutput();
        tick();
        QVERIFY(form->PeriodicalConfirmTimer.isActive());
        form->PeriodicalConfirmTimer.stop();
        QTRY_VERIFY(m_emulator.said("M-SEARCH room=1 from=192.168.50.2:1900 to=192.168.50.10 hex=" + en0));
        QTRY_VERIFY(m_emulator.said("M-SEARCH room=2 from=10.20.0.2:1900 to=10.20.0.10 hex=" + en1));
        QTRY_COMPARE(AliveOf(kRoomA), 1);
        QTRY_COMPARE(AliveOf(kRoomB), 1);
        form->PeriodicalConfirmTimerTimer();
        QCOMPARE(AliveOf(kRoomA), 1);
        QCOMPARE(AliveOf(kRoomB), 1);

        // Room B stops answering: after the next probes only room A's answer comes back, and the
        // confirmation marks room B gone; the room list drops it.
        QVERIFY(m_emulator.command("mute 2"));
        m_emulator.clearOutput();
        tick();
        QVERIFY(form->PeriodicalConfirmTimer.isActive());
        form->PeriodicalConfirmTimer.stop();
        QCOMPARE(AliveOf(kRoomB), 2);
        QTRY_VERIFY(m_emulator.said("MUTED room=2"));
        QTRY_COMPARE(AliveOf(kRoomA), 1);
        QCOMPARE(AliveOf(kRoomB), 2);
        form->PeriodicalConfirmTimerTimer();
        QCOMPARE(AliveOf(kRoomA), 1);
        QCOMPARE(AliveOf(kRoomB), 0);
        QCOMPARE(RoomListForm->RXFilteredCount, 1);
        QCOMPARE(RoomListForm->RXFiltered[0].LOCATION, QStringLiteral("192.168.50.10"));

        // The close writes the cache without the gone room.
        form->close();
        QCOMPARE(testsupport::FileLines(csv),
                 (QStringList{DeviceListHeader, QString::fromUtf8(CsvRow(QStringLiteral("192.168.50.10"), 14,
                                                                         QStringLiteral("Room A"), 1))}));
    }

    // en1 is renumbered inside its network: the monitor reports it, the pairs are rebuilt on the
    // new address, and room B, still bound to the old one, is marked gone at the next tick
    // without a probe. The rebuilt pair finds it again.
    void en1AddressChangeRebuildsPairs() {
        TMainForm* form = startShown();
        bothRoomsFound();
        RoomListForm->DoRefresh();
        QVERIFY(form->IPAddrMon->active());

        QCOMPARE(e2e::Run(QStringLiteral("ip"), {"addr", "del", "10.20.0.2/24", "dev", "en1"}), 0);
        QCOMPARE(e2e::Run(QStringLiteral("ip"), {"addr", "add", "10.20.0.3/24", "dev", "en1"}), 0);
        QCoreApplication::processEvents(); // the kernel's notice reaches the monitor, then its tick
        form->IPAddrMon->poll();
        QVERIFY(form->UpdateUDPServerTimer.isActive());
        QVERIFY(!form->LogoutTimer.isActive());
        form->UpdateUDPServerTimerTimer();
        QVERIFY(!form->UpdateUDPServerTimer.isActive());
        QCOMPARE(logFrom(QStringLiteral("UpdateUDPServer Start")),
                 (QStringList{"UpdateUDPServer Start", "UpdateUDPServer add 1 = 192.168.50.2",
                              "UpdateUDPServer add 2 = 10.20.0.3", "UpdateUDPServer End"}));
        QCOMPARE(form->UDPServerCount, 3);
        QCOMPARE(form->SSDPUDPServers[2]->bindingIP(), QStringLiteral("10.20.0.3"));
        QVERIFY(form->SSDPUDPServers[2]->active() && form->LoginUDPServers[2]->active());
        QVERIFY(form->IPAddrMon->active());
        // Not connected: no decision is made, so no decision line.
        for (const QString& line : testsupport::LogTexts())
            QVERIFY2(!line.startsWith("IPAddrMonStatusChanged:"), qPrintable(line));

        m_emulator.clearOutput();
        {
            // Room A's answer waits for the table until its probe mark has been seen.
            std::lock_guard<std::recursive_mutex> hold(RXLock);
            tick();
            QCOMPARE(AliveOf(kRoomB), 0);
            QCOMPARE(AliveOf(kRoomA), 2);
            QCOMPARE(RoomListForm->RXFilteredCount, 1);
        }
        form->PeriodicalConfirmTimer.stop();
        QTRY_COMPARE(AliveOf(kRoomA), 1);
        QVERIFY(!m_emulator.said("M-SEARCH room=2"));
        QCOMPARE(m_emulator.count("room=2"), 0);

        // A full search from the new address brings room B back on the rebuilt pair.
        form->SSDPSearch(QString(), true, true, false);
        form->SSDPTimer.stop();
        QTRY_COMPARE(AliveOf(kRoomB), 1);
        QCOMPARE(Entry(kRoomB).BindingIP, QStringLiteral("10.20.0.3"));
        QCOMPARE(e2e::Count(), 2);
    }

    // While a room is connected, en1 changes; whether the laptop left the room's network.
    void connectedRoomAddressChange_data() {
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("newAddress"); // empty: en1 loses its address
        QTest::addColumn<QString>("decision");   // %1: IPList position of %2
        QTest::addColumn<QString>("maxAddress");
        QTest::addColumn<bool>("logout");
        QTest::newRow("room behind en1, en1 gone")
            << kRoomB << QString()
            << "10.20.0.2 --> none. RXIP = \"10.20.0.10\", OldIPSimilarity = 3. "
               "MaxSimilarity = 0. IPList[%1].IPAddress = 192.168.50.2. DO logout."
            << "192.168.50.2" << true;
        QTest::newRow("room behind en1, en1 renumbered in the same network")
            << kRoomB << "10.20.0.3"
            << "10.20.0.2 --> 10.20.0.3. RXIP = \"10.20.0.10\", OldIPSimilarity = 3. "
               "MaxSimilarity = 3. IPList[%1].IPAddress = 10.20.0.3. DO logout."
            << "10.20.0.3" << true;
        QTest::newRow("room behind en0, en1 gone")
            << kRoomA << QString()
            << "10.20.0.2 --> none. RXIP = \"192.168.50.10\", OldIPSimilarity = 0. "
               "MaxSimilarity = 3. IPList[%1].IPAddress = 192.168.50.2. Not logout."
            << "192.168.50.2" << false;
    }
    void connectedRoomAddressChange() {
        QFETCH(QString, room);
        QFETCH(QString, newAddress);
        QFETCH(QString, decision);
        QFETCH(QString, maxAddress);
        QFETCH(bool, logout);
        TMainForm* form = startShown();
        bothRoomsFound();
        {
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            CopyNotifyRec(RX[e2e::Find(room)], RXData);
            RXIP = HostPart(room);
        }
        form->vCamTimer.start();

        QCOMPARE(e2e::Run(QStringLiteral("ip"), {"addr", "del", "10.20.0.2/24", "dev", "en1"}), 0);
        if (!newAddress.isEmpty())
            QCOMPARE(e2e::Run(QStringLiteral("ip"), {"addr", "add", newAddress + "/24", "dev", "en1"}), 0);
        QCoreApplication::processEvents(); // the kernel's notice reaches the monitor, then its tick
        form->IPAddrMon->poll();

        const QString line = QStringLiteral("IPAddrMonStatusChanged: ") +
                             decision.replace(QStringLiteral("none"), platform::AddressMonitor::NoAddress)
                                 .arg(ListIndex(maxAddress));
        const QStringList texts = testsupport::LogTexts();
        QVERIFY2(texts.contains(line), qPrintable(texts.join('\n')));
        QCOMPARE(texts.count(line), 1);
        QCOMPARE(form->LogoutTimer.isActive(), logout);
        QCOMPARE(form->vCamTimer.isActive(), !logout);
        QVERIFY(form->UpdateUDPServerTimer.isActive());
        form->LogoutTimer.stop();
        form->vCamTimer.stop();
        form->UpdateUDPServerTimerTimer();
        QCOMPARE(form->UDPServerCount, newAddress.isEmpty() ? 2 : 3);
    }
};

QTEST_MAIN(TestE2eApp)
#include "tst_e2e_app.moc"
