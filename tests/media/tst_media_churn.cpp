// Many rounds of switching the room's media on and off, with a sound server there, as logins and
// logouts make them: the memory the rounds use is given back. And the media switched on and off
// faster than a stream can be set up, as a user clicking through the switches does: no build may
// race the teardown of the one before it, and once the clicking stops the streams end up as last
// asked.
#include "MediaSupport.h"

#include <QFile>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

using media::ErrStr;
using media::GrowsPast;
using media::kFramesArriveMs;
using media::kRoomCamera;
using media::kRoomDisplay;
using media::kRoomMic;
using media::RoomEmulator;
using media::SoundServer;

namespace {
const QByteArray kCameraTcp = "rtspt://192.168.50.10:554/video";
const QByteArray kMicTcp = "rtspt://192.168.50.10:554/audio";

void AllOn() {
    gstzeq_vCamOn(kRoomCamera.constData(), 0, 320, 240, 15, 1);
    gstzeq_micOn(kRoomMic.constData());
    gstzeq_speakerOn("192.168.50.10", 6000);
    gstzeq_displayOn(kRoomDisplay.constData(), 1, 640, 360, 15, 1);
}

void AllOff() {
    gstzeq_speakerOff();
    gstzeq_micOff();
    gstzeq_vCamOff();
    virtualcam_output_stop(0);
    gstzeq_displayOff();
    virtualcam_output_stop(1);
}

// The allocator's arenas in this process (the main one included).
int Arenas() {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out)
        return -1;
    malloc_info(0, out);
    std::fclose(out);
    const int count = QByteArray(text, static_cast<qsizetype>(size)).count("<heap nr=");
    std::free(text);
    return count;
}

// Resident memory of this process, in MiB.
double ResidentMiB() {
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
} // namespace

class TestMediaChurn : public QObject {
    Q_OBJECT

    SoundServer m_server;
    RoomEmulator m_room;
    int m_arenasBefore = 0;

    // One round with the streams flowing before they are switched off.
    void flowingRound() {
        AllOn();
        QVERIFY2(GrowsPast(gstzeq_vcamtimestamp, gstzeq_vcamtimestamp(), kFramesArriveMs),
                 qPrintable(ErrStr()));
        QVERIFY2(GrowsPast(gstzeq_vdisptimestamp, gstzeq_vdisptimestamp(), kFramesArriveMs),
                 qPrintable(ErrStr()));
        AllOff();
    }

