// Shared pieces of the media bridge tests: the room emulator as a process, the library's texts
// and counters, a private sound server, and reading sound.
#pragma once

// GLib's headers come before Qt's, which would turn their "signals" members into a keyword.
#include <gio/gio.h>

#include "tarnic.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace media {

// A helper process ends with the test, also when the test crashes.
inline void EndsWithTest(QProcess& process) {
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

inline QString ErrStr() {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(gstzeq_errstr()));
}

inline int Entries(const char* folder) {
    return QDir(QString::fromLatin1(folder))
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
        .size();
}
inline int Threads() {
    return Entries("/proc/self/task");
}
inline int Fds() {
    return Entries("/proc/self/fd");
}

// Runs `f` on a thread of its own while something it must not wait for (a hung server, a room
// that never answers) stays away, and tells whether it came back. The bound is only there so that
// a call that waits for ever fails the test instead of hanging it; how long calls take is
// measured by bench_media. A call that did not come back is left running; it ends once whatever
// it waits for is back.
template <typename F> bool ReturnsWithout(F f, int boundMs = 30000) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([f, done] {
        f();
        *done = true;
    }).detach();
    return QTest::qWaitFor([&] { return done->load(); }, boundMs);
}

// How a timestamp moved while it was read every millisecond for a while.
struct Growth {
    int steps = 0;       // how often it changed
    quint64 grownUs = 0; // by how much
    qint64 wallMs = 0;   // in how much wall-clock time
    bool wentBack = false;
    QList<quint64> deltas; // each change
};

inline Growth Sample(uint64_t (*read)(), int ms) {
    Growth g;
    QElapsedTimer timer;
    timer.start();
    const quint64 first = read();
    quint64 last = first;
    while (timer.elapsed() < ms) {
        const quint64 v = read();
        if (v < last)
            g.wentBack = true;
        if (v != last) {
            ++g.steps;
            if (v > last)
                g.deltas << v - last;
        }
        last = v;
        QThread::usleep(1000);
    }
    g.grownUs = last - first;
    g.wallMs = timer.elapsed();
    return g;
}

// How long the tests wait for a stream's frames: beyond the library's own 10 s after which a
// stream that opened but sends nothing counts as failed, so that a loaded machine setting up a
// stream slowly is not taken for a stream that never delivers.
inline constexpr int kFramesArriveMs = 15000;

// The default emulated room's streams (tests/net/sandbox, 192.168.50.10).
inline const QByteArray kRoomCamera = "rtsp://192.168.50.10:554/video";
inline const QByteArray kRoomDisplay = "rtsp://192.168.50.10:58554/stream";
inline const QByteArray kRoomMic = "rtsp://192.168.50.10:554/audio";

// Waits until the timestamp moves past `than`.
inline bool GrowsPast(uint64_t (*read)(), quint64 than, int timeoutMs) {
    return QTest::qWaitFor([&] { return read() > than; }, timeoutMs);
}

// Waits until one second of the timestamp holds at least `steps` changes: a stream that has just
// come, or come back, may take a moment to reach its rate on a loaded machine.
inline bool ReachesRate(uint64_t (*read)(), int steps) {
    return QTest::qWaitFor([&] { return Sample(read, 1000).steps >= steps; }, kFramesArriveMs);
}

