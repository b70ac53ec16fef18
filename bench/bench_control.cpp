// Connecting to a room and staying connected, against the room emulator in the network sandbox:
// the time from the Connect request (TMainForm::Login) to the connected main window (the room's
// name in RoomEdit) for a room without pin code, next to the UDP round trip to the same room on
// the same interface; then what the application costs while idle, not connected, not connected
// with the room list open, and connected, with the media bridge library loaded and started as the
// application does it, and the room announcing itself every 3 s as real rooms do.
//
// Each idle figure is the processor time a minute and the wake-ups a second of all the
// application's threads, next to two yardsticks measured over the same seconds (BareProtocolClient.h):
// the bare protocol client, one thread doing what the protocol needs of any client in that state
// (the 5 s search and the answer it brings, the 5 s keep-alive and, connected, its answers, the
// 2 s transmitter-volume check, and the room's announcements read as they come), which is the
// goal's measure; and the protocol's timers alone with handlers that do nothing and no datagram
// read, the floor under any client, for the record. Wake-ups are the threads' voluntary context
// switches, the kernel's exact count of the times a thread went to sleep, each ended by one
// wake-up; preemptions (involuntary switches) are no wake-up from sleep and are left out. The
// application's count comes from getrusage, which keeps the switches of threads that ended
// meanwhile; the yardsticks' from /proc/PID/task/*/status. Counting in the kernel costs the
// measured processes nothing, where strace or perf would add wake-ups of their own.
//
// Every figure is taken twice: with the application, the yardsticks and the helpers on one
// processor, the same one (on a virtual machine one processor's wake-up can cost twice another's,
// which would otherwise decide the ratio more than either process does), and on all processors,
// where threads wake each other across processors as on a user's machine. Each figure is taken
// over several windows, the ratio window by window (a shared machine's load moves both processes
// within a window). The last line of each figure says whether it meets the goal: the median ratio
// of processor time at most 1.5 times the bare protocol client's, and at most 3 wake-ups a second
// not connected, 5 connected. Not a test; run it inside tests/net/sandbox:
//
//     tests/net/sandbox build/bench/bench_control [WINDOWS [WINDOW_SECONDS]]   (default 6 x 10 s)
//
// The room offers no media (no USB1 description, a display mode without a stream), so the
// connected figure is the session's own, not that of streams. With the room list open the pointer
// rests outside the list, and the figure is taken once the search field's caret has stopped
// blinking (10 s after the last input, as on a desktop). A private sound server (pulseaudio, when installed)
// runs for the first figures, and what it spends meanwhile is shown; the last figures are taken after it has
// gone.
#include "BareProtocolClient.h"
#include "BenchSoundServer.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/MainUnit.h"
#include "mainwindow/Program.h"
#include "platform/Application.h"
#include "receivers/ReceiverTable.h"
#include "utils/Log.h"
#include "utils/UtilsUnit.h"
#include "windows/MenuUnit.h"
#include "windows/RoomListUnit.h"

#include <QApplication>
#include <QCursor>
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
#include <cstdio>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sched.h>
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

// This process's wake-ups so far: the voluntary context switches of all its threads, those that
// ended included.
double Wakeups() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_nvcsw);
}

// One thread's voluntary context switches so far, from its status file.
double TaskWakeups(const QString& taskDir) {
    QFile status(taskDir + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(line.indexOf(':') + 1).trimmed().toDouble();
    }
    return 0;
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

// Another process's wake-ups so far, over the threads it has now.
double ProcessWakeups(qint64 pid) {
    double count = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        count += TaskWakeups(tasks + QLatin1Char('/') + task);
    return count;
}

struct ThreadUse {
    double cpuMs = 0;
    double wakeups = 0;
    int threads = 0;
};

// Processor time and wake-ups so far of each thread of this process, by thread name (threads of
// one name added up; the user-interface thread on its own, whatever its name).
QMap<QString, ThreadUse> ThreadUses() {
    QMap<QString, ThreadUse> byName;
    const QString tasks = QStringLiteral("/proc/self/task");
    const QString self = QString::number(getpid());
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = tasks + QLatin1Char('/') + task;
        QFile comm(dir + QStringLiteral("/comm"));
        QFile schedstat(dir + QStringLiteral("/schedstat"));
        if (!comm.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly))
            continue;
        const QString name = task == self ? QStringLiteral("user-interface thread")
                                          : QString::fromUtf8(comm.readAll().trimmed());
        ThreadUse& use = byName[name];
        use.cpuMs += schedstat.readAll().split(' ').value(0).toDouble() / 1e6;
        use.wakeups += TaskWakeups(dir);
        ++use.threads;
    }
    return byName;
}

