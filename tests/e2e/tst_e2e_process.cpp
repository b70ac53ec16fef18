// The built application as a person starts it, with two emulated rooms in the network sandbox:
// its pairs on en0 and en1, the search at the first showing, and the cache written when a quit
// request closes it; and what a second start of it does.
#include "E2eSupport.h"
#include "receivers/ReceiverTable.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QUdpSocket>
#include <csignal>

namespace {

QStringList LogOf(const QString& home) {
    testsupport::UseDataFolder(home);
    return testsupport::LogTexts();
}

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A PulseAudio of the test's own, which the applications started from here reach through
// XDG_RUNTIME_DIR; none when it is not installed.
class SoundServer {
public:
    bool start() {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
            return false;
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        qunsetenv("PULSE_SERVER");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_runtime.path());
        m_server.setProcessEnvironment(env);
        m_server.setStandardOutputFile(QProcess::nullDevice());
        m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_server.start(QStringLiteral("pulseaudio"),
                       {"--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
                        "--disable-shm=yes", "--log-level=error",
                        "--load=module-native-protocol-unix auth-anonymous=1"});
        return m_server.waitForStarted() && QTest::qWaitFor([] { return !modules().isEmpty(); }, 10000);
    }
    ~SoundServer() {
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
        m_server.waitForFinished(1000);
    }
    bool running() const { return m_server.state() == QProcess::Running; }

    // "index name arguments" of every loaded module.
    static QStringList modules() {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {"list", "short", "modules"});
        if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0)
            return {};
        return QString::fromUtf8(pactl.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The modules an application made, by the owner each of its devices carries.
    static QStringList modulesOf(qint64 pid) {
        return modules().filter(QStringLiteral("lumiroom.owner=%1 ").arg(pid));
    }
    // The sinks whose names carry that application's process id.
    static QStringList sinksOf(qint64 pid) {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {"list", "short", "sinks"});
        if (!pactl.waitForFinished(5000))
            return {};
        QStringList names;
        for (const QString& line : QString::fromUtf8(pactl.readAllStandardOutput()).split(QLatin1Char('\n')))
            if (line.section(QLatin1Char('\t'), 1, 1).endsWith(QStringLiteral("_%1").arg(pid)))
                names << line.section(QLatin1Char('\t'), 1, 1);
        return names;
    }

private:
    QTemporaryDir m_runtime;
    QProcess m_server;
};

// Sends `signal` to the process while it runs. Once it has ended its process id reads 0, and a
// signal to process 0 would reach this test's whole process group: under ctest every test running
// beside this one, with their sound servers (a server stopped on purpose would go on again).
void SignalWhileRunning(const QProcess& process, int signal) {
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), signal);
}

// The application started where no window system can be reached.
void StartWithoutDisplay(QProcess& app, const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home);
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "TARNIC_JOURNAL"})
        env.remove(QString::fromLatin1(name));
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(ZEQ_BIN_DIR "/ZEQ"), {});
}

// Sets an environment variable, or removes it when `value` is null, for its lifetime.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value) : m_name(name), m_before(qgetenv(name)) {
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    ~ScopedVariable() { m_before.isNull() ? qunsetenv(m_name) : qputenv(m_name, m_before); }

private:
    const char* m_name;
    QByteArray m_before;
};

} // namespace

