// Connecting to a room and staying connected, against the room emulator in the network sandbox:
// the time from the Connect request (TMainForm::Login) to the connected main window (the room's
// name in RoomEdit) for a room without pin code, next to the UDP round trip to the same room on
// the same interface, and the processor time the application takes while connected and idle.
// Not a test; run it inside tests/net/sandbox:
//
//     tests/net/sandbox build/bench/bench_control
#include "platform/Application.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/Program.h"
#include "receivers/ReceiverTable.h"
#include "utils/Log.h"
#include "utils/UtilsUnit.h"
#include "windows/MenuUnit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <functional>
#include <netinet/in.h>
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

} // namespace

int main(int argc, char** argv) {
    if (qgetenv("ZEQ_SANDBOX") != "1") {
        std::fprintf(stderr, "bench_control: run it inside tests/net/sandbox\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    AppDataPath = dir.path() + QStringLiteral("/ZEQ/");
    SetLogPath(AppDataPath + QStringLiteral("log/"));
    QDir().mkpath(logPath());
    MenuUnit::AppPath = QStringLiteral(ZEQ_BIN_DIR "/");

    QProcess emulator;
    emulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    emulator.start(QStringLiteral(ZEQ_BIN_DIR "/zeq-rx-emulator"),
                   {"--quiet", "--interval", "0", "--room", "--bind", "192.168.50.10", "--alias", "Room A"});
    if (!emulator.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bench_control: the emulator did not start\n");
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

    // Connected and idle: keep-alive ticks, discovery ticks and the address monitor run.
    if (ConnectMilliseconds(idx, QStringLiteral("Room A")) < 0)
        return 1;
    const int idleMs = 20000;
    const double cpuBefore = CpuMilliseconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop idle;
    QTimer::singleShot(idleMs, &idle, &QEventLoop::quit);
    idle.exec();
    const double cpu = CpuMilliseconds() - cpuBefore;
    const double perMinute = cpu * 60000.0 / wall.elapsed();
    std::printf("Processor time while connected and idle: %.1f ms in %.1f s, %.1f ms per minute "
                "(%.3f%% of one core); still connected: %s\n",
                cpu, wall.elapsed() / 1000.0, perMinute, perMinute / 600.0,
                MainForm->RoomEdit->text() == QLatin1String("Room A") ? "yes" : "no");

    MainForm->close();
    forms.DestroyForms();
    emulator.write("quit\n");
    emulator.waitForFinished(5000);
    return 0;
}
