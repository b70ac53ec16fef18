// Bad input on the control port, through the real listeners, against the emulated rooms: replies
// before any login and from a third address, empty, oversized, padded and doubly marked
// datagrams, a status change, and a flood of the room's keep-alives while connected. Each ends in
// the state and with the log lines the handling gives, and nothing hangs.
#include "ControlE2e.h"
#include "support/Watchdog.h"

#include <QElapsedTimer>

using namespace e2e;

namespace {
// The reply handling's lines, in order.
QStringList ReplyLog(int mark) {
    QStringList lines;
    for (const QString& line : LogSince(mark)) {
        if (line.startsWith("LoginUDPServerUDPRead:"))
            lines << line;
    }
    return lines;
}
} // namespace

class TestE2eControlFaults : public QObject {
    Q_OBJECT
    EmulatorProcess m_emulator;
    ControlApp m_app;
    std::unique_ptr<testsupport::Watchdog> m_watchdog;
    int m_mark = 0;
    int m_sync = 0;

    void connectToA() {
        MainForm->Login(Find(kRoomA));
        QTRY_COMPARE(MainForm->RoomEdit->text(), QStringLiteral("Room A"));
        m_emulator.clearOutput();
        m_mark = testsupport::LogTexts().size();
    }

    // A reply that the room sends after everything before it: the one listener hands its
    // datagrams over one after the other, so once this one is handled, all before it are. After a
    // flood the listener's receive buffer may still be full and drop it: then it goes again.
    void sync(int attempts = 1) {
        for (int attempt = 0; attempt < attempts; ++attempt) {
            const QByteArray text = "SYNC-" + QByteArray::number(++m_sync);
            QVERIFY(m_emulator.command("reply 1 " + text));
            const QString line = "LoginUDPServerUDPRead: Unknown Msg = " + QString::fromLatin1(text);
            if (RunUntil([&] { return LogSince(m_mark).contains(line); }, attempts == 1 ? 30000 : 3000))
                return;
        }
        QFAIL("the room's reply was not handled");
    }

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        QVERIFY(m_emulator.start(TwoRooms()));
    }
    void cleanupTestCase() { m_emulator.stop(); }

    void init() {
        m_watchdog = std::make_unique<testsupport::Watchdog>(90, "a control fault test");
        m_app.start();
        QTRY_COMPARE(Count(), 2);
        m_mark = testsupport::LogTexts().size();
    }
    void cleanup() {
        const QStringList boxes = m_app.stop();
        m_watchdog.reset();
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('|')));
    }

    // Nothing is contacted yet: every reply is dropped, whatever it says.
    void repliesBeforeAnyLogin() {
        QVERIFY(m_emulator.command("client 1 192.168.50.2"));
        m_emulator.clearOutput();
        for (const QByteArray& reply : {QByteArray("reply 1 3399(LOGIN) SCREEN_MODE=1&DISPLAYING=NONE"),
                                        QByteArray("status 1 SCREEN_MODE=1"), QByteArray("keepalive 1"),
                                        QByteArray("reply 1 3399(PCODE) Ans PCODE_CHECK=0"),
                                        QByteArray("send 1"), QByteArray("reply 1 3399(LOGIN) last")})
            QVERIFY(m_emulator.command(reply));
        // The listener reads the next datagram only once the one before it has been handled.
        QTRY_COMPARE(
            LogSince(m_mark).count("LoginUDPServerUDPRead: Received 3399(LOGIN) msg from 192.168.50.10"), 2);
        QTRY_COMPARE(platform::PendingHandOffs(), 0);
        QCOMPARE(ReplyLog(m_mark),
                 QStringList(2, "LoginUDPServerUDPRead: Received 3399(LOGIN) msg from 192.168.50.10"));
        QVERIFY(!Connected());
        QVERIFY(MainForm->LoginMsg.isEmpty());
        QVERIFY(MainForm->RoomEdit->text().isEmpty());
        QVERIFY(WithoutKeepAlive(ControlDatagrams(m_emulator.output(), 1)).isEmpty()); // nothing answered
    }

    // Only the room's own addresses count: a third one is not heard.
    void repliesFromAThirdAddress() {
        connectToA();
        const QString loginMsg = MainForm->LoginMsg;
        for (const QByteArray& text :
             {QByteArray("3399(LOGIN) SCREEN_MODE=1&DISPLAYING=NONE"),
              QByteArray("3399(status_change) SCREEN_MODE=1"), QByteArray("3399(KEEPALIVE)"),
              QByteArray("3399(LOGOUT) Ans STATUS=SUCCESS"), QByteArray("hello")})
            QVERIFY(m_emulator.command("spoof 1 192.168.50.11 " + text));
        sync();
        QCOMPARE(ReplyLog(m_mark),
                 (QStringList{"LoginUDPServerUDPRead: Received 3399(LOGIN) msg from 192.168.50.11",
                              "LoginUDPServerUDPRead: Unknown Msg = SYNC-" + QString::number(m_sync)}));
        QCOMPARE(MainForm->LoginMsg, loginMsg);
        QVERIFY(Connected());
        QCOMPARE(Requests(m_emulator.output(), 1, "ZEQ_CMD=KEEPALIVE").size(), 0);
    }

    void badDatagrams_data() {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QString>("loginMsg"); // empty: unchanged
        const QByteArray login = "3399(LOGIN) SCREEN_MODE=1&DISPLAYING=MIRACAST";
        const QString received = "LoginUDPServerUDPRead: Received 3399(LOGIN) msg from 192.168.50.10";
        const QString loginLine = "LoginUDPServerUDPRead: Login Msg = " + QString::fromLatin1(login);
        const QString unknown = "LoginUDPServerUDPRead: Unknown Msg = ";
        QTest::newRow("empty") << QByteArray() << QStringList{unknown} << "";
        QTest::newRow("NULs only") << QByteArray(64, '\0') << QStringList{unknown} << "";
        QTest::newRow("8192 bytes") << QByteArray(8192, 'x') << QStringList{unknown + QString(8192, 'x')}
                                    << "";
        QTest::newRow("more than 8192 bytes: the rest is cut")
            << QByteArray(9000, 'y') << QStringList{unknown + QString(8192, 'y')} << "";
        QTest::newRow("NUL-padded login reply")
            << login + QByteArray(200, '\0') << QStringList{received, loginLine}
            << QString::fromLatin1(login);
        QTest::newRow("whitespace-padded login reply")
            << " \t\r\n" + login + "\r\n  " << QStringList{received, loginLine} << QString::fromLatin1(login);
        QTest::newRow("8192 bytes, a login reply padded with spaces")
            << login + QByteArray(8192 - login.size(), ' ') << QStringList{received, loginLine}
            << QString::fromLatin1(login);
        QTest::newRow("two markers: the login wins")
            << QByteArray("3399(status_change) SCREEN_MODE=0 3399(LOGIN)")
            << QStringList{"LoginUDPServerUDPRead: Login Msg = 3399(status_change) SCREEN_MODE=0 3399(LOGIN)"}
            << "3399(status_change) SCREEN_MODE=0 3399(LOGIN)";
        QTest::newRow("bytes above 127") << QByteArray("\xff\xfe"
                                                       "3399?")
                                         << QStringList{unknown + "??3399?"} << "";
    }
    void badDatagrams() {
        QFETCH(QByteArray, datagram);
        QFETCH(QStringList, log);
        QFETCH(QString, loginMsg);
        connectToA();
        const QString before = MainForm->LoginMsg;
        QVERIFY(m_emulator.command(datagram.isEmpty() ? QByteArray("send 1") : "send 1 " + datagram.toHex()));
        sync();
        log << "LoginUDPServerUDPRead: Unknown Msg = SYNC-" + QString::number(m_sync);
        QCOMPARE(ReplyLog(m_mark), log);
        QCOMPARE(MainForm->LoginMsg, loginMsg.isEmpty() ? before : loginMsg);
        QVERIFY(Connected());
        QCOMPARE(MainForm->RoomEdit->text(), QStringLiteral("Room A"));
    }

    // A new display mode switches the display off and, after a pause, on again; the same mode
    // again is only logged.
    void statusChange() {
        connectToA();
        const QByteArray change = "3399(status_change) SCREEN_MODE=1&DISPLAYING=MIRACAST";
        QVERIFY(m_emulator.command("status 1 SCREEN_MODE=1&DISPLAYING=MIRACAST"));
        sync();
        QCOMPARE(MainForm->LoginMsg, QString::fromLatin1(change));
        QCOMPARE(MainForm->DisplayRect->fill(), 0xFF272A43u); // on again
        QVERIFY(m_emulator.command("status 1 SCREEN_MODE=1&DISPLAYING=MIRACAST"));
        sync();
        const QString line = "LoginUDPServerUDPRead: Change Msg = " + QString::fromLatin1(change);
        QCOMPARE(
            ReplyLog(m_mark),
            (QStringList{line, "LoginUDPServerUDPRead: Unknown Msg = SYNC-" + QString::number(m_sync - 1),
                         line, "LoginUDPServerUDPRead: Unknown Msg = SYNC-" + QString::number(m_sync)}));
    }

    // 10,000 of the room's keep-alives a second for 2 s: each handled one is answered, none is
    // logged, the window keeps running its timers, and the connection stays.
    void keepAliveFlood() {
        connectToA();
        // Ticks of a 10 ms timer while the room is still sending: a window that stopped its
        // timers for the flood would see at most one, after it.
        int ticksDuringFlood = 0;
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceTick.restart());
            if (m_emulator.count("KEEPALIVE-DONE room=1") == 0)
                ++ticksDuringFlood;
        });
        sinceTick.start();
        ticker.start();
        QVERIFY(m_emulator.command("keepalive 1 20000 10000"));
        ticksDuringFlood = 0; // counted from the room's word that it sends
        QVERIFY(RunUntil([&] { return m_emulator.said("KEEPALIVE-DONE room=1 sent=20000"); }, 30000));
        sync(10);
        ticker.stop();
        qInfo("longest pause of the event loop during the flood: %lld ms; ticks meanwhile: %d", longestGap,
              ticksDuringFlood);
        QVERIFY2(ticksDuringFlood >= 10, qPrintable(QString::number(ticksDuringFlood)));
        const qsizetype answers = Requests(m_emulator.output(), 1, "ZEQ_CMD=KEEPALIVE").size();
        qInfo("keep-alives answered: %lld of 20000", qlonglong(answers));
        QVERIFY(answers > 0 && answers <= 20000);
        QCOMPARE(ReplyLog(m_mark),
                 QStringList{"LoginUDPServerUDPRead: Unknown Msg = SYNC-" + QString::number(m_sync)});
        QVERIFY(Connected());
        QTRY_COMPARE(platform::PendingHandOffs(), 0);
    }
};

QTEST_MAIN(TestE2eControlFaults)
#include "tst_e2e_control_faults.moc"
