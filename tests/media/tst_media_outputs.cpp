// The virtual camera's device as a real desktop has it: a loopback device whose format a reader
// holds, a node that is no video device at all, and an output the application stops. The device
// is the stand-in of fake_v4l2.c, preloaded into this test, under a folder that stands in for
// /sys and /dev (TARNIC_VIDEO_ROOT).
#include "MediaSupport.h"

#include <QFile>
#include <QtTest>
#include <dlfcn.h>

using media::ErrStr;
using media::GrowsPast;
using media::kFramesArriveMs;
using media::RoomEmulator;

namespace {
const QByteArray kRoomA = "rtsp://192.168.50.10:554/video";
const QByteArray kRoomB = "rtsp://192.168.50.11:554/video";

// The stand-in device's controls, found in the preloaded library.
struct FakeDevice {
    void (*lock)(int, int) = nullptr;
    long (*frames)() = nullptr;
    int (*openers)() = nullptr;
    int (*opens)() = nullptr;
    void (*reset)() = nullptr;
    int (*format)(int*, int*) = nullptr;
    long (*pictures)() = nullptr;
    long (*picturesBy)(const char*) = nullptr;

    bool load() {
        lock = reinterpret_cast<void (*)(int, int)>(dlsym(RTLD_DEFAULT, "fake_v4l2_lock"));
        frames = reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "fake_v4l2_frames"));
        openers = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "fake_v4l2_openers"));
        opens = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "fake_v4l2_opens"));
        reset = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "fake_v4l2_reset"));
        format = reinterpret_cast<int (*)(int*, int*)>(dlsym(RTLD_DEFAULT, "fake_v4l2_format"));
        pictures = reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "fake_v4l2_pictures"));
        picturesBy = reinterpret_cast<long (*)(const char*)>(dlsym(RTLD_DEFAULT, "fake_v4l2_pictures_by"));
        return lock && frames && openers && opens && reset && format && pictures && picturesBy;
    }
    // Frames keep arriving at the device.
    bool fed() {
        const long before = frames();
        return QTest::qWaitFor([&] { return frames() > before + 5; }, kFramesArriveMs);
    }
    // The room's picture does, not only the black an output shows while no frame comes.
    bool showsTheRoom() {
        const long before = pictures();
        return QTest::qWaitFor([&] { return pictures() > before + 5; }, kFramesArriveMs);
    }
};
} // namespace

class TestMediaOutputs : public QObject {
    Q_OBJECT

    RoomEmulator m_room;
    QTemporaryDir m_root;
    FakeDevice m_device;

    QString node() const { return m_root.path() + "/dev/video0"; }

    enum NodeKind { LoopbackDevice, NullDevice, RegularFile };

