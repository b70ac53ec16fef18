// The main window's creation, showings and output status poll, with the real media library.
#include "platform/Application.h"
#include "platform/Paths.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/MainUnit.h"
#include "mainwindow/Program.h"
#include "support/BuiltLanguages.h"
#include "support/TestSupport.h"
#include "utils/UtilsUnit.h"

#include <QTest>
#include <memory>

namespace {
bool tileOff(TRectangle* tile) {
    return tile->fill() == 0xFF000000 && qFuzzyCompare(tile->opacity(), 0.3);
}
} // namespace

class TestMainForm : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_journal;
    std::unique_ptr<testsupport::MessageCapture> m_boxes;
    std::unique_ptr<TApplication> m_app;

    // Starts the module with the library (or without) and an OS version; creates the twelve
    // windows in the program's order and returns the main window.
    TMainForm* start(bool withLibrary, int osVersion, const QByteArray& codes = {}) {
        const QString app = m_dir.path() + QStringLiteral("/app/bin/");
        QDir().mkpath(app);
        if (withLibrary)
            testsupport::InstallLibrary(testsupport::BuiltLibrary(), app);
        if (!codes.isEmpty())
            qputenv("TARNIC_ERRCODES", codes);
        platform::SetOSMajorVersionOverride(osVersion);
        MainUnitInitialize(app);
        QFile::remove(m_journal); // only what the window calls
        m_app = testsupport::CreateProgramWindows();
        return MainForm;
    }

    int journalCount(const QString& call) { return testsupport::FileLines(m_journal).count(call); }

