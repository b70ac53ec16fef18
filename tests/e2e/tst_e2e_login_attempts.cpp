// One login attempt after another against the emulated rooms, through the room list as the user
// connects: what the previous attempt still waits for (its LOGOUT resend, its pin code) stays
// with its own room, and a room whose RESOURCE names a host instead of an address is refused at
// once, without a name look-up and without leaving the busy indicator turning.
#include "ControlE2e.h"
#include "windows/PCodeUnit.h"
#include "support/DialogScript.h"
#include "support/Watchdog.h"
#include "windows/ConfirmUnit.h"

using namespace e2e;

namespace {
// Rooms whose RESOURCE holds a host name; the emulator gives them no control ports.
const QString kNamedRoom = QStringLiteral("192.168.50.11:1900");
const QString kLocalhostRoom = QStringLiteral("10.20.0.11:1900");
} // namespace

class TestE2eLoginAttempts : public QObject {
    Q_OBJECT
    EmulatorProcess m_emulator;
    ControlApp m_app;
    std::unique_ptr<testsupport::Watchdog> m_watchdog;

    QList<ControlDatagram> received(int room) {
        return WithoutKeepAlive(ControlDatagrams(m_emulator.output(), room));
    }

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        QVERIFY(
            m_emulator.start(TwoRooms() + QStringList{"--room", "--bind", "192.168.50.11", "--alias",
                                                      "Named Room", "--resource", "no-such-room.invalid:7000",
                                                      "--room", "--bind", "10.20.0.11", "--alias",
                                                      "Localhost Room", "--resource", "localhost:7000"}));
    }
    void cleanupTestCase() { m_emulator.stop(); }

    void init() {
        m_watchdog = std::make_unique<testsupport::Watchdog>(60, "a login-attempt test");
        for (const char* setting :
             {"pin off", "check-answer on", "verify-answer auto", "logout-status SUCCESS"})
            QVERIFY(m_emulator.command(QByteArray("control all ") + setting));
        m_app.start();
        QTRY_COMPARE(Count(), 4);
        m_emulator.clearOutput();
    }
    void cleanup() {
        const QStringList boxes = m_app.stop();
        m_watchdog.reset();
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('|')));
    }

    // Room A does not answer the LOGOUT, and the user connects to room B within the 2 s that A's
    // logout waits. A is told once more, B hears no LOGOUT, and the session B grants stays.
    void logoutResendStaysWithItsRoom() {
        QVERIFY(m_emulator.command("control 1 logout-status none"));
        MainForm->Login(Find(kRoomA));
        QTRY_COMPARE(MainForm->RoomEdit->text(), QStringLiteral("Room A"));
        m_emulator.clearOutput();
        MainForm->DisconnectLabel->Tag = 1;
        MainForm->Disconnect();
        MainForm->DisconnectYesLabelClick();
        QVERIFY(MainForm->LogoutVerifyTimer.isActive());

        QVERIFY(PressConnectFor(kRoomB));
        QTRY_COMPARE(MainForm->RoomEdit->text(), QStringLiteral("Room B"));
        // Had A's wait gone on, its end (at 2 s) would have carried the LOGOUT to B.
        QTRY_VERIFY_WITH_TIMEOUT(!MainForm->LogoutVerifyTimer.isActive(), 5000);
        QTRY_COMPARE(Requests(m_emulator.output(), 1, "ZEQ_CMD=LOGOUT").size(), 2);
        QTRY_COMPARE(received(2).size(), 2);
        QCOMPARE(received(2)[0].data, QByteArray("ZEQ_CMD=PCODE_CHECK"));
        QCOMPARE(received(2)[1].data, kLoginRequest);
        QCOMPARE(Requests(m_emulator.output(), 2, "ZEQ_CMD=LOGOUT").size(), 0);
        QCOMPARE(ConnectedIP(), QStringLiteral("10.20.0.10"));
        QVERIFY(!PanelShown()); // the disconnect question that waited for A's logout is gone
        QVERIFY(!LoadingShown());
    }

    // Room A asks for a pin code and leaves it unanswered; the user then connects to room B (which
    // needs none), either after typing the pin or while A's pin-code dialog is still open. A's pin
    // code never goes to B, and B's login shows no false "Failed to verify PIN code.".
    void pinCodeStaysWithItsRoom_data() {
        QTest::addColumn<bool>("dialogOpen");
        QTest::newRow("pin typed, A's verification waiting") << false;
        QTest::newRow("A's pin-code dialog open") << true;
    }
    void pinCodeStaysWithItsRoom() {
        QFETCH(bool, dialogOpen);
        QVERIFY(m_emulator.command("control 1 pin 1234"));
        QVERIFY(m_emulator.command("control 1 verify-answer none"));
        QStringList shown;
        testsupport::DialogScript script;
        script.then(PCodeForm, [&] {
            if (dialogOpen)
                QVERIFY(PressConnectFor(kRoomB));
            PCodeForm->FPCode = "1234";
            PCodeForm->done(6);
        });
        // What a pin code that reached B would bring: B's "wrong pin" and the dialog once more.
        script.then(ConfirmForm, [&] {
            shown << ConfirmForm->Label1->text();
            ConfirmForm->done(1);
        });
        script.then(PCodeForm, [] { PCodeForm->done(7); });

        QVERIFY(PressConnectFor(kRoomA));
        QTRY_VERIFY(script.stepsDone() >= 1);
        if (!dialogOpen) {
            QTRY_COMPARE(Requests(m_emulator.output(), 1, "ZEQ_CMD=PCODE_VERIFY&PCODE=1234").size(), 1);
            QVERIFY(PressConnectFor(kRoomB));
        }
        QTRY_COMPARE(MainForm->RoomEdit->text(), QStringLiteral("Room B"));
        // A's resends ran every 3 s; none may be left to fire now that B is connected.
        QTRY_VERIFY_WITH_TIMEOUT(!MainForm->PCodeVerifyTimer.isActive(), 5000);
        QTRY_COMPARE(Requests(m_emulator.output(), 2, kLoginRequest).size(), 1);

        for (const ControlDatagram& d : ControlDatagrams(m_emulator.output(), 2))
            QVERIFY2(!d.data.startsWith("ZEQ_CMD=PCODE_VERIFY"), d.data.constData());
        QCOMPARE(Requests(m_emulator.output(), 1, "ZEQ_CMD=PCODE_VERIFY&PCODE=1234").size(),
                 dialogOpen ? 0 : 1);
        QCOMPARE(shown, QStringList());
        QVERIFY(Connected());
    }

    // Room A's pin-code dialog is open when the transmitter join's automatic login goes to room B,
    // which asks for a pin code too. A's dialog closes, B's request opens B's own dialog, and the
    // pin typed there reaches B, which connects.
    void automaticLoginWhileAPinCodeDialogIsOpen() {
        QVERIFY(m_emulator.command("control 1 pin 1234"));
        QVERIFY(m_emulator.command("control 2 pin 4321"));
        const int mark = testsupport::LogTexts().size();
        QStringList rooms;
        testsupport::DialogScript script;
        script.then(PCodeForm, [&] {
            rooms << PCodeForm->Label5->text();
            PCodeForm->FPCode = "12"; // typing had begun
            // The join's wait for the room: its next tick, inside the open dialog, finds room B.
            MainForm->AutoLoginRoomName = QStringLiteral("Room B");
            MainForm->AutoLoginCounter = 0;
            MainForm->AutoLoginTimer.start();
        });
        const auto asksForB = [] { return PCodeForm->Label5->text() == QLatin1String("Connect to [Room B]"); };
        script.then(
            PCodeForm,
            [&] {
                rooms << PCodeForm->Label5->text();
                QVERIFY(PCodeForm->FPCode.isEmpty());
                PCodeForm->FPCode = "4321";
                PCodeForm->done(6);
            },
            asksForB);
        QVERIFY(PressConnectFor(kRoomA));
        // Two pin-code exchanges and the join's 1 s tick: more than the usual wait on a busy machine.
        QTRY_COMPARE_WITH_TIMEOUT(MainForm->RoomEdit->text(), QStringLiteral("Room B"), 15000);
        QVERIFY(script.finished());
        QCOMPARE(rooms, (QStringList{"Connect to [Room A]", "Connect to [Room B]"}));
        QCOMPARE(Requests(m_emulator.output(), 2, "ZEQ_CMD=PCODE_VERIFY&PCODE=4321").size(), 1);
        for (const ControlDatagram& d : ControlDatagrams(m_emulator.output(), 1))
            QVERIFY2(!d.data.startsWith("ZEQ_CMD=PCODE_VERIFY"), d.data.constData());
        QVERIFY(!LoadingShown());
        const QStringList log = LogSince(mark);
        QVERIFY2(log.contains("AutoLoginTimerTimer: RoomName found. Do login..."), qPrintable(log.join('\n')));
        QVERIFY2(log.contains("Login: Pin-code dialog of the previous attempt closed."), qPrintable(log.join('\n')));
        QVERIFY2(log.contains("PCodeForm.ShowModal = mrYes"), qPrintable(log.join('\n')));
    }

    // A RESOURCE naming a host: receivers announce addresses, so the name is not looked up (a
    // look-up would hold the window for as long as the resolver takes) and nothing is sent, not
    // even where the name would resolve. The attempt ends at once with the busy indicator.
    void hostNameInResource_data() {
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("host");
        QTest::newRow("a name that does not resolve") << kNamedRoom << "no-such-room.invalid";
        QTest::newRow("a name that would resolve") << kLocalhostRoom << "localhost";
    }
    void hostNameInResource() {
        QFETCH(QString, room);
        QFETCH(QString, host);
        const int mark = testsupport::LogTexts().size();
        QVERIFY(PressConnectFor(room));
        QVERIFY(!LoadingShown());
        QVERIFY(!MainForm->PCodeTimer.isActive());
        const QStringList log = LogSince(mark);
        QVERIFY2(log.contains("Login: Start RESOURCE IP = " + host), qPrintable(log.join('\n')));
        QVERIFY2(log.contains("Login: Exception Class = ESocketError, Error = Not an IPv4 address: " + host),
                 qPrintable(log.join('\n')));
        QVERIFY(!Connected());

        // The window goes on: the next room connects as usual.
        QVERIFY(PressConnectFor(kRoomA));
        QTRY_COMPARE(MainForm->RoomEdit->text(), QStringLiteral("Room A"));
    }
};

QTEST_MAIN(TestE2eLoginAttempts)
#include "tst_e2e_login_attempts.moc"
