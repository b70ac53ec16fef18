// Prints the cost of one log line and the time from process start to the main window's first
// showing, with the peak memory at that moment, next to an empty Qt Widgets window started the
// same way in the same run. Not a test; run it inside tests/net/sandbox, since the application
// opens its sockets and searches at start.
//
// Usage: bench_startup [ZEQ...]   (default: the built ZEQ; several builds are measured in turns)
#include "platform/LocalAddresses.h"
#include "platform/RouteTable.h"
#include "utils/Address.h"
#include "utils/Log.h"
#include "utils/UtilsUnit.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace {

// Says "shown" at its first showing and stays until it is ended, as the application does, so
// both are measured at the same moment of their lives.
class EmptyWindow : public QWidget {
protected:
    void showEvent(QShowEvent*) override {
        std::puts("shown");
        std::fflush(stdout);
    }
};

struct Sample {
    double ms = -1;
    double peakMiB = -1;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double logLineMicroseconds(const QString& folder) {
    const ScopedLogPath log(folder + QStringLiteral("/log/"));
    const int lines = 20000;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < lines; ++i)
        Log(QStringLiteral("Bench: line ") + QString::number(i));
    return t.nsecsElapsed() / 1000.0 / lines;
}

// The gateway lookups of one full search: GetGateway for each address of a network port.
double searchGatewaysMilliseconds(const QString& folder) {
    const ScopedLogPath log(folder + QStringLiteral("/log/"));
    QStringList ports;
    for (const platform::LocalAddress& a : platform::LocalAddresses()) {
        if (a.isIPv4 && platform::IsNetworkPortName(a.interfaceName))
            ports << a.interfaceName;
    }
    QElapsedTimer t;
    t.start();
    for (const QString& port : ports)
        GetGateway(port);
    return t.nsecsElapsed() / 1e6;
}

// The process's peak resident memory so far (VmHWM).
double peakMiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

qint64 fileSize(const QByteArray& path) {
    struct stat st;
    return ::stat(path.constData(), &st) == 0 ? st.st_size : -1;
}

// From starting ZEQ to its log's "MainForm.FormShow: Done". The log file is only read when it
// has grown, so that watching it takes next to nothing from the machine the start runs on.
// fresh: an empty data folder (the first start, which writes config.txt); otherwise the folder
// of the previous start.
Sample appStart(const QString& exe, const QString& home, bool fresh) {
    if (fresh)
        QDir(home).removeRecursively();
    QString logFile;
    {
        const ScopedLogPath log(home + QStringLiteral("/ZEQ/log/"));
        logFile = LogFileName(QDateTime::currentDateTime());
    }
    const QByteArray logPath = QFile::encodeName(logFile);
    const qint64 before = std::max<qint64>(fileSize(logPath), 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(exe, {});
    Sample s;
    qint64 seen = before;
    while (t.elapsed() < 20000) {
        const qint64 size = fileSize(logPath);
        if (size > seen) {
            QFile f(logFile);
            if (f.open(QIODevice::ReadOnly) && f.seek(before) &&
                f.readAll().contains("MainForm.FormShow: Done")) {
                s.ms = t.nsecsElapsed() / 1e6;
                s.peakMiB = peakMiB(p.processId());
                break;
            }
            seen = size;
        }
        QThread::usleep(200);
    }
    p.kill();
    p.waitForFinished();
    return s;
}

Sample emptyWindowStart(const QString& self) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(self, {QStringLiteral("--empty-window")});
    Sample s;
    QByteArray out;
    while (p.waitForReadyRead(20000)) {
        out += p.readAll();
        if (out.contains("shown")) {
            s.ms = t.nsecsElapsed() / 1e6;
            s.peakMiB = peakMiB(p.processId());
            break;
        }
    }
    p.kill();
    p.waitForFinished();
    return s;
}

struct Series {
    std::vector<double> ms, mib;
    void add(const Sample& s) {
        ms.push_back(s.ms);
        mib.push_back(s.peakMiB);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--empty-window") {
        QApplication app(argc, argv);
        EmptyWindow w;
        w.resize(424, 628);
        w.show();
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    QStringList exes = app.arguments().mid(1);
    if (exes.isEmpty())
        exes << QStringLiteral(ZEQ_BIN_DIR "/ZEQ");
    QTemporaryDir dir;
    const int runs = 15;

    std::printf("Log line: %.2f us per line (20000 lines, each opening and closing the file)\n",
                logLineMicroseconds(dir.path()));

    std::vector<double> kernel, tool;
    for (int i = 0; i < runs; ++i) {
        kernel.push_back(searchGatewaysMilliseconds(dir.path()));
        platform::SetRouteDumpSource([] { return std::optional<QByteArray>(); }, {});
        tool.push_back(searchGatewaysMilliseconds(dir.path()));
        platform::SetRouteDumpSource({}, {});
    }
    std::printf("Gateway lookups of one full search (median of %d): %.2f ms from the kernel's table, "
                "%.2f ms with ip\n",
                runs, median(kernel), median(tool));

    // Every round starts each build (first start, then a start with the data folder kept) and
    // the empty window, so that all see the same load on the machine.
    std::vector<Series> first(exes.size()), later(exes.size());
    Series empty;
    for (int i = 0; i < runs; ++i) {
        for (int e = 0; e < exes.size(); ++e) {
            const QString home = dir.path() + QStringLiteral("/home%1").arg(e);
            first[e].add(appStart(exes[e], home, true));
            later[e].add(appStart(exes[e], home, false));
        }
        empty.add(emptyWindowStart(QCoreApplication::applicationFilePath()));
    }
    const double emptyMs = median(empty.ms);
    const double emptyMiB = median(empty.mib);
    std::printf("Process start to first showing, median of %d, offscreen; peak memory at that moment:\n",
                runs);
    std::printf("  empty Qt window          %6.1f ms          %5.1f MiB\n", emptyMs, emptyMiB);
    for (int e = 0; e < exes.size(); ++e) {
        const auto line = [&](const char* what, const Series& s) {
            std::printf("  %-24s %6.1f ms (%.2fx)  %5.1f MiB (%.2fx)  %s\n", what, median(s.ms),
                        median(s.ms) / emptyMs, median(s.mib), median(s.mib) / emptyMiB, qPrintable(exes[e]));
        };
        line("ZEQ first start", first[e]);
        line("ZEQ later start", later[e]);
    }
    return 0;
}
