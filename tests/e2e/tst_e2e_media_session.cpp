// The room's media over a real connection to the emulated room, below system version 14: the
// camera, microphone, speaker and display calls the LOGIN reply makes with the locations of the
// room's USB1 description and of its reply, the watchdog that follows, a status change switching
// the display off and on with the new mode, and every path off at a disconnect and at a close,
// asserted on the reference library's journal and the tiles.
#include "MediaE2e.h"
#include "support/Watchdog.h"

using namespace e2e;

namespace {

const QString kUsb1 = QStringLiteral("Video@MJPG/1920x1080x25 ") + kCamera + QStringLiteral("+Audio ") +
                      kMicrophone + QStringLiteral("+Speaker 192.168.50.10:6001");
const QStringList kUsb1On{VCamOn(kCamera, 1920, 1080, 25), MicOn(kMicrophone),
                          SpeakerOn("192.168.50.10", 6001)};

QStringList DisplayLog(int mark) {
    QStringList lines;
    for (const QString& line : LogSince(mark)) {
        if (line.startsWith(QLatin1String("SetDisplayOn")) || line.startsWith(QLatin1String("SetCameraOn")))
            lines << line;
    }
    return lines;
}

} // namespace

class TestE2eMediaSession : public QObject {
    Q_OBJECT
    EmulatorProcess m_emulator;
    ControlApp m_app;
    QTemporaryDir m_journalDir;
    MediaJournal m_journal;
    std::unique_ptr<testsupport::Watchdog> m_watchdog;

