// The virtual microphone and speaker on a real sound server (PulseAudio in its own runtime
// folder), against the emulated room's microphone stream and speaker port in the network sandbox.
#include "MediaSupport.h"
#include "PulseSinkDeviceSpy.h"

#include <QtTest>
#include <atomic>
#include <functional>
#include <thread>

using media::ErrStr;
using media::GrowsPast;
using media::kFramesArriveMs;
using media::kRoomCamera;
using media::kRoomMic;
using media::Listen;
using media::PulseSinkDeviceSpy;
using media::Record;
using media::RoomEmulator;
using media::Sample;
using media::SoundServer;

// The stems of the devices' names; each run appends its process id.
#define TARNIC_SPEAKER_STEM "lumiroom_speaker"
#define TARNIC_FEED_STEM "lumiroom_mic_sink"
#define TARNIC_MIC_STEM "lumiroom_mic"

namespace {

QStringList Names(const QByteArray& shortList) {
    QStringList names;
    for (const QByteArray& line : shortList.split('\n'))
        if (!line.isEmpty())
            names << QString::fromUtf8(line.split('\t').value(1));
    return names;
}

// This run's name for a device: the stem with the process id.
QString Own(const char* stem, const char* suffix = "") {
    return QStringLiteral("%1_%2%3").arg(QLatin1String(stem)).arg(QCoreApplication::applicationPid()).arg(QLatin1String(suffix));
}

bool DevicesStand() {
    return get_device_from_uid("ZEQ2ch_UID") == 1;
}

// The library's status codes as they changed while a test waited.
class CodeTrail {
public:
    // Waits until `done` holds, noting the status at every turn.
    bool waitFor(const std::function<bool()>& done, int timeoutMs) {
        return QTest::qWaitFor(
            [&] {
                const QString code = QString::number(gstzeq_errcode());
                if (m_codes.isEmpty() || m_codes.last() != code)
                    m_codes << code;
                return done();
            },
            timeoutMs);
    }
    bool seen(const QString& code) const { return m_codes.contains(code); }
    qsizetype times(const QString& code) const { return m_codes.count(code); }
    QString last() const { return m_codes.value(m_codes.size() - 1); }
    QString text() const { return m_codes.join(QLatin1Char(',')) + QStringLiteral("; ") + ErrStr(); }

private:
    QStringList m_codes;
};

// The modules a run made, by the owner each of its devices carries (pipewire-pulse reuses module
// indices, so an index says nothing about whose a module is).
QStringList ModulesOf(qint64 pid) {
    return QString::fromUtf8(SoundServer::pactl({"list", "short", "modules"}))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        .filter(QStringLiteral("lumiroom.owner=%1 ").arg(pid));
}

QStringList OurSinks() {
    return Names(SoundServer::pactl({"list", "short", "sinks"})).filter(QStringLiteral("lumiroom"));
}

// The room's 440 Hz tone as `source` carries it. Recorded for three seconds and judged in tenths:
// a machine too loaded to keep up shows as a few quiet or broken tenths, which the median of the
// sounding tenths leaves out, while a stream that only comes in bursts still fails.
QString ToneFault(const QString& source) {
    const QByteArray recorded = Record(source, 200, 3000);
    if (recorded.isEmpty())
        return QStringLiteral("nothing recorded");
    constexpr int kTenths = 30;
    QList<double> levels, pitches;
    for (int tenth = 0; tenth < kTenths; ++tenth) {
        const media::Heard h = Listen(recorded.mid(tenth * recorded.size() / kTenths, recorded.size() / kTenths));
        if (h.levelDb > -30) {
            levels << h.levelDb;
            pitches << h.hz;
        }
    }
    if (levels.size() < kTenths * 8 / 10)
        return QStringLiteral("the tone sounds in %1 of %2 tenths").arg(levels.size()).arg(kTenths);
    std::sort(levels.begin(), levels.end());
    std::sort(pitches.begin(), pitches.end());
    const double level = levels.at(levels.size() / 2);
    const double hz = pitches.at(pitches.size() / 2);
    if (level < -20 || level > -6 || qAbs(hz - 440) > 20)
        return QStringLiteral("%1 dB, %2 Hz").arg(level).arg(hz);
    return {};
}

// Plays `ms` of a 1 kHz tone into `sink`, as a program of the desktop would.
bool Play(QProcess& player, const QString& sink, int ms) {
    player.start("pacat", {"--playback", "--device=" + sink, "--raw", "--format=s16le", "--rate=48000",
                           "--channels=2"});
    if (!player.waitForStarted())
        return false;
    player.write(media::Tone(1000, 0.5, ms));
    player.closeWriteChannel();
    return true;
}

// A tone played while a test waits for the room to hear it: long enough that a loaded machine's
// late start of the player and the stream does not end it first, stopped once heard.
constexpr int kToneMs = 20000;

void StopPlaying(QProcess& player) {
    player.kill();
    player.waitForFinished();
}

// Recorded, and silent: an empty recording (from a device that is not there) proves nothing.
bool Silent(const QString& source, int ms) {
    const QByteArray recorded = Record(source, 100, ms);
    return !recorded.isEmpty() && Listen(recorded).levelDb < -90;
}

bool Hears(const QString& source) {
    return Listen(Record(source, 100, 300)).levelDb > -30;
}
} // namespace

class TestMediaAudio : public QObject {
    Q_OBJECT

