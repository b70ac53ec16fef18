// The media bridge library receiving the emulated room's camera and display in the network
// sandbox: the camera timestamp the watchdog reads, a stalled room, and the display following
// the room's display mode.
#include "MediaSupport.h"

#include <QtTest>
#include <algorithm>

using media::ErrStr;
using media::GrowsPast;
using media::kFramesArriveMs;
using media::ReachesRate;
using media::RoomEmulator;
using media::Sample;

namespace {
const QString kRoom = "192.168.50.10";
const QString kCamera = "rtsp://192.168.50.10:554/video";

QString Usb1(const QString& camera, const QString& size) {
    return "Video@H264/" + size + " " + camera +
           "+Audio rtsp://192.168.50.10:554/audio+Speaker 192.168.50.10:6000";
}

char vdeviceCamera[64];
bool HasCameraDevice() {
    for (const QString& node : QDir("/sys/class/video4linux").entryList({"video*"}, QDir::Dirs)) {
        QFile f("/sys/class/video4linux/" + node + "/name");
        if (f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == "Lumiroom Camera") {
            qstrncpy(vdeviceCamera, qPrintable("/dev/" + node), sizeof vdeviceCamera);
            return true;
        }
    }
    return false;
}

// What the status says while a camera stream runs well: only the missing device, if it is.
int32_t IdleCameraCode() {
    return HasCameraDevice() ? 0 : 3001;
}
} // namespace

class TestMediaStreams : public QObject {
    Q_OBJECT

    RoomEmulator m_room;

