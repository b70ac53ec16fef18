// The camera watchdog on its real 200 ms timer over a real connection to the emulated room, with
// the room camera preview opened from the camera tile: a camera whose timestamp stands still gets
// the no-signal panel at the sixth stale tick and a restart (with a one-second pause) at every
// tenth; fresh frames hide the panel and the preview copies frames again. Each tick's outcome is
// read right after the application's own handler, from the window and the reference library's
// journal.
//
// The reference library's timestamp grows by itself while its camera stream is on. A camera that
// was never started (a description whose width is not a number) stands still in the library
// itself; a running stream that stops is made by holding the timestamp the application reads,
// between the application and the library, which still journals every read.
#include "MediaE2e.h"
#include "media/FakeCapture.h"
#include "media/MediaBridge.h"
#include "windows/RoomCameraUnit.h"
#include "support/Watchdog.h"

using namespace e2e;

namespace {

// The camera timestamp as the application reads it: while held, the value read last, as from a
// camera whose frames have stopped. Installed while the library is bound; reads come from the
// user-interface thread only.
class HeldTimestamp {
public:
    HeldTimestamp() : m_real(gstzeq_vcamtimestamp) {
        s_self = this;
        gstzeq_vcamtimestamp = [] { return s_self->read(); };
    }
    ~HeldTimestamp() {
        gstzeq_vcamtimestamp = m_real;
        s_self = nullptr;
    }
    HeldTimestamp(const HeldTimestamp&) = delete;
    HeldTimestamp& operator=(const HeldTimestamp&) = delete;

    void hold(bool held) { m_held = held; }

private:
    uint64_t read() {
        const uint64_t now = m_real();
        if (!m_held)
            m_last = now;
        return m_last;
    }

    static inline HeldTimestamp* s_self = nullptr;
    TTimestampFunc m_real;
    bool m_held = false;
    uint64_t m_last = 0;
};

// A watchdog tick's outcome.
struct Tick {
    int delay = 0; // vCamDelay
    bool panelRequested = false;
    bool panelShown = false;
    bool copying = false; // the preview takes the capture device's frames
};

} // namespace

class TestE2eMediaWatchdog : public QObject {
    Q_OBJECT
    EmulatorProcess m_emulator;
    ControlApp m_app;
    QTemporaryDir m_journalDir;
    MediaJournal m_journal;
    std::unique_ptr<testsupport::Watchdog> m_watchdog;
    std::unique_ptr<fakecapture::FakeService> m_devices;
    std::shared_ptr<fakecapture::FakeDevice> m_camera;
    std::unique_ptr<QObject> m_recorder;
    std::unique_ptr<HeldTimestamp> m_timestamp;
    QList<Tick> m_ticks;
    qsizetype m_opened = 0; // the first tick after the preview's opening

    // Connects to room A announcing `usb1`, records every watchdog tick from then on and opens the
    // room camera preview with a click on the camera tile.
    void connectAndOpenPreview(const QString& usb1) {
        m_emulator.clearOutput(); // a command's confirmation is looked for in the output
        QVERIFY(m_emulator.command("set 1 USB1 " + usb1.toUtf8()));
        m_journal.begin(m_journalDir.path());
        m_app.start(13);
        QTRY_COMPARE(Count(), 2);
        m_recorder = std::make_unique<QObject>();
        // Connected after the window's own handler, so it runs after it.
        QObject::connect(&MainForm->vCamTimer, &QTimer::timeout, m_recorder.get(), [this] {
            m_ticks << Tick{MainForm->vCamDelay, RoomCameraForm->ShowNoCameraRect(),
                            RoomCameraForm->Rectangle1->isVisible(), m_camera->hasHandler()};
        });
        QVERIFY(ConnectTo(kRoomA, QStringLiteral("Room A")));
        QVERIFY(MainForm->vCamTimer.isActive());
        QCOMPARE(MainForm->vCamTimer.interval(), 200);
        QVERIFY2(MainForm->vCamDelay <= 5, "the preview is to be opened before the panel is due");
        QTest::mouseClick(MainForm->CameraRect, Qt::LeftButton);
        m_opened = m_ticks.size();
        QVERIFY(RoomCameraForm->isVisible());
        QVERIFY(!RoomCameraForm->Rectangle1->isVisible());
        QVERIFY(m_camera->hasHandler());
    }

