// The room's media from system version 14 on, over a real connection to the emulated room: the
// camera extension's outputs made ready by the output poll on its own timer, started by every
// switch-on and stopped by every switch-off, and the error boxes when the outputs are never
// approved. Asserted on the reference library's journal, the tiles and the boxes.
#include "MediaE2e.h"
#include "support/Watchdog.h"

using namespace e2e;

namespace {

const QString kUsb1 = QStringLiteral("Video@H264/1280x720x30 ") + kCamera + QStringLiteral("+Audio ") +
                      kMicrophone + QStringLiteral("+Speaker 192.168.50.10:6001");
const QByteArray kErrorText = "camera extension not approved";

} // namespace

class TestE2eMediaOutputs : public QObject {
    Q_OBJECT
    EmulatorProcess m_emulator;
    ControlApp m_app;
    QTemporaryDir m_journalDir;
    MediaJournal m_journal;
    std::unique_ptr<testsupport::Watchdog> m_watchdog;
    QStringList m_boxes; // the message boxes the test expects

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        QVERIFY(m_emulator.start(MediaRooms()));
        QVERIFY(m_emulator.command("set 1 USB1 " + kUsb1.toUtf8()));
        QVERIFY(m_emulator.command("control 1 login-reply " + kHdmiReply.toUtf8()));
        QVERIFY(m_emulator.command("control all logout-status SUCCESS"));
    }
    void cleanupTestCase() { m_emulator.stop(); }

    void init() {
        m_watchdog = std::make_unique<testsupport::Watchdog>(60, "a virtual output test");
        qunsetenv("TARNIC_ERRCODES");
        qputenv("TARNIC_ERRSTR", kErrorText);
        m_boxes.clear();
        m_journal.begin(m_journalDir.path());
    }
    void cleanup() {
        const QStringList boxes = m_app.stop();
        m_journal.keep();
        m_watchdog.reset();
        qunsetenv("TARNIC_ERRCODES");
        qunsetenv("TARNIC_ERRSTR");
        QCOMPARE(boxes, m_boxes);
    }

    // The whole run: start-up with the extension, the poll creating the outputs and, once they
    // are ready, switching both paths off; the login starting each output before its stream; the
    // disconnect stopping them; shut-down removing them.
    void sessionFromFourteen() {
        m_app.start(14);
        QVERIFY(!DriverInitialized);
        QTRY_VERIFY(DriverInitialized);
        QVERIFY(TileOff(MainForm->CameraRect) && TileOff(MainForm->DisplayRect));
        QTRY_COMPARE(Count(), 2);
        QVERIFY(ConnectTo(kRoomA, QStringLiteral("Room A")));
        QVERIFY(TileOn(MainForm->CameraRect) && TileOn(MainForm->DisplayRect));
        QTRY_VERIFY(m_journal.lines().contains(kTimestampRead));
        Disconnect();
        QVERIFY(TileOff(MainForm->CameraRect) && TileOff(MainForm->DisplayRect));
        QVERIFY(!MainForm->vCamTimer.isActive());
        const QStringList boxes = m_app.stop();
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('|')));

        const QString app = m_app.appDir();
        const QStringList startUp{"get_device_from_uid(\"ZEQ2ch_UID\")",
                                  "gstzeq_audio_init()",
                                  "gstzeq_init(" + Quoted(app + "gst/lib/gstreamer") + ", " +
                                      Quoted(app + "gst/bin/gst-plugin-scanner") + ")",
                                  "virtualcam_output_init_ext()",
                                  "sysinit()",
                                  kStatusRead, // -9999
                                  "virtualcam_output_create_ext()",
                                  kStatusRead, // 2001: nothing of the camera is on, the display goes off
                                  "gstzeq_displayOff()",
                                  "virtualcam_output_stop_ext(1)"};
        const QStringList connect{StartExt(0, 1280, 720),  VCamOn(kCamera, 1280, 720, 30),
                                  MicOn(kMicrophone),      SpeakerOn("192.168.50.10", 6001),
                                  StartExt(1, 1920, 1080), DisplayOn(kHdmiAt)};
        const QStringList off{"gstzeq_speakerOff()", "gstzeq_micOff()",
                              "gstzeq_vCamOff()",    "virtualcam_output_stop_ext(0)",
                              "gstzeq_displayOff()", "virtualcam_output_stop_ext(1)"};
        const QStringList shutDown{"gstzeq_release()", "virtualcam_output_destroy_ext()"};
        const QStringList all = m_journal.lines();
        QCOMPARE(Without(Without(all, kTimestampRead), kStatusRead),
                 Without(startUp, kStatusRead) + connect + off + shutDown);
        // The poll's reads around the creation; the later ones look for a problem to log.
        const qsizetype created = all.indexOf("virtualcam_output_create_ext()");
        QCOMPARE(all.value(created - 1), kStatusRead);
        QCOMPARE(all.value(created + 1), kStatusRead);
        QVERIFY(all.indexOf(kTimestampRead) > all.indexOf(DisplayOn(kHdmiAt)));
        QVERIFY(all.lastIndexOf(kTimestampRead) < all.indexOf("gstzeq_speakerOff()"));
    }

    // Outputs that stay waiting for the user's approval: each output start fails, so each switch
    // shows its error box with the library's code and text, and the streams start all the same.
    void outputsNeverApproved() {
        qputenv("TARNIC_ERRCODES", "-9998");
        m_app.start(14);
        QTRY_COMPARE(Count(), 2);
        QTRY_VERIFY(m_journal.lines().count(kStatusRead) >= 2); // the poll goes on: still waiting
        const int mark = m_journal.size();
        QVERIFY(ConnectTo(kRoomA, QStringLiteral("Room A")));
        QVERIFY(!DriverInitialized);
        QCOMPARE(Without(Without(m_journal.since(mark), kTimestampRead), kStatusRead),
                 QStringList({StartExt(0, 1280, 720), VCamOn(kCamera, 1280, 720, 30), MicOn(kMicrophone),
                              SpeakerOn("192.168.50.10", 6001), "gstzeq_errstr()", StartExt(1, 1920, 1080),
                              DisplayOn(kHdmiAt), "gstzeq_errstr()"}));
        // Each box asks for the code right before the text.
        const QStringList after = Without(m_journal.since(mark), kTimestampRead);
        for (qsizetype i = 0; i < after.size(); ++i) {
            if (after[i] == QLatin1String("gstzeq_errstr()"))
                QCOMPARE(after.value(i - 1), kStatusRead);
        }
        QVERIFY(TileOn(MainForm->CameraRect) && TileOn(MainForm->DisplayRect));
        m_boxes = QStringList{"vCam ErrCode = -9998\r\nErrStr = " + QString::fromLatin1(kErrorText),
                              "Display ErrCode = -9998\r\nErrStr = " + QString::fromLatin1(kErrorText)};
    }
};

QTEST_MAIN(TestE2eMediaOutputs)
#include "tst_e2e_media_outputs.moc"