// The application's timers running now, for the record: the main window's, the room list's and
// the address monitor's check.
QStringList RunningTimers() {
    QStringList intervals;
    for (QTimer* timer : MainForm->Timers()) {
        if (timer->isActive())
            intervals << QString::number(timer->interval());
    }
    for (QTimer* timer : {&RoomListForm->HintTimer, &RoomListForm->SearchTimer}) {
        if (timer->isActive())
            intervals << QString::number(timer->interval());
    }
    if (MainForm->IPAddrMon->checkPending())
        intervals << QStringLiteral("200");
    return intervals;
}

// Puts every thread of process `pid` on the processors of `set`; the threads and processes they
// start later inherit it. False when a thread could not be moved.
bool PlaceProcess(qint64 pid, const cpu_set_t& set) {
    bool placed = true;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (sched_setaffinity(task.toInt(), sizeof set, &set) != 0)
            placed = false;
    }
    return placed;
}

// The processors this process may use, and the last of them alone.
struct Processors {
    cpu_set_t all;
    cpu_set_t one;
    int oneNumber = -1;
    int count = 0;
};

Processors FindProcessors() {
    Processors p;
    CPU_ZERO(&p.all);
    CPU_ZERO(&p.one);
    if (sched_getaffinity(0, sizeof p.all, &p.all) != 0)
        return p;
    p.count = CPU_COUNT(&p.all);
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        if (CPU_ISSET(cpu, &p.all)) {
            CPU_SET(cpu, &p.one);
            p.oneNumber = cpu;
            break;
        }
    }
    return p;
}

