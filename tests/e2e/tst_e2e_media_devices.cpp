// A connected room announcing another USB1 description: the announcement raises the change flag,
// the device-change timer (100 ms) applies it and restarts only the camera, microphone or speaker
// path whose parameters changed; the display stays as it is. Asserted on the reference library's
// journal, the log and the main window, on both system paths.
#include "MediaE2e.h"
#include "windows/RoomCameraUnit.h"
#include "support/Watchdog.h"

using namespace e2e;

namespace {

const QString kHost = QStringLiteral("192.168.50.10");
const QString kCamera2 = QStringLiteral("rtsp://192.168.50.10:8554/cam2");
const QString kMicrophone2 = QStringLiteral("rtsp://192.168.50.10:8554/mic2");

QString Usb1(const QString& video, const QString& camera, const QString& microphone, const QString& speaker) {
    QStringList items;
    if (!camera.isEmpty())
        items << video + QLatin1Char(' ') + camera;
    if (!microphone.isEmpty())
        items << QStringLiteral("Audio ") + microphone;
    if (!speaker.isEmpty())
        items << QStringLiteral("Speaker ") + speaker;
    return items.join(QLatin1Char('+'));
}

// The description in force at connect; each row's text is judged by how it differs from this one.
const QString kUsb1 = Usb1("Video@MJPG/1920x1080x25", kCamera, kMicrophone, "192.168.50.10:6001");

// The device change's lines, without the description parser's own.
QStringList ChangeLog(int mark) {
    // Keeps the log's order, and the two leading spaces of "  vRtsp" are part of the match. An
    // unexpected ChangeDevice line is kept too, so it fails the exact comparison.
    QStringList lines;
    for (const QString& line : LogSince(mark)) {
        if (line.startsWith(QLatin1String("ChangeDevice")) || line.startsWith(QLatin1String("  vRtsp")))
            lines << line;
    }
    return lines;
}

} // namespace

class TestE2eMediaDevices : public QObject {
    Q_OBJECT
    EmulatorProcess m_emulator;
    ControlApp m_app;
    QTemporaryDir m_journalDir;
    MediaJournal m_journal;
    // Lives from init() to cleanup(). The `watchdog` column means something else: the main
    // window's vCamTimer.
    std::unique_ptr<testsupport::Watchdog> m_watchdog;

private slots:
    void initTestCase() {
        // A skip here skips every row; an unset variable counts as not "1".
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        // The media outputs test sets this variable to make output starts fail with error boxes;
        // an inherited value could do the same here, where cleanup() accepts no box.
        qunsetenv("TARNIC_ERRCODES");
        QVERIFY(m_emulator.start(MediaRooms()));
        QVERIFY(m_emulator.command("control 1 login-reply " + kHdmiReply.toUtf8()));
    }
    void cleanupTestCase() { m_emulator.stop(); }

