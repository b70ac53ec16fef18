// Logging in to the emulated rooms on the application's own intervals, with its real windows in
// the network sandbox: the pin-code check, the pin code in its dialog (right, wrong, expired,
// unanswered), LOGIN and the connected main window, byte for byte on the wire.
#include "ControlE2e.h"
#include "windows/PCodeUnit.h"
#include "support/DialogScript.h"
#include "support/Watchdog.h"
#include "windows/ConfirmUnit.h"

using namespace e2e;

namespace {
// The control lines of the user-interface thread; the listener's "Received" line may come
// anywhere among them.
QStringList ControlLog(int mark) {
    QStringList lines;
    for (const QString& line : LogSince(mark)) {
        if (line.startsWith("LoginUDPServerUDPRead: Received"))
            continue;
        // No line can be added twice: "Login:" with its colon does not match a line starting
        // "LoginUDPServerUDPRead:" or "DoLogin:". "PCode" has no colon, so it takes in the lines
        // of both pin-code timers and of the pin-code dialog.
        for (const char* prefix : {"Login:", "DoLogin:", "LoginUDPServerUDPRead:", "PCode"}) {
            if (line.startsWith(QLatin1String(prefix)))
                lines << line;
        }
    }
    return lines;
}
} // namespace

// The emulator runs once for the whole class, while the application is started and stopped around
// each case. Whatever a case changes in the emulator therefore outlives it, and init() has to put
// it back.
class TestE2eLogin : public QObject {
    Q_OBJECT
    EmulatorProcess m_emulator;
    ControlApp m_app;
    // Made first in init() and dropped after the application has stopped, so a hang while starting
    // or stopping counts against the 60 seconds too.
    std::unique_ptr<testsupport::Watchdog> m_watchdog;
    // Log size at the end of init(); LogSince(m_mark) then leaves out the start-up lines, and
    // counts in a case cover that case alone.
    int m_mark = 0;

    // Parses the emulator's output anew at each call, so QTRY_COMPARE can poll it. It reaches back
    // to the last clearOutput(). Rooms count from 1: 1 is Room A, 2 is Room B.
    QList<ControlDatagram> received(int room) {
        return WithoutKeepAlive(ControlDatagrams(m_emulator.output(), room));
    }

private slots:
    void initTestCase() {
        // Skipping here skips all the cases: they need the addresses the sandbox sets up, such as
        // 192.168.50.10.
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        QVERIFY(m_emulator.start(TwoRooms()));
    }
    void cleanupTestCase() { m_emulator.stop(); }