    QString speakerPackets() { return m_room.ask("speaker 1", "SPEAKER room=1 packets="); }

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        if (!SoundServer::installed())
            QSKIP("pulseaudio is not installed (scripts/setup installs it)");
        QVERIFY(m_server.start());
        qputenv("TARNIC_ENGINE", "gstreamer");
        QVERIFY(m_room.start({"--interval", "0", "--room", "--bind", "192.168.50.10"}));
        m_arenasBefore = Arenas();
        QCOMPARE(gstzeq_init("", ""), 1);
        gstzeq_audio_init();
        QTRY_COMPARE_WITH_TIMEOUT(get_device_from_uid("ZEQ2ch_UID"), 1, 15000);
        QCOMPARE(gstzeq_errcode(), 0);
    }

    void cleanupTestCase() {
        AllOff();
        gstzeq_release();
    }

    // The rounds' memory is given back: after a warm-up, further rounds leave resident memory
    // where it was, give or take what the allocator keeps at hand.
    void memoryStaysFlat() {
        for (int round = 0; round < 8; ++round)
            flowingRound();
        QTest::qWait(1500);
        const double warm = ResidentMiB();
        for (int round = 0; round < 24; ++round)
            flowingRound();
        // The library gives memory back on its own thread a second after the last teardown; on a
        // loaded machine that comes later. Without it the rounds added some 160 MiB.
        const double limit = 48;
        (void)QTest::qWaitFor([&] { return ResidentMiB() - warm < limit; }, 10000);
        const double after = ResidentMiB();
        qInfo("resident memory: %.1f MiB after the warm-up, %.1f MiB 24 rounds later", warm, after);
        QVERIFY2(after - warm < limit, qPrintable(QString("grew by %1 MiB").arg(after - warm)));
    }

    // The streams' threads share at most two arenas of the allocator: an arena per thread would
    // keep what each thread freed, and the process would grow over hours of rounds.
    void streamsShareTwoArenas() {
        AllOn();
        QVERIFY2(GrowsPast(gstzeq_vcamtimestamp, gstzeq_vcamtimestamp(), kFramesArriveMs),
                 qPrintable(ErrStr()));
        QVERIFY2(GrowsPast(gstzeq_vdisptimestamp, gstzeq_vdisptimestamp(), kFramesArriveMs),
                 qPrintable(ErrStr()));
        const int arenas = Arenas();
        AllOff();
        // Arenas this test's own threads made before the library was loaded stay.
        QVERIFY2(arenas >= 1 && arenas <= qMax(2, m_arenasBefore),
                 qPrintable(QString("%1 arenas, %2 before the library").arg(arenas).arg(m_arenasBefore)));
    }

    // Every stream switched off up to 80 ms after it was switched on (about when a room's first
    // data arrives) and on again as soon, round after round, while the one before is still being
    // set up or torn down: GStreamer reports nothing amiss, and after the last round the streams
    // run as last asked, with frames and sound flowing.
    void rapidSwitchingEndsAsLastAsked() {
        // By hand: more rounds, or longer gaps, through the environment.
        const int rounds = qEnvironmentVariableIntValue("ZEQ_RACE_ROUNDS") > 0
                               ? qEnvironmentVariableIntValue("ZEQ_RACE_ROUNDS")
                               : 40;
        const int gapMs = qEnvironmentVariableIntValue("ZEQ_RACE_GAP_MS") > 0
                              ? qEnvironmentVariableIntValue("ZEQ_RACE_GAP_MS")
                              : 80;
        media::StderrCapture captured;
        for (int round = 0; round < rounds; ++round) {
            // Every other round over TCP, as rooms whose UDP does not come through are reached.
            const bool tcp = round % 2;
            gstzeq_vCamOn((tcp ? kCameraTcp : kRoomCamera).constData(), 0, 320, 240, 15, 1);
            gstzeq_micOn((tcp ? kMicTcp : kRoomMic).constData());
            gstzeq_speakerOn("192.168.50.10", 6000);
            gstzeq_displayOn(kRoomDisplay.constData(), 1, 640, 360, 15, 1);
            QThread::msleep(static_cast<unsigned long>(round * 7 % (gapMs + 1)));
            AllOff();
            QThread::msleep(static_cast<unsigned long>(round * 13 % (gapMs + 1)));
        }
        qInfo("%d rounds", rounds);
        const quint64 camera = gstzeq_vcamtimestamp();
        const quint64 display = gstzeq_vdisptimestamp();
        AllOn();
        const QString packets = speakerPackets();
        QVERIFY2(GrowsPast(gstzeq_vcamtimestamp, camera, kFramesArriveMs), qPrintable(ErrStr()));
        QVERIFY2(GrowsPast(gstzeq_vdisptimestamp, display, kFramesArriveMs), qPrintable(ErrStr()));
        QTRY_VERIFY_WITH_TIMEOUT(speakerPackets() != packets, kFramesArriveMs);
        QTRY_VERIFY_WITH_TIMEOUT(SoundServer::pactl({"list", "sink-inputs"}).contains("Lumiroom RQ Assist"),
                                 kFramesArriveMs);

        const QByteArray text = captured.text();
        QVERIFY2(!text.contains("CRITICAL"), text.constData());
        QVERIFY2(!text.contains("loop detected"), text.constData());
    }
};

QTEST_GUILESS_MAIN(TestMediaChurn)
#include "tst_media_churn.moc"
