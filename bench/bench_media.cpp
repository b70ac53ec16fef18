// The media bridge against an emulated room, in the network sandbox (tests/net/sandbox):
//  - how long from gstzeq_vCamOn to the first camera frame: at the hand-over to the output (the
//    camera timestamp moves) and at the output's sink;
//  - end-to-end frame latency: the room stamps every frame with the wall-clock time it was made
//    (blocks along its top edge); the output's sink is read and the stamp compared with the clock;
//  - CPU and memory of one 1280x720x30 camera stream plus one 1920x1080x30 display stream, next to
//    the same receiving pipelines built directly with GStreamer (gst-launch-1.0) over as long.
#include "MediaBenchWait.h"
#include "tarnic.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char* const kCamera = "rtsp://192.168.50.10:554/video";
const char* const kDisplay = "rtsp://192.168.50.10:58554/stream";
constexpr int Width = 1280, Height = 720;

double Seconds(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

struct Stats {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double at(double q) {
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1))];
    }
    QString text(const char* unit) {
        return QStringLiteral("median %1 %5, p95 %2, min %3, max %4 (%6 samples)")
            .arg(at(0.5), 0, 'f', 1)
            .arg(at(0.95), 0, 'f', 1)
            .arg(at(0), 0, 'f', 1)
            .arg(at(1), 0, 'f', 1)
            .arg(QLatin1String(unit))
            .arg(values.size());
    }
};

// Reads GRAY8 frames of the output from a pipe and decodes the room's stamp.
class StampReader {
public:
    explicit StampReader(int fd) : m_fd(fd), m_thread([this] { run(); }) {}
    // The writing end is closed first, which ends the reading.
    ~StampReader() {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    qint64 stampedFrames() const { return m_stamped; }
    void startCollecting() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_latency.values.clear();
        m_collect = true;
    }
    Stats take(qint64& lost) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_collect = false;
        lost = m_lost;
        return m_latency;
    }

private:
    void run() {
        std::vector<unsigned char> frame(static_cast<size_t>(Width) * Height);
        while (!m_stop) {
            size_t have = 0;
            while (have < frame.size()) {
                const ssize_t n = ::read(m_fd, frame.data() + have, frame.size() - have);
                if (n <= 0)
                    return;
                have += static_cast<size_t>(n);
            }
            const quint32 nowMs = static_cast<quint32>(QDateTime::currentMSecsSinceEpoch());
            quint64 value = 0;
            for (int bit = 0; bit < 64; ++bit) {
                if (frame[static_cast<size_t>(8 * Width + bit * 16 + 8)] > 128)
                    value |= quint64(1) << bit;
            }
            const auto madeMs = static_cast<quint32>(value & 0xffffffffu);
            const auto counter = static_cast<quint32>(value >> 32);
            if (nowMs - madeMs >= 10000)
                continue; // the output's own black frames carry no stamp
            ++m_stamped;
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_collect) {
                m_latency.add(static_cast<double>(nowMs - madeMs));
                if (m_haveLast && counter > m_lastCounter + 1)
                    m_lost += counter - m_lastCounter - 1;
            }
            m_lastCounter = counter;
            m_haveLast = true;
        }
    }

    int m_fd;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_stamped{0};
    std::mutex m_lock;
    bool m_collect = false;
    Stats m_latency;
    qint64 m_lost = 0;
    quint32 m_lastCounter = 0;
    bool m_haveLast = false;
    std::thread m_thread;
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ProcessCpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().split(')').value(1).trimmed().split(' ');
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

// The receiving half of the library's camera or display stream, as one gst-launch-1.0 chain.
QStringList DirectChain(const char* location, int width, int height) {
    return QStringLiteral(
               "rtspsrc location=%1 latency=100 ! decodebin force-sw-decoders=true ! videorate "
               "skip-to-first=true max-duplication-time=500000000 ! videoscale ! videoconvert ! "
               "video/x-raw,format=I420,width=%2,height=%3,framerate=30/1,pixel-aspect-ratio=1/1 ! "
               "fakesink sync=false")
        .arg(QLatin1String(location))
        .arg(width)
        .arg(height)
        .split(QLatin1Char(' '));
}

