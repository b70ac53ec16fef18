// A room that stops answering, on the application's own 5 s interval: four ticks of three
// keep-alive datagrams, then the fifth tick logs out and tells the user the connection was lost.
#include "ControlE2e.h"
#include "support/Watchdog.h"
#include "windows/ConfirmUnit.h"

using namespace e2e;

class TestE2eKeepAliveSilent : public QObject {
    Q_OBJECT
    EmulatorProcess m_emulator;
    ControlApp m_app;

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        QVERIFY(m_emulator.start(TwoRooms({"--keepalive-answer", "off"})));
    }
    void cleanupTestCase() {
        const QStringList boxes = m_app.stop();
        m_emulator.stop();
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('|')));
    }

    void silentRoomIsLoggedOutAtTheFifthTick() {
        testsupport::Watchdog watchdog(90, "the silent room's logout");
        m_app.start();
        QTRY_COMPARE(Count(), 2);
        const int mark = testsupport::LogTexts().size();
        MainForm->Login(Find(kRoomA));
        QTRY_COMPARE(MainForm->RoomEdit->text(), QStringLiteral("Room A"));

        QTRY_VERIFY_WITH_TIMEOUT(!Connected(), 45000);
        QTRY_COMPARE(Requests(m_emulator.output(), 1, "ZEQ_CMD=LOGOUT").size(), 1);
        const QList<ControlDatagram> keepAlives = Requests(m_emulator.output(), 1, "ZEQ_CMD=ZEQ_KEEPALIVE");
        const ControlDatagram logout = Requests(m_emulator.output(), 1, "ZEQ_CMD=LOGOUT").first();
        QCOMPARE(keepAlives.size(), 12);
        QCOMPARE(logout.port, quint16(7005));
        QCOMPARE(logout.from, QStringLiteral("192.168.50.2:7000"));
        QVERIFY2(logout.at - keepAlives.last().at >= 4500,
                 qPrintable(QString::number(logout.at - keepAlives.last().at)));

        // Without the media bridge's problems (no camera device here), told as they come.
        QStringList log;
        for (const QString& line : LogSince(mark)) {
            if (!line.startsWith(QStringLiteral("MediaBridge: ")))
                log << line;
        }
        const qsizetype at = log.indexOf("KeepAliveTimerTimer: KeepAliveCount >= 5. Do Logout.");
        QVERIFY(at >= 0);
        QCOMPARE(log.indexOf("Logout: DONE.", at), at + 1);
        // The lost-connection notice, which stays until OK.
        QVERIFY(MainForm->Locked);
        QVERIFY(MainForm->OKRect->isVisible() && MainForm->DisconnectRect->isVisible());
        QVERIFY(MainForm->DisconnectLabel->text().contains("Room A"));
        QVERIFY(MainForm->RoomEdit->text().isEmpty());
        // The logout is answered: no second LOGOUT, and the notice stays.
        QTRY_VERIFY(!MainForm->LogoutVerifyTimer.isActive());
        QVERIFY(MainForm->DisconnectRect->isVisible());
        QCOMPARE(Requests(m_emulator.output(), 1, "ZEQ_CMD=LOGOUT").size(), 1);
    }
};

QTEST_MAIN(TestE2eKeepAliveSilent)
#include "tst_e2e_keepalive_silent.moc"