// Host names without a name server: the tests never send a query anywhere. GLib's default
// resolver, which the library looks names up with, is replaced by one that knows the names given.
class KnownNames {
public:
    explicit KnownNames(const QMap<QString, QString>& names) {
        Names() = names;
        static const GType type = g_type_register_static_simple(
            G_TYPE_RESOLVER, "ZeqTestResolver", sizeof(GResolverClass),
            [](gpointer klass, gpointer) {
                auto* resolver = static_cast<GResolverClass*>(klass);
                resolver->lookup_by_name = [](GResolver*, const gchar* name, GCancellable*, GError** error) {
                    return Answer(name, error);
                };
                resolver->lookup_by_name_async = [](GResolver* self, const gchar* name,
                                                    GCancellable* cancellable, GAsyncReadyCallback callback,
                                                    gpointer data) {
                    GTask* task = g_task_new(self, cancellable, callback, data);
                    GError* error = nullptr;
                    if (GList* addresses = Answer(name, &error))
                        g_task_return_pointer(task, addresses,
                                              reinterpret_cast<GDestroyNotify>(g_resolver_free_addresses));
                    else
                        g_task_return_error(task, error);
                    g_object_unref(task);
                };
                resolver->lookup_by_name_finish = [](GResolver*, GAsyncResult* result, GError** error) {
                    return static_cast<GList*>(g_task_propagate_pointer(G_TASK(result), error));
                };
            },
            sizeof(GResolver), nullptr, GTypeFlags(0));
        m_previous = g_resolver_get_default();
        GResolver* resolver = static_cast<GResolver*>(g_object_new(type, nullptr));
        g_resolver_set_default(resolver);
        g_object_unref(resolver);
    }
    ~KnownNames() {
        g_resolver_set_default(m_previous);
        g_object_unref(m_previous);
    }

private:
    static QMap<QString, QString>& Names() {
        static QMap<QString, QString> names;
        return names;
    }
    static GList* Answer(const gchar* name, GError** error) {
        const QString address = Names().value(QString::fromUtf8(name));
        if (address.isEmpty()) {
            g_set_error(error, G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND,
                        "Error resolving \u201c%s\u201d: Name or service not known", name);
            return nullptr;
        }
        return g_list_append(nullptr, g_inet_address_new_from_string(address.toUtf8().constData()));
    }
    GResolver* m_previous = nullptr;
};

// The room emulator, driven through its standard input.
class RoomEmulator {
public:
    ~RoomEmulator() { stop(); }

    bool start(const QStringList& arguments) {
        m_output.clear();
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                         [this] { m_output += m_process.readAllStandardOutput(); });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        EndsWithTest(m_process);
        m_process.start(QStringLiteral(ZEQ_EMULATOR), arguments);
        return m_process.waitForStarted() && QTest::qWaitFor([this] { return said("READY"); }, 60000);
    }

    void stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Gone at once, the way a room loses power.
    void kill() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool said(const QString& text) const { return QString::fromUtf8(m_output).contains(text); }
    qsizetype timesSaid(const QString& text) const { return QString::fromUtf8(m_output).count(text); }
    bool waitFor(const QString& text, int timeoutMs = 10000) {
        return QTest::qWaitFor([&] { return said(text); }, timeoutMs);
    }

    // Sends a command and returns the first answer line starting with `prefix` (the command's
    // "OK" line when none is given), empty when none comes.
    QString ask(const QString& command, QString prefix = QString()) {
        if (prefix.isEmpty())
            prefix = QStringLiteral("OK ") + command;
        const qsizetype from = m_output.size();
        m_process.write(command.toUtf8() + '\n');
        QString line;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString& l : QString::fromUtf8(m_output.mid(from)).split(QLatin1Char('\n'))) {
                    if (l.startsWith(prefix) && m_output.mid(from).contains(l.toUtf8() + '\n')) {
                        line = l;
                        return true;
                    }
                }
                return false;
            },
            10000);
        return line;
    }

    // A field of an answer line ("level" of "SPEAKER room=1 packets=3 level=-9.5").
    static QString field(const QString& line, const QString& name) {
        for (const QString& word : line.split(QLatin1Char(' '))) {
            if (word.startsWith(name + QLatin1Char('=')))
                return word.mid(name.size() + 1);
        }
        return {};
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// A sound server in a runtime folder of its own, which becomes this process's XDG_RUNTIME_DIR, so
// the library, the pulse tools and the server find each other and nothing of the user's:
// PulseAudio, or (ZEQ_SOUND_SERVER=pipewire, or PipeWire()) a PipeWire desktop's three daemons
// (pipewire, the session manager WirePlumber, pipewire-pulse) on a private session bus.
class SoundServer {
public:
    enum Kind { Pulse, PipeWire };

    explicit SoundServer(Kind kind = FromEnvironment()) : m_kind(kind) {}
    ~SoundServer() { stop(); }

    static Kind FromEnvironment() { return qgetenv("ZEQ_SOUND_SERVER") == "pipewire" ? PipeWire : Pulse; }

    Kind kind() const { return m_kind; }

    static bool installed(Kind kind = FromEnvironment()) {
        const QStringList tools = kind == Pulse
                                      ? QStringList{"pulseaudio"}
                                      : QStringList{"pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon"};
        for (const QString& tool : tools)
            if (QStandardPaths::findExecutable(tool).isEmpty())
                return false;
        return true;
    }

    // Gone at once, the way a crashed or killed server goes; start() brings a new one up in the
    // same folder.
    void kill() {
        for (QProcess* p : {&m_pulse, &m_manager, &m_server}) {
            p->kill();
            p->waitForFinished(5000);
        }
        // A new pipewire is known to listen by its socket appearing.
        QFile::remove(m_runtime.path() + "/pipewire-0");
    }

    bool start() {
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        qunsetenv("PULSE_SERVER");
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("HOME"), m_runtime.path());
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_runtime.path() + "/config");
        m_env.insert(QStringLiteral("XDG_STATE_HOME"), m_runtime.path() + "/state");
        if (m_kind == Pulse)
            return launch(m_server, "pulseaudio",
                          {"--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no", "--disable-shm=yes",
                           "--log-level=error", "--load=module-native-protocol-unix auth-anonymous=1"}) &&
                   answers();
        const QString bus = m_runtime.path() + "/bus";
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), "unix:path=" + bus);
        // $XDG_RUNTIME_DIR/bus is also where GLib looks for this process's own session bus: the
        // settings backend (dconf) would join the server's private bus, and GLib ends a process
        // with SIGTERM when its session bus goes away, here at the end of the test.
        qputenv("GSETTINGS_BACKEND", "memory");
        if (m_bus.state() == QProcess::NotRunning &&
            (!launch(m_bus, "dbus-daemon", {"--session", "--nofork", "--address=unix:path=" + bus}) ||
             !QTest::qWaitFor([&] { return QFileInfo::exists(bus); }, 30000)))
            return false;
        return launch(m_server, "pipewire", {}) &&
               QTest::qWaitFor([this] { return QFileInfo::exists(m_runtime.path() + "/pipewire-0"); }, 30000) &&
               launch(m_manager, "wireplumber", {}) && launch(m_pulse, "pipewire-pulse", {}) && answers() &&
               QTest::qWaitFor([] { return pactl({"list", "clients"}).contains("\"wireplumber\""); }, 60000);
    }

    // Stops (SIGSTOP) or resumes the process that answers pulse clients: a hung server, whose
    // connections stay open and nothing is answered until it resumes.
    void hang(bool hung) {
        QProcess& answering = m_kind == Pulse ? m_server : m_pulse;
        if (answering.state() != QProcess::NotRunning)
            ::kill(static_cast<pid_t>(answering.processId()), hung ? SIGSTOP : SIGCONT);
    }

    // Stops (SIGSTOP) or resumes PipeWire's graph (the pipewire daemon) alone: pipewire-pulse
    // goes on answering pulse clients at once, but a device asked for is made only once the graph
    // goes on, the way a load takes long while the session manager restarts on a busy desktop.
    void holdGraph(bool held) {
        if (m_kind == PipeWire && m_server.state() != QProcess::NotRunning)
            ::kill(static_cast<pid_t>(m_server.processId()), held ? SIGSTOP : SIGCONT);
    }