qint64 RssKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qgetenv("ZEQ_SANDBOX") != "1") {
        std::fprintf(stderr, "run inside the network sandbox: tests/net/sandbox %s\n", argv[0]);
        return 2;
    }
    QTemporaryDir noSoundServer;
    qputenv("TARNIC_ENGINE", "gstreamer");
    qputenv("XDG_RUNTIME_DIR", noSoundServer.path().toLocal8Bit());

    QProcess room;
    room.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    room.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    room.start(QStringLiteral(ZEQ_EMULATOR),
               {"--quiet", "--interval", "0", "--room", "--bind", "192.168.50.10"});
    if (!room.waitForStarted() || !room.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the room emulator did not start\n");
        return 1;
    }

    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return 1;
    // The output's sink: the frames in grey, straight into our pipe.
    qputenv("TARNIC_CAMERA_SINK",
            QStringLiteral("videoconvert ! video/x-raw,format=GRAY8 ! fdsink fd=%1 sync=false")
                .arg(pipeFds[1])
                .toUtf8());
    gstzeq_init("", "");
    auto reader = std::make_unique<StampReader>(pipeFds[0]);

    std::printf("Media bridge against an emulated room (H.264 over RTSP, in the network sandbox)\n\n");
    Stats toHandOver, toSink;
    for (int round = 0; round < 10; ++round) {
        const quint64 before = gstzeq_vcamtimestamp();
        const qint64 framesBefore = reader->stampedFrames();
        QElapsedTimer t;
        t.start();
        gstzeq_vCamOn(kCamera, 0, Width, Height, 30, 1);
        if (!WaitFor([&] { return gstzeq_vcamtimestamp() > before; }, 10000)) {
            std::fprintf(stderr, "no camera frame\n");
            return 1;
        }
        toHandOver.add(Seconds(t) * 1000);
        WaitFor([&] { return reader->stampedFrames() > framesBefore; }, 10000);
        toSink.add(Seconds(t) * 1000);
        if (round < 9)
            gstzeq_vCamOff();
    }
    std::printf("gstzeq_vCamOn to the first camera frame (1280x720x30), 10 rounds:\n");
    std::printf("  handed to the output:  %s\n", qPrintable(toHandOver.text("ms")));
    std::printf("  at the output's sink:  %s\n\n", qPrintable(toSink.text("ms")));

    reader->startCollecting();
    QThread::sleep(5);
    qint64 lost = 0;
    Stats latency = reader->take(lost);
    std::printf("End-to-end frame latency, the room's camera to the output's sink, over 5 s:\n");
    std::printf("  %s; frames skipped: %lld\n\n", qPrintable(latency.text("ms")), lost);
    gstzeq_vCamOff();
    gstzeq_release();
    ::close(pipeFds[1]);
    reader.reset();
    qunsetenv("TARNIC_CAMERA_SINK");

    // Cost: the library's threads are the only busy ones in this process from here on.
    gstzeq_init("", "");
    const qint64 rssBefore = RssKiB();
    gstzeq_vCamOn(kCamera, 0, 1280, 720, 30, 1);
    gstzeq_displayOn(kDisplay, 1, 1920, 1080, 30, 1);
    WaitFor([] { return gstzeq_vcamtimestamp() > 0 && gstzeq_vdisptimestamp() > 0; }, 10000);
    QThread::sleep(2);
    const double cpu0 = CpuSeconds();
    const double roomCpu0 = ProcessCpuSeconds(room.processId());
    const quint64 cam0 = gstzeq_vcamtimestamp(), disp0 = gstzeq_vdisptimestamp();
    QElapsedTimer wall;
    wall.start();
    QThread::sleep(10);
    const double seconds = Seconds(wall);
    const double cpu = (CpuSeconds() - cpu0) / seconds * 100;
    const double roomCpu = (ProcessCpuSeconds(room.processId()) - roomCpu0) / seconds * 100;
    const qint64 rss = RssKiB();
    std::printf(
        "Camera 1280x720x30 + display 1920x1080x30 (no virtual device: frames consumed), over %.0f s:\n",
        seconds);
    std::printf("  library CPU: %.1f %% of one core (%d cores here)\n", cpu, QThread::idealThreadCount());
    std::printf("  memory: %.1f MiB resident with both streams, %.1f MiB more than before they started\n",
                static_cast<double>(rss) / 1024, static_cast<double>(rss - rssBefore) / 1024);
    std::printf("  camera time advanced %.2f s, display %.2f s\n",
                static_cast<double>(gstzeq_vcamtimestamp() - cam0) / 1e6,
                static_cast<double>(gstzeq_vdisptimestamp() - disp0) / 1e6);
    std::printf("  (the emulated room's encoders, not counted above: %.1f %% of one core)\n", roomCpu);
    gstzeq_vCamOff();
    gstzeq_displayOff();
    gstzeq_release();

    // The same two streams received by GStreamer alone, for as long.
    QProcess direct;
    direct.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    direct.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    direct.start(QStringLiteral("gst-launch-1.0"),
                 QStringList{"-q"} + DirectChain(kCamera, 1280, 720) + DirectChain(kDisplay, 1920, 1080));
    if (direct.waitForStarted()) {
        QThread::sleep(4); // set up and past the first frames, as above
        const double direct0 = ProcessCpuSeconds(direct.processId());
        const double directRoom0 = ProcessCpuSeconds(room.processId());
        QElapsedTimer directWall;
        directWall.start();
        QThread::sleep(10);
        const double directSeconds = Seconds(directWall);
        const double directCpu = (ProcessCpuSeconds(direct.processId()) - direct0) / directSeconds * 100;
        const double directRoom = (ProcessCpuSeconds(room.processId()) - directRoom0) / directSeconds * 100;
        std::printf("The same two streams received by gst-launch-1.0 alone (decoded, scaled, converted, "
                    "consumed), over %.0f s:\n",
                    directSeconds);
        std::printf("  GStreamer CPU: %.1f %% of one core; the library above: %.2fx that\n", directCpu,
                    directCpu > 0 ? cpu / directCpu : 0.0);
        std::printf("  (the emulated room's encoders meanwhile: %.1f %% of one core)\n", directRoom);
        direct.kill();
        direct.waitForFinished(5000);
    } else {
        std::printf("gst-launch-1.0 did not start: no direct figure\n");
    }
    room.write("quit\n");
    room.waitForFinished(5000);
    return 0;
}
