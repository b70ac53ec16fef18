// The media bridge's entry points called from several threads at once, as the application's
// switching workers, its user-interface thread and its problem timer do, while the room streams
// and the sound watcher runs: nothing crashes or deadlocks, and once the calls stop every stream
// ends up as its thread last asked. The ThreadSanitizer build (scripts/tsan) runs it as well.
#include "MediaSupport.h"

#include <QtTest>
#include <atomic>
#include <thread>
#include <vector>

using media::ErrStr;
using media::GrowsPast;
using media::kFramesArriveMs;
using media::kRoomCamera;
using media::kRoomDisplay;
using media::kRoomMic;
using media::RoomEmulator;
using media::SoundServer;

namespace {
constexpr int kRounds = 12;
} // namespace

class TestMediaThreads : public QObject {
    Q_OBJECT

    SoundServer m_server;
    RoomEmulator m_room;

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        if (!SoundServer::installed())
            QSKIP("pulseaudio is not installed (scripts/setup installs it)");
        QVERIFY(m_server.start());
        qputenv("TARNIC_ENGINE", "gstreamer");
        // Outputs that take the frames, so the streams' threads feed them as they feed a device.
        qputenv("TARNIC_CAMERA_SINK", "fakesink");
        qputenv("TARNIC_DISPLAY_SINK", "fakesink");
        QVERIFY(m_room.start({"--interval", "0", "--room", "--bind", "192.168.50.10"}));
        QCOMPARE(gstzeq_init("", ""), 1);
    }

    void entryPointsFromSeveralThreads() {
        gstzeq_audio_init();
        std::atomic<bool> switching{true};
        std::vector<std::thread> threads;
        threads.emplace_back([] {
            for (int i = 0; i < kRounds; ++i) {
                gstzeq_vCamOn(kRoomCamera.constData(), 0, 320, 240, 15, 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(30 * (i % 3)));
                gstzeq_vCamOff();
            }
            gstzeq_vCamOn(kRoomCamera.constData(), 0, 320, 240, 15, 1);
        });
        threads.emplace_back([] {
            for (int i = 0; i < kRounds; ++i) {
                gstzeq_displayOn(kRoomDisplay.constData(), 1, 640, 360, 15, 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(20 * (i % 4)));
                gstzeq_displayOff();
            }
            gstzeq_displayOn(kRoomDisplay.constData(), 1, 640, 360, 15, 1);
        });
        threads.emplace_back([] {
            for (int i = 0; i < kRounds; ++i) {
                gstzeq_micOn(kRoomMic.constData());
                gstzeq_speakerOn("192.168.50.10", 6000);
                std::this_thread::sleep_for(std::chrono::milliseconds(25 * (i % 3)));
                gstzeq_micOff();
                gstzeq_speakerOff();
            }
        });
        // What the application's timers read meanwhile: the watchdog's clocks on a thread that
        // calls nothing else, so no other lock of the library orders them for it.
        threads.emplace_back([&switching] {
            while (switching.load()) {
                gstzeq_vcamtimestamp();
                gstzeq_vdisptimestamp();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        threads.emplace_back([&switching] {
            while (switching.load()) {
                gstzeq_errcode();
                gstzeq_errstr();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const std::size_t switchers = threads.size() - 2;
        for (std::size_t i = 0; i < switchers; ++i)
            threads[i].join();

        // The readers go on while the frames arrive, as the application's timers do.
        const bool cameraGrows = GrowsPast(gstzeq_vcamtimestamp, gstzeq_vcamtimestamp(), kFramesArriveMs);
        const bool displayGrows = GrowsPast(gstzeq_vdisptimestamp, gstzeq_vdisptimestamp(), kFramesArriveMs);
        switching = false;
        for (std::size_t i = switchers; i < threads.size(); ++i)
            threads[i].join();
        QVERIFY2(cameraGrows, qPrintable(ErrStr()));
        QVERIFY2(displayGrows, qPrintable(ErrStr()));
        gstzeq_release();
    }

    // The sound watch changes its state (the server goes, comes back and gets the devices again)
    // while the application reads that state and switches the sound streams from threads of its
    // own. The reader calls nothing else, so no other lock of the library orders it for the
    // detector: only the sound state's own lock does.
    void soundStateFromSeveralThreads() {
        const auto stand = [] { return get_device_from_uid("ZEQ2ch_UID") == 1; };
        gstzeq_audio_init();
        QTRY_VERIFY2_WITH_TIMEOUT(stand(), qPrintable(ErrStr()), 15000);
        std::atomic<bool> going{true};
        std::thread reader([&going] {
            while (going.load()) {
                get_device_from_uid("ZEQ2ch_UID");
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::thread switcher([&going] {
            for (int i = 0; going.load(); ++i) {
                gstzeq_micOn(kRoomMic.constData());
                gstzeq_speakerOn("192.168.50.10", 6000);
                std::this_thread::sleep_for(std::chrono::milliseconds(40 * (i % 4)));
                gstzeq_micOff();
                gstzeq_speakerOff();
            }
        });
        for (int round = 0; round < 2; ++round) {
            m_server.kill();
            QTRY_VERIFY2_WITH_TIMEOUT(!stand(), qPrintable(ErrStr()), 15000);
            QVERIFY(m_server.start());
            QTRY_VERIFY2_WITH_TIMEOUT(stand(), qPrintable(ErrStr()), 60000);
        }
        going = false;
        switcher.join();
        reader.join();
        gstzeq_release();
    }
};

QTEST_GUILESS_MAIN(TestMediaThreads)
#include "tst_media_threads.moc"