class TestE2eProcess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
    }

    void findsBothRoomsAndCachesThemAtClose() {
        e2e::EmulatorProcess emulator;
        QVERIFY(emulator.start({"--interval", "0", "--room", "--bind", "192.168.50.10", "--alias", "Room A",
                                "--room", "--bind", "10.20.0.10", "--alias", "Room B", "--type", "8"}));

        QTemporaryDir home;
        testsupport::UseDataFolder(home.path());
        QProcess app;
        testsupport::StartApplication(app, home.path());
        QVERIFY(app.waitForStarted());

        QTRY_VERIFY_WITH_TIMEOUT(testsupport::LogTexts().contains("MainForm.FormShow: Done"), 20000);
        const QStringList texts = testsupport::LogTexts();
        QVERIFY2(texts.contains("UpdateUDPServer add 1 = 192.168.50.2"), qPrintable(texts.join('\n')));
        QVERIFY(texts.contains("UpdateUDPServer add 2 = 10.20.0.2"));
        QCOMPARE(texts.count("UpdateUDPServer End"), 1);
        // The first showing's full search reached both rooms, each through its own interface.
        QTRY_VERIFY(emulator.said("NOTIFY room=1 to=192.168.50.2:1900"));
        QTRY_VERIFY(emulator.said("NOTIFY room=2 to=10.20.0.2:1900"));

        // The discovery tick after the search writes the cache: proof that both are in the table.
        const QString csv = home.path() + QStringLiteral("/ZEQ/device_list.csv");
        QTRY_COMPARE_WITH_TIMEOUT(testsupport::FileLines(csv).size(), 3, 15000);
        QVERIFY(QFile::remove(csv));

        // A quit request closes the main window, which writes the cache again.
        SignalWhileRunning(app, SIGTERM);
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        const QStringList lines = testsupport::FileLines(csv);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QString::fromLatin1(DeviceListHeader));
        QStringList rooms;
        for (const QString& row : lines.mid(1))
            rooms << row.section(QLatin1Char(','), 3, 3) + QLatin1Char(' ') +
                         row.section(QLatin1Char(','), 7, 7);
        rooms.sort();
        QCOMPARE(rooms, (QStringList{"10.20.0.10:1900 Room B", "192.168.50.10:1900 Room A"}));
    }

    // The counts of the day's repeated room lines are written when the application ends: a room
    // that announced the same description three times leaves its line and a count of two.
    void countedRoomLinesWrittenAtTheEnd() {
        QTemporaryDir home;
        testsupport::UseDataFolder(home.path());
        QProcess app;
        testsupport::StartApplication(app, home.path());
        QVERIFY(app.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::LogTexts().contains("MainForm.FormShow: Done"), 20000);
        QVERIFY(testsupport::LogTexts().contains("UpdateUDPServer add 1 = 192.168.50.2"));

        const auto announcement = [](const QByteArray& location) {
            return "NOTIFY * HTTP/1.1\r\nLOCATION:" + location +
                   "\r\nST:urn:schemas-upnp-org:device:PanovidDevice:14\r\nALIAS:Room C\r\n"
                   "USB1:Video@h264/1280x720x30 rtsp://192.168.50.11:554/v\r\n\r\n";
        };
        QUdpSocket room;
        QVERIFY(room.bind(QHostAddress(QStringLiteral("192.168.50.11")), 0));
        const QHostAddress pair(QStringLiteral("192.168.50.2"));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(room.writeDatagram(announcement("192.168.50.11:1900"), pair, 1900),
                     qint64(announcement("192.168.50.11:1900").size()));
        // One more, from the same address to the same pair but for another room: its line is that
        // room's first and so written, and once it is, the three before it have been read.
        QVERIFY(room.writeDatagram(announcement("192.168.50.11:1901"), pair, 1900) > 0);
        const auto descriptions = [] {
            return testsupport::LogTexts().filter(
                QRegularExpression(QStringLiteral("^ParseUSBStr: USB1 = ")));
        };
        QTRY_COMPARE_WITH_TIMEOUT(descriptions().size(), 2, 10000);
        QCOMPARE(descriptions().first(), descriptions().last());

        SignalWhileRunning(app, SIGTERM);
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        // The count quotes the start of its line.
        const QStringList counts = testsupport::LogTexts().filter(QStringLiteral("identical line"));
        QCOMPARE(counts.size(), 1);
        QVERIFY2(
            counts[0].startsWith("Log: 2 more identical lines today for 192.168.50.11:1900: ParseUSBStr: "
                                 "USB1 = Video@h264/1280x720x30 rtsp://192.168.50.11:554/v\\n"),
            qPrintable(counts[0]));
    }

    // A second start for the same data folder asks the running application to bring its main
    // window forward and ends at once, without touching that application's log, settings or
    // virtual sound devices. An application with another data folder runs beside it and leaves
    // the first one's devices alone, at its start and at its end.
    void oneApplicationPerDataFolder() {
        SoundServer sound;
        const bool withSound = sound.start();
        QTemporaryDir homeA, homeB;
        QProcess first;
        testsupport::StartApplication(first, homeA.path());
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(LogOf(homeA.path()).contains("MainForm.FormShow: Done"), 20000);
        const qint64 firstPid = first.processId();
        QStringList firstDevices;
        if (withSound) {
            QTRY_COMPARE_WITH_TIMEOUT(SoundServer::modulesOf(firstPid).size(), 3, 10000);
            firstDevices = SoundServer::modulesOf(firstPid);
        }

        QProcess beside;
        testsupport::StartApplication(beside, homeB.path());
        QVERIFY(beside.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(LogOf(homeB.path()).contains("MainForm.FormShow: Done"), 20000);
        const qint64 besidePid = beside.processId();
        if (withSound) {
            QTRY_COMPARE_WITH_TIMEOUT(SoundServer::modulesOf(besidePid).size(), 3, 10000);
            // Each addresses its own devices by names that carry its run.
            QCOMPARE(SoundServer::sinksOf(firstPid),
                     (QStringList{QStringLiteral("lumiroom_speaker_%1").arg(firstPid),
                                  QStringLiteral("lumiroom_mic_sink_%1").arg(firstPid)}));
            QCOMPARE(SoundServer::sinksOf(besidePid),
                     (QStringList{QStringLiteral("lumiroom_speaker_%1").arg(besidePid),
                                  QStringLiteral("lumiroom_mic_sink_%1").arg(besidePid)}));
        }
        QCOMPARE(SoundServer::modulesOf(firstPid), firstDevices);

        const QString config = homeA.path() + QStringLiteral("/ZEQ/config.txt");
        const QByteArray configBefore = FileBytes(config);
        // The first application writes its cache when it likes; nothing else appears.
        const auto folder = [&homeA] {
            QStringList names = QDir(homeA.path() + QStringLiteral("/ZEQ")).entryList(QDir::AllEntries);
            names.removeAll(QStringLiteral("device_list.csv"));
            return names;
        };
        const QStringList folderBefore = folder();
        QProcess second;
        testsupport::StartApplication(second, homeA.path());
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE(LogOf(homeA.path()).count("MainForm: brought forward by another start"), 1);
        const QStringList firstLog = LogOf(homeA.path());
        QCOMPARE(firstLog.count("UtilsUnit: init"), 1);
        QCOMPARE(firstLog.count("MainUnit: init"), 1);
        QVERIFY(!LogOf(homeB.path()).contains("MainForm: brought forward by another start"));
        QCOMPARE(FileBytes(config), configBefore);
        QCOMPARE(folder(), folderBefore);
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(SoundServer::modulesOf(firstPid), firstDevices);

        // The one beside it ends: its own devices go, the first one's stay.
        SignalWhileRunning(beside, SIGTERM);
        QVERIFY(beside.waitForFinished(10000));
        QCOMPARE(beside.exitCode(), 0);
        QCOMPARE(SoundServer::modulesOf(firstPid), firstDevices);
        QVERIFY(SoundServer::modulesOf(besidePid).isEmpty());

        SignalWhileRunning(first, SIGTERM);
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(SoundServer::modulesOf(firstPid).isEmpty());
        if (!withSound)
            QSKIP("pulseaudio is not installed: the sound devices were not checked");
    }

    // A later start that cannot bring the running application forward says why and ends with a
    // failure: the running one is stopped (its socket takes the request into the kernel's queue
    // and nobody answers), or it runs without a socket, which it could not set up (no runtime
    // folder, and a data folder whose path leaves no room for the socket's name) and logged. With
    // a window system the message waits in a box until the system asks the start to quit; without
    // one it goes to standard error and the log alone.
    void laterStartThatCannotBringTheRunningForward_data() {
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<bool>("display");
        QTest::addColumn<QString>("said");
        QTest::newRow("stopped") << true << true << "is already running (process %1) but does not answer";
        QTest::newRow("without a socket, no display")
            << false << false << "is already running (process %1), but its window cannot be brought forward: "
                                 "it has no local socket (cannot listen on ";
    }
    void laterStartThatCannotBringTheRunningForward() {
        QFETCH(bool, stopped);
        QFETCH(bool, display);
        QFETCH(QString, said);
        QTemporaryDir home, runtime;
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const ScopedVariable runtimeFolder("XDG_RUNTIME_DIR",
                                           stopped ? QFile::encodeName(runtime.path()) : QByteArray());
        const ScopedVariable cacheFolder("XDG_CACHE_HOME", QFile::encodeName(home.path() + "/.cache"));
        const QString dataHome = stopped ? home.path() : home.path() + QLatin1Char('/') + QString(100, QLatin1Char('d'));

        QProcess first;
        testsupport::StartApplication(first, dataHome);
        QVERIFY(first.waitForStarted());
        const auto ended = qScopeGuard([&first] {
            SignalWhileRunning(first, SIGCONT);
            first.kill();
            first.waitForFinished(10000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(LogOf(dataHome).contains("MainForm.FormShow: Done"), 20000);
        const QStringList listening = LogOf(dataHome).filter(QRegularExpression("^SingleInstance: "));
        if (stopped) {
            QCOMPARE(listening, QStringList());
            SignalWhileRunning(first, SIGSTOP);
        } else {
            QCOMPARE(listening.size(), 1);
            QVERIFY2(listening[0].startsWith("SingleInstance: cannot listen on "), qPrintable(listening[0]));
        }

        const QString expected = said.arg(first.processId());
        QProcess later;
        later.setProcessChannelMode(QProcess::SeparateChannels);
        QByteArray errors;
        QObject::connect(&later, &QProcess::readyReadStandardError, &later,
                         [&later, &errors] { errors += later.readAllStandardError(); });
        if (display)
            testsupport::StartApplication(later, dataHome, true);
        else
            StartWithoutDisplay(later, dataHome);
        QVERIFY(later.waitForStarted());
        if (display) {
            QTRY_VERIFY_WITH_TIMEOUT(QString::fromLocal8Bit(errors).contains(expected), 30000);
            // The box waits for the user.
            QCOMPARE(later.state(), QProcess::Running);
            SignalWhileRunning(later, SIGTERM);
        }
        QVERIFY(later.waitForFinished(30000));
        errors += later.readAllStandardError();
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.exitCode(), 1);
        QVERIFY2(QString::fromLocal8Bit(errors).contains(expected), errors.constData());
        const QStringList told = LogOf(dataHome).filter(QRegularExpression("^SingleInstance: Lumiroom RQ Assist "));
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].contains(expected), qPrintable(told[0]));

        // Once going again, the running one carries on and ends as usual.
        SignalWhileRunning(first, SIGCONT);
        QCOMPARE(first.state(), QProcess::Running);
        SignalWhileRunning(first, SIGTERM);
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitCode(), 0);
    }

    // A running application that is stopped for a while (suspended, or busy for two seconds)
    // still takes the request once it goes again, within the later start's wait: its window comes
    // forward and the later start ends as a successful one.
    void laterStartWaitsForARunThatResumes() {
        QTemporaryDir home, runtime;
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const ScopedVariable runtimeFolder("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        QProcess first;
        testsupport::StartApplication(first, home.path());
        QVERIFY(first.waitForStarted());
        const auto ended = qScopeGuard([&first] {
            SignalWhileRunning(first, SIGCONT);
            first.kill();
            first.waitForFinished(10000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(LogOf(home.path()).contains("MainForm.FormShow: Done"), 20000);

        SignalWhileRunning(first, SIGSTOP);
        QProcess later;
        testsupport::StartApplication(later, home.path());
        QVERIFY(later.waitForStarted());
        QTest::qWait(2000); // the running one stays stopped while the later start waits for it
        SignalWhileRunning(first, SIGCONT);
        QVERIFY(later.waitForFinished(30000));
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.exitCode(), 0);
        QTRY_COMPARE(LogOf(home.path()).count("MainForm: brought forward by another start"), 1);
        QVERIFY(LogOf(home.path()).filter(QRegularExpression("^SingleInstance: ")).isEmpty());

        SignalWhileRunning(first, SIGTERM);
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2eProcess)
#include "tst_e2e_process.moc"