    // Ticks from `first` on, up to `end`, are stale ticks 1, 2, …: the panel from the sixth on,
    // frames copied only without it (checked from the preview's opening on).
    void verifyStaleRun(qsizetype first, qsizetype end) {
        QVERIFY(end <= m_ticks.size());
        for (qsizetype i = first; i < end; ++i) {
            const Tick& t = m_ticks[i];
            const int stale = int(i - first) + 1;
            QCOMPARE(t.delay, stale);
            if (i < m_opened)
                continue;
            QCOMPARE(t.panelRequested, stale >= 6);
            QCOMPARE(t.panelShown, stale >= 6);
            QCOMPARE(t.copying, stale < 6);
        }
    }

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        qunsetenv("TARNIC_ERRCODES");
        QVERIFY(m_emulator.start(MediaRooms()));
        QVERIFY(m_emulator.command("control 1 login-reply " + kHdmiReply.toUtf8()));
    }
    void cleanupTestCase() { m_emulator.stop(); }

    void init() {
        m_watchdog = std::make_unique<testsupport::Watchdog>(60, "a camera watchdog test");
        m_devices = std::make_unique<fakecapture::FakeService>();
        m_camera = m_devices->add(QStringLiteral("Lumiroom Camera"));
        m_ticks.clear();
    }
    void cleanup() {
        m_timestamp.reset(); // while the library is still bound
        m_recorder.reset();
        if (RoomCameraForm)
            RoomCameraForm->hide();
        const QStringList boxes = m_app.stop();
        m_journal.keep();
        m_devices.reset();
        m_camera.reset();
        m_watchdog.reset();
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('|')));
    }

    // The description's width is not a number: the login starts no camera stream but keeps its
    // location, so the library's timestamp never moves. The first restart starts the stream, and
    // the next tick sees frames.
    void cameraNeverStarted() {
        connectAndOpenPreview("Video@H264/abcx720x30 " + kCamera + "+Audio " + kMicrophone);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(TileOff(MainForm->CameraRect));
        const QString restarted = VCamOn(kCamera, 0, 0, 0); // no size was read
        QTRY_VERIFY_WITH_TIMEOUT(m_journal.lines().contains(restarted), 10000);
        QTRY_VERIFY(!m_ticks.isEmpty() && m_ticks.last().delay == 0);

        // From the login on: ten stale reads, the restart, then frames.
        const QStringList all = Without(m_journal.lines(), kStatusRead);
        const qsizetype connected = all.indexOf(DisplayOn(kHdmiAt));
        QVERIFY(connected > 0);
        const QStringList after = all.mid(connected + 1);
        const QStringList restart{"gstzeq_vCamOff()", "gstzeq_micOff()", restarted, MicOn(kMicrophone)};
        QCOMPARE(after.mid(0, 14), QStringList(10, kTimestampRead) + restart);
        QCOMPARE(Without(after.mid(14), kTimestampRead), QStringList());

        // The first tick after the login is stale already.
        QVERIFY(m_ticks.size() >= 11);
        verifyStaleRun(0, 10);
        if (QTest::currentTestFailed())
            return;
        const Tick& fresh = m_ticks[10];
        QCOMPARE(fresh.delay, 0);
        QVERIFY(!fresh.panelRequested && !fresh.panelShown && fresh.copying);
        // The watchdog leaves the tile alone.
        QVERIFY(TileOff(MainForm->CameraRect));
        QVERIFY(MainForm->vCamTimer.isActive());
    }

    // A running camera whose frames stop: the panel at the sixth stale tick, restarts of the camera
    // and microphone streams (not the speaker, not the output) at the tenth and the twentieth; when
    // frames come again the panel goes and the preview copies frames again.
    void runningCameraStalls() {
        const QString usb1 =
            "Video@MJPG/1920x1080x25 " + kCamera + "+Audio " + kMicrophone + "+Speaker 192.168.50.10:6001";
        connectAndOpenPreview(usb1);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(TileOn(MainForm->CameraRect));
        QTRY_VERIFY(!m_ticks.isEmpty()); // fresh frames meanwhile
        QVERIFY(!m_ticks.last().panelShown && m_ticks.last().copying);

        m_timestamp = std::make_unique<HeldTimestamp>();
        m_timestamp->hold(true);
        const qsizetype held = m_ticks.size();
        const int mark = m_journal.size();
        const QString restarted = VCamOn(kCamera, 1920, 1080, 25);
        QTRY_VERIFY_WITH_TIMEOUT(m_journal.since(mark).count(restarted) == 2, 15000);
        m_timestamp->hold(false);
        const qsizetype resumed = m_ticks.size();
        QTRY_VERIFY(m_ticks.size() > resumed);

        const QStringList restart{"gstzeq_vCamOff()", "gstzeq_micOff()", restarted, MicOn(kMicrophone)};
        const QStringList after = Without(m_journal.since(mark), kStatusRead);
        QCOMPARE(after.mid(0, 28),
                 QStringList(10, kTimestampRead) + restart + QStringList(10, kTimestampRead) + restart);
        QCOMPARE(Without(after.mid(28), kTimestampRead), QStringList());

        QVERIFY(resumed - held >= 20);
        verifyStaleRun(held, resumed);
        if (QTest::currentTestFailed())
            return;
        const Tick& fresh = m_ticks[resumed];
        QCOMPARE(fresh.delay, 0);
        QVERIFY(!fresh.panelRequested && !fresh.panelShown && fresh.copying);
        QVERIFY(TileOn(MainForm->CameraRect));
        QVERIFY(MainForm->vCamTimer.isActive());
    }
};

QTEST_MAIN(TestE2eMediaWatchdog)
#include "tst_e2e_media_watchdog.moc"