struct IdleCost {
    QString state;
    QString processors;
    double wakeupGoal = 0;
    double app = 0, client = 0, timers = 0, sound = 0;           // ms per minute, all windows
    double appWakeups = 0, clientWakeups = 0, timersWakeups = 0; // per second, all windows
    std::vector<double> ratios;                                  // the application's over the client's, window by window
    double ratio() const { return Median(ratios); }
    double timersRatio() const { return timers > 0 ? app / timers : 0.0; }
    const char* timeGoal() const { return ratio() <= 1.5 ? "met" : "missed"; }
    const char* wakeupsGoal() const { return appWakeups <= wakeupGoal ? "met" : "missed"; }
    static double Median(std::vector<double> v) {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
};

// A yardstick process of this program, measured window by window.
struct Yardstick {
    BenchHelper process;
    double cpuBefore = 0, wakeupsBefore = 0;
    void start(const char* self, const QStringList& arguments) {
        process.start(QString::fromLocal8Bit(self), arguments);
    }
    void mark() {
        cpuBefore = ProcessCpuMilliseconds(process.pid());
        wakeupsBefore = ProcessWakeups(process.pid());
    }
    double wakeups() const { return ProcessWakeups(process.pid()) - wakeupsBefore; }
    double cpu() const { return ProcessCpuMilliseconds(process.pid()) - cpuBefore; }
};

// Idle settings: how many windows a figure takes, and how long each is. Ten seconds hold the
// same number of every timer's ticks, 2 s and 5 s alike.
struct Windows {
    int count = 6;
    int seconds = 10;
};

// The application's processor time and wake-ups over `windows` of idling, next to two
// yardsticks measured over the same windows: the bare protocol client, doing what the protocol
// needs of any client in this state (the goal's measure), and the protocol's timers alone, with
// handlers that do nothing and no datagram read (the floor, for the record). On a shared machine
// one window's load moves both processes' figures; the ratio is taken window by window and its
// median decides, with the spread shown.
IdleCost MeasureIdle(const char* self, const QString& state, const QString& processors, double wakeupGoal,
                     const Windows& windows, qint64 soundServer, bool connected) {
    const QStringList timers = RunningTimers();
    Yardstick client, timersAlone;
    client.start(self, {QStringLiteral("--bare-client"), QStringLiteral("192.168.50.10"),
                        QStringLiteral("192.168.50.2"), connected ? QStringLiteral("1") : QStringLiteral("0")});
    timersAlone.start(self, {QStringLiteral("--timers-alone")});
    RunUntil([] { return false; }, 2000); // the yardsticks past their start
    IdleCost cost;
    cost.state = state;
    cost.processors = processors;
    cost.wakeupGoal = wakeupGoal;
    const QMap<QString, ThreadUse> threadsBefore = ThreadUses();
    const double soundBefore = soundServer > 0 ? ProcessCpuMilliseconds(soundServer) : 0;
    double elapsedMs = 0;
    for (int w = 0; w < windows.count; ++w) {
        // The yardsticks' figures are read by this process: outside its own window.
        client.mark();
        timersAlone.mark();
        const double appBefore = CpuMilliseconds();
        const double appWakeupsBefore = Wakeups();
        QElapsedTimer wall;
        wall.start();
        QEventLoop idle;
        QTimer::singleShot(windows.seconds * 1000, &idle, &QEventLoop::quit);
        idle.exec();
        const double app = CpuMilliseconds() - appBefore;
        cost.appWakeups += Wakeups() - appWakeupsBefore;
        elapsedMs += static_cast<double>(wall.elapsed());
        const double bare = client.cpu();
        cost.clientWakeups += client.wakeups();
        cost.timersWakeups += timersAlone.wakeups();
        cost.timers += timersAlone.cpu();
        cost.app += app;
        cost.client += bare;
        if (bare > 0)
            cost.ratios.push_back(app / bare);
    }
    const QMap<QString, ThreadUse> threadsAfter = ThreadUses();
    const double perMinute = 60000.0 / elapsedMs;
    const double perSecond = 1000.0 / elapsedMs;
    for (double* f : {&cost.app, &cost.client, &cost.timers})
        *f *= perMinute;
    for (double* f : {&cost.appWakeups, &cost.clientWakeups, &cost.timersWakeups})
        *f *= perSecond;
    cost.sound = soundServer > 0 ? (ProcessCpuMilliseconds(soundServer) - soundBefore) * perMinute : 0;
    client.process.stop(SIGKILL);
    timersAlone.process.stop(SIGKILL);
    const auto [lowest, highest] = std::minmax_element(cost.ratios.begin(), cost.ratios.end());
    std::printf("Idle, %s, on %s, %d windows of %d s: application %.1f ms a minute and %.2f wake-ups a second; "
                "bare protocol client %.1f ms and %.2f: %.2fx (median of the windows, %.2f-%.2f); protocol "
                "timers alone %.1f ms and %.2f: %.2fx\n"
                "  (the application's timers running, ms: %s)\n",
                qPrintable(state), qPrintable(processors), windows.count, windows.seconds, cost.app,
                cost.appWakeups, cost.client, cost.clientWakeups, cost.ratio(),
                cost.ratios.empty() ? 0.0 : *lowest, cost.ratios.empty() ? 0.0 : *highest, cost.timers,
                cost.timersWakeups, cost.timersRatio(), qPrintable(timers.join(QStringLiteral(", "))));
    QStringList threads;
    for (auto t = threadsAfter.cbegin(); t != threadsAfter.cend(); ++t) {
        const ThreadUse before = threadsBefore.value(t.key());
        const double spent = (t.value().cpuMs - before.cpuMs) * perMinute;
        const double woken = (t.value().wakeups - before.wakeups) * perSecond;
        if (spent >= 1 || woken >= 0.05)
            threads << QStringLiteral("%1%2 %3 ms/min %4/s")
                           .arg(t.key(), t.value().threads > 1
                                             ? QStringLiteral(" (%1 threads)").arg(t.value().threads)
                                             : QString())
                           .arg(spent, 0, 'f', 1)
                           .arg(woken, 0, 'f', 2);
    }
    std::printf("  by thread: %s\n", qPrintable(threads.join(QStringLiteral(", "))));
    if (soundServer > 0)
        std::printf("  the sound server meanwhile: %.1f ms a minute\n", cost.sound);
    else
        std::printf("  no sound server\n");
    std::printf("  goals: processor time at most 1.5x %s, at most %.0f wake-ups a second %s\n",
                cost.timeGoal(), wakeupGoal, cost.wakeupsGoal());
    return cost;
}

// Shows the room list as the user opens it from the main window, active, with the pointer resting
// outside it.
void OpenRoomList() {
    // From the main window: the offscreen platform keeps a hidden window as its focus window, and
    // activating that one again would not reach the widgets.
    MainForm->activateWindow();
    RunUntil([] { return MainForm->isActiveWindow(); }, 2000);
    // Outside before the list shows, so that it does not show under the pointer.
    const QRect list = RoomListForm->frameGeometry();
    QCursor::setPos(list.right() + 40, list.top() + 40);
    RoomListForm->show();
    RoomListForm->activateWindow();
    RunUntil([] { return RoomListForm->isActiveWindow(); }, 2000);
    std::printf("(the room list is shown%s)\n",
                RoomListForm->isActiveWindow() ? " and active" : ", not active");
}

void PrintTable(const std::vector<IdleCost>& rows) {
    std::printf("\nIdle, side by side (ms a minute and wake-ups a second over all windows, all threads; ratio: "
                "the application's time over the bare protocol client's, median of the windows and spread):\n");
    std::printf("%-32s %-16s %7s %7s %6s %11s %8s %8s %7s  %-12s %s\n", "state", "processors", "app ms", "client",
                "ratio", "spread", "app wk/s", "cl. wk/s", "timers", "time <= 1.5x", "wake-ups");
    for (const IdleCost& r : rows) {
        const auto [lowest, highest] = std::minmax_element(r.ratios.begin(), r.ratios.end());
        std::printf("%-32s %-16s %7.1f %7.1f %5.2fx %5.2f-%5.2f %8.2f %8.2f %6.2fx  %-12s %s (<= %.0f/s)\n",
                    qPrintable(r.state), qPrintable(r.processors), r.app, r.client, r.ratio(),
                    r.ratios.empty() ? 0.0 : *lowest, r.ratios.empty() ? 0.0 : *highest, r.appWakeups,
                    r.clientWakeups, r.timersRatio(), r.timeGoal(), r.wakeupsGoal(), r.wakeupGoal);
    }
    std::printf("(timers: the application's time over that of the protocol's timers alone, which read nothing)\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--bare-client") == 0)
        return yardstick::RunBareProtocolClient(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--timers-alone") == 0)
        return yardstick::RunProtocolTimersAlone(argc, argv);
    if (qgetenv("ZEQ_SANDBOX") != "1") {
        std::fprintf(stderr, "bench_control: run it inside tests/net/sandbox\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as it is taken, also into a file
    Windows idle;
    if (argc > 1)
        idle.count = qMax(1, QByteArray(argv[1]).toInt());
    if (argc > 2)
        idle.seconds = qMax(1, QByteArray(argv[2]).toInt());
    // Before any thread starts: the threads and the helpers inherit it, until the figures on all
    // processors move them.
    const Processors processors = FindProcessors();
    const bool onOne = processors.oneNumber >= 0 && PlaceProcess(getpid(), processors.one);
    const QString oneName = QStringLiteral("processor %1").arg(processors.oneNumber);
    const QString allName = QStringLiteral("all %1 processors").arg(processors.count);
    if (onOne)
        std::printf("(the application, the yardsticks and the helpers run on %s first, then on %s)\n",
                    qPrintable(oneName), qPrintable(allName));
    else
        std::printf("(could not keep to one processor: the figures on one processor are not on one)\n");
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

    // The room announces itself every 3 s, as real rooms do.
    BenchHelper emulator;
    const QString emulatorOutput = dir.path() + QStringLiteral("/emulator.out");
    emulator.start(QStringLiteral(ZEQ_BIN_DIR "/zeq-rx-emulator"),
                   {"--quiet", "--interval", "3000", "--room", "--bind", "192.168.50.10", "--alias", "Room A",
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

    // Every process of the benchmark on the given processors; the yardsticks are started later
    // and inherits them.
    const auto place = [&](const cpu_set_t& set) {
        PlaceProcess(getpid(), set);
        PlaceProcess(emulator.pid(), set);
        if (soundServer.running())
            PlaceProcess(soundServer.pid(), set);
    };
    std::vector<IdleCost> rows;
    for (const bool all : {false, true}) {
        if (all && !onOne)
            break;
        const QString where = all || !onOne ? allName : oneName;
        place(all ? processors.all : processors.one);
        // What the logout and the library's start leave settles.
        RunUntil([] { return false; }, 3000);
        rows.push_back(
            MeasureIdle(argv[0], QStringLiteral("not connected"), where, 3, idle, soundPid, false));
        OpenRoomList();
        // Past the time the caret of the focused search field blinks after the last input.
        RunUntil([] { return false; }, 12000);
        rows.push_back(MeasureIdle(argv[0], QStringLiteral("not connected, room list open"), where, 3,
                                   idle, soundPid, false));
        RoomListForm->hide();
        if (ConnectMilliseconds(idx, QStringLiteral("Room A")) < 0)
            return 1;
        RunUntil([] { return false; }, 3000);
        rows.push_back(MeasureIdle(argv[0], QStringLiteral("connected"), where, 5, idle, soundPid, true));
        std::printf("  still connected: %s\n",
                    MainForm->RoomEdit->text() == QLatin1String("Room A") ? "yes" : "no");
        MainForm->Logout();
        RunUntil([] { return !MainForm->LogoutVerifyTimer.isActive(); }, 5000);
    }
    // Ended as a user ends it, so it removes its socket: a server killed outright leaves it, and
    // the watch knocks a few more times before it waits for a new one.
    soundServer.stop(SIGTERM);
    for (const bool all : {false, true}) {
        if (all && !onOne)
            break;
        place(all ? processors.all : processors.one);
        RunUntil([] { return false; }, 3000);
        rows.push_back(MeasureIdle(argv[0], QStringLiteral("not connected, no sound server"),
                                   all || !onOne ? allName : oneName, 3, idle, 0, false));
    }
    PrintTable(rows);
    std::printf("The sound server, ms a minute: not connected %.1f, connected %.1f\n", rows.at(0).sound,
                rows.at(2).sound);

    MainForm->close();
    forms.DestroyForms();
    MainUnitFinalize();
    emulator.stop(SIGTERM);
    return 0;
}
