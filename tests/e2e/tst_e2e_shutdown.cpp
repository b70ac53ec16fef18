// Closing the application while a room's reply is on its way: the reply reaches the
// user-interface thread only while the windows are being destroyed (the stop of the listeners
// serves the waiting hand-offs). The window has closed by then, so the reply is dropped: no
// pin-code dialog inside the destruction, no media switched on after the logout.
#include "ControlE2e.h"
#include "support/Watchdog.h"

#include <QElapsedTimer>
#include <QThread>

using namespace e2e;

namespace {
// Waits, without running the event loop, until a listener has handed a datagram over.
bool HandOffWaiting(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (platform::PendingHandOffs() == 0) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(2);
    }
    return true;
}

// Closing the main window asks the application to quit; with no loop running that request
// would stay and end every later event loop of this process at once. One short run of the
// application's loop takes it back.
void TakeBackTheQuit() {
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}
} // namespace

class TestE2eShutdown : public QObject {
    Q_OBJECT
    EmulatorProcess m_emulator;
    ControlApp m_app;
    std::unique_ptr<testsupport::Watchdog> m_watchdog;
    bool m_stopped = false;
    QStringList m_boxes;

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        QVERIFY(m_emulator.start(TwoRooms()));
    }
    void cleanupTestCase() { m_emulator.stop(); }

    void init() {
        m_watchdog = std::make_unique<testsupport::Watchdog>(60, "a shut-down test");
        for (const char* setting :
             {"pin off", "check-answer on", "verify-answer auto", "logout-status SUCCESS"})
            QVERIFY(m_emulator.command(QByteArray("control all ") + setting));
        QVERIFY(m_emulator.command("control all login-reply " + kEmulatorLoginReply.toLatin1()));
        m_stopped = false;
        m_app.start();
        QTRY_COMPARE(Count(), 2);
    }
    void cleanup() {
        const QStringList boxes = m_stopped ? m_boxes : m_app.stop();
        m_watchdog.reset();
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('|')));
    }

    void replyDuringTheDestruction_data() {
        QTest::addColumn<bool>("pinCode");
        QTest::newRow("pin-code check answer asking for a pin") << true;
        QTest::newRow("LOGIN reply") << false;
    }
    void replyDuringTheDestruction() {
        QFETCH(bool, pinCode);
        if (pinCode) {
            QVERIFY(m_emulator.command("control 1 pin 1234"));
            MainForm->Login(Find(kRoomA)); // the answer asks for the pin code
        } else {
            QVERIFY(m_emulator.command("control 1 check-answer off"));
            MainForm->Login(Find(kRoomA));
            // The check stays unanswered: its timer's second tick sends LOGIN.
            MainForm->PCodeTimerTimer();
            MainForm->PCodeTimerTimer();
        }
        QVERIFY(HandOffWaiting(10000));

        const int mark = testsupport::LogTexts().size();
        MainForm->close(); // the quit question's Yes, or SIGTERM
        m_boxes = m_app.stop();
        m_stopped = true;
        TakeBackTheQuit();

        QCOMPARE(platform::PendingHandOffs(), 0); // the reply was served, inside the destruction
        const QStringList log = LogSince(mark);
        QVERIFY2(log.contains("Logout: DONE."), qPrintable(log.join('\n')));
        for (const QString& line : log) {
            if (line.startsWith("LoginUDPServerUDPRead: ") &&
                !line.startsWith("LoginUDPServerUDPRead: Received"))
                QFAIL(qPrintable("acted on during the shut-down: " + line));
            QVERIFY2(!line.startsWith("SetDisplayOn: LoginMsg"),
                     qPrintable(line)); // media on after the logout
            QVERIFY2(!line.startsWith("PCodeForm.ShowModal"), qPrintable(line));
        }
    }
};

QTEST_MAIN(TestE2eShutdown)
#include "tst_e2e_shutdown.moc"