#ifdef ZEQ_HOLD_THREAD
    // Holds up the main thread alone of the process that answers pulse clients for `ms`, its
    // other threads (pipewire-pulse's realtime one) running on, the way a loaded machine keeps it
    // off the processor; returns once the thread runs again.
    bool holdMainThread(int ms) {
        QProcess& answering = m_kind == Pulse ? m_server : m_pulse;
        if (answering.state() == QProcess::NotRunning)
            return false;
        QProcess hold;
        hold.setProcessChannelMode(QProcess::ForwardedChannels);
        hold.start(QStringLiteral(ZEQ_HOLD_THREAD), {QString::number(answering.processId()), QString::number(ms)});
        return hold.waitForFinished(ms + 30000) && hold.exitStatus() == QProcess::NormalExit && hold.exitCode() == 0;
    }
#endif

    // Restarts the session manager alone, as users do to mend a Bluetooth headset.
    bool restartSessionManager() {
        m_manager.terminate();
        if (!m_manager.waitForFinished(5000))
            m_manager.kill();
        m_manager.waitForFinished(5000);
        return launch(m_manager, "wireplumber", {});
    }

    void stop() {
        hang(false);
        holdGraph(false);
        for (QProcess* p : {&m_pulse, &m_manager, &m_server, &m_bus}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
            p->waitForFinished(5000);
        }
    }

    // Runs a pulse tool against this server; its exit status, its output into `out`.
    static int tool(const char* name, const QStringList& arguments, QByteArray* out = nullptr,
                    int timeoutMs = 5000) {
        QProcess p;
        p.start(QString::fromLatin1(name), arguments);
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        if (out)
            *out = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    static QByteArray pactl(const QStringList& arguments) {
        QByteArray out;
        tool("pactl", arguments, &out);
        return out;
    }

private:
    bool launch(QProcess& process, const char* program, const QStringList& arguments) {
        process.setProcessEnvironment(m_env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        if (m_kind == PipeWire) // they talk much, and nothing of it matters here
            process.setStandardErrorFile(QProcess::nullDevice());
        EndsWithTest(process);
        process.start(QString::fromLatin1(program), arguments);
        return process.waitForStarted();
    }

    static bool answers() {
        // Waits for readiness only: a busy machine starts the server's three processes slowly.
        return QTest::qWaitFor([] { return tool("pactl", {"info"}, nullptr, 5000) == 0; }, 60000);
    }

    Kind m_kind;
    QTemporaryDir m_runtime;
    QProcessEnvironment m_env;
    QProcess m_bus, m_server, m_manager, m_pulse;
};

// 16-bit little-endian stereo at 48 kHz.
constexpr int Rate = 48000;
constexpr int FrameBytes = 4;

inline QByteArray Tone(double hz, double amplitude, int ms) {
    const int frames = Rate * ms / 1000;
    QByteArray bytes(frames * FrameBytes, Qt::Uninitialized);
    auto* samples = reinterpret_cast<qint16*>(bytes.data());
    for (int i = 0; i < frames; ++i) {
        const auto v =
            static_cast<qint16>(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * hz * i / Rate)));
        samples[2 * i] = samples[2 * i + 1] = v;
    }
    return bytes;
}

