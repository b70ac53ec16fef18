// The virtual microphone and speaker on a real sound server (PulseAudio in its own runtime
// folder), against the emulated room's microphone stream and speaker port in the network sandbox.
#include "MediaSupport.h"

#include <QtTest>
#include <atomic>
#include <thread>

using media::ErrStr;
using media::GrowsPast;
using media::kFramesArriveMs;
using media::Listen;
using media::Record;
using media::RoomEmulator;
using media::Sample;
using media::SoundServer;

namespace {
const QByteArray kMic = "rtsp://192.168.50.10:554/audio";
const QByteArray kCamera = "rtsp://192.168.50.10:554/video";

QStringList Names(const QByteArray& shortList) {
    QStringList names;
    for (const QByteArray& line : shortList.split('\n'))
        if (!line.isEmpty())
            names << QString::fromUtf8(line.split('\t').value(1));
    return names;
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

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        if (!SoundServer::installed())
            QSKIP("pulseaudio is not installed (scripts/setup installs it)");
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

    // Made at start-up, found by UID, removed at release; leftovers of a run that did not end
    // properly are replaced, and other programs' devices are not touched.
    void virtualDevicesComeAndGo() {
        SoundServer::pactl({"load-module", "module-null-sink", "sink_name=lumiroom_speaker"});
        SoundServer::pactl({"load-module", "module-null-sink", "sink_name=someone_else"});
        QCOMPARE(get_device_from_uid("ZEQ2ch_UID"), 1);

        gstzeq_audio_init();
        QCOMPARE(gstzeq_errcode(), 0);
        QCOMPARE(Names(SoundServer::pactl({"list", "short", "sinks"})),
                 (QStringList{"someone_else", "lumiroom_speaker", "lumiroom_mic_sink"}));
        QVERIFY(Names(SoundServer::pactl({"list", "short", "sources"})).contains("lumiroom_mic"));
        QVERIFY(SoundServer::pactl({"list", "sources"}).contains("Description: Lumiroom Microphone\n"));
        QVERIFY(SoundServer::pactl({"list", "sinks"}).contains("Description: Lumiroom Speaker\n"));
        QCOMPARE(get_device_from_uid("ZEQ2ch_UID"), 1);
        QCOMPARE(get_device_from_uid("ZEQ2ch_UID "), 0);
        QCOMPARE(get_device_from_uid(nullptr), 0);

        gstzeq_release();
        QCOMPARE(Names(SoundServer::pactl({"list", "short", "sinks"})), QStringList{"someone_else"});
        QVERIFY(!Names(SoundServer::pactl({"list", "short", "sources"})).contains("lumiroom_mic"));
        QCOMPARE(get_device_from_uid("ZEQ2ch_UID"), 0);
    }

    // Each device names its maker. A start removes what a run that has ended left behind, but
    // neither a start nor a release touches the devices of another run still going.
    void anotherRunsDevicesStay() {
        QProcess running;
        running.start("sleep", {"60"});
        QVERIFY(running.waitForStarted());
        QProcess ended;
        ended.start("true");
        QVERIFY(ended.waitForStarted());
        const qint64 endedPid = ended.processId();
        QVERIFY(ended.waitForFinished());
        const auto load = [](const char* sink, qint64 owner) {
            return SoundServer::pactl({"load-module", "module-null-sink",
                                       QStringLiteral("sink_name=%1").arg(sink),
                                       QStringLiteral("sink_properties=lumiroom.owner=%1").arg(owner)})
                .trimmed();
        };
        const QByteArray othersSink = load("lumiroom_speaker", running.processId());
        const QByteArray leftSink = load("lumiroom_mic_sink", endedPid);
        QVERIFY(!othersSink.isEmpty() && !leftSink.isEmpty());
        const auto modules = [] {
            QStringList indices;
            for (const QByteArray& line : SoundServer::pactl({"list", "short", "modules"}).split('\n'))
                if (line.contains("lumiroom"))
                    indices << QString::fromUtf8(line.split('\t').value(0));
            return indices;
        };
        const auto mine = [] {
            return QString::fromUtf8(SoundServer::pactl({"list", "short", "modules"}))
                .count(QStringLiteral("lumiroom.owner=%1 ").arg(QCoreApplication::applicationPid()));
        };

        gstzeq_audio_init();
        QVERIFY(modules().contains(QString::fromUtf8(othersSink)));
        QVERIFY(!modules().contains(QString::fromUtf8(leftSink)));
        QCOMPARE(mine(), 3);
        gstzeq_release();
        QCOMPARE(modules(), QStringList{QString::fromUtf8(othersSink)});
        QCOMPARE(mine(), 0);

        SoundServer::pactl({"unload-module", QString::fromUtf8(othersSink)});
        running.kill();
        running.waitForFinished();
    }

    // The room's tone is what programs recording "Lumiroom Microphone" hear, and only while the
    // microphone is on.
    void roomMicrophoneReachesTheVirtualMicrophone() {
        gstzeq_audio_init();
        gstzeq_micOn(kMic.constData());
        QVERIFY(m_room.waitFor("STREAM room=1 play " + kMic));
        QVERIFY2(
            QTest::qWaitFor([] { return Listen(Record("lumiroom_mic", 100, 300)).levelDb > -30; }, 10000),
            qPrintable(ErrStr()));
        // A whole second, in tenths: the tone has to be there all the time, not in bursts.
        const QByteArray recorded = Record("lumiroom_mic", 200, 1000);
        for (int tenth = 0; tenth < 10; ++tenth) {
            const double level =
                Listen(recorded.mid(tenth * recorded.size() / 10, recorded.size() / 10)).levelDb;
            QVERIFY2(level > -20, qPrintable(QString("%1 dB in tenth %2").arg(level).arg(tenth)));
        }
        const media::Heard tone = Listen(recorded);
        QVERIFY2(tone.levelDb > -20 && tone.levelDb < -6,
                 qPrintable(
                     QString("%1 dB in %2 bytes; %3").arg(tone.levelDb).arg(recorded.size()).arg(ErrStr())));
        QVERIFY2(qAbs(tone.hz - 440) < 20, qPrintable(QString::number(tone.hz)));
        QCOMPARE(gstzeq_errcode(), 0);

        gstzeq_micOff();
        QVERIFY(QTest::qWaitFor([] { return Listen(Record("lumiroom_mic", 100, 300)).levelDb < -90; }, 5000));
    }

    // What a program plays into "Lumiroom Speaker" arrives at the room's speaker port, with the
    // one payload type a room takes; silence travels as silence.
    void toneIntoTheVirtualSpeakerReachesTheRoom() {
        gstzeq_audio_init();
        gstzeq_speakerOn("192.168.50.10", 6000);
        QVERIFY2(m_room.waitFor("SPEAKER room=1 from=192.168.50."), qPrintable(ErrStr()));
        QVERIFY(roomSpeakerLevel() < -90);

        QProcess player;
        player.start("pacat", {"--playback", "--device=lumiroom_speaker", "--raw", "--format=s16le",
                               "--rate=48000", "--channels=2"});
        QVERIFY(player.waitForStarted());
        player.write(media::Tone(1000, 0.5, 3000));
        QTRY_VERIFY_WITH_TIMEOUT(roomSpeakerLevel() > -15, 5000);
        QVERIFY(roomSpeakerLevel() < -3);
        QCOMPARE(RoomEmulator::field(m_room.ask("speaker 1", "SPEAKER room=1 packets="), "pt"), QString("96"));
        player.closeWriteChannel();
        QVERIFY(player.waitForFinished(10000));
        QCOMPARE(gstzeq_errcode(), 0);
    }

    // The user restarts the sound server (to mend a Bluetooth headset, say) while the room's
    // microphone and speaker are on: the new server gets the virtual devices again and both
    // streams carry on without another call.
    void soundServerRestartedWhileStreaming() {
        gstzeq_audio_init();
        gstzeq_micOn(kMic.constData());
        gstzeq_speakerOn("192.168.50.10", 6000);
        QVERIFY2(
            QTest::qWaitFor([] { return Listen(Record("lumiroom_mic", 100, 300)).levelDb > -30; }, 10000),
            qPrintable(ErrStr()));
        QVERIFY2(m_room.waitFor("SPEAKER room=1 from=192.168.50."), qPrintable(ErrStr()));

        m_server.kill();
        QTRY_VERIFY_WITH_TIMEOUT(gstzeq_errcode() != 0, 5000);
        QVERIFY(m_server.start());

        QTRY_VERIFY2_WITH_TIMEOUT(Names(SoundServer::pactl({"list", "short", "sinks"})) ==
                                      (QStringList{"lumiroom_speaker", "lumiroom_mic_sink"}),
                                  qPrintable(ErrStr()), 10000);
        QVERIFY(SoundServer::pactl({"list", "sources"}).contains("Description: Lumiroom Microphone\n"));
        QVERIFY2(
            QTest::qWaitFor([] { return Listen(Record("lumiroom_mic", 100, 300)).levelDb > -30; }, 10000),
            qPrintable(ErrStr()));
        // Our streams play into and record from the new server's devices.
        QTRY_VERIFY_WITH_TIMEOUT(SoundServer::pactl({"list", "sink-inputs"}).contains("Lumiroom RQ Assist"),
                                 5000);
        QTRY_VERIFY_WITH_TIMEOUT(
            SoundServer::pactl({"list", "source-outputs"}).contains("Lumiroom RQ Assist"), 5000);
        const QString packets = m_room.ask("speaker 1", "SPEAKER room=1 packets=");
        QTRY_VERIFY_WITH_TIMEOUT(m_room.ask("speaker 1", "SPEAKER room=1 packets=") != packets, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(gstzeq_errcode(), 0, 5000);
    }

    // The virtual devices never become the desktop's defaults while another device exists; where
    // none does, the desktop plays into the room's speaker and records the room's microphone, never
    // into the microphone's feed (which would send every desktop sound to the meeting).
    void notTheDefaults() {
        const QByteArray card =
            SoundServer::pactl({"load-module", "module-null-sink", "sink_name=desk_speaker",
                                "sink_properties=device.class=sound"})
                .trimmed();
        gstzeq_audio_init();
        QVERIFY(SoundServer::pactl({"info"}).contains("Default Sink: desk_speaker\n"));
        SoundServer::pactl({"unload-module", QString::fromLatin1(card)});
        const QByteArray info = SoundServer::pactl({"info"});
        QVERIFY2(info.contains("Default Sink: lumiroom_speaker\n"), info.constData());
        QVERIFY2(info.contains("Default Source: lumiroom_mic\n"), info.constData());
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
        gstzeq_audio_init();
        const QString packets = m_room.ask("speaker 1", "SPEAKER room=1 packets=");
        QVERIFY(media::Timed([&] { gstzeq_speakerOn(host.constData(), port); }) < 100);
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
        const auto cameraOn = [] { gstzeq_vCamOn(kCamera.constData(), 0, 1280, 720, 30, 1); };
        const auto soundOn = [] {
            gstzeq_micOn(kMic.constData());
            gstzeq_speakerOn("192.168.50.10", 6000);
        };
        const auto micHeard = [] {
            return QTest::qWaitFor([] { return Listen(Record("lumiroom_mic", 100, 300)).levelDb > -30; },
                                   20000);
        };
        gstzeq_audio_init();
        cameraOn();
        soundOn();
        QVERIFY2(GrowsPast(gstzeq_vcamtimestamp, 0, kFramesArriveMs), qPrintable(ErrStr()));
        QVERIFY2(micHeard(), qPrintable(ErrStr()));
        QVERIFY2(m_room.waitFor("SPEAKER room=1 from=192.168.50."), qPrintable(ErrStr()));

        m_server.pause();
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
        m_server.resume();
        QVERIFY2(micHeard(), qPrintable(ErrStr()));
        QTRY_VERIFY_WITH_TIMEOUT(m_room.ask("speaker 1", "SPEAKER room=1 packets=") != packets, 20000);

        m_server.pause();
        std::atomic<bool> released = false;
        took.restart();
        std::thread release([&] {
            gstzeq_release();
            released = true;
        });
        const bool inTime = QTest::qWaitFor([&] { return released.load(); }, 15000);
        qInfo("release while the sound server hangs: %lld ms", took.elapsed());
        m_server.resume();
        release.join();
        QVERIFY(inTime);
    }
};

QTEST_GUILESS_MAIN(TestMediaAudio)
#include "tst_media_audio.moc"