    SoundServer m_server;
    RoomEmulator m_room;
    media::KnownNames m_names{{{"room-a.test", "192.168.50.10"}}};

    double roomSpeakerLevel() {
        return RoomEmulator::field(m_room.ask("speaker 1", "SPEAKER room=1 packets="), "level").toDouble();
    }

    // The room's speaker port receives packets now.
    bool speakerPacketsFlow(int timeoutMs) {
        const QString packets = m_room.ask("speaker 1", "SPEAKER room=1 packets=");
        return QTest::qWaitFor([&] { return m_room.ask("speaker 1", "SPEAKER room=1 packets=") != packets; },
                               timeoutMs);
    }

    // A tone played into "Lumiroom Speaker" reaches the room, the codes noted meanwhile.
    bool speakerReachesTheRoom(CodeTrail& codes) {
        QProcess player;
        if (!Play(player, Own(TARNIC_SPEAKER_STEM), kToneMs))
            return false;
        const bool heard = codes.waitFor([&] { return roomSpeakerLevel() > -15; }, kToneMs);
        StopPlaying(player);
        return heard;
    }

    // A module another program loads, with an owner among its properties when `owner` is set.
    static QByteArray load(const QString& name, qint64 owner, const QString& master = QString()) {
        const QString properties =
            QStringLiteral("\"lumiroom.owner=%1 device.description='Lumiroom'\"").arg(owner);
        const QStringList arguments =
            master.isEmpty()
                ? QStringList{"load-module", "module-null-sink", "sink_name=" + name, "sink_properties=" + properties}
                : QStringList{"load-module", "module-remap-source", "master=" + master, "source_name=" + name,
                              "source_properties=" + properties};
        return SoundServer::pactl(arguments).trimmed();
    }

    static void unloadAllOf(qint64 pid) {
        QStringList modules = ModulesOf(pid);
        std::reverse(modules.begin(), modules.end()); // the remapped source before its sink
        for (const QString& module : modules)
            SoundServer::pactl({"unload-module", module.section(QLatin1Char('\t'), 0, 0)});
    }

