// Switching the media bridge's streams on and off many times and releasing it while everything
// streams: every call returns at once, nothing crashes, and no pipeline, thread or descriptor
// is left behind.
#include "MediaSupport.h"

#include <QtTest>

using media::ErrStr;
using media::Fds;
using media::GrowsPast;
using media::kFramesArriveMs;
using media::kRoomCamera;
using media::kRoomDisplay;
using media::kRoomMic;
using media::RoomEmulator;
using media::Threads;

namespace {

// Everything on, the way a LOGIN reply switches it. (How long the calls take: bench_media.)
void AllOn() {
    gstzeq_vCamOn(kRoomCamera.constData(), 0, 1280, 720, 30, 1);
    gstzeq_micOn(kRoomMic.constData());
    gstzeq_speakerOn("192.168.50.10", 6000);
    gstzeq_displayOn(kRoomDisplay.constData(), 1, 1920, 1080, 30, 1);
}

// How often the library's engine thread has gone to sleep and woken again; -1 when not found.
qint64 EngineWakeUps() {
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "tarnic-media")
            continue;
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(task));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                return line.mid(24).trimmed().toLongLong();
        }
    }
    return -1;
}

void AllOff() {
    gstzeq_speakerOff();
    gstzeq_micOff();
    gstzeq_vCamOff();
    gstzeq_displayOff();
}
} // namespace

class TestMediaLifecycle : public QObject {
    Q_OBJECT

    RoomEmulator m_room;
    QTemporaryDir m_noSoundServer;
    int m_threads = 0;
    int m_fds = 0;

    void streamsFlow() {
        QVERIFY2(GrowsPast(gstzeq_vcamtimestamp, gstzeq_vcamtimestamp(), kFramesArriveMs), qPrintable(ErrStr()));
        QVERIFY2(GrowsPast(gstzeq_vdisptimestamp, gstzeq_vdisptimestamp(), kFramesArriveMs), qPrintable(ErrStr()));
    }

    // Idle threads of GStreamer's and GLib's pools end on their own, so the counts are awaited.
    void nothingLeft() {
        QTRY_VERIFY2_WITH_TIMEOUT(Threads() <= m_threads,
                                  qPrintable(QString("%1 threads, %2 before").arg(Threads()).arg(m_threads)),
                                  30000);
        QTRY_VERIFY2_WITH_TIMEOUT(Fds() <= m_fds,
                                  qPrintable(QString("%1 fds, %2 before").arg(Fds()).arg(m_fds)), 5000);
    }

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        qputenv("TARNIC_ENGINE", "gstreamer");
        // No sound server: the microphone and speaker fail at once, which must cost nothing either.
        qputenv("XDG_RUNTIME_DIR", m_noSoundServer.path().toLocal8Bit());
        qunsetenv("PULSE_SERVER");
        QVERIFY(m_room.start({"--interval", "0", "--room", "--bind", "192.168.50.10"}));
        QCOMPARE(gstzeq_init("", ""), 1);
        // One full round first, so what GStreamer keeps for good (its registry, its types) is
        // counted in the baseline.
        AllOn();
        streamsFlow();
        AllOff();
        gstzeq_release();
        m_threads = Threads();
        m_fds = Fds();
    }

    void cleanup() {
        AllOff();
        gstzeq_release();
    }

    void onOffHundredTimes() {
        for (int i = 0; i < 100; ++i) {
            AllOn();
            if (i % 25 == 0)
                streamsFlow(); // some rounds end streams that run, the others streams being set up
            AllOff();
        }
        gstzeq_release();
        nothingLeft();

        // And it all works again.
        AllOn();
        streamsFlow();
    }

    // With no stream left, the engine thread sleeps until it is asked for something: no tick of
    // its own wakes it. Waited for as a whole second without a wake-up, which a loaded machine
    // only makes rarer, never earlier.
    void engineSleepsWithoutStreams() {
        AllOn();
        streamsFlow();
        AllOff();
        QVERIFY(EngineWakeUps() >= 0);
        const bool quiet = QTest::qWaitFor(
            [] {
                const qint64 before = EngineWakeUps();
                QThread::msleep(1000);
                return EngineWakeUps() == before;
            },
            20000);
        QVERIFY(quiet);
    }

    void releaseWhileStreaming() {
        AllOn();
        streamsFlow();
        gstzeq_release(); // (how long it takes: bench_media)
        QCOMPARE(gstzeq_errcode(), 0);
        const quint64 camera = gstzeq_vcamtimestamp();
        const quint64 display = gstzeq_vdisptimestamp();
        nothingLeft();
        QCOMPARE(gstzeq_vcamtimestamp(), camera);
        QCOMPARE(gstzeq_vdisptimestamp(), display);

        // Calls after the release, as the application's shut-down makes them, are harmless; a new
        // start streams again and the timestamps go on from where they were.
        gstzeq_vCamOff();
        virtualcam_output_stop(0);
        virtualcam_output_destroy();
        QCOMPARE(gstzeq_init("", ""), 1);
        AllOn();
        streamsFlow();
        QVERIFY(gstzeq_vcamtimestamp() > camera);
    }
};

QTEST_GUILESS_MAIN(TestMediaLifecycle)
#include "tst_media_lifecycle.moc"