private slots:
    void init() {
        QDir(m_dir.path()).removeRecursively();
        testsupport::UseDataFolder(m_dir.path());
        m_journal = m_dir.path() + QStringLiteral("/journal.txt");
        qputenv("TARNIC_JOURNAL", m_journal.toLocal8Bit());
        qunsetenv("TARNIC_ERRCODES");
        qunsetenv("TARNIC_ERRSTR");
        m_boxes = std::make_unique<testsupport::MessageCapture>();
    }
    void cleanup() {
        if (m_app)
            m_app->DestroyForms();
        m_app.reset();
        MainUnitFinalize();
        qunsetenv("TARNIC_ENGINE");
        platform::SetOSMajorVersionOverride(-1);
        m_boxes.reset();
    }

    void creationByMediaState_data() {
        QTest::addColumn<bool>("withLibrary");
        QTest::addColumn<int>("osVersion");
        QTest::addColumn<bool>("pollRuns");
        QTest::addColumn<bool>("tilesOff");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("no library") << false << 13 << false << true << QStringList();
        // Switching both paths off stops the plug-in outputs created at start-up; after each
        // switch the status is read for a problem to log.
        QTest::newRow("outputs ready below 14")
            << true << 13 << false << true
            << QStringList{"gstzeq_vCamOff()",    "virtualcam_output_stop(0)", "gstzeq_errcode()",
                           "gstzeq_displayOff()", "virtualcam_output_stop(1)", "gstzeq_errcode()"};
        QTest::newRow("outputs pending from 14") << true << 14 << true << false << QStringList();
    }
    void creationByMediaState() {
        QFETCH(bool, withLibrary);
        QFETCH(int, osVersion);
        QFETCH(bool, pollRuns);
        QFETCH(bool, tilesOff);
        QFETCH(QStringList, calls);
        TMainForm* form = start(withLibrary, osVersion);
        QCOMPARE(form->DriverTimer.isActive(), pollRuns);
        QCOMPARE(tileOff(form->CameraRect), tilesOff);
        QCOMPARE(tileOff(form->DisplayRect), tilesOff);
        QVERIFY(form->KeepAliveTimer.isActive());
        QVERIFY(!form->DisconnectRect->isVisible());
        QVERIFY(form->CS1 && form->CS2 && form->CS3);
        QCOMPARE(testsupport::LogTexts().mid(testsupport::LogTexts().indexOf("MainForm.FormCreate: Start")),
                 QStringList({"MainForm.FormCreate: Start", "UpdateUDPServer Start",
                              "UpdateUDPServer add 1 = 192.168.50.2", "UpdateUDPServer add 2 = 10.20.0.2",
                              "UpdateUDPServer End", "MainForm.FormCreate: Done"}));
        QCOMPARE(form->UDPServerCount, 3);
        QCOMPARE(testsupport::FileLines(m_journal), calls);
    }

    void timersOfTheLayout() {
        TMainForm* form = start(false, 13);
        constexpr Qt::TimerType Coarse = Qt::CoarseTimer, Idle = Qt::VeryCoarseTimer;
        const struct {
            QTimer* timer;
            int interval;
            bool active;
            Qt::TimerType type; // the idle ones tick together on whole seconds
        } timers[] = {{&form->SSDPTimer, 5000, false, Idle},
                      {&form->KeepAliveTimer, 5000, true, Idle},
                      {&form->AutoConnectTimer, 2000, false, Idle},
                      {&form->AutoLoginTimer, 1000, false, Coarse},
                      {&form->LoginTimer, 3000, false, Coarse},
                      {&form->PCodeTimer, 1000, false, Coarse},
                      {&form->PCodeVerifyTimer, 3000, false, Coarse},
                      {&form->PeriodicalConfirmTimer, 2000, false, Idle},
                      {&form->LogoutTimer, 100, false, Coarse},
                      {&form->LogoutVerifyTimer, 2000, false, Coarse},
                      {&form->UpdateUDPServerTimer, 100, false, Coarse},
                      {&form->vCamTimer, 200, false, Coarse},
                      {&form->DriverTimer, 100, false, Coarse},
                      {&form->ChangeDeviceTimer, 100, false, Coarse},
                      {&form->RestoreTimer, 100, false, Coarse},
                      {&form->MediaProblemTimer, 5000, false, Idle}};
        for (const auto& t : timers) {
            QCOMPARE(t.timer->interval(), t.interval);
            QCOMPARE(t.timer->isActive(), t.active);
            QCOMPARE(t.timer->timerType(), t.type);
        }
    }

    void windowFrame() {
        TMainForm* form = start(false, 13);
        QCOMPARE(form->size(), QSize(424, 628));
        QVERIFY(form->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(form->TitleLabel->text(), QStringLiteral("Lumiroom RQ Assist"));
        QCOMPARE(form->CameraRect->geometry(), QRect(32, 211, 362, 170));
        QCOMPARE(form->DisplayRect->geometry(), QRect(32, 391, 362, 170));
    }

    // No sound server: the streaming library's problem stands from the start. From 14 on the
    // output poll still reads the outputs' progress first and gets them ready, and on both paths
    // the log names the problem once, however often it is read again.
    void problemWithoutSoundServer_data() {
        QTest::addColumn<int>("os");
        QTest::newRow("below 14") << 13;
        QTest::newRow("from 14") << 14;
    }
    void problemWithoutSoundServer() {
        QFETCH(int, os);
        QTemporaryDir noSoundServer;
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", noSoundServer.path().toLocal8Bit());
        qunsetenv("PULSE_SERVER");
        qputenv("TARNIC_ENGINE", "gstreamer");
        // No camera devices here: their outputs must not add problems of their own.
        qputenv("TARNIC_CAMERA_SINK", "fakesink");
        qputenv("TARNIC_DISPLAY_SINK", "fakesink");
        TMainForm* form = start(true, os);
        form->show();
        for (int tick = 0; tick < 5 && form->DriverTimer.isActive(); ++tick)
            form->DriverTimerTimer();
        QVERIFY(DriverInitialized);
        QCOMPARE(m_boxes->messages, QStringList());
        QVERIFY(form->isVisible());
        QVERIFY(!form->MediaProblemTimer.isActive()); // nothing switched on
        // The library's sound watch finds the server missing on its own thread, soon after; the
        // timer's handler, driven here, tells it.
        const auto toldYet = [form] {
            form->MediaProblemTimerTimer();
            return testsupport::LogTexts().join(QLatin1Char('\n')).contains(QStringLiteral("ErrCode = 3501"));
        };
        QTRY_VERIFY_WITH_TIMEOUT(toldYet(), 10000);
        for (int tick = 0; tick < 3; ++tick)
            form->MediaProblemTimerTimer();
        form->SetCameraOn(false);

        const QString told =
            QStringLiteral("MediaBridge: ErrCode = 3501, ErrStr = virtual microphone and speaker "
                           "not made: sound server not reachable");
        QStringList problems;
        for (const QString& line : testsupport::LogTexts()) {
            if (line.startsWith(QStringLiteral("MediaBridge: ")))
                problems << line;
        }
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.first().startsWith(told), qPrintable(problems.first()));
        qunsetenv("TARNIC_CAMERA_SINK");
        qunsetenv("TARNIC_DISPLAY_SINK");
        qputenv("XDG_RUNTIME_DIR", runtime);
    }

    // Each status code of the poll, one tick at a time.
    void outputPoll_data() {
        QTest::addColumn<QByteArray>("codes");
        QTest::addColumn<QByteArray>("errstr");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<int>("creates");
        QTest::addColumn<bool>("stillPolling");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("message");
        QTest::newRow("-9999 creates on every tick")
            << QByteArray("-9999") << QByteArray() << 3 << 3 << true << false << "";
        QTest::newRow("-9998 waits") << QByteArray("-9998") << QByteArray() << 5 << 0 << true << false << "";
        QTest::newRow("create, wait, ready")
            << QByteArray("-9999,-9999,-9998,2001") << QByteArray() << 4 << 2 << false << true << "";
        QTest::newRow("2002 reboot") << QByteArray("2002") << QByteArray() << 1 << 0 << false << false
                                     << "Please reboot to complete driver installation";
        QTest::newRow("2003 approval") << QByteArray("-9998,2003") << QByteArray() << 2 << 0 << false << false
                                       << "Need user approval and restart app";
        QTest::newRow("other code") << QByteArray("-7") << QByteArray("camera extension missing") << 1 << 0
                                    << false << false << "ErrCode = -7\r\nErrStr = camera extension missing";
    }
    void outputPoll() {
        QFETCH(QByteArray, codes);
        QFETCH(QByteArray, errstr);
        QFETCH(int, ticks);
        QFETCH(int, creates);
        QFETCH(bool, stillPolling);
        QFETCH(bool, ready);
        QFETCH(QString, message);
        if (!errstr.isEmpty())
            qputenv("TARNIC_ERRSTR", errstr);
        TMainForm* form = start(true, 14, codes);
        form->show();
        QVERIFY(form->DriverTimer.isActive());
        for (int i = 0; i < ticks; ++i)
            form->DriverTimerTimer();

        // One status read per tick; once ready, one more after each of the two switches.
        QCOMPARE(journalCount("gstzeq_errcode()"), ticks + (ready ? 2 : 0));
        QCOMPARE(journalCount("virtualcam_output_create_ext()"), creates);
        QCOMPARE(form->DriverTimer.isActive(), stillPolling);
        QCOMPARE(DriverInitialized, ready);
        QCOMPARE(m_boxes->messages, message.isEmpty() ? QStringList() : QStringList{message});
        // A final status other than ready closes the main window; ready gives both tiles their off look.
        QCOMPARE(form->isVisible(), message.isEmpty());
        QCOMPARE(tileOff(form->CameraRect) && tileOff(form->DisplayRect), ready);
        // Ready from 14 on: the camera path has nothing to stop, the display path stops output 1;
        // each switch then looks for a problem to log.
        const QStringList journal = testsupport::FileLines(m_journal);
        QCOMPARE(journal.contains("gstzeq_displayOff()"), ready);
        if (ready)
            QCOMPARE(journal.mid(journal.indexOf("gstzeq_displayOff()") - 1),
                     QStringList({"gstzeq_errcode()", "gstzeq_displayOff()", "virtualcam_output_stop_ext(1)",
                                  "gstzeq_errcode()"}));
    }

    void showings() {
        TMainForm* form = start(true, 13);
        form->show();
        QVERIFY(form->Initialized);
        QVERIFY(form->AutoConnectTimer.isActive());
        QVERIFY(form->SSDPTimer.isActive());
        QVERIFY(!form->CoverRect->isVisible());
        QCOMPARE(form->CoverRect->fill(), 0xFF000000u);
        QCOMPARE(form->CoverRect->opacity(), 0.5);

        // A second showing repeats sysinit, the language and the timers, but not the first-showing work.
        form->AutoConnectTimer.stop();
        form->SSDPTimer.stop();
        form->hide();
        form->show();
        QCOMPARE(journalCount("sysinit()"), 2);
        QVERIFY(!form->AutoConnectTimer.isActive());
        QVERIFY(form->SSDPTimer.isActive());
        QCOMPARE(testsupport::LogTexts().count("MainForm.FormShow: Start0222"), 2);
        QCOMPARE(testsupport::LogTexts().count("MainForm.FormShow: Done"), 2);
    }

    void showingWithoutLibraryCallsNothing() {
        TMainForm* form = start(false, 13);
        form->show();
        form->close();
        QVERIFY(!QFile::exists(m_journal));
    }

    // A first start: the host start-up writes ver, the first showing every other key in the
    // order of its steps (language, confirmation, room list view, auto connect, auto search).
    void firstStartWritesEverySetting() {
        const QString version = GetAppVersionStr();
        QCOMPARE(GetStrFromIni(QStringLiteral("ver"), version), QString()); // the host start-up's read
        TMainForm* form = start(false, 13);
        form->show();
        const QByteArray expected = "\xEF\xBB\xBF"
                                    "ver=" +
                                    version.toUtf8() +
                                    "\n"
                                    "Lang=6001\n"
                                    "Confirm=0\n"
                                    "RoomList1=1\n"
                                    "RoomList2=0\n"
                                    "Connect1=1\n"
                                    "Connect2=1\n"
                                    "Search1=1\n"
                                    "Search2=1\n";
        QFile file(ConfigFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), expected);
    }

    // A settings file that cannot be read at the showing: the showing logs it and goes on.
    void unreadableSettingsAtShowing() {
        TMainForm* form = start(false, 13);
        QVERIFY(QDir().mkpath(ConfigFilePath())); // a folder where the file should be
        form->show();
        QVERIFY(form->Initialized);
        QVERIFY(form->SSDPTimer.isActive());
        const QStringList log = testsupport::LogTexts();
        QVERIFY(log.contains("MainForm.FormShow: Done"));
        QVERIFY(std::any_of(log.begin(), log.end(), [](const QString& line) {
            return line.startsWith("MainForm.FormShow: Class = EFOpenError, Msg = ");
        }));
    }

    void languageCode_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("code");
        QTest::newRow("empty") << "" << 6001;
        QTest::newRow("letters") << "abc" << 6001;
        QTest::newRow("digits then letters") << "6005x" << 6001;
        QTest::newRow("number") << "6005" << 6005;
        QTest::newRow("last language") << "6018" << 6018;
    }
    void languageCode() {
        QFETCH(QString, setting);
        QFETCH(int, code);
        QCOMPARE(TMainForm::LanguageCodeFromSetting(setting), code);
    }
};

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
