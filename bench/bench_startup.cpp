// Prints the cost of one log line and the time from process start to the main window's first
// showing, next to an empty Qt Widgets window started the same way. Not a test; run it inside
// tests/net/sandbox, since the application opens its sockets and searches at start.
#include "utils/Log.h"
#include "utils/UtilsUnit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class EmptyWindow : public QWidget {
protected:
    void showEvent(QShowEvent*) override {
        std::puts("shown");
        std::fflush(stdout);
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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

// Milliseconds from starting ZEQ to its log's "MainForm.FormShow: Done".
double appStartMilliseconds(const QString& exe, const QString& home) {
    QDir(home).removeRecursively();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(exe, {});
    double ms = -1;
    QDir logs(home + QStringLiteral("/ZEQ/log"));
    while (t.elapsed() < 20000) {
        for (const QString& name : logs.entryList({QStringLiteral("*.log")})) {
            QFile f(logs.filePath(name));
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains("MainForm.FormShow: Done"))
                ms = t.nsecsElapsed() / 1e6;
        }
        if (ms >= 0)
            break;
        QThread::usleep(200);
    }
    p.kill();
    p.waitForFinished();
    return ms;
}

double emptyWindowMilliseconds(const QString& self) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(self, {QStringLiteral("--empty-window")});
    while (p.waitForReadyRead(20000)) {
        if (p.readAll().contains("shown"))
            break;
    }
    const double ms = t.nsecsElapsed() / 1e6;
    p.waitForFinished();
    return ms;
}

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
    QTemporaryDir dir;
    const int runs = 15;

    std::printf("Log line: %.2f us per line (20000 lines, each opening and closing the file)\n",
                logLineMicroseconds(dir.path()));

    std::vector<double> zeq, empty;
    for (int i = 0; i < runs; ++i) {
        zeq.push_back(
            appStartMilliseconds(QStringLiteral(ZEQ_BIN_DIR "/ZEQ"), dir.path() + QStringLiteral("/home")));
        empty.push_back(emptyWindowMilliseconds(QCoreApplication::applicationFilePath()));
    }
    std::printf(
        "Process start to first showing (median of %d, offscreen): ZEQ %.1f ms, empty Qt window %.1f ms\n",
        runs, median(zeq), median(empty));
    return 0;
}
