// The media bridge against an emulated room, in the network sandbox (tests/net/sandbox):
//  - how long from gstzeq_vCamOn to the first camera frame: at the hand-over to the output (the
//    camera timestamp moves) and at the output's sink;
//  - end-to-end frame latency: the room stamps every frame with the wall-clock time it was made
//    (blocks along its top edge); the output's sink is read and the stamp compared with the clock;
//  - how long the library's calls take: switching on and off, the release, and with a hung sound
//    server; how regularly the camera timestamp steps;
//  - the processor time and wake-ups of the whole room's media (camera 1280x720x30, display
//    1920x1080x30, microphone and speaker against a private sound server) next to the same
//    pipelines run by gst-launch-1.0 at the same time on the same room, window by window; then
//    the two sound paths alone, the library's and gst-launch-1.0's taking turns, with the sound
//    server's share; both also by thread. The library's figures include all its own work: the
//    outputs' pushes and pacing, the health tick and the microphone's check of its monitor.
//    Two identical gst-launch-1.0 processes side by side differ by a few per cent as well (the
//    second one started cost 0.98-1.09 times the first, median 1.04, over six 5 s windows).
//
//     tests/net/sandbox build/bench/bench_media [--windows=6] [--window-seconds=5]
//                       [--sound-times=MIC_BUFFER,MIC_LATENCY,SPEAKER_BUFFER,SPEAKER_LATENCY]
//                       [--costs-only]
//
// --sound-times (µs) builds gst-launch-1.0's sound paths with other times than this library's,
// to compare with a library built with those. --costs-only measures the processor time and
// wake-ups alone, in a process that has run no streams before.
#include "BenchSoundServer.h"
#include "MediaBenchWait.h"
#include "soundtimes.h"
#include "tarnic.h"
#include "vaudio.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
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
const char* const kMicrophone = "rtsp://192.168.50.10:554/audio";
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

// Processor time and wake-ups (voluntary switches: a thread that went to sleep and was woken
// again) of a process, over its live threads.
struct Usage {
    double cpuS = 0;
    qint64 wakeUps = 0;
    Usage operator-(const Usage& o) const { return {cpuS - o.cpuS, wakeUps - o.wakeUps}; }
};

Usage UsageOf(qint64 pid) {
    Usage u;
    u.cpuS = ProcessCpuSeconds(pid);
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks + QLatin1Char('/') + task + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                u.wakeUps += line.mid(24).trimmed().toLongLong();
    }
    return u;
}

// The same per thread, by the thread's name with its numbers left out ("udpsrc#:src"): where
// the time goes. Threads a library starts inherit their starter's name (libav's decoding threads
// are called after the jitter buffer's thread that starts them).
using ThreadUsage = std::map<QString, Usage>;