    void init() { m_watchdog = std::make_unique<testsupport::Watchdog>(60, "a device change test"); }
    void cleanup() {
        // The boxes are checked last because a failing QVERIFY2 returns at once and would leave
        // the journal and the watchdog unhandled.
        const QStringList boxes = m_app.stop();
        m_journal.keep();
        m_watchdog.reset();
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('|')));
    }

    void changedDescription_data() {
        QTest::addColumn<int>("os");
        QTest::addColumn<QString>("changed");
        // Exact calls in order, with the periodic timestamp and status reads taken out.
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("logs"); // after "ChangeDevice: USB1 = ..."
        QTest::addColumn<bool>("watchdog");
        QTest::addColumn<bool>("panel"); // the no-signal panel requested

        // Microphone and speaker equal those of kUsb1, so only the camera path may restart.
        const QString newCamera = Usb1("Video@H264/1280x720x30", kCamera2, kMicrophone, "192.168.50.10:6001");
        const QStringList newCameraLogs{
            "  vRtsp = " + kCamera2 + ", aRtsp = " + kMicrophone + ", sHost = 192.168.50.10, sPort = 6001",
            "ChangeDevice: Old vCamRtsp = " + kCamera, "ChangeDevice: New vCamRtsp = " + kCamera2};
        QTest::newRow("new camera location, below 14")
            << 13 << newCamera
            << QStringList{"gstzeq_vCamOff()", "virtualcam_output_stop(0)", "virtualcam_output_start(0)",
                           VCamOn(kCamera2, 1280, 720, 30)}
            << newCameraLogs << true << true;
        // From 14 on the output start carries the width and height; the stream's own call is the
        // same as below 14.
        QTest::newRow("new camera location, from 14")
            << 14 << newCamera
            << QStringList{"gstzeq_vCamOff()", "virtualcam_output_stop_ext(0)", StartExt(0, 1280, 720),
                           VCamOn(kCamera2, 1280, 720, 30)}
            << newCameraLogs << true << true;
        // A camera restart depends on the location alone: the new 1280x720x30 is parsed, as the "
        // vRtsp" line shows, but the running stream is not touched.
        QTest::newRow("same camera, other size: nothing restarts")
            << 13 << Usb1("Video@H264/1280x720x30", kCamera, kMicrophone, "192.168.50.10:6001")
            << QStringList()
            << QStringList{"  vRtsp = " + kCamera + ", aRtsp = " + kMicrophone +
                           ", sHost = 192.168.50.10, sPort = 6001"}
            << true << false;
        // Paths restart one after another, camera, microphone, speaker, each switched off before
        // it is switched on again. Only the camera has a virtual output to stop and start.
        QTest::newRow("everything new")
            << 13 << Usb1("Video@H264/1280x720x30", kCamera2, kMicrophone2, "192.168.50.11:6003")
            << QStringList{"gstzeq_vCamOff()",
                           "virtualcam_output_stop(0)",
                           "virtualcam_output_start(0)",
                           VCamOn(kCamera2, 1280, 720, 30),
                           "gstzeq_micOff()",
                           MicOn(kMicrophone2),
                           "gstzeq_speakerOff()",
                           SpeakerOn("192.168.50.11", 6003)}
            << QStringList{"  vRtsp = " + kCamera2 + ", aRtsp = " + kMicrophone2 +
                               ", sHost = 192.168.50.11, sPort = 6003",
                           "ChangeDevice: Old vCamRtsp = " + kCamera,
                           "ChangeDevice: New vCamRtsp = " + kCamera2,
                           "ChangeDevice: Old AudioRtsp = " + kMicrophone,
                           "ChangeDevice: New AudioRtsp = " + kMicrophone2,
                           "ChangeDevice: Old SpeakerHost = 192.168.50.10, SpeakerPort = 6001",
                           "ChangeDevice: New SpeakerHost = 192.168.50.11, SpeakerPort = 6003"}
            << true << true;
        // Host and port count as one speaker setting: 6001 to 6002 on the same host is enough for
        // a restart.
        QTest::newRow("only the speaker port")
            << 13 << Usb1("Video@MJPG/1920x1080x25", kCamera, kMicrophone, "192.168.50.10:6002")
            << QStringList{"gstzeq_speakerOff()", SpeakerOn(kHost, 6002)}
            << QStringList{"  vRtsp = " + kCamera + ", aRtsp = " + kMicrophone +
                               ", sHost = 192.168.50.10, sPort = 6002",
                           "ChangeDevice: Old SpeakerHost = 192.168.50.10, SpeakerPort = 6001",
                           "ChangeDevice: New SpeakerHost = 192.168.50.10, SpeakerPort = 6002"}
            << true << false;
        // With no new location the camera is only switched off, so there is an Old line without a
        // New one, the watchdog timer stops and the panel is requested.
        QTest::newRow("camera gone") << 13 << Usb1("", "", kMicrophone, "192.168.50.10:6001")
                                     << QStringList{"gstzeq_vCamOff()", "virtualcam_output_stop(0)"}
                                     << QStringList{"  vRtsp = , aRtsp = " + kMicrophone +
                                                        ", sHost = 192.168.50.10, sPort = 6001",
                                                    "ChangeDevice: Old vCamRtsp = " + kCamera}
                                     << false << true;
        // The conversion of 'abc' fails before any path is compared, so even the new microphone
        // and speaker in the same text are not applied, and no "  vRtsp" line is logged.
        QTest::newRow("width not a number: nothing changes")
            << 13 << Usb1("Video@H264/abcx720x30", kCamera2, kMicrophone2, "192.168.50.11:6003")
            << QStringList()
            << QStringList{"ChangeDevice: Class = EConvertError, Msg = 'abc' is not a valid integer value"}
            << true << false;
    }
    void changedDescription() {
        QFETCH(int, os);
        QFETCH(QString, changed);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, logs);
        QFETCH(bool, watchdog);
        QFETCH(bool, panel);
        m_emulator.clearOutput(); // a command's confirmation is looked for in the output
        QVERIFY(m_emulator.command("set 1 USB1 " + kUsb1.toUtf8()));
        m_journal.begin(m_journalDir.path());
        m_app.start(os);
        QTRY_COMPARE(Count(), 2);
        // Once the outputs are ready, the poll switches paths off; waiting here keeps those calls
        // away from the connection and out of the journal section compared below.
        if (os >= 14)
            QTRY_VERIFY(DriverInitialized); // the output poll on its own timer
        QVERIFY(ConnectTo(kRoomA, QStringLiteral("Room A")));
        QVERIFY(MainForm->vCamTimer.isActive());
        RoomCameraForm->SetShowNoCameraRect(false); // as after frames were shown
        // Both marks are taken after the login, so its own switch-on calls and log lines are not
        // counted as the change's.
        const int mark = m_journal.size();
        const int logMark = testsupport::LogTexts().size();

        QVERIFY(m_emulator.command("set 1 USB1 " + changed.toUtf8()));
        QVERIFY(m_emulator.command("announce 1"));
        // Only this first line is waited for. The checks after it do not wait, so flag, log and
        // calls must be complete by the time it is seen.
        QTRY_VERIFY(LogSince(logMark).contains("ChangeDevice: USB1 = " + changed));
        QVERIFY(!MainForm->DoChangeDevice);
        QCOMPARE(ChangeLog(logMark), QStringList{"ChangeDevice: USB1 = " + changed} + logs);
        // Timers insert these reads at unpredictable points, which would break an exact
        // comparison.
        QCOMPARE(Without(Without(m_journal.since(mark), kTimestampRead), kStatusRead), calls);
        {
            // RXData is read under its lock; the block releases it before the event loop runs
            // again in the wait below. The new text is stored even when its width cannot be
            // parsed.
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            QCOMPARE(RXData.USB1, changed);
        }
        QCOMPARE(MainForm->vCamTimer.isActive(), watchdog);
        QCOMPARE(RoomCameraForm->ShowNoCameraRect(), panel);
        // The tiles keep their looks and the display its stream.
        QVERIFY(TileOn(MainForm->CameraRect) && TileOn(MainForm->DisplayRect));
        // This location comes from the LOGIN reply, not from USB1, so it is the same in every row.
        QCOMPARE(MainForm->displayRtsp, QByteArray("rtsp://192.168.50.11:58554/stream"));
        if (watchdog) { // the watchdog goes on reading the camera after the change
            // A new mark is needed, since reads made before or during the change would satisfy the
            // wait at once.
            const int changedAt = m_journal.size();
            QTRY_VERIFY(m_journal.since(changedAt).contains(kTimestampRead));
        }
    }
};

QTEST_MAIN(TestE2eMediaDevices)
#include "tst_e2e_media_devices.moc"