    void useUsb1(const QString& usb1) { QVERIFY(!m_room.ask("set 1 USB1 " + usb1).isEmpty()); }

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        qputenv("TARNIC_ENGINE", "gstreamer");
        QVERIFY(m_room.start({"--interval", "0", "--room", "--bind", kRoom, "--alias", "Room A"}));
        QCOMPARE(gstzeq_init("", ""), 1);
    }

    void cleanup() {
        gstzeq_vCamOff();
        gstzeq_displayOff();
        gstzeq_release();
    }

    // What the watchdog and the programs reading the camera see: the call returns before the
    // first frame, the timestamp never goes back, it moves by at least one frame of the asked
    // rate at a time, mostly by whole frames (frames beyond the asked rate are dropped; copies
    // that fill a lower room rate leave with the frame that follows them; a loaded machine that
    // fell behind may take up the room's own time now and then), and it keeps up with the time
    // that passes. A location that the room moved away from is refused. (How regular the steps
    // are: bench_media.)
    void cameraTimestampGrowsAtTheFrameRate_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("roomSize");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("fps");
        QTest::newRow("720p30 as sent") << kCamera << "1280x720x30" << 1280 << 720 << 30;
        QTest::newRow("30 rated down to 10, scaled down") << kCamera << "1280x720x30" << 640 << 360 << 10;
        QTest::newRow("15 rated up to 30, moved to another port") << "rtsp://192.168.50.10:8554/cam"
                                                                  << "640x480x15" << 640 << 480 << 30;
    }
    void cameraTimestampGrowsAtTheFrameRate() {
        QFETCH(QString, location);
        QFETCH(QString, roomSize);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, fps);
        useUsb1(Usb1(location, roomSize));
        QVERIFY(m_room.waitFor("CAMERA room=1 location=" + location + " codec=H264 size=" + roomSize));

        const quint64 before = gstzeq_vcamtimestamp();
        gstzeq_vCamOn(location.toUtf8().constData(), 0, width, height, fps, 1);
        // The room has not even been asked for the stream yet when the call is back.
        QCOMPARE(gstzeq_vcamtimestamp(), before);
        QVERIFY2(GrowsPast(gstzeq_vcamtimestamp, before, kFramesArriveMs), qPrintable(ErrStr()));
        const double frameUs = 1e6 / fps;
        // A machine that fell behind hands the frames it held back over at once, so over one window
        // the clock may run ahead of the wall clock by that backlog (2.5 s at most here); a clock
        // that runs at a factor does so in every window. Up to four windows are sampled, until one
        // has no backlog in it.
        media::Growth g;
        const auto steady = [&g] {
            const qint64 grownMs = static_cast<qint64>(g.grownUs / 1000);
            return grownMs >= g.wallMs * 40 / 100 && grownMs <= g.wallMs + 2500;
        };
        QList<quint64> deltas;
        for (int window = 0; window < 4 && (window == 0 || !steady()); ++window) {
            g = Sample(gstzeq_vcamtimestamp, 5000);
            QVERIFY(!g.wentBack);
            deltas += g.deltas;
        }
        QVERIFY2(steady(), qPrintable(QString("grew %1 us in %2 ms").arg(g.grownUs).arg(g.wallMs)));
        QVERIFY(deltas.size() >= 3);
        for (const quint64 d : deltas)
            QVERIFY2(static_cast<double>(d) / frameUs > 0.9,
                     qPrintable(QString("a step of %1 us at %2/s").arg(d).arg(fps)));
        const auto whole = std::count_if(deltas.begin(), deltas.end(), [frameUs](quint64 d) {
            const double frames = static_cast<double>(d) / frameUs;
            return qAbs(frames - std::round(frames)) < 0.1;
        });
        QVERIFY2(whole * 2 >= deltas.size(),
                 qPrintable(
                     QString("%1 of %2 steps whole frames at %3/s").arg(whole).arg(deltas.size()).arg(fps)));
        QCOMPARE(gstzeq_errcode(), IdleCameraCode());
        QVERIFY(m_room.said("STREAM room=1 play " + location));
        gstzeq_vCamOff();

        if (location != kCamera) {
            useUsb1(Usb1(kCamera, "1280x720x30"));
            gstzeq_vCamOn(location.toUtf8().constData(), 0, width, height, fps, 1);
            QTRY_COMPARE_WITH_TIMEOUT(gstzeq_errcode(), 3102, 5000);
            QVERIFY2(ErrStr().startsWith("camera " + location + ": cannot open"), qPrintable(ErrStr()));
        }
    }

    // The watchdog's case: the room stops sending without ending the session. The timestamp
    // stands still, the stall is told, and frames count again once the room resumes.
    void stalledCameraStopsTheTimestamp() {
        useUsb1(Usb1(kCamera, "1280x720x30"));
        gstzeq_vCamOn(kCamera.toUtf8().constData(), 0, 1280, 720, 30, 1);
        QVERIFY(GrowsPast(gstzeq_vcamtimestamp, gstzeq_vcamtimestamp(), kFramesArriveMs));
        QVERIFY(!m_room.ask("camera 1 pause").isEmpty());
        // Frames already on their way still arrive; then the timestamp stands still.
        QVERIFY(QTest::qWaitFor([] { return Sample(gstzeq_vcamtimestamp, 300).steps == 0; }, 3000));
        const quint64 stalled = gstzeq_vcamtimestamp();
        const media::Growth during = Sample(gstzeq_vcamtimestamp, 1500);
        QCOMPARE(during.steps, 0);
        QTRY_COMPARE_WITH_TIMEOUT(gstzeq_errcode(), 3105, 5000);
        QVERIFY2(ErrStr().startsWith("camera " + kCamera + ": stream ended or stalled"),
                 qPrintable(ErrStr()));

        QVERIFY(!m_room.ask("camera 1 resume").isEmpty());
        QVERIFY(GrowsPast(gstzeq_vcamtimestamp, stalled, 12000));
        QVERIFY(ReachesRate(gstzeq_vcamtimestamp, 20));
        QTRY_COMPARE_WITH_TIMEOUT(gstzeq_errcode(), IdleCameraCode(), 2000);
    }

    // A restarted stream counts on from where the one before it stopped, however long that one
    // ran: the watchdog restarts a camera whose timestamp stands still, so the timestamp has to
    // move as soon as the new stream's frames come.
    void timestampMovesOnAfterARestart() {
        useUsb1(Usb1(kCamera, "1280x720x30"));
        const QString play = "STREAM room=1 play " + kCamera;
        gstzeq_vCamOn(kCamera.toUtf8().constData(), 0, 1280, 720, 30, 1);
        QVERIFY2(GrowsPast(gstzeq_vcamtimestamp, gstzeq_vcamtimestamp(), kFramesArriveMs), qPrintable(ErrStr()));
        QVERIFY2(GrowsPast(gstzeq_vcamtimestamp, gstzeq_vcamtimestamp() + 16000000, 60000), qPrintable(ErrStr()));

        const qsizetype plays = m_room.timesSaid(play);
        const quint64 before = gstzeq_vcamtimestamp();
        gstzeq_vCamOff();
        gstzeq_vCamOn(kCamera.toUtf8().constData(), 0, 1280, 720, 30, 1);
        QVERIFY(QTest::qWaitFor([&] { return m_room.timesSaid(play) > plays; }, kFramesArriveMs));
        // Half the time the first stream ran, from the moment the room was asked to play.
        QVERIFY2(GrowsPast(gstzeq_vcamtimestamp, before, 8000), qPrintable(ErrStr()));
    }

    // A room that takes no UDP: the library sets the session up again over TCP and frames come
    // all the same.
    void tcpOnlyRoom() {
        useUsb1(Usb1(kCamera, "1280x720x30"));
        QVERIFY(!m_room.ask("transport 1 tcp").isEmpty());
        gstzeq_vCamOn(kCamera.toUtf8().constData(), 0, 1280, 720, 30, 1);
        QVERIFY2(GrowsPast(gstzeq_vcamtimestamp, gstzeq_vcamtimestamp(), kFramesArriveMs), qPrintable(ErrStr()));
        QVERIFY(ReachesRate(gstzeq_vcamtimestamp, 20));
        QVERIFY(!m_room.ask("transport 1 any").isEmpty());
    }

    // A status change moves the display: the room drops the old location's clients, the
    // library tells it cannot open that location any more, and the new location streams.
    void displayFollowsTheModeChange() {
        QVERIFY(!m_room.ask("display 1 0 HDMIIN1").isEmpty());
        const QString hdmi = "rtsp://192.168.50.10:58554/stream";
        const QString shared = "rtsp://192.168.50.10:48556/stream";
        QCOMPARE(RoomEmulator::field(m_room.ask("streams 1", "STREAMS room=1"), "display"), hdmi);

        gstzeq_displayOn(hdmi.toUtf8().constData(), 1, 1920, 1080, 30, 1);
        QVERIFY2(GrowsPast(gstzeq_vdisptimestamp, gstzeq_vdisptimestamp(), kFramesArriveMs), qPrintable(ErrStr()));
        QVERIFY(m_room.said("STREAM room=1 play " + hdmi));

        QVERIFY(!m_room.ask("display 1 1 MIRACAST").isEmpty());
        QCOMPARE(RoomEmulator::field(m_room.ask("streams 1", "STREAMS room=1"), "display"), shared);
        QTRY_COMPARE_WITH_TIMEOUT(gstzeq_errcode(), 3202, 8000);
        QVERIFY2(ErrStr().startsWith("display " + hdmi + ": cannot open"), qPrintable(ErrStr()));
        const quint64 old = gstzeq_vdisptimestamp();
        QCOMPARE(Sample(gstzeq_vdisptimestamp, 300).steps, 0);

        gstzeq_displayOff();
        gstzeq_displayOn(shared.toUtf8().constData(), 1, 1920, 1080, 30, 1);
        QVERIFY2(GrowsPast(gstzeq_vdisptimestamp, old, kFramesArriveMs), qPrintable(ErrStr()));
        QVERIFY(m_room.said("STREAM room=1 play " + shared));
        QVERIFY(ReachesRate(gstzeq_vdisptimestamp, 20));
        QVERIFY(!m_room.ask("display 1 0 HDMIIN1").isEmpty());
    }

    // With the loopback module loaded with our labels, readers of the device get the frames.
    void loopbackDeviceReceivesFrames() {
        if (!QFileInfo::exists("/sys/module/v4l2loopback") || !HasCameraDevice())
            QSKIP("no v4l2loopback device \"Lumiroom Camera\" here: the v4l2loopback kernel module is not "
                  "loaded "
                  "(this machine's kernel has no loadable modules); users install v4l2loopback-dkms");
        useUsb1(Usb1(kCamera, "1280x720x30"));
        gstzeq_vCamOn(kCamera.toUtf8().constData(), 0, 1280, 720, 30, 1);
        QVERIFY(GrowsPast(gstzeq_vcamtimestamp, gstzeq_vcamtimestamp(), kFramesArriveMs));
        QCOMPARE(gstzeq_errcode(), 0);
        QProcess reader;
        reader.start("gst-launch-1.0", {"-q", "v4l2src", QString("device=") + vdeviceCamera, "num-buffers=30",
                                        "!", "fakesink"});
        QVERIFY(reader.waitForFinished(10000));
        QCOMPARE(reader.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestMediaStreams)
#include "tst_media_streams.moc"
