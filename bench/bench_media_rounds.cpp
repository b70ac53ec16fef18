// Resident memory of the media bridge over many rounds of switching the camera and the display
// on and off against an emulated room, in the network sandbox (tests/net/sandbox):
//
//     tests/net/sandbox build/bench/bench_media_rounds [ROUNDS]   (default 300)
//
// Each round switches both streams on, with the microphone and the speaker against a private
// sound server (pulseaudio, when installed), waits until frames of both have reached their
// outputs, lets them run for half a second and switches them all off, as a login and a logout do.
// The resident memory is printed after round 10 and every 25 rounds, with the last round's next
// to round 10's, and the heap in use at the end.
#include "BenchSoundServer.h"
#include "MediaBenchWait.h"
#include "tarnic.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

const char* const kCamera = "rtsp://192.168.50.10:554/video";
const char* const kDisplay = "rtsp://192.168.50.10:58554/stream";
const char* const kMic = "rtsp://192.168.50.10:554/audio";

double ResidentMiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 300;
    if (qgetenv("ZEQ_SANDBOX") != "1") {
        std::fprintf(stderr, "run it inside tests/net/sandbox\n");
        return 2;
    }
    QTemporaryDir runtime;
    qputenv("TARNIC_ENGINE", "gstreamer");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    qunsetenv("PULSE_SERVER");
    BenchHelper soundServer;
    const bool sound = StartBenchSoundServer(soundServer, runtime.path());

    QProcess room;
    room.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    room.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    room.start(QStringLiteral(ZEQ_EMULATOR),
               {"--quiet", "--interval", "0", "--room", "--bind", "192.168.50.10"});
    if (!room.waitForStarted() || !room.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the room emulator did not start\n");
        return 1;
    }
    gstzeq_init("", "");
    if (sound)
        gstzeq_audio_init();
    std::printf("Camera (1280x720x30) and display (1920x1080x30)%s switched on and off, %d rounds\n",
                sound ? ", microphone and speaker" : " (no sound server: without sound)", rounds);
    std::printf("resident memory before the first round: %.1f MiB\n", ResidentMiB());
    QElapsedTimer total;
    total.start();
    double afterTen = 0, last = 0;
    for (int round = 1; round <= rounds; ++round) {
        const quint64 camera = gstzeq_vcamtimestamp();
        const quint64 display = gstzeq_vdisptimestamp();
        gstzeq_vCamOn(kCamera, 0, 1280, 720, 30, 1);
        gstzeq_displayOn(kDisplay, 1, 1920, 1080, 30, 1);
        if (sound) {
            gstzeq_micOn(kMic);
            gstzeq_speakerOn("192.168.50.10", 6000);
        }
        if (!WaitFor([&] { return gstzeq_vcamtimestamp() > camera && gstzeq_vdisptimestamp() > display; },
                     15000)) {
            std::fprintf(stderr, "round %d: no frames\n", round);
            return 1;
        }
        QThread::msleep(500);
        if (sound) {
            gstzeq_speakerOff();
            gstzeq_micOff();
        }
        gstzeq_vCamOff();
        virtualcam_output_stop(0);
        gstzeq_displayOff();
        virtualcam_output_stop(1);
        if (round == 1 || round == 10 || round % 25 == 0 || round == rounds) {
            QThread::msleep(1500); // the streams' teardown is done on the library's thread
            const double resident = ResidentMiB();
            if (round == 10)
                afterTen = resident;
            last = resident;
            std::printf("after round %3d: resident %.1f MiB\n", round, resident);
            std::fflush(stdout);
        }
    }
    if (afterTen > 0 && rounds > 10)
        std::printf("resident after round %d against round 10: %.1f / %.1f MiB = %.2fx\n", rounds, last,
                    afterTen, last / afterTen);
    const struct mallinfo2 heap = mallinfo2();
    std::printf("heap in use at the end: %.1f MiB; %.0f s in all\n",
                static_cast<double>(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0),
                static_cast<double>(total.elapsed()) / 1000.0);
    gstzeq_release();
    soundServer.stop(SIGKILL);
    room.write("quit\n");
    room.waitForFinished(5000);
    return 0;
}
