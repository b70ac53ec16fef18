// Connecting to a room and staying connected, against the room emulator in the network sandbox:
// the time from the Connect request (TMainForm::Login) to the connected main window (the room's
// name in RoomEdit) for a room without pin code, next to the UDP round trip to the same room on
// the same interface, and the processor time the application takes while idle, not connected and
// connected, with the media bridge library loaded and started as the application does it. Next
// to each idle figure, measured over the same seconds, stands a bare Qt process that runs only
// the timers the application runs in that state, with handlers that do nothing: what the
// application costs beyond its timers' own wake-ups. Both run on one processor, the same one: on a
// virtual machine one processor's wake-up can cost twice another's, which would otherwise decide
// the ratio more than either process does. Not a test; run it inside tests/net/sandbox:
//
//     tests/net/sandbox build/bench/bench_control [IDLE_SECONDS]   (default 30)
//
// The room offers no media (no USB1 description, a display mode without a stream), so the
// connected figure is the session's own, not that of streams. A private sound server
// (pulseaudio, when installed) runs for the first two idle figures, and what it spends meanwhile
// is shown; the last idle figure is taken after it has gone.
#include "BenchSoundServer.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/MainUnit.h"
#include "mainwindow/Program.h"
#include "platform/Application.h"
#include "receivers/ReceiverTable.h"
#include "utils/Log.h"
#include "utils/UtilsUnit.h"
#include "windows/MenuUnit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <sched.h>
#include <cstdio>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

struct Figures {
    double median, min, max;
};

Figures Summary(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

// Runs the event loop, as the application's own loop runs, until `done` holds.
bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

int FindRoom(const QString& location) {
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    for (int i = 0; i < RXCount; ++i) {
        if (RX[i].LOCATION == location)
            return i;
    }
    return -1;
}

// Milliseconds from Login(idx) to RoomEdit showing the room, taken when the text is set.
double ConnectMilliseconds(int idx, const QString& alias) {
    QEventLoop loop;
    QElapsedTimer t;
    double ms = -1;
    const auto c =
        QObject::connect(MainForm->RoomEdit, &QLineEdit::textChanged, &loop, [&](const QString& text) {
            if (text == alias) {
                ms = t.nsecsElapsed() / 1e6;
                loop.quit();
            }
        });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    t.start();
    MainForm->Login(idx);
    if (ms < 0)
        loop.exec();
    QObject::disconnect(c);
    return ms;
}

// The keep-alive request and the room's answer, from en0's address to the room.
std::vector<double> RoundTrips(int runs) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, "192.168.50.2", &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in room{};
    room.sin_family = AF_INET;
    room.sin_port = htons(7000);
    inet_pton(AF_INET, "192.168.50.10", &room.sin_addr);
    const QByteArray request = "ZEQ_CMD=ZEQ_KEEPALIVE";
    std::vector<double> ms;
    char answer[256];
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        ::sendto(fd, request.constData(), request.size(), 0, reinterpret_cast<sockaddr*>(&room), sizeof room);
        if (::recv(fd, answer, sizeof answer, 0) > 0)
            ms.push_back(t.nsecsElapsed() / 1e6);
    }
    ::close(fd);
    return ms;
}

double CpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Another process's processor time so far, from the scheduler's own count of each thread (exact
// to the nanosecond, where /proc/PID/stat counts whole ticks).
double ProcessCpuMilliseconds(qint64 pid) {
    double ns = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly))
            ns += schedstat.readAll().split(' ').value(0).toDouble();
    }
    return ns / 1e6;
}

// Processor time so far of each thread of this process, by thread name (threads of one name
// added up).
QMap<QString, double> ThreadCpuMilliseconds() {
    QMap<QString, double> byName;
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        QFile schedstat(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (comm.open(QIODevice::ReadOnly) && schedstat.open(QIODevice::ReadOnly))
            byName[QString::fromUtf8(comm.readAll().trimmed())] +=
                schedstat.readAll().split(' ').value(0).toDouble() / 1e6;
    }
    return byName;
}

// The bare process: the given timers, each with a handler that does nothing, in an application
// object like the application's own.
int RunBareTimers(int argc, char** argv) {
    QApplication app(argc, argv);
    std::vector<std::unique_ptr<QTimer>> timers;
    for (const QString& interval : QString::fromLatin1(argv[2]).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        auto timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, [] {});
        timer->start(interval.toInt());
        timers.push_back(std::move(timer));
    }
    return app.exec();
}