    void init() {
        m_watchdog = std::make_unique<testsupport::Watchdog>(60, "a login test");
        // Undoes what an earlier case set for a single room, such as "control 2 pin 1234" or
        // "control 1 check-answer off", so the cases do not depend on their order.
        for (const char* setting : {"pin off", "check-answer on", "verify-answer auto", "keepalive-answer on",
                                    "logout-status SUCCESS"})
            QVERIFY(m_emulator.command(QByteArray("control all ") + setting));
        QVERIFY(m_emulator.command("control all login-reply " + kEmulatorLoginReply.toLatin1()));
        m_app.start();
        // Both rooms must be in the receiver table before a case looks one up with Find() and
        // passes the result to Login().
        QTRY_COMPARE(Count(), 2);
        m_emulator.clearOutput();
        m_mark = testsupport::LogTexts().size();
    }
    void cleanup() {
        // The boxes are only judged at the end, because a failing QVERIFY2 returns at once and
        // would leave the watchdog running.
        const QStringList boxes = m_app.stop();
        m_watchdog.reset();
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('|')));
    }

    // No pin code: the check to port 7005 and LOGIN to port 7000, both from port 7000 of en0's
    // pair, and the main window shows the room.
    void loginWithoutPinCode() {
        // The list and its busy indicator are put up first so that the checks below can show that
        // connecting takes both away.
        RoomListForm->show();
        RoomListForm->ShowLoading(true);
        MainForm->Login(Find(kRoomA));
        QTRY_COMPARE(MainForm->RoomEdit->text(), QStringLiteral("Room A"));

        QTRY_COMPARE(received(1).size(), 2); // the emulator's report may come after the connection
        const QList<ControlDatagram> got = received(1);
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0].port, quint16(7005));
        QCOMPARE(got[0].from, QStringLiteral("192.168.50.2:7000"));
        QCOMPARE(got[0].data, QByteArray("ZEQ_CMD=PCODE_CHECK"));
        QCOMPARE(got[1].port, quint16(7000));
        QCOMPARE(got[1].from, QStringLiteral("192.168.50.2:7000"));
        QCOMPARE(got[1].data, kLoginRequest);
        QVERIFY(received(2).isEmpty());

        QCOMPARE(ConnectedIP(), QStringLiteral("192.168.50.10"));
        QCOMPARE(MainForm->LoginMsg, kEmulatorLoginReply);
        QVERIFY(MainForm->DisconnectBtn->isEnabled());
        QVERIFY(!MainForm->LoginTimer.isActive());
        QVERIFY(!RoomListForm->isVisible());
        QVERIFY(!LoadingShown());
        // The whole list is compared, so a missing, extra or reordered control line fails. The
        // listener's "Received" line has no fixed place in it and is counted separately below.
        QCOMPARE(ControlLog(m_mark),
                 (QStringList{"Login: Start RESOURCE IP = 192.168.50.10", "Login: Found LoginUDPIdx = 1",
                              "Login: PCodeCheck Sent.",
                              "LoginUDPServerUDPRead: PCODE CHECK Msg = 3399(PCODE) Ans PCODE_CHECK=0",
                              "DoLogin: Send ZEQ_CMD=LOGIN to RX (192.168.50.10:7000) LoginUDPIdx = 1",
                              "DoLogin: OK.", "LoginUDPServerUDPRead: Login Msg = " + kEmulatorLoginReply}));
        QCOMPARE(LogSince(m_mark).count("LoginUDPServerUDPRead: Received 3399(LOGIN) msg from 192.168.50.10"),
                 1);
    }

    // Room B asks for a pin code: the dialog's digits go to port 7005 until the room accepts them.
    void pinCode_data() {
        QTest::addColumn<QString>("verifyAnswer");
        QTest::addColumn<QStringList>("pins"); // entered one after the other; empty: Back
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("connects");
        QTest::newRow("right pin") << "auto" << QStringList{"1234"} << QStringList() << true;
        QTest::newRow("wrong, then right")
            << "auto" << QStringList{"0000", "1234"} << QStringList{"Failed to verify PIN code."} << true;
        QTest::newRow("expired") << "2" << QStringList{"1234"}
                                 << QStringList{"Pin code is expired, please connect again."} << false;
        QTest::newRow("Back") << "auto" << QStringList() << QStringList() << false;
    }
    // The dialogs' answers are queued before Login() starts, since the dialogs open while the test
    // is waiting. The datagrams expected on the wire are then built from the same row that fed the
    // dialogs.
    void pinCode() {
        QFETCH(QString, verifyAnswer);
        QFETCH(QStringList, pins);
        QFETCH(QStringList, messages);
        QFETCH(bool, connects);
        QVERIFY(m_emulator.command("control 2 pin 1234"));
        QVERIFY(m_emulator.command("control 2 verify-answer " + verifyAnswer.toLatin1()));
        m_emulator.clearOutput();

        QStringList shown;
        testsupport::DialogScript script;
        // Runs later, when the dialog opens, and writes to the list by reference; that list is
        // declared before the script and so outlives it.
        auto message = [&] {
            shown << ConfirmForm->Label1->text();
            ConfirmForm->done(1);
        };
        // Pins and messages alternate. For "wrong, then right" the script is pin 0000, message,
        // pin 1234; the accepted pin has no message, so the messages run out first.
        for (int i = 0; i < pins.size(); ++i) {
            const QByteArray pin = pins[i].toLatin1();
            script.then(PCodeForm, [pin] {
                PCodeForm->FPCode = pin;
                // 6 closes the dialog as mrYes and 7 as mrNo, which the log counts at the end of
                // this test rely on.
                PCodeForm->done(6);
            });
            if (i < messages.size())
                script.then(ConfirmForm, message);
        }
        if (pins.isEmpty())
            script.then(PCodeForm, [] { PCodeForm->done(7); });

        RoomListForm->show();
        RoomListForm->ShowLoading(true);
        MainForm->Login(Find(kRoomB));
        // Compared without waiting: the label must be set by the time Login() returns.
        QCOMPARE(PCodeForm->Label5->text(), QStringLiteral("Connect to [Room B]"));
        QTRY_VERIFY(script.finished());
        // A login that fails has no room name to wait for, so the end of the busy indicator marks
        // that it is over.
        if (connects)
            QTRY_COMPARE(MainForm->RoomEdit->text(), QStringLiteral("Room B"));
        else
            QTRY_VERIFY(!LoadingShown());
        QCOMPARE(shown, messages);
        QCOMPARE(Connected(), connects);

        // For "wrong, then right" this makes four datagrams: the check, the two pins and LOGIN.
        // "expired" makes two, and "Back" leaves the check alone.
        QList<QByteArray> expected{"ZEQ_CMD=PCODE_CHECK"};
        for (const QString& pin : pins)
            expected << "ZEQ_CMD=PCODE_VERIFY&PCODE=" + pin.toLatin1();
        if (connects)
            expected << kLoginRequest;
        QTRY_COMPARE(received(2).size(), expected.size());
        QList<QByteArray> got;
        for (const ControlDatagram& d : received(2)) {
            QCOMPARE(d.from, QStringLiteral("10.20.0.2:7000"));
            // Only LOGIN goes to port 7000; the check and the pins go to 7005.
            QCOMPARE(d.port, d.data == kLoginRequest ? quint16(7000) : quint16(7005));
            got << d.data;
        }
        QCOMPARE(got, expected);
        QCOMPARE(LogSince(m_mark).count("PCodeForm.ShowModal = mrYes"), pins.size());
        QCOMPARE(LogSince(m_mark).count("PCodeForm.ShowModal = mrNo"), pins.isEmpty() ? 1 : 0);
    }

    // A room that does not answer the check: it goes out at 0 and 1 s, and LOGIN follows at 2 s.
    void noAnswerToTheCheck() {
        QVERIFY(m_emulator.command("control 1 check-answer off"));
        m_emulator.clearOutput();
        MainForm->Login(Find(kRoomA));
        QTRY_COMPARE_WITH_TIMEOUT(MainForm->RoomEdit->text(), QStringLiteral("Room A"), 10000);
        QTRY_COMPARE(received(1).size(), 3);
        const QList<ControlDatagram> got = received(1);
        QCOMPARE(got.size(), 3);
        QCOMPARE(got[0].data, QByteArray("ZEQ_CMD=PCODE_CHECK"));
        QCOMPARE(got[1].data, QByteArray("ZEQ_CMD=PCODE_CHECK"));
        QCOMPARE(got[2].data, kLoginRequest);
        // Lower bounds only, a little under the nominal 1 and 2 s: a slow machine cannot fail
        // them, and a timer may fire slightly early.
        QVERIFY2(got[1].at - got[0].at >= 900, qPrintable(QString::number(got[1].at - got[0].at)));
        QVERIFY2(got[2].at - got[0].at >= 1800, qPrintable(QString::number(got[2].at - got[0].at)));
        QVERIFY(!MainForm->UsePCode);
        const QStringList log = ControlLog(m_mark);
        QVERIFY(log.contains("PCodeTimerTimer: PCodeCheck Sent again."));
        QVERIFY(log.indexOf("PCodeTimerTimer: PCodeCheck failed. Do normal login.") <
                log.indexOf("DoLogin: Send ZEQ_CMD=LOGIN to RX (192.168.50.10:7000) LoginUDPIdx = 1"));
    }

    // LOGIN goes once; 3 s later only the busy indicator goes, and a late LOGIN reply still connects.
    void lateLoginReply() {
        QVERIFY(m_emulator.command("control 1 login-reply none"));
        m_emulator.clearOutput();
        RoomListForm->show();
        RoomListForm->ShowLoading(true);
        MainForm->Login(Find(kRoomA));
        QTRY_COMPARE(Requests(m_emulator.output(), 1, kLoginRequest).size(), 1);
        QVERIFY(MainForm->LoginTimer.isActive());
        // The wait is 10 s because the 3 s timer would leave little room in QTRY_VERIFY's default
        // of 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(!MainForm->LoginTimer.isActive(), 10000);
        QVERIFY(!LoadingShown());
        QVERIFY(!Connected());
        const QByteArray late = "3399(LOGIN) SCREEN_MODE=1&DISPLAYING=AIRPLAY";
        QVERIFY(m_emulator.command("reply 1 " + late));
        QTRY_VERIFY(Connected());
        QCOMPARE(MainForm->LoginMsg, QString::fromLatin1(late));
        QCOMPARE(MainForm->RoomEdit->text(), QStringLiteral("Room A"));
        // Counted again after the late reply, so neither the timer's end nor the reply may have
        // caused a second LOGIN.
        QCOMPARE(Requests(m_emulator.output(), 1, kLoginRequest).size(), 1);
    }

    // A room that never answers the pin code: it goes out at 0, 3, 6 and 9 s, then the login ends
    // with a message at 12 s.
    void pinCodeNotAnswered() {
        QVERIFY(m_emulator.command("control 2 pin 1234"));
        QVERIFY(m_emulator.command("control 2 verify-answer none"));
        m_emulator.clearOutput();
        QString shown;
        testsupport::DialogScript script;
        script.then(PCodeForm, [] {
            PCodeForm->FPCode = "1234";
            PCodeForm->done(6);
        });
        script.then(ConfirmForm, [&] {
            shown = ConfirmForm->Label1->text();
            ConfirmForm->done(1);
        });
        RoomListForm->show();
        RoomListForm->ShowLoading(true);
        MainForm->Login(Find(kRoomB));
        // The second dialog only comes after about 12 s, hence the long limit.
        QTRY_VERIFY_WITH_TIMEOUT(script.finished(), 30000);
        QCOMPARE(shown, QStringLiteral("Failed to verify PIN code."));
        QVERIFY(!LoadingShown());
        QVERIFY(!Connected());
        // Four in all: the first sending and the three repeats that the log count below confirms.
        QTRY_COMPARE(Requests(m_emulator.output(), 2, "ZEQ_CMD=PCODE_VERIFY&PCODE=1234").size(), 4);
        const QList<ControlDatagram> pins =
            Requests(m_emulator.output(), 2, "ZEQ_CMD=PCODE_VERIFY&PCODE=1234");
        // Each gap is nominally 3 s; 2.7 s leaves slack for an early timer, and there is no upper
        // bound.
        for (int i = 1; i < 4; ++i)
            QVERIFY2(pins[i].at - pins[i - 1].at >= 2700,
                     qPrintable(QString::number(pins[i].at - pins[i - 1].at)));
        QCOMPARE(Requests(m_emulator.output(), 2, kLoginRequest).size(), 0);
        const QStringList log = ControlLog(m_mark);
        QCOMPARE(log.count("PCodeVerifyTimerTimer: PCodeVerify Sent again."), 3);
        // Being the last control line, it also shows that no further sending or login followed the
        // failure.
        QCOMPARE(log.last(), QStringLiteral("PCodeVerifyTimerTimer: PCodeVerify failed. Cancel the login"));
    }
};

// Runs the private slots in the order they are declared, with init() and cleanup() around each
// case and around each row of pinCode_data().
QTEST_MAIN(TestE2eLogin)
#include "tst_e2e_login.moc"
