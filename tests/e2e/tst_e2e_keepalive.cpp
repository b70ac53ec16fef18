// Keep-alive with a room that answers, on the application's own 5 s interval: three datagrams a
// tick, each answered, and the connection outlives the fifth tick that would end a silent one.
#include "ControlE2e.h"
#include "support/Watchdog.h"

using namespace e2e;

class TestE2eKeepAlive : public QObject {
    Q_OBJECT
    EmulatorProcess m_emulator;
    ControlApp m_app;

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        QVERIFY(m_emulator.start(TwoRooms()));
    }
    void cleanupTestCase() {
        const QStringList boxes = m_app.stop();
        m_emulator.stop();
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('|')));
    }

    void answeredKeepAliveKeepsTheConnection() {
        testsupport::Watchdog watchdog(90, "the answered keep-alive");
        m_app.start();
        QTRY_COMPARE(Count(), 2);
        const int mark = testsupport::LogTexts().size();
        MainForm->Login(Find(kRoomA));
        QTRY_COMPARE(MainForm->RoomEdit->text(), QStringLiteral("Room A"));

        // The room's own keep-alive is answered once, to port 7000, and resets nothing.
        MainForm->KeepAliveCount = 0;
        QVERIFY(m_emulator.command("keepalive 1"));
        QTRY_COMPARE(Requests(m_emulator.output(), 1, "ZEQ_CMD=KEEPALIVE").size(), 1);

        // Five ticks: a room that did not answer would be logged out at the fifth.
        const QByteArray keepAlive = "ZEQ_CMD=ZEQ_KEEPALIVE";
        QTRY_VERIFY_WITH_TIMEOUT(Requests(m_emulator.output(), 1, keepAlive).size() >= 15, 45000);
        QTRY_COMPARE(MainForm->KeepAliveCount.load(), 0); // the last tick's answers have come back
        const QList<ControlDatagram> sent = Requests(m_emulator.output(), 1, keepAlive);
        for (int tick = 0; tick < 5; ++tick) {
            const ControlDatagram& first = sent[3 * tick];
            for (int i = 0; i < 3; ++i) {
                const ControlDatagram& d = sent[3 * tick + i];
                QCOMPARE(d.port, quint16(7000));
                QCOMPARE(d.from, QStringLiteral("192.168.50.2:7000"));
                QVERIFY2(d.at - first.at < 500, "the three datagrams of a tick go back to back");
            }
            if (tick > 0) {
                const qint64 gap = first.at - sent[3 * tick - 3].at;
                QVERIFY2(gap >= 4500, qPrintable(QString::number(gap)));
            }
        }
        QVERIFY(Connected());
        QCOMPARE(Requests(m_emulator.output(), 1, "ZEQ_CMD=LOGOUT").size(), 0);
        QVERIFY(!LogSince(mark).contains("KeepAliveTimerTimer: KeepAliveCount >= 5. Do Logout."));
        QCOMPARE(Requests(m_emulator.output(), 1, "ZEQ_CMD=KEEPALIVE").size(), 1);
    }
};

QTEST_MAIN(TestE2eKeepAlive)
#include "tst_e2e_keepalive.moc"