ThreadUsage ThreadUsageOf(qint64 pid) {
    ThreadUsage byName;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/stat"));
        QFile status(tasks + QLatin1Char('/') + task + QStringLiteral("/status"));
        if (!stat.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const int open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        QString name = QString::fromUtf8(line.mid(open + 1, close - open - 1));
        name.replace(QRegularExpression(QStringLiteral("[0-9]+")), QStringLiteral("#"));
        const QList<QByteArray> fields = line.mid(close + 1).trimmed().split(' ');
        Usage& u = byName[name];
        u.cpuS += (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
        for (const QByteArray& l : status.readAll().split('\n'))
            if (l.startsWith("voluntary_ctxt_switches:"))
                u.wakeUps += l.mid(24).trimmed().toLongLong();
    }
    return byName;
}

// Adds what each name's threads used from `before` to `after` (threads gone meanwhile left out).
void AddThreadUsage(ThreadUsage& sum, const ThreadUsage& before, const ThreadUsage& after) {
    for (const auto& [name, u] : after) {
        const auto b = before.find(name);
        const Usage d = b == before.end() ? u : u - b->second;
        sum[name].cpuS += std::max(0.0, d.cpuS);
        sum[name].wakeUps += std::max<qint64>(0, d.wakeUps);
    }
}

// The library's and gst-launch-1.0's threads side by side, the busiest first, over `seconds`.
void PrintThreads(const ThreadUsage& lib, const ThreadUsage& direct, double seconds) {
    std::vector<QString> names;
    for (const auto& [name, u] : lib)
        names.push_back(name);
    for (const auto& [name, u] : direct)
        if (!lib.count(name))
            names.push_back(name);
    const auto cost = [&](const QString& n) {
        const Usage l = lib.count(n) ? lib.at(n) : Usage(), d = direct.count(n) ? direct.at(n) : Usage();
        return std::max(l.cpuS, d.cpuS) + static_cast<double>(std::max(l.wakeUps, d.wakeUps)) * 1e-6;
    };
    std::sort(names.begin(), names.end(),
              [&](const QString& a, const QString& b) { return cost(a) > cost(b); });
    std::printf(
        "  By thread (name with numbers left out), over all windows:\n"
        "  | threads | library, %% of one core | wake-ups a second | gst-launch-1.0, %% of one core | "
        "wake-ups a second |\n  |---|---|---|---|---|\n");
    for (const QString& n : names) {
        const Usage l = lib.count(n) ? lib.at(n) : Usage(), d = direct.count(n) ? direct.at(n) : Usage();
        if (l.cpuS / seconds < 0.0005 && d.cpuS / seconds < 0.0005 && l.wakeUps / seconds < 1 &&
            d.wakeUps / seconds < 1)
            continue;
        const auto cell = [&](const Usage& u, bool has) {
            return has ? QStringLiteral("%1 | %2")
                             .arg(u.cpuS / seconds * 100, 0, 'f', 2)
                             .arg(static_cast<double>(u.wakeUps) / seconds, 0, 'f', 0)
                       : QStringLiteral("- | -");
        };
        std::printf("  | %s | %s | %s |\n", qPrintable(n), qPrintable(cell(l, lib.count(n))),
                    qPrintable(cell(d, direct.count(n))));
    }
}

// The sound paths as the library builds them (medialib/soundtimes.h), or as given on the command
// line to compare with a library built with other times (--sound-times=MIC_BUFFER,MIC_LATENCY,
// SPEAKER_BUFFER,SPEAKER_LATENCY, in µs).
struct SoundTimes {
    qint64 micBufferUs = TARNIC_MIC_BUFFER_US, micLatencyUs = TARNIC_MIC_LATENCY_US;
    qint64 speakerBufferUs = TARNIC_SPEAKER_BUFFER_US, speakerLatencyUs = TARNIC_SPEAKER_LATENCY_US;
    QString text() const {
        return QStringLiteral("microphone %1/%2 ms, speaker %3/%4 ms (buffer/latency)")
            .arg(micBufferUs / 1000.0)
            .arg(micLatencyUs / 1000.0)
            .arg(speakerBufferUs / 1000.0)
            .arg(speakerLatencyUs / 1000.0);
    }
};

struct Options {
    SoundTimes times;
    int windows = 6;        // side by side, and pairs of alternating sound windows
    int windowSeconds = 5;  // each
    bool costsOnly = false; // only the processor time and wake-ups
};

Options ParseOptions(const QStringList& arguments) {
    Options o;
    for (const QString& a : arguments) {
        if (a.startsWith(QLatin1String("--sound-times="))) {
            const QStringList v = a.mid(14).split(QLatin1Char(','));
            if (v.size() == 4) {
                o.times.micBufferUs = v[0].toLongLong();
                o.times.micLatencyUs = v[1].toLongLong();
                o.times.speakerBufferUs = v[2].toLongLong();
                o.times.speakerLatencyUs = v[3].toLongLong();
            }
        } else if (a.startsWith(QLatin1String("--windows="))) {
            o.windows = qMax(1, a.mid(10).toInt());
        } else if (a == QLatin1String("--costs-only")) {
            o.costsOnly = true;
        } else if (a.startsWith(QLatin1String("--window-seconds="))) {
            o.windowSeconds = qMax(1, a.mid(17).toInt());
        }
    }
    return o;
}

// The library's microphone path: the room's sound played into this run's feed sink.
QStringList DirectMicChain(const SoundTimes& t) {
    char device[96];
    tarnic_audio_name(device, sizeof device, TARNIC_MIC_FEED_SINK, nullptr);
    return QStringLiteral(
               "rtspsrc location=%1 latency=100 ! decodebin force-sw-decoders=true ! audioconvert ! "
               "audioresample ! audio/x-raw,rate=48000,channels=2 ! pulsesink device=%2 "
               "client-name=gst-launch buffer-time=%3 latency-time=%4")
        .arg(QLatin1String(kMicrophone), QLatin1String(device))
        .arg(t.micBufferUs)
        .arg(t.micLatencyUs)
        .split(QLatin1Char(' '));
}

// The library's speaker path: this run's speaker recorded and sent to the room as L16 over RTP.
QStringList DirectSpeakerChain(const SoundTimes& t) {
    char device[96];
    tarnic_audio_name(device, sizeof device, TARNIC_SPEAKER_SINK, TARNIC_MONITOR_SUFFIX);
    return QStringLiteral("pulsesrc device=%1 client-name=gst-launch buffer-time=%2 latency-time=%3 ! "
                          "audioconvert ! audioresample ! audio/x-raw,format=S16BE,rate=48000,channels=2 ! "
                          "rtpL16pay pt=96 ! udpsink host=192.168.50.10 port=6000 sync=false async=false")
        .arg(QLatin1String(device))
        .arg(t.speakerBufferUs)
        .arg(t.speakerLatencyUs)
        .split(QLatin1Char(' '));
}

bool StartDirect(QProcess& direct, const QStringList& chains) {
    direct.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    direct.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    direct.start(QStringLiteral("gst-launch-1.0"), QStringList{"-q"} + chains);
    return direct.waitForStarted();
}

void StopDirect(QProcess& direct) {
    direct.kill();
    direct.waitForFinished(5000);
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// "median (min–max)" of per-window figures.
QString Spread(const std::vector<double>& v, int decimals) {
    if (v.empty())
        return QStringLiteral("-");
    return QStringLiteral("%1 (%2-%3)")
        .arg(Median(v), 0, 'f', decimals)
        .arg(*std::min_element(v.begin(), v.end()), 0, 'f', decimals)
        .arg(*std::max_element(v.begin(), v.end()), 0, 'f', decimals);
}

double Ms(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

template <typename F> double TimedMs(F f) {
    QElapsedTimer t;
    t.start();
    f();
    return Ms(t);
}

bool DevicesStand() {
    return WaitFor([] { return get_device_from_uid("ZEQ2ch_UID") == 1; }, 20000);
}

// How long the library's calls take: none waits for a room or a sound server (the tests check
// that they come back without them; these are the figures).
void CallDurations(QProcess& room) {
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    BenchHelper server;
    const bool sound = StartBenchSoundServer(server, runtime.path());
    gstzeq_init("", "");
    if (sound) {
        gstzeq_audio_init();
        DevicesStand();
    }
    std::printf("How long the calls take (ms; median, 95th percentile, slowest), 20 rounds of all "
                "streams on and off%s:\n",
                sound ? "" : " (no sound server: without sound)");
    Stats on, off;
    for (int round = 0; round < 20; ++round) {
        const quint64 camera = gstzeq_vcamtimestamp();
        on.add(TimedMs([] { gstzeq_vCamOn(kCamera, 0, 1280, 720, 30, 1); }));
        on.add(TimedMs([] { gstzeq_displayOn(kDisplay, 1, 1920, 1080, 30, 1); }));
        if (sound) {
            on.add(TimedMs([] { gstzeq_micOn(kMicrophone); }));
            on.add(TimedMs([] { gstzeq_speakerOn("192.168.50.10", 6000); }));
        }
        if (round % 4 == 0) // some rounds end streams that run, the others streams being set up
            WaitFor([&] { return gstzeq_vcamtimestamp() > camera; }, 15000);
        if (sound) {
            off.add(TimedMs([] { gstzeq_speakerOff(); }));
            off.add(TimedMs([] { gstzeq_micOff(); }));
        }
        off.add(TimedMs([] { gstzeq_vCamOff(); }));
        off.add(TimedMs([] { gstzeq_displayOff(); }));
    }
    std::printf("  switching on:   %s\n", qPrintable(on.text("ms")));
    std::printf("  switching off:  %s\n", qPrintable(off.text("ms")));

    // The camera's timestamp, as the watchdog and the programs reading the camera see it.
    for (const int fps : {30, 10}) {
        gstzeq_vCamOn(kCamera, 0, 1280, 720, fps, 1);
        WaitFor([] { return gstzeq_vcamtimestamp() > 0; }, 15000);
        QThread::sleep(1);
        const double frameUs = 1e6 / fps;
        std::vector<double> steps;
        bool wentBack = false;
        quint64 last = gstzeq_vcamtimestamp();
        const quint64 first = last;
        QElapsedTimer wall;
        wall.start();
        while (wall.elapsed() < 5000) {
            const quint64 now = gstzeq_vcamtimestamp();
            wentBack = wentBack || now < last;
            if (now > last)
                steps.push_back(static_cast<double>(now - last) / frameUs);
            last = now;
            QThread::usleep(1000);
        }
        const auto whole =
            std::count_if(steps.begin(), steps.end(), [](double f) { return qAbs(f - 1) < 0.1; });
        std::printf("  camera timestamp at %d/s over 5 s: %zu steps, %.1f %% of them one frame, the largest "
                    "%.2f frames; it grew %.2f s%s\n",
                    fps, steps.size(),
                    steps.empty() ? 0.0 : 100.0 * static_cast<double>(whole) / steps.size(),
                    steps.empty() ? 0.0 : *std::max_element(steps.begin(), steps.end()),
                    static_cast<double>(last - first) / 1e6, wentBack ? ", and WENT BACK" : "");
        gstzeq_vCamOff();
    }

    gstzeq_vCamOn(kCamera, 0, 1280, 720, 30, 1);
    gstzeq_displayOn(kDisplay, 1, 1920, 1080, 30, 1);
    if (sound) {
        gstzeq_micOn(kMicrophone);
        gstzeq_speakerOn("192.168.50.10", 6000);
    }
    WaitFor([] { return gstzeq_vcamtimestamp() > 0 && gstzeq_vdisptimestamp() > 0; }, 15000);
    QThread::sleep(1);
    std::printf("  release while everything streams: %.0f ms\n", TimedMs([] { gstzeq_release(); }));

    if (sound) {
        // A hung sound server (stopped, its connections open): what the calls meanwhile take.
        gstzeq_init("", "");
        gstzeq_audio_init();
        DevicesStand();
        ::kill(server.pid(), SIGSTOP);
        const double found = TimedMs([] { get_device_from_uid("ZEQ2ch_UID"); });
        const double released = TimedMs([] { gstzeq_release(); });
        gstzeq_init("", "");
        const double started = TimedMs([] { gstzeq_audio_init(); });
        const double released2 = TimedMs([] { gstzeq_release(); });
        ::kill(server.pid(), SIGCONT);
        std::printf("  with the sound server hung: look-up by UID %.1f ms, release %.0f ms, start %.1f ms, "
                    "release %.0f ms\n",
                    found, released, started, released2);
    }
    std::printf("\n");
    server.stop(SIGKILL);
    (void)room;
}

// What the room's media cost: the library's streams next to the same pipelines run by
// gst-launch-1.0 at the same time on the same room, over alternating windows; then the two sound
// paths alone, the library's and gst-launch-1.0's taking turns, so that the sound server's share
// of each can be told apart.
void Costs(QProcess& room, const Options& o) {
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    BenchHelper server;
    const bool sound = StartBenchSoundServer(server, runtime.path());
    gstzeq_init("", "");
    if (sound) {
        gstzeq_audio_init();
        if (!DevicesStand()) {
            std::printf("the virtual devices did not stand: no sound figures\n");
            return;
        }
    }
    const qint64 self = QCoreApplication::applicationPid();
    const qint64 rssBefore = RssKiB();
    std::printf("Sound paths: the library's %s; gst-launch-1.0's %s\n\n", qPrintable(SoundTimes().text()),
                qPrintable(o.times.text()));

    // The whole room, side by side.
    gstzeq_vCamOn(kCamera, 0, 1280, 720, 30, 1);
    gstzeq_displayOn(kDisplay, 1, 1920, 1080, 30, 1);
    if (sound) {
        gstzeq_micOn(kMicrophone);
        gstzeq_speakerOn("192.168.50.10", 6000);
    }
    QStringList chains = DirectChain(kCamera, 1280, 720) + DirectChain(kDisplay, 1920, 1080);
    if (sound)
        chains += DirectMicChain(o.times) + DirectSpeakerChain(o.times);
    QProcess direct;
    if (!StartDirect(direct, chains)) {
        std::printf("gst-launch-1.0 did not start: no figures\n");
        return;
    }
    WaitFor([] { return gstzeq_vcamtimestamp() > 0 && gstzeq_vdisptimestamp() > 0; }, 15000);
    QThread::sleep(3); // both set up and past their first frames
    std::vector<double> libCpu, directCpu, ratio, libWake, directWake, serverCpu, roomCpu;
    ThreadUsage libThreads, dirThreads;
    const quint64 cam0 = gstzeq_vcamtimestamp(), disp0 = gstzeq_vdisptimestamp();
    double measured = 0;
    for (int w = 0; w < o.windows; ++w) {
        // Read in turns, so that neither is always the one read a moment later.
        const bool libFirst = w % 2 == 0;
        // The threads are read outside the processes' windows: reading them is this bench's
        // work, done on this process's thread, not the library's.
        const ThreadUsage libThreads0 = ThreadUsageOf(self), dirThreads0 = ThreadUsageOf(direct.processId());
        Usage lib0, dir0;
        if (libFirst) {
            lib0 = UsageOf(self);
            dir0 = UsageOf(direct.processId());
        } else {
            dir0 = UsageOf(direct.processId());
            lib0 = UsageOf(self);
        }
        const Usage server0 = UsageOf(server.pid()), room0 = UsageOf(room.processId());
        QElapsedTimer wall;
        wall.start();
        QThread::sleep(static_cast<unsigned long>(o.windowSeconds));
        Usage lib, dir;
        if (libFirst) {
            lib = UsageOf(self) - lib0;
            dir = UsageOf(direct.processId()) - dir0;
        } else {
            dir = UsageOf(direct.processId()) - dir0;
            lib = UsageOf(self) - lib0;
        }
        const double seconds = Seconds(wall);
        AddThreadUsage(libThreads, libThreads0, ThreadUsageOf(self));
        AddThreadUsage(dirThreads, dirThreads0, ThreadUsageOf(direct.processId()));
        measured += seconds;
        libCpu.push_back(lib.cpuS / seconds * 100);
        directCpu.push_back(dir.cpuS / seconds * 100);
        ratio.push_back(dir.cpuS > 0 ? lib.cpuS / dir.cpuS : 0);
        libWake.push_back(static_cast<double>(lib.wakeUps) / seconds);
        directWake.push_back(static_cast<double>(dir.wakeUps) / seconds);
        serverCpu.push_back((UsageOf(server.pid()) - server0).cpuS / seconds * 100);
        roomCpu.push_back((UsageOf(room.processId()) - room0).cpuS / seconds * 100);
    }
    const qint64 rss = RssKiB();
    std::printf(
        "The whole room (camera 1280x720x30, display 1920x1080x30%s), the library and gst-launch-1.0\n"
        "at the same time, %d windows of %d s; median (min-max) over the windows:\n",
        sound ? ", microphone, speaker" : "; no sound server, so without sound", o.windows, o.windowSeconds);
    std::printf("  | | processor, %% of one core | wake-ups a second |\n  |---|---|---|\n");
    std::printf("  | library | %s | %s |\n", qPrintable(Spread(libCpu, 1)), qPrintable(Spread(libWake, 0)));
    std::printf("  | gst-launch-1.0 | %s | %s |\n", qPrintable(Spread(directCpu, 1)),
                qPrintable(Spread(directWake, 0)));
    std::printf("  | library / gst-launch-1.0 | %s | |\n", qPrintable(Spread(ratio, 2)));
    std::printf("  (both: the sound server %s %%, the room's encoders %s %% of one core; %d cores here)\n",
                qPrintable(Spread(serverCpu, 1)), qPrintable(Spread(roomCpu, 1)),
                QThread::idealThreadCount());
    PrintThreads(libThreads, dirThreads, measured);
    std::printf("  library memory: %.1f MiB resident, %.1f MiB more than before the streams; camera time "
                "advanced %.1f s, display %.1f s in %.1f s\n\n",
                static_cast<double>(rss) / 1024, static_cast<double>(rss - rssBefore) / 1024,
                static_cast<double>(gstzeq_vcamtimestamp() - cam0) / 1e6,
                static_cast<double>(gstzeq_vdisptimestamp() - disp0) / 1e6, measured);
    StopDirect(direct);
    gstzeq_vCamOff();
    gstzeq_displayOff();
    gstzeq_micOff();
    gstzeq_speakerOff();
    if (!sound) {
        gstzeq_release();
        return;
    }

    // The sound paths alone, taking turns.
    struct Turn {
        std::vector<double> cpu, wake, serverCpu, serverWake;
    } turns[2]; // 0 the library, 1 gst-launch-1.0
    std::vector<double> pairRatio, pairServerRatio;
    ThreadUsage turnThreads[2];
    double turnSeconds[2] = {0, 0};
    QThread::sleep(2);
    for (int w = 0; w < 2 * o.windows; ++w) {
        const int who = w % 2;
        QProcess soundOnly;
        qint64 pid = self;
        if (who == 0) {
            gstzeq_micOn(kMicrophone);
            gstzeq_speakerOn("192.168.50.10", 6000);
        } else {
            if (!StartDirect(soundOnly, DirectMicChain(o.times) + DirectSpeakerChain(o.times)))
                return;
            pid = soundOnly.processId();
        }
        QThread::sleep(3); // set up and streaming
        const ThreadUsage threads0 = ThreadUsageOf(pid); // outside the window, as above
        const Usage p0 = UsageOf(pid), s0 = UsageOf(server.pid());
        QElapsedTimer wall;
        wall.start();
        QThread::sleep(static_cast<unsigned long>(o.windowSeconds));
        const Usage p = UsageOf(pid) - p0, sv = UsageOf(server.pid()) - s0;
        const double seconds = Seconds(wall);
        AddThreadUsage(turnThreads[who], threads0, ThreadUsageOf(pid));
        turnSeconds[who] += seconds;
        turns[who].cpu.push_back(p.cpuS / seconds * 100);
        turns[who].wake.push_back(static_cast<double>(p.wakeUps) / seconds);
        turns[who].serverCpu.push_back(sv.cpuS / seconds * 100);
        turns[who].serverWake.push_back(static_cast<double>(sv.wakeUps) / seconds);
        if (who == 0) {
            gstzeq_speakerOff();
            gstzeq_micOff();
        } else {
            StopDirect(soundOnly);
            const size_t i = turns[1].cpu.size() - 1;
            const double direct = turns[1].cpu[i] + turns[1].serverCpu[i];
            pairRatio.push_back(turns[1].cpu[i] > 0 ? turns[0].cpu[i] / turns[1].cpu[i] : 0);
            pairServerRatio.push_back(direct > 0 ? (turns[0].cpu[i] + turns[0].serverCpu[i]) / direct : 0);
        }
        QThread::sleep(1); // the streams' teardown, before the next turn
    }
    std::printf(
        "The microphone and speaker paths alone, the library and gst-launch-1.0 taking turns, %d windows\n"
        "of %d s each; median (min-max) over the windows:\n",
        o.windows, o.windowSeconds);
    std::printf("  | | processor, %% of one core | wake-ups a second | sound server, %% of one core | sound "
                "server wake-ups a second |\n  |---|---|---|---|---|\n");
    const char* const names[] = {"library", "gst-launch-1.0"};
    for (int who = 0; who < 2; ++who)
        std::printf("  | %s | %s | %s | %s | %s |\n", names[who], qPrintable(Spread(turns[who].cpu, 2)),
                    qPrintable(Spread(turns[who].wake, 0)), qPrintable(Spread(turns[who].serverCpu, 2)),
                    qPrintable(Spread(turns[who].serverWake, 0)));
    std::printf("  library / gst-launch-1.0, window by window: %s alone, %s with the sound server's share\n",
                qPrintable(Spread(pairRatio, 2)), qPrintable(Spread(pairServerRatio, 2)));
    // The library's turns and gst-launch-1.0's are equally long.
    PrintThreads(turnThreads[0], turnThreads[1], (turnSeconds[0] + turnSeconds[1]) / 2);
    std::printf(
        "  processor time a minute: library %.2f s + sound server %.2f s; gst-launch-1.0 %.2f s + sound "
        "server %.2f s\n\n",
        Median(turns[0].cpu) * 0.6, Median(turns[0].serverCpu) * 0.6, Median(turns[1].cpu) * 0.6,
        Median(turns[1].serverCpu) * 0.6);
    gstzeq_release();
    server.stop(SIGKILL);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Options options = ParseOptions(app.arguments().mid(1));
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

    if (options.costsOnly) {
        Costs(room, options);
        room.write("quit\n");
        room.waitForFinished(5000);
        return 0;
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

    CallDurations(room);
    Costs(room, options);
    room.write("quit\n");
    room.waitForFinished(5000);
    return 0;
}
