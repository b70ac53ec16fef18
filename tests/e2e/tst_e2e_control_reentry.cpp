// The control protocol meeting address changes and the other listeners: en1 losing its address
// while the room behind it is connected; the pairs rebuilt while the pin-code dialog is open
// inside the handling of a reply, whose listener waits for that very handling; and the receiver
// table staying free for the discovery listeners while a dialog of the reply handling is open.
#include "ControlE2e.h"
#include "windows/PCodeUnit.h"
#include "support/DialogScript.h"
#include "support/Watchdog.h"
#include "windows/ConfirmUnit.h"

using namespace e2e;

namespace {
const QStringList kPairAddresses{"0.0.0.0", "192.168.50.2", "10.20.0.2", "10.20.0.3"};

void RestoreEn1() {
    Run(QStringLiteral("ip"), {"addr", "flush", "dev", "en1", "scope", "global"});
    Run(QStringLiteral("ip"), {"addr", "add", "10.20.0.2/24", "dev", "en1"});
}
} // namespace

class TestE2eControlReentry : public QObject {
    Q_OBJECT
    EmulatorProcess m_emulator;
    ControlApp m_app;
    std::unique_ptr<testsupport::Watchdog> m_watchdog;

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        QVERIFY(m_emulator.start(TwoRooms()));
    }
    void cleanupTestCase() { m_emulator.stop(); }

    void init() {
        m_watchdog = std::make_unique<testsupport::Watchdog>(60, "a re-entry test");
        for (const char* setting : {"pin off", "verify-answer auto"})
            QVERIFY(m_emulator.command(QByteArray("control all ") + setting));
        m_app.start();
        QTRY_COMPARE(Count(), 2);
        m_emulator.clearOutput();
    }
    void cleanup() {
        const QStringList boxes = m_app.stop();
        RestoreEn1();
        m_watchdog.reset();
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('|')));
    }

    // The address the room is reached through goes away: the address change logs out through
    // LogoutTimer and shows the lost-connection notice; the pairs are rebuilt without en1.
    void en1LosesItsAddressWhileConnectedThroughIt() {
        MainForm->Login(Find(kRoomB));
        QTRY_COMPARE(MainForm->RoomEdit->text(), QStringLiteral("Room B"));
        QCOMPARE(MainForm->LoginUDPIdx, 2);
        const int mark = testsupport::LogTexts().size();
        QCOMPARE(Run(QStringLiteral("ip"), {"addr", "del", "10.20.0.2/24", "dev", "en1"}), 0);
        QTRY_VERIFY(!Connected());
        QTRY_VERIFY(MainForm->Locked);
        QVERIFY(MainForm->OKRect->isVisible() && MainForm->DisconnectRect->isVisible());
        QVERIFY(MainForm->DisconnectLabel->text().contains("Room B"));
        QVERIFY(MainForm->RoomEdit->text().isEmpty());
        QTRY_COMPARE(MainForm->UDPServerCount, 2);
        QTRY_VERIFY(!MainForm->LogoutVerifyTimer.isActive()); // AfterLogout has run: the notice stays
        QVERIFY(MainForm->DisconnectRect->isVisible());
        const QStringList log = LogSince(mark);
        const auto decision = std::find_if(log.begin(), log.end(), [](const QString& line) {
            return line.startsWith("IPAddrMonStatusChanged: 10.20.0.2 --> ") && line.endsWith("DO logout.");
        });
        QVERIFY2(decision != log.end(), qPrintable(log.join('\n')));
        QVERIFY(log.indexOf("Logout: DONE.") > decision - log.begin());
        QCOMPARE(MainForm->LoginUDPIdx, 2); // kept, though it names no pair now
    }

    // en1 is renumbered while the pin-code dialog for room A is open. The dialog runs inside the
    // handling of the check's answer, and the listener of en0's control socket waits for that
    // handling; the rebuild that the address change brings must neither wait for that listener
    // nor leave its socket open. The login then goes on through the rebuilt pair.
    void pairsRebuiltWhileThePinCodeDialogIsOpen() {
        QVERIFY(m_emulator.command("control 1 pin 1234"));
        bool rebuilt = false;
        int socketsInside = -1;
        testsupport::DialogScript script;
        script.then(PCodeForm, [&] {
            const int mark = testsupport::LogTexts().size();
            Run(QStringLiteral("ip"), {"addr", "del", "10.20.0.2/24", "dev", "en1"});
            Run(QStringLiteral("ip"), {"addr", "add", "10.20.0.3/24", "dev", "en1"});
            rebuilt = QTest::qWaitFor([&] { return LogSince(mark).contains("UpdateUDPServer End"); }, 20000);
            socketsInside = BoundSockets(7000, kPairAddresses);
            PCodeForm->FPCode = "1234";
            PCodeForm->done(6);
        });
        MainForm->Login(Find(kRoomA));
        QTRY_VERIFY_WITH_TIMEOUT(script.finished(), 20000);
        QVERIFY(rebuilt);
        QCOMPARE(socketsInside, 3); // pairs 0, 1 and 2: the waiting listener's socket is closed
        QTRY_COMPARE(MainForm->RoomEdit->text(), QStringLiteral("Room A"));
        QCOMPARE(MainForm->SSDPUDPServers[2]->bindingIP(), QStringLiteral("10.20.0.3"));
        QTRY_COMPARE(Requests(m_emulator.output(), 1, "ZEQ_CMD=PCODE_VERIFY&PCODE=1234").size(), 1);
        const QList<ControlDatagram> pin =
            Requests(m_emulator.output(), 1, "ZEQ_CMD=PCODE_VERIFY&PCODE=1234");
        QCOMPARE(pin[0].from, QStringLiteral("192.168.50.2:7000"));
        // The listener that waited has ended and is joined; no socket is left behind.
        QTRY_COMPARE(platform::UdpServer::ReapListeners(), 0);
        QCOMPARE(BoundSockets(7000, kPairAddresses), 3);
        QCOMPARE(BoundSockets(1900, kPairAddresses), 3);
    }

    // While a dialog of the reply handling is open, a discovery listener enters an announcement
    // into the receiver table and has the shown room list rebuilt. Were the table's lock held
    // across the dialog, that listener would wait for it, and the dialog for the listener.
    void tableFreeWhileADialogIsOpen_data() {
        QTest::addColumn<bool>("inMessageDialog");
        QTest::newRow("pin-code dialog") << false;
        QTest::newRow("message dialog") << true;
    }
    void tableFreeWhileADialogIsOpen() {
        QFETCH(bool, inMessageDialog);
        static int round = 0;
        const QString alias = QStringLiteral("Room B%1").arg(++round);
        QVERIFY(m_emulator.command("control 1 pin 1234"));
        RoomListForm->show();
        bool entered = false, listed = false;
        auto announceRoomB = [&] {
            QVERIFY(m_emulator.command("set 2 ALIAS " + alias.toLatin1()));
            QVERIFY(m_emulator.command("announce 2"));
            entered = QTest::qWaitFor([&] { return Entry(kRoomB).ALIAS == alias; }, 20000);
            listed = QTest::qWaitFor(
                [&] {
                    for (int i = 0; i < RoomListForm->RXFilteredCount; ++i) {
                        if (RoomListForm->RXFiltered[i].ALIAS == alias)
                            return true;
                    }
                    return false;
                },
                20000);
        };
        testsupport::DialogScript script;
        if (inMessageDialog) {
            script.then(PCodeForm, [] {
                PCodeForm->FPCode = "0000";
                PCodeForm->done(6);
            });
            script.then(ConfirmForm, [&] {
                announceRoomB();
                ConfirmForm->done(1);
            });
            script.then(PCodeForm, [] { PCodeForm->done(7); });
        } else {
            script.then(PCodeForm, [&] {
                announceRoomB();
                PCodeForm->done(7);
            });
        }
        MainForm->Login(Find(kRoomA));
        QTRY_VERIFY_WITH_TIMEOUT(script.finished(), 30000);
        QVERIFY(entered);
        QVERIFY(listed);
        QTRY_VERIFY(testsupport::LogTexts().contains("PCodeForm.ShowModal = mrNo"));
    }
};

QTEST_MAIN(TestE2eControlReentry)
#include "tst_e2e_control_reentry.moc"
