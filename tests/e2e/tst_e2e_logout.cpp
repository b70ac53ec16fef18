// Logging out of an emulated room on the application's own intervals: the user's disconnect with
// the room's answer, without one (LOGOUT again after 2 s) and with a failed status (again at once);
// a switch to the other room; quitting while connected (one LOGOUT, no resend).
#include "ControlE2e.h"
#include "support/Watchdog.h"

using namespace e2e;

class TestE2eLogout : public QObject {
    Q_OBJECT
    EmulatorProcess m_emulator;
    ControlApp m_app;
    std::unique_ptr<testsupport::Watchdog> m_watchdog;

    void connectTo(const QString& room, const QString& alias) {
        MainForm->Login(Find(room));
        QTRY_COMPARE(MainForm->RoomEdit->text(), alias);
        m_emulator.clearOutput();
    }

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        QVERIFY(m_emulator.start(TwoRooms()));
    }
    void cleanupTestCase() { m_emulator.stop(); }

    void init() {
        m_watchdog = std::make_unique<testsupport::Watchdog>(60, "a logout test");
        QVERIFY(m_emulator.command("control all logout-status SUCCESS"));
        m_app.start();
        QTRY_COMPARE(Count(), 2);
    }
    void cleanup() {
        const QStringList boxes = m_app.stop();
        m_watchdog.reset();
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('|')));
    }

    void disconnect_data() {
        QTest::addColumn<QString>("status"); // the room's answer; none: no answer
        QTest::addColumn<int>("logouts");
        QTest::newRow("answered SUCCESS") << "SUCCESS" << 1;
        QTest::newRow("not answered: again after 2 s") << "none" << 2;
        QTest::newRow("failed: again at once") << "BUSY" << 2;
    }
    void disconnect() {
        QFETCH(QString, status);
        QFETCH(int, logouts);
        QVERIFY(m_emulator.command("control 1 logout-status " + status.toLatin1()));
        connectTo(kRoomA, QStringLiteral("Room A"));
        MainForm->DisconnectLabel->Tag = 1;
        MainForm->Disconnect();
        MainForm->DisconnectYesLabelClick();
        QVERIFY(!Connected());
        QVERIFY(MainForm->RoomEdit->text().isEmpty());
        QVERIFY(PanelShown()); // until the logout has its answer or its time-out
        QTRY_VERIFY_WITH_TIMEOUT(!PanelShown(), 10000);
        QVERIFY(!MainForm->LogoutVerifyTimer.isActive()); // nothing more will be sent
        QTRY_COMPARE(Requests(m_emulator.output(), 1, "ZEQ_CMD=LOGOUT").size(), logouts);
        const QList<ControlDatagram> sent = WithoutKeepAlive(ControlDatagrams(m_emulator.output(), 1));
        QCOMPARE(sent.size(), logouts);
        for (const ControlDatagram& d : sent) {
            QCOMPARE(d.port, quint16(7005));
            QCOMPARE(d.from, QStringLiteral("192.168.50.2:7000"));
        }
        if (logouts == 2) {
            const qint64 gap = sent[1].at - sent[0].at;
            if (status == QLatin1String("none")) // a coarse 2 s timer may fire up to 5 % early
                QVERIFY2(gap >= 1800, qPrintable(QString::number(gap)));
            else
                QVERIFY2(gap < 1900, qPrintable(QString::number(gap)));
        }
    }

    // The switch question's Yes: logout from room A, then login to the room picked in the list.
    void roomSwitch() {
        connectTo(kRoomA, QStringLiteral("Room A"));
        RoomListForm->show();
        RoomListForm->DoRefresh();
        RoomListForm->RXFilteredTag = Find(kRoomB);
        MainForm->DisconnectLabel->Tag = 2;
        MainForm->DisconnectLabel->setText(QStringLiteral("Switch to Room B?"));
        MainForm->Disconnect();
        MainForm->DisconnectYesLabelClick();
        QTRY_COMPARE(MainForm->RoomEdit->text(), QStringLiteral("Room B"));
        QCOMPARE(ConnectedIP(), QStringLiteral("10.20.0.10"));
        QCOMPARE(MainForm->LoginUDPIdx, 2);
        QVERIFY(!PanelShown());
        QVERIFY(RoomListForm->LoadingCircle->isHidden());
        QTRY_COMPARE(WithoutKeepAlive(ControlDatagrams(m_emulator.output(), 2)).size(), 2);
        const QList<ControlDatagram> a = WithoutKeepAlive(ControlDatagrams(m_emulator.output(), 1));
        QCOMPARE(a.size(), 1);
        QCOMPARE(a[0].data, QByteArray("ZEQ_CMD=LOGOUT"));
        const QList<ControlDatagram> b = WithoutKeepAlive(ControlDatagrams(m_emulator.output(), 2));
        QCOMPARE(b.size(), 2);
        QCOMPARE(b[0].data, QByteArray("ZEQ_CMD=PCODE_CHECK"));
        QCOMPARE(b[0].from, QStringLiteral("10.20.0.2:7000"));
        QCOMPARE(b[1].data, kLoginRequest);
        QCOMPARE(b[1].from, QStringLiteral("10.20.0.2:7000"));
        QVERIFY(b[0].at >= a[0].at);
    }

    // Closing the window while connected sends LOGOUT once and starts no wait for its answer.
    void quitWhileConnected() {
        QVERIFY(m_emulator.command("control 1 logout-status none"));
        connectTo(kRoomA, QStringLiteral("Room A"));
        MainForm->close();
        QVERIFY(MainForm->Closing);
        QVERIFY(!Connected());
        QVERIFY(!MainForm->LogoutVerifyTimer.isActive()); // so no resend can follow
        QTRY_COMPARE(Requests(m_emulator.output(), 1, "ZEQ_CMD=LOGOUT").size(), 1);
        QCOMPARE(WithoutKeepAlive(ControlDatagrams(m_emulator.output(), 1)).size(), 1);
    }
};

QTEST_MAIN(TestE2eLogout)
#include "tst_e2e_logout.moc"