    void startAudio() {
        gstzeq_audio_init();
        QTRY_VERIFY2_WITH_TIMEOUT(DevicesStand(), qPrintable(ErrStr()), 15000);
    }

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        if (!SoundServer::installed())
            QSKIP("the sound server is not installed (scripts/setup installs it)");
        QVERIFY(m_server.start());
        qputenv("TARNIC_ENGINE", "gstreamer");
        QVERIFY(m_room.start({"--interval", "0", "--room", "--bind", "192.168.50.10"}));
        QCOMPARE(gstzeq_init("", ""), 1);
    }

    void cleanup() {
        gstzeq_vCamOff();
        gstzeq_micOff();
        gstzeq_speakerOff();
        gstzeq_release();
    }

    // Made at start-up, found by UID, removed at release, under names that carry this run;
    // other programs' devices are not touched.
    void virtualDevicesComeAndGo() {
        SoundServer::pactl({"load-module", "module-null-sink", "sink_name=someone_else"});
        QCOMPARE(get_device_from_uid("ZEQ2ch_UID"), 0);

        gstzeq_audio_init(); // returns before the devices stand (hungServerHoldsUpNoCaller)
        QTRY_VERIFY2_WITH_TIMEOUT(DevicesStand(), qPrintable(ErrStr()), 15000);
        QCOMPARE(gstzeq_errcode(), 0);
        QCOMPARE(Names(SoundServer::pactl({"list", "short", "sinks"})).filter(QRegularExpression("someone|lumiroom")),
                 (QStringList{"someone_else", Own(TARNIC_SPEAKER_STEM), Own(TARNIC_FEED_STEM)}));
        QVERIFY(Names(SoundServer::pactl({"list", "short", "sources"})).contains(Own(TARNIC_MIC_STEM)));
        QVERIFY(SoundServer::pactl({"list", "sources"}).contains("Description: Lumiroom Microphone\n"));
        QVERIFY(SoundServer::pactl({"list", "sinks"}).contains("Description: Lumiroom Speaker\n"));
        QCOMPARE(ModulesOf(QCoreApplication::applicationPid()).size(), 3);
        QCOMPARE(get_device_from_uid("ZEQ2ch_UID "), 0);
        QCOMPARE(get_device_from_uid(nullptr), 0);

        gstzeq_release();
        QCOMPARE(OurSinks(), QStringList());
        QVERIFY(Names(SoundServer::pactl({"list", "short", "sinks"})).contains("someone_else"));
        QVERIFY(!Names(SoundServer::pactl({"list", "short", "sources"})).contains(Own(TARNIC_MIC_STEM)));
        QCOMPARE(ModulesOf(QCoreApplication::applicationPid()).size(), 0);
        QCOMPARE(get_device_from_uid("ZEQ2ch_UID"), 0);
    }

    // Another application runs on the same server (another data folder), with devices of its
    // own; one of an earlier version names them by the stems alone. This run's streams play into
    // and record from this run's devices only, and neither its start nor its release touches the
    // other's; what a run that has ended left goes at the start.
    void anotherRunsDevicesStay() {
        QProcess running;
        running.start("sleep", {"120"});
        QVERIFY(running.waitForStarted());
        QProcess ended;
        ended.start("true");
        QVERIFY(ended.waitForStarted());
        const qint64 endedPid = ended.processId();
        QVERIFY(ended.waitForFinished());
        const qint64 other = running.processId();
        QVERIFY(!load(TARNIC_SPEAKER_STEM, other).isEmpty());
        QVERIFY(!load(TARNIC_FEED_STEM, other).isEmpty());
        QVERIFY(!load(TARNIC_MIC_STEM, other, TARNIC_FEED_STEM ".monitor").isEmpty());
        QVERIFY(!load(QStringLiteral(TARNIC_FEED_STEM "_%1").arg(endedPid), endedPid).isEmpty());
        const QStringList others = ModulesOf(other);
        QCOMPARE(others.size(), 3);
        QCOMPARE(ModulesOf(endedPid).size(), 1);

        startAudio();
        QCOMPARE(ModulesOf(other), others);
        QCOMPARE(ModulesOf(endedPid), QStringList());
        QCOMPARE(ModulesOf(QCoreApplication::applicationPid()).size(), 3);

        // What is played into the other's speaker never reaches our room; ours does.
        gstzeq_speakerOn("192.168.50.10", 6000);
        QVERIFY2(m_room.waitFor("SPEAKER room=1 from=192.168.50."), qPrintable(ErrStr()));
        QProcess theirs;
        QVERIFY(Play(theirs, TARNIC_SPEAKER_STEM, 2000));
        QElapsedTimer played;
        played.start();
        while (played.elapsed() < 1500) {
            QVERIFY2(roomSpeakerLevel() < -60, "the other application's speaker reached the room");
            QTest::qWait(100);
        }
        QVERIFY(theirs.waitForFinished(10000));
        QProcess ours;
        QVERIFY(Play(ours, Own(TARNIC_SPEAKER_STEM), kToneMs));
        QTRY_VERIFY_WITH_TIMEOUT(roomSpeakerLevel() > -15, kToneMs);
        StopPlaying(ours);

        // The room's microphone sounds in our microphone, not in the other's.
        gstzeq_micOn(kRoomMic.constData());
        QVERIFY2(QTest::qWaitFor([] { return Hears(Own(TARNIC_MIC_STEM)); }, 10000), qPrintable(ErrStr()));
        QVERIFY(Silent(TARNIC_MIC_STEM, 500));

        gstzeq_micOff();
        gstzeq_speakerOff();
        gstzeq_release();
        QCOMPARE(ModulesOf(other), others);
        QCOMPARE(ModulesOf(QCoreApplication::applicationPid()), QStringList());

        unloadAllOf(other);
        running.kill();
        running.waitForFinished();
    }

    // While the devices stand and nothing changes, the library keeps its one connection to the
    // server and opens no other (every new client is an event for each volume applet).
    void oneConnection() {
        startAudio();
        QProcess events;
        events.start("pactl", {"subscribe"});
        QVERIFY(events.waitForStarted());
        QTest::qWait(3000);
        events.kill();
        events.waitForFinished();
        const QByteArray seen = events.readAllStandardOutput();
        QCOMPARE(seen.count("'new' on client"), 0);
        const QByteArray clients = SoundServer::pactl({"list", "clients"});
        QCOMPARE(clients.count("application.name = \"Lumiroom RQ Assist\""), 1);
    }

    // A server that hangs holds up none of the library's callers: the look-up by UID answers
    // from what the library knows, the release gives up on the server, the start leaves the
    // devices to the watch; all of it while the server still answers nothing. Once it answers
    // again the devices stand again. (How long each call takes: bench_media.)
    void hungServerHoldsUpNoCaller() {
        startAudio();
        m_server.hang(true);
        auto resume = qScopeGuard([this] { m_server.hang(false); }); // also for the tests after a failure
        const auto found = std::make_shared<std::atomic<int>>(-1);
        QVERIFY(media::ReturnsWithout([found] { *found = get_device_from_uid("ZEQ2ch_UID"); }));
        QCOMPARE(found->load(), 1);
        QVERIFY(media::ReturnsWithout([] { gstzeq_release(); }));
        QVERIFY(media::ReturnsWithout([] { gstzeq_audio_init(); }));
        QVERIFY(media::ReturnsWithout([found] { *found = get_device_from_uid("ZEQ2ch_UID"); }));
        QCOMPARE(found->load(), 0);
        QVERIFY(media::ReturnsWithout([] { gstzeq_release(); }));
        m_server.hang(false);
        startAudio();
        QCOMPARE(ModulesOf(QCoreApplication::applicationPid()).size(), 3);
    }

    // The room's tone is what programs recording "Lumiroom Microphone" hear, and only while the
    // microphone is on.
    void roomMicrophoneReachesTheVirtualMicrophone() {
        startAudio();
        gstzeq_micOn(kRoomMic.constData());
        QVERIFY(m_room.waitFor("STREAM room=1 play " + kRoomMic));
        QVERIFY2(QTest::qWaitFor([] { return Hears(Own(TARNIC_MIC_STEM)); }, 10000), qPrintable(ErrStr()));
        const QString fault = ToneFault(Own(TARNIC_MIC_STEM));
        QVERIFY2(fault.isEmpty(), qPrintable(fault + "; " + ErrStr()));
        QCOMPARE(gstzeq_errcode(), 0);

        gstzeq_micOff();
        QVERIFY(QTest::qWaitFor([] { return Silent(Own(TARNIC_MIC_STEM), 300); }, 5000));
    }

    // The microphone's pulse sink gets its device on the sound thread, the one that starts and
    // stops the pulse elements: the pulse sinks share one pulse main loop, which the last one to
    // stop frees, and setting a device locks that loop without guarding against the free (the
    // engine's thread doing it while the sound thread stopped the previous microphone aborted in
    // libpulse, or held the engine up for good).
    void microphoneSinkSetUpOnTheSoundThread() {
        startAudio();
        gstzeq_micOn(kRoomMic.constData()); // GStreamer loads its pulse sink
        QVERIFY2(QTest::qWaitFor([] { return Hears(Own(TARNIC_MIC_STEM)); }, 10000), qPrintable(ErrStr()));
        PulseSinkDeviceSpy spy;
        QVERIFY(spy.install());
        gstzeq_micOff();
        gstzeq_micOn(kRoomMic.constData());
        QTRY_VERIFY_WITH_TIMEOUT(!spy.threads().isEmpty(), 10000);
        QVERIFY2(QTest::qWaitFor([] { return Hears(Own(TARNIC_MIC_STEM)); }, 10000), qPrintable(ErrStr()));
        QCOMPARE(spy.threads(), QStringList{QStringLiteral("tarnic-audio")});
        gstzeq_micOff();
    }

    // The sound server's main thread is held up for a moment while the room's tone plays into
    // the virtual microphone (a loaded machine does this; the server's realtime thread runs on).
    // pipewire-pulse then stops asking our stream for sound, for good: the stream is started anew,
    // the loss told once and its end once, and the tone is back on the microphone, on the same
    // devices (no remake).
    void microphoneAfterTheServerWasHeldUp_data() {
        QTest::addColumn<int>("heldMs");
        QTest::newRow("half a second") << 500;
        QTest::newRow("two seconds") << 2000;
    }
    void microphoneAfterTheServerWasHeldUp() {
        QFETCH(int, heldMs);
        startAudio();
        gstzeq_micOn(kRoomMic.constData());
        QVERIFY2(QTest::qWaitFor([] { return Hears(Own(TARNIC_MIC_STEM)); }, 10000), qPrintable(ErrStr()));
        const QStringList made = ModulesOf(QCoreApplication::applicationPid());

        // A meeting program records the microphone all along.
        QProcess meeting;
        meeting.setStandardOutputFile(QProcess::nullDevice());
        meeting.start("parec", {"--device=" + Own(TARNIC_MIC_STEM), "--raw", "--latency-msec=10"});
        QVERIFY(meeting.waitForStarted());
        auto endMeeting = qScopeGuard([&] { StopPlaying(meeting); });
        QTest::qWait(500);

        CodeTrail codes;
        QVERIFY(m_server.holdMainThread(heldMs));
        QVERIFY2(codes.waitFor([] { return ToneFault(Own(TARNIC_MIC_STEM)).isEmpty(); }, 30000),
                 qPrintable(codes.text()));
        QVERIFY2(codes.waitFor([] { return gstzeq_errcode() == 0; }, 10000), qPrintable(codes.text()));
        // And it stays: no stream started over and over (a loaded machine may break a recording).
        (void)codes.waitFor([] { return false; }, 4000); // noting the status meanwhile
        QVERIFY2(codes.waitFor([] { return ToneFault(Own(TARNIC_MIC_STEM)).isEmpty(); }, 15000),
                 qPrintable(codes.text()));
        QCOMPARE(gstzeq_errcode(), 0);
        QCOMPARE(ModulesOf(QCoreApplication::applicationPid()), made);
        // Told lost once at most, and back once (PulseAudio mostly carries on by itself; on a
        // loaded machine its sink may skip the room's sound for seconds after the hold, and the
        // new stream mends that as well).
        QVERIFY2(codes.times("3305") <= 1, qPrintable(codes.text()));
        qInfo("status while held up and after: %s", qPrintable(codes.text()));
    }

    // What a program plays into "Lumiroom Speaker" arrives at the room's speaker port, with the
    // one payload type a room takes; silence travels as silence.
    void toneIntoTheVirtualSpeakerReachesTheRoom() {
        startAudio();
        gstzeq_speakerOn("192.168.50.10", 6000);
        QVERIFY2(m_room.waitFor("SPEAKER room=1 from=192.168.50."), qPrintable(ErrStr()));
        QTRY_VERIFY_WITH_TIMEOUT(roomSpeakerLevel() < -90, 5000);

        QProcess player;
        QVERIFY(Play(player, Own(TARNIC_SPEAKER_STEM), kToneMs));
        QTRY_VERIFY_WITH_TIMEOUT(roomSpeakerLevel() > -15, kToneMs);
        QVERIFY(roomSpeakerLevel() < -3);
        QCOMPARE(RoomEmulator::field(m_room.ask("speaker 1", "SPEAKER room=1 packets="), "pt"), QString("96"));
        StopPlaying(player);
        QCOMPARE(gstzeq_errcode(), 0);
    }

    // The user restarts the sound server (to mend a Bluetooth headset, say) while the room's
    // microphone and speaker are on: the new server gets the virtual devices again and both
    // streams carry on without another call.
    void soundServerRestartedWhileStreaming() {
        startAudio();
        gstzeq_micOn(kRoomMic.constData());
        gstzeq_speakerOn("192.168.50.10", 6000);
        QVERIFY2(QTest::qWaitFor([] { return Hears(Own(TARNIC_MIC_STEM)); }, 10000), qPrintable(ErrStr()));
        QVERIFY2(m_room.waitFor("SPEAKER room=1 from=192.168.50."), qPrintable(ErrStr()));

        m_server.kill();
        QTRY_VERIFY_WITH_TIMEOUT(gstzeq_errcode() != 0, 5000);
        QVERIFY(m_server.start());

        // A session manager that registers after the devices were made has them made once more a
        // second later, and the streams with them: what belongs together is looked at together,
        // until it holds together.
        QVERIFY2(QTest::qWaitFor(
                     [] {
                         return OurSinks() == (QStringList{Own(TARNIC_SPEAKER_STEM), Own(TARNIC_FEED_STEM)}) &&
                                SoundServer::pactl({"list", "sources"}).contains("Description: Lumiroom Microphone\n");
                     },
                     60000),
                 qPrintable(ErrStr()));
        QVERIFY2(QTest::qWaitFor([] { return Hears(Own(TARNIC_MIC_STEM)); }, 10000), qPrintable(ErrStr()));
        // Our streams play into and record from the new server's devices.
        const auto carryOn = [] {
            return SoundServer::pactl({"list", "sink-inputs"}).contains("Lumiroom RQ Assist") &&
                   SoundServer::pactl({"list", "source-outputs"}).contains("Lumiroom RQ Assist") &&
                   gstzeq_errcode() == 0;
        };
        QVERIFY2(QTest::qWaitFor(carryOn, 20000), qPrintable(ErrStr()));
        const QString packets = m_room.ask("speaker 1", "SPEAKER room=1 packets=");
        QVERIFY2(QTest::qWaitFor([&] { return m_room.ask("speaker 1", "SPEAKER room=1 packets=") != packets; },
                                 10000),
                 qPrintable(ErrStr()));
        QVERIFY2(QTest::qWaitFor(carryOn, 10000), qPrintable(ErrStr()));
    }

    // A server that stays away a long while (the user ended it, and starts it again later) gets
    // the devices as soon as it is back, not at the watch's next look after a long pause.
    void soundServerBackAfterALongWhile() {
        startAudio();
        m_server.kill();
        QTRY_VERIFY_WITH_TIMEOUT(gstzeq_errcode() != 0, 5000);
        // Knocking at pauses that grow to 16 s, the watch would next look some 15 s after the
        // server is back.
        QTest::qWait(16500);
        QVERIFY(m_server.start());
        // Waited for no longer than the pause the watch's knocking has reached by now.
        QTRY_VERIFY2_WITH_TIMEOUT(DevicesStand(), qPrintable(ErrStr()), 10000);
        QCOMPARE(ModulesOf(QCoreApplication::applicationPid()).size(), 3);
    }

    // The server stops carrying sound through the devices while they stay listed (here the
    // speaker is suspended behind the library's back, as a restarted session manager leaves them
    // under PipeWire): the speaker's stream moves nothing, the loss is told, the devices are made
    // anew and the room hears the speaker again without another call.
    void devicesThatStopCarryingSound() {
        if (m_server.kind() == SoundServer::PipeWire)
            QSKIP("pipewire-pulse keeps a sink that is recorded running when asked to suspend it; "
                  "sessionManagerRestarted is PipeWire's case");
        startAudio();
        gstzeq_speakerOn("192.168.50.10", 6000);
        // The stream moves sound before its devices stop carrying it.
        QVERIFY2(speakerPacketsFlow(15000), qPrintable(ErrStr()));
        const QStringList made = ModulesOf(QCoreApplication::applicationPid());

        SoundServer::pactl({"suspend-sink", Own(TARNIC_SPEAKER_STEM), "1"});
        CodeTrail codes;
        // Seen after the stream's own stall time and the watch's check of it, well before the
        // restarted stream would give up waiting for its first sound (10 s after its start).
        QVERIFY2(codes.waitFor([&] { return codes.seen("3503"); }, 12000), qPrintable(codes.text()));
        // The devices stand again while the loss is still told: it ends when the sound moves, not
        // when the devices were made, so that the application's look once a second sees it.
        QVERIFY2(codes.waitFor([&] { return DevicesStand() && gstzeq_errcode() == 3503; }, 30000),
                 qPrintable(codes.text()));
        QVERIFY2(codes.waitFor([&] { return codes.last() == "0" && DevicesStand(); }, 30000), qPrintable(codes.text()));
        const QStringList remade = ModulesOf(QCoreApplication::applicationPid());
        QCOMPARE(remade.size(), 3);
        QVERIFY(remade != made);

        const QString packets = m_room.ask("speaker 1", "SPEAKER room=1 packets=");
        QTRY_VERIFY_WITH_TIMEOUT(m_room.ask("speaker 1", "SPEAKER room=1 packets=") != packets, 15000);
        QProcess player;
        QVERIFY(Play(player, Own(TARNIC_SPEAKER_STEM), kToneMs));
        QTRY_VERIFY_WITH_TIMEOUT(roomSpeakerLevel() > -15, kToneMs);
        StopPlaying(player);
    }

    // Under PipeWire the user restarts the session manager alone (the usual mend for a Bluetooth
    // headset), which leaves devices made before it linked to nothing. The loss is told, the
    // devices are made anew, and the room's microphone and speaker carry sound again without
    // another call.
    void sessionManagerRestarted() {
        if (m_server.kind() != SoundServer::PipeWire)
            QSKIP("PipeWire's session manager (ZEQ_SOUND_SERVER=pipewire runs this)");
        startAudio();
        gstzeq_micOn(kRoomMic.constData());
        gstzeq_speakerOn("192.168.50.10", 6000);
        QVERIFY2(QTest::qWaitFor([] { return Hears(Own(TARNIC_MIC_STEM)); }, 10000), qPrintable(ErrStr()));

        QVERIFY(m_server.restartSessionManager());
        CodeTrail codes;
        QVERIFY2(codes.waitFor([&] { return codes.seen("3503"); }, 12000), qPrintable(codes.text()));
        QVERIFY2(codes.waitFor([&] { return codes.last() == "0" && Hears(Own(TARNIC_MIC_STEM)); }, 30000),
                 qPrintable(codes.text()));

        QProcess player;
        QVERIFY(Play(player, Own(TARNIC_SPEAKER_STEM), kToneMs));
        QTRY_VERIFY_WITH_TIMEOUT(roomSpeakerLevel() > -15, kToneMs);
        StopPlaying(player);
    }

    // A speaker stream started on devices that already carry nothing (suspended behind the
    // library's back) never moves a first sound: the devices are made anew all the same, the loss
    // told and then its end, and the room hears the speaker.
    void devicesCarryNothingAtTheStart() {
        if (m_server.kind() == SoundServer::PipeWire)
            QSKIP("pipewire-pulse keeps a sink that is recorded running when asked to suspend it");
        startAudio();
        const QStringList made = ModulesOf(QCoreApplication::applicationPid());
        SoundServer::pactl({"suspend-sink", Own(TARNIC_SPEAKER_STEM), "1"});
        CodeTrail codes;
        gstzeq_speakerOn("192.168.50.10", 6000);
        QVERIFY2(codes.waitFor([&] { return codes.seen("3503"); }, 40000), qPrintable(codes.text()));
        QVERIFY2(codes.waitFor([&] { return codes.last() == "0" && DevicesStand(); }, 30000), qPrintable(codes.text()));
        QVERIFY(ModulesOf(QCoreApplication::applicationPid()) != made);
        QVERIFY2(speakerPacketsFlow(15000), qPrintable(codes.text()));
        QVERIFY2(speakerReachesTheRoom(codes), qPrintable(codes.text()));
    }

    // The server freezes a moment while the speaker streams (a busy or swapping desktop; here it
    // is stopped and resumed): a freeze, not a loss. Nothing is made anew, so other programs'
    // streams stay on the devices; no loss is told; the speaker reaches the room again.
    void serverFreezesAMoment_data() {
        QTest::addColumn<int>("freezeMs");
        QTest::newRow("4.5 s") << 4500;
        QTest::newRow("8 s") << 8000;
    }
    void serverFreezesAMoment() {
        QFETCH(int, freezeMs);
        startAudio();
        gstzeq_speakerOn("192.168.50.10", 6000);
        QVERIFY2(m_room.waitFor("SPEAKER room=1 from=192.168.50."), qPrintable(ErrStr()));
        QVERIFY2(speakerPacketsFlow(15000), qPrintable(ErrStr()));
        const QStringList made = ModulesOf(QCoreApplication::applicationPid());
        QCOMPARE(made.size(), 3);

        CodeTrail codes;
        m_server.hang(true);
        auto resume = qScopeGuard([this] { m_server.hang(false); }); // also for the tests after a failure
        codes.waitFor([] { return false; }, freezeMs);
        m_server.hang(false);

        QVERIFY2(speakerReachesTheRoom(codes), qPrintable(codes.text()));
        // Past the time in which a stall's question, its stall time and a remake would have come.
        codes.waitFor([] { return false; }, 8000);
        qInfo("codes through the freeze: %s", qPrintable(codes.text()));
        QVERIFY2(!codes.seen("3503"), qPrintable(codes.text()));
        QCOMPARE(ModulesOf(QCoreApplication::applicationPid()), made);
        QVERIFY2(speakerPacketsFlow(15000), qPrintable(codes.text()));
    }

    // Under PipeWire, a meeting program opens the microphone and the speaker every few seconds
    // while the session manager restarts, three times: making a device then takes the server
    // long, and it answers all else meanwhile. Slow is not refused: the devices come back each
    // time, nothing is told refused, and sound flows both ways.
    void devicesComeBackWhileProgramsProbe() {
        if (m_server.kind() != SoundServer::PipeWire)
            QSKIP("PipeWire's session manager (ZEQ_SOUND_SERVER=pipewire runs this)");
        startAudio();
        gstzeq_micOn(kRoomMic.constData());
        gstzeq_speakerOn("192.168.50.10", 6000);
        QVERIFY2(QTest::qWaitFor([] { return Hears(Own(TARNIC_MIC_STEM)); }, 10000), qPrintable(ErrStr()));

        QProcess prober;
        media::EndsWithTest(prober);
        prober.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        prober.setStandardOutputFile(QProcess::nullDevice());
        const QString script = QStringLiteral(
            "while :; do"
            "  timeout 0.4 parec --device=%1 --raw >/dev/null 2>&1;"
            "  timeout 0.4 pacat --playback --device=%2 --raw </dev/zero >/dev/null 2>&1;"
            "  t=$((RANDOM % 26 + 5)); sleep $((t / 10)).$((t % 10));"
            "done")
                                   .arg(Own(TARNIC_MIC_STEM), Own(TARNIC_SPEAKER_STEM));
        prober.start("bash", {"-c", script});
        QVERIFY(prober.waitForStarted());
        auto endProber = qScopeGuard([&] {
            prober.kill();
            prober.waitForFinished();
        });

        for (int round = 1; round <= 3; ++round) {
            QVERIFY(m_server.restartSessionManager());
            CodeTrail codes;
            QVERIFY2(codes.waitFor(
                         [&] {
                             return codes.last() == "0" && DevicesStand() &&
                                    ModulesOf(QCoreApplication::applicationPid()).size() == 3 &&
                                    Hears(Own(TARNIC_MIC_STEM));
                         },
                         90000),
                     qPrintable(QStringLiteral("round %1: %2").arg(round).arg(codes.text())));
            QVERIFY2(speakerReachesTheRoom(codes), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(codes.text())));
            QVERIFY2(!codes.seen("3502"), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(codes.text())));
            QCOMPARE(OurSinks(), (QStringList{Own(TARNIC_SPEAKER_STEM), Own(TARNIC_FEED_STEM)}));
        }
    }

    // A device being made takes the server long while it answers everything else at once (here
    // PipeWire's graph is held up while pipewire-pulse goes on answering): slow, not refused. The
    // load under way is waited for, nothing is told refused, nothing half made is removed and
    // made again, and the devices stand and carry sound both ways once the server goes on.
    void slowDeviceLoad() {
        if (m_server.kind() != SoundServer::PipeWire)
            QSKIP("PipeWire's graph (ZEQ_SOUND_SERVER=pipewire runs this)");
        startAudio();
        gstzeq_micOn(kRoomMic.constData());
        gstzeq_speakerOn("192.168.50.10", 6000);
        QVERIFY2(QTest::qWaitFor([] { return Hears(Own(TARNIC_MIC_STEM)); }, 10000), qPrintable(ErrStr()));
        const QStringList mic = ModulesOf(QCoreApplication::applicationPid()).filter("module-remap-source");
        QCOMPARE(mic.size(), 1);

        m_server.holdGraph(true);
        auto resume = qScopeGuard([this] { m_server.holdGraph(false); });
        // Someone removes the microphone: the watch makes the devices again, into the held graph.
        SoundServer::pactl({"unload-module", mic.first().section(QLatin1Char('\t'), 0, 0)});
        CodeTrail codes;
        codes.waitFor([] { return false; }, 12000);
        m_server.holdGraph(false);

        QVERIFY2(codes.waitFor(
                     [&] {
                         return codes.last() == "0" && DevicesStand() &&
                                ModulesOf(QCoreApplication::applicationPid()).size() == 3 &&
                                Hears(Own(TARNIC_MIC_STEM));
                     },
                     60000),
                 qPrintable(codes.text()));
        QVERIFY2(speakerReachesTheRoom(codes), qPrintable(codes.text()));
        qInfo("codes through the slow load: %s", qPrintable(codes.text()));
        QVERIFY2(!codes.seen("3502"), qPrintable(codes.text()));
        QCOMPARE(OurSinks(), (QStringList{Own(TARNIC_SPEAKER_STEM), Own(TARNIC_FEED_STEM)}));
    }

    // The virtual devices never become the desktop's defaults while another device exists; where
    // none does, the desktop plays into the room's speaker and records the room's microphone, never
    // into the microphone's feed (which would send every desktop sound to the meeting).
    void notTheDefaults() {
        // A laptop's own sound card as the servers describe one: its output, and an input.
        const QString cardProperties = QStringLiteral(
            "device.class=sound device.api=alsa device.bus=pci device.form_factor=internal "
            "device.profile.name=analog-stereo priority.session=%1 device.description='Built-in Audio'");
        const QByteArray card =
            SoundServer::pactl({"load-module", "module-null-sink",
                                "sink_name=alsa_output.pci-0000_00_1f.3.analog-stereo",
                                "sink_properties=\"" + cardProperties.arg(1000) + "\""})
                .trimmed();
        const QByteArray cardInput =
            SoundServer::pactl({"load-module", "module-remap-source",
                                "master=alsa_output.pci-0000_00_1f.3.analog-stereo.monitor",
                                "source_name=alsa_input.pci-0000_00_1f.3.analog-stereo",
                                "source_properties=\"" + cardProperties.arg(2000) + "\""})
                .trimmed();
        QVERIFY(!card.isEmpty() && !cardInput.isEmpty());
        startAudio();
        // Also once the server had its time to choose again after our devices came.
        QTest::qWait(1000);
        const QByteArray info = SoundServer::pactl({"info"});
        QVERIFY2(info.contains("Default Sink: alsa_output.pci-0000_00_1f.3.analog-stereo\n"), info.constData());
        QVERIFY2(info.contains("Default Source: alsa_input.pci-0000_00_1f.3.analog-stereo\n"), info.constData());
        SoundServer::pactl({"unload-module", QString::fromLatin1(cardInput)});
        SoundServer::pactl({"unload-module", QString::fromLatin1(card)});
        const QByteArray speaker = "Default Sink: " + Own(TARNIC_SPEAKER_STEM).toLatin1() + "\n";
        const QByteArray mic = "Default Source: " + Own(TARNIC_MIC_STEM).toLatin1() + "\n";
        QTRY_VERIFY2_WITH_TIMEOUT(SoundServer::pactl({"info"}).contains(speaker) &&
                                      SoundServer::pactl({"info"}).contains(mic),
                                  SoundServer::pactl({"info"}).constData(), 5000);
        // What PipeWire's session manager ranks by.
        const QByteArray sinks = SoundServer::pactl({"list", "sinks"});
        QVERIFY(sinks.contains("priority.session = \"-200\""));
        QVERIFY(sinks.contains("priority.session = \"-300\""));
        QVERIFY(SoundServer::pactl({"list", "sources"}).contains("priority.session = \"-100\""));
    }

    // A speaker host that does not exist is told; nothing else suffers. (Datagrams to an address
    // nobody holds are lost without a word: only a name can be found missing.) A name that exists
    // is looked up and used.
    void speakerHost_data() {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("the room's name") << QByteArray("room-a.test") << 6000 << 0 << "OK";
        QTest::newRow("name unknown") << QByteArray("no-such-room.test") << 6000 << 3402
                                      << "speaker no-such-room.test:6000: host not found";
        QTest::newRow("not an address")
            << QByteArray("192.168.50.300") << 6000 << 3402 << "speaker 192.168.50.300:6000: host not found";
        QTest::newRow("no host") << QByteArray("") << 6000 << 3401 << "speaker :6000: bad parameter: no host";
        QTest::newRow("port zero") << QByteArray("192.168.50.10") << 0 << 3401
                                   << "speaker 192.168.50.10:0: bad parameter: port out of range";
        QTest::newRow("port too big") << QByteArray("192.168.50.10") << 70000 << 3401
                                      << "speaker 192.168.50.10:70000: bad parameter: port out of range";
    }
    void speakerHost() {
        QFETCH(QByteArray, host);
        QFETCH(int, port);
        QFETCH(int, code);
        QFETCH(QString, text);
        startAudio();
        const QString packets = m_room.ask("speaker 1", "SPEAKER room=1 packets=");
        gstzeq_speakerOn(host.constData(), port);
        if (code == 0) {
            QTRY_VERIFY_WITH_TIMEOUT(m_room.ask("speaker 1", "SPEAKER room=1 packets=") != packets, 5000);
            QCOMPARE(gstzeq_errcode(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(gstzeq_errcode(), code, 5000);
        }
        QVERIFY2(ErrStr().startsWith(text), qPrintable(ErrStr()));
        gstzeq_speakerOff();
        QCOMPARE(gstzeq_errcode(), 0);
    }

    // A sound server that hangs holds up neither the camera nor the release: while it answers
    // nothing, the camera goes off and on again as the application switches, the sound with it,
    // and a release ends; the sound streams asked for meanwhile start once it answers again.
    void hungSoundServerHoldsUpNoVideo() {
        const auto cameraOn = [] { gstzeq_vCamOn(kRoomCamera.constData(), 0, 1280, 720, 30, 1); };
        const auto soundOn = [] {
            gstzeq_micOn(kRoomMic.constData());
            gstzeq_speakerOn("192.168.50.10", 6000);
        };
        const auto micHeard = [] {
            return QTest::qWaitFor([] { return Hears(Own(TARNIC_MIC_STEM)); }, 20000);
        };
        startAudio();
        cameraOn();
        soundOn();
        QVERIFY2(GrowsPast(gstzeq_vcamtimestamp, 0, kFramesArriveMs), qPrintable(ErrStr()));
        QVERIFY2(micHeard(), qPrintable(ErrStr()));
        QVERIFY2(m_room.waitFor("SPEAKER room=1 from=192.168.50."), qPrintable(ErrStr()));

        m_server.hang(true);
        auto resume = qScopeGuard([this] { m_server.hang(false); }); // also for the tests after a failure
        QElapsedTimer took;
        took.start();
        gstzeq_speakerOff();
        gstzeq_micOff();
        gstzeq_vCamOff();
        QVERIFY2(QTest::qWaitFor([] { return Sample(gstzeq_vcamtimestamp, 500).steps == 0; }, 10000),
                 "the camera still runs");
        qInfo("camera off while the sound server hangs: %lld ms", took.restart());
        const quint64 off = gstzeq_vcamtimestamp();
        cameraOn();
        soundOn();
        QVERIFY2(GrowsPast(gstzeq_vcamtimestamp, off, kFramesArriveMs), qPrintable(ErrStr()));
        qInfo("camera on while the sound server hangs: %lld ms", took.elapsed());

        const QString packets = m_room.ask("speaker 1", "SPEAKER room=1 packets=");
        m_server.hang(false);
        QVERIFY2(micHeard(), qPrintable(ErrStr()));
        QTRY_VERIFY_WITH_TIMEOUT(m_room.ask("speaker 1", "SPEAKER room=1 packets=") != packets, 20000);

        m_server.hang(true);
        std::atomic<bool> released = false;
        took.restart();
        std::thread release([&] {
            gstzeq_release();
            released = true;
        });
        const bool inTime = QTest::qWaitFor([&] { return released.load(); }, 15000);
        qInfo("release while the sound server hangs: %lld ms", took.elapsed());
        m_server.hang(false);
        release.join();
        QVERIFY(inTime);
    }
};

QTEST_GUILESS_MAIN(TestMediaAudio)
#include "tst_media_audio.moc"