    // video0 labelled "Lumiroom Camera", its node of the given kind.
    void makeCamera(NodeKind kind) {
        QVERIFY(QDir().mkpath(m_root.path() + "/sys/class/video4linux/video0"));
        QVERIFY(QDir().mkpath(m_root.path() + "/dev"));
        QFile name(m_root.path() + "/sys/class/video4linux/video0/name");
        QVERIFY(name.open(QIODevice::WriteOnly));
        name.write("Lumiroom Camera\n");
        name.close();
        QFile::remove(node());
        if (kind == RegularFile) {
            QFile file(node());
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QFile::link("/dev/null", node()));
        }
        if (kind == LoopbackDevice)
            qputenv("FAKE_V4L2_NODE", node().toLocal8Bit());
        else
            qunsetenv("FAKE_V4L2_NODE");
    }

    static bool timestampGrows() {
        return GrowsPast(gstzeq_vcamtimestamp, gstzeq_vcamtimestamp(), kFramesArriveMs);
    }

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        QVERIFY2(m_device.load(), "the stand-in device library is not preloaded");
        qputenv("TARNIC_ENGINE", "gstreamer");
        qputenv("TARNIC_VIDEO_ROOT", m_root.path().toLocal8Bit());
        qputenv("FAKE_V4L2_LABEL", "Lumiroom Camera");
        qunsetenv("TARNIC_CAMERA_SINK");
        QVERIFY(m_room.start({"--interval", "0", "--room", "--bind", "192.168.50.10", "--room", "--bind",
                              "192.168.50.11", "--usb1",
                              "Video@H264/320x240x15 rtsp://192.168.50.11:554/video"}));
        QCOMPARE(gstzeq_init("", ""), 1);
        virtualcam_output_create();
    }

    void cleanup() {
        gstzeq_vCamOff();
        virtualcam_output_stop(0);
        gstzeq_release();
        m_device.lock(0, 0);
        m_device.reset();
    }

    // Each room's camera reaches the device in the device's one format, also while a reader
    // holds that format and the next room sends another size, or asks for a size no reader takes.
    void everyRoomReachesTheDevice_data() {
        QTest::addColumn<bool>("held");
        QTest::addColumn<QSize>("size"); // asked of the second room
        QTest::newRow("device free") << false << QSize(320, 240);
        QTest::newRow("a reader holds the camera's format") << true << QSize(320, 240);
        QTest::newRow("odd size asked") << false << QSize(641, 361);
    }
    void everyRoomReachesTheDevice() {
        QFETCH(bool, held);
        QFETCH(QSize, size);
        makeCamera(LoopbackDevice);
        if (held)
            m_device.lock(1280, 720);
        gstzeq_vCamOn(kRoomA.constData(), 0, 1280, 720, 30, 1);
        QVERIFY2(m_device.fed(), qPrintable(ErrStr()));
        gstzeq_vCamOff();
        gstzeq_vCamOn(kRoomB.constData(), 0, size.width(), size.height(), 15, 1);
        QVERIFY(timestampGrows());
        QVERIFY2(m_device.showsTheRoom(), qPrintable(ErrStr()));
        const int code = gstzeq_errcode();
        QVERIFY2(code != 3003 && code != 3001, qPrintable(QString::number(code) + " " + ErrStr()));
        int width = 0, height = 0;
        QVERIFY(m_device.format(&width, &height));
        QCOMPARE(QSize(width, height), QSize(1280, 720));
    }

    // The room's pictures reach the device on the thread that receives and decodes the stream,
    // as in one pipeline, not handed to a thread of the output's that would wake for every one.
    // (GStreamer names that thread after the stream's jitter buffer.) The output's own frames, a
    // picture repeated while the stream lags on a busy machine, are the rest.
    void picturesGoOnTheStreamsOwnThread() {
        makeCamera(LoopbackDevice);
        gstzeq_vCamOn(kRoomA.constData(), 0, 1280, 720, 30, 1);
        QVERIFY2(m_device.showsTheRoom(), qPrintable(ErrStr()));
        m_device.reset();
        QVERIFY(QTest::qWaitFor([&] { return m_device.pictures() >= 60; }, kFramesArriveMs));
        const long all = m_device.pictures();
        const long onTheStreamsThread = m_device.picturesBy("rtpjitterbuffer");
        QVERIFY2(onTheStreamsThread * 2 >= all,
                 qPrintable(QStringLiteral("%1 of %2 pictures").arg(onTheStreamsThread).arg(all)));
    }

    // A device held at another program's format refuses: the frames are consumed without it and
    // the code and text say why; the next switch-on tries the device again.
    void refusingDeviceIsTriedAgain() {
        makeCamera(LoopbackDevice);
        m_device.lock(640, 480);
        gstzeq_vCamOn(kRoomA.constData(), 0, 1280, 720, 30, 1);
        QTRY_COMPARE_WITH_TIMEOUT(gstzeq_errcode(), 3003, kFramesArriveMs);
        QVERIFY2(ErrStr().contains(node()), qPrintable(ErrStr()));
        QVERIFY(timestampGrows());
        QCOMPARE(gstzeq_errcode(), 3003); // the cause stays, not "no device"
        QVERIFY2(ErrStr().contains(node()), qPrintable(ErrStr()));

        m_device.lock(0, 0); // the other program let go
        gstzeq_vCamOff();
        gstzeq_vCamOn(kRoomA.constData(), 0, 1280, 720, 30, 1);
        QVERIFY2(m_device.fed(), qPrintable(ErrStr()));
        QTRY_VERIFY2_WITH_TIMEOUT(gstzeq_errcode() == 0, qPrintable(ErrStr()), 5000);
    }

    // A node that is no video device: the real reason stands, the camera still runs, and once the
    // node is a device the next switch-on feeds it.
    void nodeThatIsNoVideoDevice_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("/dev/null") << int(NullDevice);
        QTest::newRow("regular file") << int(RegularFile);
    }
    void nodeThatIsNoVideoDevice() {
        QFETCH(int, kind);
        makeCamera(NodeKind(kind));
        gstzeq_vCamOn(kRoomA.constData(), 0, 1280, 720, 30, 1);
        QTRY_COMPARE_WITH_TIMEOUT(gstzeq_errcode(), 3003, kFramesArriveMs);
        QVERIFY2(ErrStr().startsWith("camera output " + node()), qPrintable(ErrStr()));
        QVERIFY(timestampGrows());
        QCOMPARE(gstzeq_errcode(), 3003);

        makeCamera(LoopbackDevice);
        gstzeq_vCamOff();
        virtualcam_output_stop(0);
        gstzeq_vCamOn(kRoomA.constData(), 0, 1280, 720, 30, 1);
        QVERIFY2(m_device.fed(), qPrintable(ErrStr()));
    }

    // Nothing feeds the device once the application has stopped the output and the camera is off,
    // so no program sees a live camera after the logout; a started output stays fed (black).
    void stoppedOutputHasNoProducer() {
        makeCamera(LoopbackDevice);
        QVERIFY(virtualcam_output_start(0));
        QVERIFY(m_device.fed());
        virtualcam_output_stop(0);
        QTRY_COMPARE(m_device.openers(), 0);

        gstzeq_vCamOn(kRoomA.constData(), 0, 1280, 720, 30, 1);
        QVERIFY(m_device.fed());
        virtualcam_output_stop(0); // the camera still runs: its frames go on
        QVERIFY(m_device.fed());
        gstzeq_vCamOff();
        QTRY_COMPARE(m_device.openers(), 0);
        const long frames = m_device.frames();
        QTest::qWait(300);
        QCOMPARE(m_device.frames(), frames);

        // A started output outlives its stream.
        QVERIFY(virtualcam_output_start(0));
        gstzeq_vCamOn(kRoomA.constData(), 0, 1280, 720, 30, 1);
        QVERIFY(timestampGrows());
        gstzeq_vCamOff();
        QVERIFY(m_device.fed());
        virtualcam_output_stop(0);
        QTRY_COMPARE(m_device.openers(), 0);
    }
};

QTEST_GUILESS_MAIN(TestMediaOutputs)
#include "tst_media_outputs.moc"