struct Heard {
    double levelDb = -200; // RMS in dB below full scale
    double hz = 0;         // from the left channel's zero crossings
};

inline Heard Listen(const QByteArray& bytes) {
    Heard h;
    const auto* samples = reinterpret_cast<const qint16*>(bytes.constData());
    const qsizetype frames = bytes.size() / FrameBytes;
    if (frames == 0)
        return h;
    double squares = 0;
    int crossings = 0;
    for (qsizetype i = 0; i < frames; ++i) {
        const double v = samples[2 * i] / 32768.0;
        squares += v * v;
        if (i > 0 && (samples[2 * i - 2] < 0) != (samples[2 * i] < 0))
            ++crossings;
    }
    const double rms = std::sqrt(squares / static_cast<double>(frames));
    h.levelDb = rms > 1e-10 ? 20 * std::log10(rms) : -200;
    h.hz = crossings / 2.0 * Rate / static_cast<double>(frames);
    return h;
}

// Records `ms` of a source of the sound server, after letting `settleMs` pass.
inline QByteArray Record(const QString& source, int settleMs, int ms) {
    QProcess rec;
    rec.start(QStringLiteral("parec"), {"--device=" + source, "--raw", "--format=s16le", "--rate=48000",
                                        "--channels=2", "--latency=3840"});
    if (!rec.waitForStarted())
        return {};
    QByteArray all;
    const qsizetype wanted = static_cast<qsizetype>(Rate) * FrameBytes * (settleMs + ms) / 1000;
    (void)QTest::qWaitFor(
        [&] {
            rec.waitForReadyRead(50);
            all += rec.readAllStandardOutput();
            return all.size() >= wanted;
        },
        settleMs + ms + 10000);
    rec.kill();
    rec.waitForFinished();
    const qsizetype keep = static_cast<qsizetype>(Rate) * FrameBytes * ms / 1000;
    return all.size() >= wanted ? all.mid(all.size() - keep) : QByteArray();
}

// What this process writes to its standard error while it lives (GLib's and GStreamer's
// warnings and criticals go there, from any thread); echoed when it ends.
class StderrCapture {
public:
    StderrCapture() {
        if (m_file.open()) {
            std::fflush(stderr);
            m_saved = ::dup(STDERR_FILENO);
            ::dup2(m_file.handle(), STDERR_FILENO);
        }
    }
    ~StderrCapture() { text(); }

    // Ends the capture (at the first call) and returns what was written.
    QByteArray text() {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            m_saved = -1;
            m_file.seek(0);
            m_text = m_file.readAll();
            std::fwrite(m_text.constData(), 1, static_cast<size_t>(m_text.size()), stderr);
        }
        return m_text;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
    QByteArray m_text;
};
} // namespace media
