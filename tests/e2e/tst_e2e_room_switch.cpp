// A room switch asked for in the room list while connected: declined, left open, or carried out.
// When the connected room is lost afterwards (keep-alive time-out or address change), the end of
// that logout leaves the application disconnected with the lost-connection notice; it does not
// log in on its own to the room the user once picked.
#include "ControlE2e.h"
#include "support/Watchdog.h"

using namespace e2e;

class TestE2eRoomSwitch : public QObject {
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
        m_watchdog = std::make_unique<testsupport::Watchdog>(60, "a room-switch test");
        for (const char* setting : {"pin off", "check-answer on", "logout-status SUCCESS"})
            QVERIFY(m_emulator.command(QByteArray("control all ") + setting));
        m_app.start();
        QTRY_COMPARE(Count(), 2);
    }
    void cleanup() {
        const QStringList boxes = m_app.stop();
        m_watchdog.reset();
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('|')));
    }

    void lossAfterASwitchQuestion_data() {
        QTest::addColumn<QString>("answer"); // to the switch question: No, none yet, Yes
        QTest::addColumn<bool>("keepAlive"); // the loss: keep-alive time-out, else address change
        for (const char* answer : {"No", "open", "Yes"}) {
            QTest::addRow("%s, then keep-alive time-out", answer) << answer << true;
            QTest::addRow("%s, then address change", answer) << answer << false;
        }
    }
    void lossAfterASwitchQuestion() {
        QFETCH(QString, answer);
        QFETCH(bool, keepAlive);
        MainForm->Login(Find(kRoomA));
        QTRY_COMPARE(MainForm->RoomEdit->text(), QStringLiteral("Room A"));
        QVERIFY(PressConnectFor(kRoomB));
        QVERIFY(PanelShown());
        QCOMPARE(MainForm->DisconnectLabel->Tag, 2);
        QCOMPARE(RoomListForm->RXFilteredTag, Find(kRoomB));

        QString lostRoom = QStringLiteral("Room A");
        if (answer == QLatin1String("No")) {
            MainForm->DisconnectNoLabelClick();
            QVERIFY(!PanelShown());
        } else if (answer == QLatin1String("Yes")) {
            MainForm->DisconnectYesLabelClick();
            QTRY_COMPARE(MainForm->RoomEdit->text(), QStringLiteral("Room B"));
            QVERIFY(!PanelShown());
            lostRoom = QStringLiteral("Room B");
        }

        const int mark = testsupport::LogTexts().size();
        if (keepAlive) {
            MainForm->KeepAliveCount = 4; // four ticks without an answer
            MainForm->KeepAliveTimerTimer();
        } else {
            MainForm->LogoutTimerTimer(); // what a lost address starts
        }
        QVERIFY(!Connected());
        QVERIFY(MainForm->Locked);
        QVERIFY(MainForm->DisconnectLabel->text().contains(lostRoom));
        // The room answers the LOGOUT; that answer ends the logout (AfterLogout).
        QTRY_VERIFY(!MainForm->LogoutVerifyTimer.isActive());

        const QStringList log = LogSince(mark);
        QVERIFY2(log.contains("Logout: DONE."), qPrintable(log.join('\n')));
        for (const QString& line : log)
            QVERIFY2(!line.startsWith("Login:"), qPrintable("logged in on its own: " + line));
        QVERIFY(!Connected());
        QVERIFY(!MainForm->PCodeTimer.isActive());
        QVERIFY(MainForm->Locked && PanelShown()); // the notice waits for OK
        QVERIFY(MainForm->DisconnectLabel->text().contains(lostRoom));
        QCOMPARE(RoomListForm->RXFilteredTag, -1);
        QVERIFY(MainForm->DisconnectLabel->Tag != 2);
        QVERIFY(!LoadingShown());

        // After OK the user connects where they like, as usual.
        MainForm->OKRectClick();
        QVERIFY(!PanelShown());
        QVERIFY(PressConnectFor(kRoomA));
        QTRY_COMPARE(MainForm->RoomEdit->text(), QStringLiteral("Room A"));
    }
};

QTEST_MAIN(TestE2eRoomSwitch)
#include "tst_e2e_room_switch.moc"