// The timers running now: the main window's, and the address monitor's check. MediaProblemTimer
// is left out: it is the application's own addition, not one of the timers the session needs.
QStringList RunningTimers() {
    QStringList intervals;
    for (QTimer* timer : MainForm->Timers()) {
        if (timer->isActive() && timer != &MainForm->MediaProblemTimer)
            intervals << QString::number(timer->interval());
    }
    if (MainForm->IPAddrMon->active())
        intervals << QStringLiteral("200");
    return intervals;
}

// Keeps this process, every thread it starts and every process it starts on the last processor it
// may use; that processor's number, or -1 when it could not be chosen.
int StayOnOneProcessor() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return -1;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return sched_setaffinity(0, sizeof one, &one) == 0 ? cpu : -1;
    }
    return -1;
}

struct IdleCost {
    double app, bare, sound; // ms per minute
};

// The application's processor time over `seconds` of idling, next to a bare process that runs the
// same timers over the same seconds.
IdleCost MeasureIdle(const char* self, const char* state, int seconds, qint64 soundServer) {
    const QStringList timers = RunningTimers();
    BenchHelper bare;
    bare.start(QString::fromLocal8Bit(self), {QStringLiteral("--bare-timers"), timers.join(QLatin1Char(','))});
    RunUntil([] { return false; }, 2000); // the bare process past its start
    const QMap<QString, double> threadsBefore = ThreadCpuMilliseconds();
    const double appBefore = CpuMilliseconds();
    const double bareBefore = ProcessCpuMilliseconds(bare.pid());
    const double soundBefore = soundServer > 0 ? ProcessCpuMilliseconds(soundServer) : 0;
    QElapsedTimer wall;
    wall.start();
    QEventLoop idle;
    QTimer::singleShot(seconds * 1000, &idle, &QEventLoop::quit);
    idle.exec();
    const double perMinute = 60000.0 / static_cast<double>(wall.elapsed());
    const IdleCost cost{(CpuMilliseconds() - appBefore) * perMinute,
                        (ProcessCpuMilliseconds(bare.pid()) - bareBefore) * perMinute,
                        soundServer > 0 ? (ProcessCpuMilliseconds(soundServer) - soundBefore) * perMinute
                                        : 0};
    bare.stop(SIGKILL);
    std::printf("Processor time while %s and idle, over %.1f s: application %.1f ms per minute, "
                "bare timers %.1f ms per minute: %.2fx\n"
                "  (timers running, ms: %s)\n",
                state, wall.elapsed() / 1000.0, cost.app, cost.bare,
                cost.bare > 0 ? cost.app / cost.bare : 0.0, qPrintable(timers.join(QStringLiteral(", "))));
    const QMap<QString, double> threadsAfter = ThreadCpuMilliseconds();
    QStringList threads;
    for (auto t = threadsAfter.cbegin(); t != threadsAfter.cend(); ++t) {
        const double spent = (t.value() - threadsBefore.value(t.key())) * perMinute;
        if (spent >= 1)
            threads << QStringLiteral("%1 %2").arg(t.key()).arg(spent, 0, 'f', 1);
    }
    std::printf("  by thread, ms per minute: %s\n", qPrintable(threads.join(QStringLiteral(", "))));
    if (soundServer > 0)
        std::printf("  the sound server meanwhile: %.1f ms per minute\n", cost.sound);
    else
        std::printf("  no sound server\n");
    return cost;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && qstrcmp(argv[1], "--bare-timers") == 0)
        return RunBareTimers(argc, argv);
    if (qgetenv("ZEQ_SANDBOX") != "1") {
        std::fprintf(stderr, "bench_control: run it inside tests/net/sandbox\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int idleSeconds = argc > 1 ? qMax(5, QByteArray(argv[1]).toInt()) : 30;
    // Before any thread starts: the threads and the helpers (the bare process among them) inherit it.
    const int processor = StayOnOneProcessor();
    if (processor >= 0)
        std::printf("(the application, the bare timers and the helpers run on processor %d)\n", processor);
    else
        std::printf("(could not keep to one processor: the ratios below may be off by the processors' own "
                    "differences)\n");
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    qunsetenv("PULSE_SERVER");
    qunsetenv("TARNIC_JOURNAL");
    qunsetenv("TARNIC_ENGINE");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    AppDataPath = dir.path() + QStringLiteral("/ZEQ/");
    SetLogPath(AppDataPath + QStringLiteral("log/"));
    QDir().mkpath(logPath());
    MenuUnit::AppPath = QStringLiteral(ZEQ_BIN_DIR "/");

    BenchHelper emulator;
    const QString emulatorOutput = dir.path() + QStringLiteral("/emulator.out");
    emulator.start(QStringLiteral(ZEQ_BIN_DIR "/zeq-rx-emulator"),
                   {"--quiet", "--interval", "0", "--room", "--bind", "192.168.50.10", "--alias", "Room A",
                    "--usb1", "", "--login-reply", "3399(LOGIN) SCREEN_MODE=0&DISPLAYING=OTHER"},
                   emulatorOutput);
    if (!emulator.waitForOutput(emulatorOutput, "READY", 60000)) {
        std::fprintf(stderr, "bench_control: the emulator did not start\n");
        return 1;
    }

    BenchHelper soundServer;
    if (!StartBenchSoundServer(soundServer, runtime.path()))
        std::printf("(no private sound server: pulseaudio is not installed or did not start)\n");
    const qint64 soundPid = soundServer.running() ? soundServer.pid() : 0;

    // The media bridge, loaded and started the way the application's start does it.
    MainUnitInitialize(QStringLiteral(ZEQ_BIN_DIR "/"));
    if (!MediaBridgeReady()) {
        std::fprintf(stderr, "bench_control: the media bridge library did not load\n");
        return 1;
    }
    TApplication forms;
    RegisterWindows(forms);
    forms.CreateForms();
    MainForm->show();
    const QString room = QStringLiteral("192.168.50.10:1900");
    if (!RunUntil([&] { return FindRoom(room) >= 0; }, 10000)) {
        std::fprintf(stderr, "bench_control: the room was not found\n");
        return 1;
    }
    const int idx = FindRoom(room);

    // Connect and disconnect again and again; each logout is answered before the next login.
    const int runs = 20;
    std::vector<double> connect;
    for (int i = 0; i < runs; ++i) {
        const double ms = ConnectMilliseconds(idx, QStringLiteral("Room A"));
        if (ms < 0) {
            std::fprintf(stderr, "bench_control: no connection\n");
            return 1;
        }
        connect.push_back(ms);
        MainForm->Logout();
        RunUntil([] { return !MainForm->LogoutVerifyTimer.isActive(); }, 5000);
    }
    const Figures c = Summary(connect);
    std::printf("Connect to a room without pin code, Login(idx) to the room's name in RoomEdit (%d runs): "
                "median %.2f ms, min %.2f, max %.2f\n",
                runs, c.median, c.min, c.max);

    const std::vector<double> rtt = RoundTrips(200);
    const Figures r = Summary(rtt);
    std::printf("UDP round trip to the same room from en0, a keep-alive and its answer (%zu runs): "
                "median %.3f ms, min %.3f, max %.3f\n",
                rtt.size(), r.median, r.min, r.max);
    std::printf("  (the connect is two such exchanges: the pin-code check and LOGIN)\n");

    // Idle, not connected and then connected: keep-alive and device-change ticks, the address
    // check, and while connected the room's probe.
    RunUntil([] { return false; }, 3000); // what the logout and the library's start leave settles
    const IdleCost away = MeasureIdle(argv[0], "not connected", idleSeconds, soundPid);
    if (ConnectMilliseconds(idx, QStringLiteral("Room A")) < 0)
        return 1;
    RunUntil([] { return false; }, 3000);
    const IdleCost connected = MeasureIdle(argv[0], "connected", idleSeconds, soundPid);
    std::printf("  still connected: %s\n",
                MainForm->RoomEdit->text() == QLatin1String("Room A") ? "yes" : "no");
    MainForm->Logout();
    RunUntil([] { return !MainForm->LogoutVerifyTimer.isActive(); }, 5000);
    // Ended as a user ends it, so it removes its socket: a server killed outright leaves it, and
    // the watch knocks a few more times before it waits for a new one.
    soundServer.stop(SIGTERM);
    RunUntil([] { return false; }, 3000);
    const IdleCost alone = MeasureIdle(argv[0], "not connected, with no sound server", idleSeconds, 0);
    std::printf("Summary, ms per minute (application / bare timers): not connected %.1f / %.1f, "
                "connected %.1f / %.1f, no sound server %.1f / %.1f; the sound server not connected %.1f, "
                "connected %.1f\n",
                away.app, away.bare, connected.app, connected.bare, alone.app, alone.bare, away.sound,
                connected.sound);

    MainForm->close();
    forms.DestroyForms();
    MainUnitFinalize();
    emulator.stop(SIGTERM);
    return 0;
}