    // Room A announces `usb1` and answers LOGIN with `reply`; the application starts with a new
    // journal and searches until it lists both rooms.
    bool startWith(const QString& usb1, const QString& reply) {
        m_emulator.clearOutput(); // a command's confirmation is looked for in the output
        if (!m_emulator.command(("set 1 USB1 " + usb1).trimmed().toUtf8()) ||
            !m_emulator.command("control 1 login-reply " + reply.toUtf8()))
            return false;
        m_journal.begin(m_journalDir.path());
        m_app.start(13);
        return QTest::qWaitFor([] { return Count() == 2; }, 10000);
    }

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        qunsetenv("TARNIC_ERRCODES");
        QVERIFY(m_emulator.start(MediaRooms()));
    }
    void cleanupTestCase() { m_emulator.stop(); }

    void init() {
        m_watchdog = std::make_unique<testsupport::Watchdog>(60, "a media session test");
        QVERIFY(m_emulator.command("control all logout-status SUCCESS"));
    }
    void cleanup() {
        const QStringList boxes = m_app.stop();
        m_journal.keep();
        m_watchdog.reset();
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('|')));
    }

    // The LOGIN reply's switches, in order: the camera path's worker with the room's description,
    // then the display's with the location its reply gives; the watchdog runs exactly when there
    // is a camera location.
    void connect_data() {
        QTest::addColumn<QString>("usb1");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("logs");
        QTest::addColumn<bool>("cameraTileOn");
        QTest::addColumn<bool>("watchdog");

        const auto found = [](const QString& reply, const QString& at) {
            return QStringList{"SetDisplayOn: LoginMsg = " + reply, "SetDisplayOn: rtsp location = " + at};
        };
        QTest::newRow("HDMI input") << kUsb1 << kHdmiReply << kUsb1On + QStringList{DisplayOn(kHdmiAt)}
                                    << found(kHdmiReply, kHdmiAt) << true << true;
        const QString airplay = QStringLiteral("3399(LOGIN) SCREEN_MODE=1&DISPLAYING=AIRPLAY");
        const QString airplayAt = QStringLiteral("rtsp://192.168.50.11:48556/stream");
        QTest::newRow("mode 1") << kUsb1 << airplay << kUsb1On + QStringList{DisplayOn(airplayAt)}
                                << found(airplay, airplayAt) << true << true;
        const QString device = QStringLiteral("3399(LOGIN) SCREEN_MODE=0&DISPLAYING=LAN&DEVICEIP=10.0.0.23");
        const QString deviceAt = QStringLiteral("rtsp://192.168.50.10:4023/s"); // on the LOCATION host
        QTest::newRow("a device's address") << kUsb1 << device << kUsb1On + QStringList{DisplayOn(deviceAt)}
                                            << found(device, deviceAt) << true << true;
        const QString noMode = QStringLiteral("3399(LOGIN) DISPLAYING=HDMIIN1");
        QTest::newRow("microphone only, no display mode")
            << "Audio " + kMicrophone << noMode << QStringList{MicOn(kMicrophone), DisplayOn("")}
            << QStringList{"SetDisplayOn: Parse error. LoginMsg = " + noMode} << true << false;
        QTest::newRow("no USB1 line") << "" << kHdmiReply << QStringList{DisplayOn(kHdmiAt)}
                                      << found(kHdmiReply, kHdmiAt) << true << false;
        // The failed preparation starts no worker but leaves the camera location set: the watchdog
        // runs on it.
        const QString badWidth = "Video@H264/abcx720x30 " + kCamera + "+Audio " + kMicrophone;
        QTest::newRow("width not a number")
            << badWidth << kHdmiReply << QStringList{DisplayOn(kHdmiAt)}
            << QStringList{"SetCameraOn: Class = EConvertError, Msg = 'abc' is not a valid integer value"} +
                   found(kHdmiReply, kHdmiAt)
            << false << true;
    }
    void connect() {
        QFETCH(QString, usb1);
        QFETCH(QString, reply);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, logs);
        QFETCH(bool, cameraTileOn);
        QFETCH(bool, watchdog);
        QVERIFY(startWith(usb1, reply));
        const int mark = m_journal.size();
        const int logMark = testsupport::LogTexts().size();

        QVERIFY(ConnectTo(kRoomA, QStringLiteral("Room A")));
        const QStringList after = Without(m_journal.since(mark), kStatusRead);
        QCOMPARE(Without(after, kTimestampRead), calls);
        // The watchdog starts after both switches.
        const qsizetype firstRead = after.indexOf(kTimestampRead);
        QVERIFY2(firstRead < 0 || firstRead >= calls.size(), qPrintable(after.join('\n')));
        QCOMPARE(DisplayLog(logMark), logs);
        QCOMPARE(MainForm->LoginMsg, reply);
        QCOMPARE(TileOn(MainForm->CameraRect), cameraTileOn);
        QVERIFY(TileOn(MainForm->DisplayRect));
        QCOMPARE(MainForm->vCamTimer.isActive(), watchdog);
        if (watchdog) // on its own 200 ms timer
            QTRY_VERIFY(m_journal.since(mark).count(kTimestampRead) >= 2);
    }

    // A status change with another mode: the display off, then (after a pause) on with the new
    // location; the camera path is left alone. The same text again changes nothing.
    void statusChange() {
        QVERIFY(startWith(kUsb1, kHdmiReply));
        QVERIFY(ConnectTo(kRoomA, QStringLiteral("Room A")));
        int mark = m_journal.size();
        const QString airplayAt = QStringLiteral("rtsp://192.168.50.11:48556/stream");
        QVERIFY(m_emulator.command("status 1 SCREEN_MODE=1&DISPLAYING=AIRPLAY"));
        QTRY_VERIFY(m_journal.since(mark).contains(DisplayOn(airplayAt)));
        QCOMPARE(Without(Without(m_journal.since(mark), kTimestampRead), kStatusRead),
                 QStringList({"gstzeq_displayOff()", "virtualcam_output_stop(1)", DisplayOn(airplayAt)}));
        QCOMPARE(MainForm->LoginMsg, QStringLiteral("3399(status_change) SCREEN_MODE=1&DISPLAYING=AIRPLAY"));
        QCOMPARE(MainForm->displayRtsp, airplayAt.toUtf8());
        QVERIFY(TileOn(MainForm->DisplayRect) && TileOn(MainForm->CameraRect));
        QVERIFY(MainForm->vCamTimer.isActive());

        // Handled in the order sent: by the time the third is on, the second has been read.
        mark = m_journal.size();
        const int logMark = testsupport::LogTexts().size();
        QVERIFY(m_emulator.command("status 1 SCREEN_MODE=1&DISPLAYING=AIRPLAY"));
        QVERIFY(m_emulator.command("status 1 SCREEN_MODE=0&DISPLAYING=HDMIIN2"));
        const QString hdmi2At = QStringLiteral("rtsp://192.168.50.11:58554/stream");
        QTRY_VERIFY_WITH_TIMEOUT(m_journal.since(mark).contains(DisplayOn(hdmi2At)), 10000);
        QCOMPARE(Without(Without(m_journal.since(mark), kTimestampRead), kStatusRead),
                 QStringList({"gstzeq_displayOff()", "virtualcam_output_stop(1)", DisplayOn(hdmi2At)}));
        QCOMPARE(LogSince(logMark).filter(QStringLiteral("LoginUDPServerUDPRead: Change Msg = ")).size(), 2);
        QVERIFY(TileOn(MainForm->DisplayRect));
    }

    // The user's disconnect: every path off on the user-interface thread, camera first; the
    // watchdog makes no further call.
    void disconnect() {
        QVERIFY(startWith(kUsb1, kHdmiReply));
        QVERIFY(ConnectTo(kRoomA, QStringLiteral("Room A")));
        QTRY_VERIFY(m_journal.lines().contains(kTimestampRead));
        const int mark = m_journal.size();
        Disconnect();
        QCOMPARE(Without(m_journal.since(mark), kStatusRead), kAllOff);
        QVERIFY(TileOff(MainForm->CameraRect) && TileOff(MainForm->DisplayRect));
        QVERIFY(!MainForm->vCamTimer.isActive());
        QVERIFY(MainForm->vCamRtsp.isEmpty() && MainForm->AudioRtsp.isEmpty() &&
                MainForm->SpeakerHost.isEmpty());
        QVERIFY(MainForm->displayRtsp.isEmpty());
        // Until the room has answered the logout and the panel is gone, nothing reads the camera.
        QTRY_COMPARE(Requests(m_emulator.output(), 1, "ZEQ_CMD=LOGOUT").size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(MainForm->DisconnectRect->isHidden(), 10000);
        QCOMPARE(Without(m_journal.since(mark), kStatusRead), kAllOff);
    }

    // The whole run when the window is closed while connected: start-up, the login's switches,
    // every path off by the close's logout, then the library released and the outputs removed.
    void quitWhileConnected() {
        QVERIFY(startWith(kUsb1, kHdmiReply));
        QVERIFY(ConnectTo(kRoomA, QStringLiteral("Room A")));
        QTRY_VERIFY(m_journal.lines().contains(kTimestampRead));
        MainForm->close();
        QVERIFY(!MainForm->vCamTimer.isActive());
        QVERIFY(TileOff(MainForm->CameraRect) && TileOff(MainForm->DisplayRect));
        const QStringList boxes = m_app.stop();
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('|')));

        const QString app = m_app.appDir();
        const QStringList startUp{"get_device_from_uid(\"ZEQ2ch_UID\")", "gstzeq_audio_init()",
                                  "gstzeq_init(" + Quoted(app + "gst/lib/gstreamer") + ", " +
                                      Quoted(app + "gst/bin/gst-plugin-scanner") + ")",
                                  "virtualcam_output_create()", "virtualcam_output_start(0)",
                                  "virtualcam_output_start(1)",
                                  // the main window's creation switches both paths off
                                  "gstzeq_vCamOff()", "virtualcam_output_stop(0)", "gstzeq_displayOff()",
                                  "virtualcam_output_stop(1)", "sysinit()"};
        const QStringList shutDown{"gstzeq_release()", "virtualcam_output_stop(1)",
                                   "virtualcam_output_stop(0)", "virtualcam_output_destroy()"};
        const QStringList all = Without(m_journal.lines(), kStatusRead);
        QCOMPARE(Without(all, kTimestampRead),
                 startUp + kUsb1On + QStringList{DisplayOn(kHdmiAt)} + kAllOff + shutDown);
        // The watchdog read the camera only while connected.
        const qsizetype connected = all.indexOf(DisplayOn(kHdmiAt));
        const qsizetype off = all.indexOf("gstzeq_speakerOff()");
        QVERIFY(all.indexOf(kTimestampRead) > connected);
        QVERIFY(all.lastIndexOf(kTimestampRead) < off);
    }
};

QTEST_MAIN(TestE2eMediaSession)
#include "tst_e2e_media_session.moc"
