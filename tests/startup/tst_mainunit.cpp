// Start-up and shut-down of the main-window module against the real media library, a copy that
// lacks an entry point, no library at all, and a streaming start that fails.
#include "platform/Paths.h"
#include "rules/TransmitterArchive.h"
#include "mainwindow/MainUnit.h"
#include "mainwindow/Program.h"
#include "platform/SingleInstance.h"
#include "media/MediaBridge.h"
#include "support/TestSupport.h"

#include <QScopeGuard>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>
#include <utility>

// Runs the start-up and shut-down in this process and compares what they leave behind with exact
// expected lists: the log texts, the messages caught by MessageCapture and the journal of calls
// into the library. All of that lives under one temporary folder, which init() empties before each
// test and each data row, so no row sees another's traces. Environment variables, the OS version
// and the installed library steer a case and must be in place before MainUnitInitialize runs. Two
// tests look beside that path: one compares the bound function pointers with the library's
// symbols, the other puts the single-instance object into trouble and checks what is reported.
class TestMainUnit : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Ends with a slash, since file and folder names are appended to it directly and AppPath is
    // expected to equal it.
    QString m_app;
    // Lies inside m_dir, so emptying that folder also starts a new journal.
    QString m_journal;

private slots:
    // Qt Test calls this before every test function and, for tests with data, before every row.
    void init() {
        // This removes the folder itself as well as its contents; the mkpath below makes it again
        // together with app/bin.
        QDir(m_dir.path()).removeRecursively();
        testsupport::UseDataFolder(m_dir.path());
        m_app = m_dir.path() + QStringLiteral("/app/bin/");
        QDir().mkpath(m_app);
        m_journal = m_dir.path() + QStringLiteral("/journal.txt");
        qputenv("TARNIC_JOURNAL", m_journal.toLocal8Bit());
        // startAndShutDown sets this variable and leaves it set, so without the reset a row's
        // result would carry over into later tests.
        qunsetenv("TARNIC_INIT_RESULT");
        qunsetenv("TARNIC_ERRCODES");
    }
    // A failed check returns from its test at once, so the version override is taken back here,
    // where it also happens after a failure.
    void cleanup() { platform::SetOSMajorVersionOverride(-1); }

    // Each variable holds the library's symbol of its own name: two entry points of one signature
    // (such as the camera and display switches) bound the wrong way round would pass every call.
    void everyEntryPointIsItsOwnSymbol() {
        // RTLD_NOW resolves the library's undefined functions at once, so a library that cannot be
        // resolved fails here and not at a later call. RTLD_LOCAL keeps its symbols out of the
        // global lookup.
        void* library =
            dlopen(QFile::encodeName(testsupport::BuiltLibrary()).constData(), RTLD_NOW | RTLD_LOCAL);
        QVERIFY(library);
        QVERIFY(BindMediaBridge(library));
// One token gives both the text and the variable, so the two cannot drift apart: BOUND(sysinit)
// becomes the pair of "sysinit" and the address held in sysinit.
#define BOUND(name)                                                                                          \
    { #name, reinterpret_cast < void*>(name) }
        // The pairs copy the addresses, so the array has to be built after BindMediaBridge has
        // filled the variables. The loop checks just what is listed here: a new entry point needs
        // its own line.
        const std::pair<const char*, void*> bound[] = {BOUND(virtualcam_output_init_ext),
                                                       BOUND(virtualcam_output_create),
                                                       BOUND(virtualcam_output_create_ext),
                                                       BOUND(virtualcam_output_destroy),
                                                       BOUND(virtualcam_output_destroy_ext),
                                                       BOUND(virtualcam_output_start),
                                                       BOUND(virtualcam_output_start_ext),
                                                       BOUND(virtualcam_output_stop),
                                                       BOUND(virtualcam_output_stop_ext),
                                                       BOUND(sysinit),
                                                       BOUND(gstzeq_errcode),
                                                       BOUND(gstzeq_errstr),
                                                       BOUND(gstzeq_init),
                                                       BOUND(gstzeq_vcamtimestamp),
                                                       BOUND(gstzeq_vdisptimestamp),
                                                       BOUND(gstzeq_audio_init),
                                                       BOUND(gstzeq_displayOn),
                                                       BOUND(gstzeq_vCamOn),
                                                       BOUND(gstzeq_displayOff),
                                                       BOUND(gstzeq_vCamOff),
                                                       BOUND(gstzeq_micOn),
                                                       BOUND(gstzeq_micOff),
                                                       BOUND(gstzeq_speakerOn),
                                                       BOUND(gstzeq_speakerOff),
                                                       BOUND(gstzeq_release),
                                                       BOUND(get_device_from_uid)};
#undef BOUND
        // The library is asked for each name independently of the binding code, so two swapped
        // variables show up as two different addresses.
        for (const auto& [name, address] : bound) {
            void* symbol = dlsym(library, name);
            // The test for null comes first because a name the library lacks gives null, which
            // would equal a variable that was left null.
            QVERIFY2(symbol && address == symbol, name);
        }
        // Unbinding comes before dlclose, as the variables would otherwise point into a library
        // that is no longer loaded.
        UnbindMediaBridge();
        dlclose(library);
    }

    // Each row gives the full log and the full call lists, in order, so an added, dropped or moved
    // step in the start-up or shut-down has to be followed here.
    void startAndShutDown_data() {
        QTest::addColumn<QString>("library"); // "complete" or "incomplete"
        QTest::addColumn<QByteArray>("initResult");
        QTest::addColumn<int>("osVersion");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("outputsReady");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("logTexts");
        QTest::addColumn<QStringList>("startCalls");
        QTest::addColumn<QStringList>("shutDownCalls");

        // The texts are compared whole, including the blank at the end of "libtarnic loaded. ".
        const QStringList bound{"MainUnit: init", "MainUnit: loading libtarnic...",
                                "MainUnit: libtarnic loaded. ", "MainUnit: audio init"};
        // "APP/" stands for the application folder and is replaced in the test. Qt Test runs a
        // data function before the init() of its rows, so m_app may still be empty here.
        const QStringList boundCalls{
            "get_device_from_uid(\"ZEQ2ch_UID\")", "gstzeq_audio_init()",
            "gstzeq_init(\"APP/gst/lib/gstreamer\", \"APP/gst/bin/gst-plugin-scanner\")"};

        // Both outputs are started at once, 0 then 1. The shut-down releases the streaming side
        // first, then stops the outputs in reverse order, 1 then 0, and destroys them last.
        QTest::newRow("below 14") << "complete" << QByteArray("1") << 13 << true << true << ""
                                  << bound + QStringList{"MainUnit: virtualcam start for macOS < 14",
                                                         "MainUnit: virtualcam start done",
                                                         "MainUnit: init done"}
                                  << boundCalls + QStringList{"virtualcam_output_create()",
                                                              "virtualcam_output_start(0)",
                                                              "virtualcam_output_start(1)"}
                                  << QStringList{"gstzeq_release()", "virtualcam_output_stop(1)",
                                                 "virtualcam_output_stop(0)", "virtualcam_output_destroy()"};
        // The start-up only initializes the extension: the library is ready while
        // DriverInitialized stays false. No output was started, so the shut-down stops none and
        // uses the _ext form of destroy.
        QTest::newRow("14 and later")
            << "complete" << QByteArray("1") << 14 << true << false << ""
            << bound + QStringList{"MainUnit: init extension for macOS >= 14",
                                   "MainUnit: init extension done", "MainUnit: init done"}
            << boundCalls + QStringList{"virtualcam_output_init_ext()"}
            << QStringList{"gstzeq_release()", "virtualcam_output_destroy_ext()"};
        // A result of 0 is a failure. The start-up itself then destroys the outputs, which is why
        // the shut-down has no calls left to make.
        QTest::newRow("gst init 0") << "complete" << QByteArray("0") << 13 << false << false
                                    << "gst initialization failed."
                                    << bound + QStringList{"MainUnit: gst init failed"}
                                    << boundCalls + QStringList{"virtualcam_output_destroy()"}
                                    << QStringList{};
        // A negative result fails as 0 does, so a test for non-zero would not do. This row runs as
        // version 14 and still expects the plain destroy call, not the _ext one.
        QTest::newRow("gst init negative")
            << "complete" << QByteArray("-3") << 14 << false << false << "gst initialization failed."
            << bound + QStringList{"MainUnit: gst init failed"}
            << boundCalls + QStringList{"virtualcam_output_destroy()"} << QStringList{};
        // The binding fails before the first call into the library, so both call lists are empty.
        // The message names the platform's library file, while the log text is fixed.
        QTest::newRow("entry point missing")
            << "incomplete" << QByteArray("1") << 13 << false << false
            << platform::MediaLibraryFileName() + " corrupted."
            << QStringList{"MainUnit: init", "MainUnit: loading libtarnic...",
                           "MainUnit: libtarnic corrupted"}
            << QStringList{} << QStringList{};
    }
    void startAndShutDown() {
        QFETCH(QString, library);
        QFETCH(QByteArray, initResult);
        QFETCH(int, osVersion);
        QFETCH(bool, ready);
        QFETCH(bool, outputsReady);
        QFETCH(QString, message);
        QFETCH(QStringList, logTexts);
        QFETCH(QStringList, startCalls);
        QFETCH(QStringList, shutDownCalls);

        // The copy goes into the folder handed to MainUnitInitialize below, so it must be there
        // before that call.
        testsupport::InstallLibrary(
            library == "complete" ? testsupport::BuiltLibrary() : testsupport::IncompleteLibrary(), m_app);
        qputenv("TARNIC_INIT_RESULT", initResult);
        platform::SetOSMajorVersionOverride(osVersion);
        testsupport::MessageCapture boxes;

        MainUnitInitialize(m_app);
        QCOMPARE(MediaBridgeReady(), ready);
        QCOMPARE(DriverInitialized, outputsReady);
        // An empty message in the row means that no box may appear at all, not a box with empty
        // text.
        QCOMPARE(boxes.messages, message.isEmpty() ? QStringList{} : QStringList{message});
        QCOMPARE(testsupport::LogTexts(), logTexts);
        QStringList expectedStart;
        // The replacement works on a copy and changes every "APP/" in the call: with m_app ending
        // in "/app/bin/", "APP/gst/lib/gstreamer" becomes ".../app/bin/gst/lib/gstreamer", and the
        // scanner's path in the same line changes too.
        for (const QString& call : startCalls)
            expectedStart << QString(call).replace("APP/", m_app);
        QCOMPARE(testsupport::FileLines(m_journal), expectedStart);

        MainUnitFinalize();
        QVERIFY(!MediaBridgeReady());
        // The journal keeps growing, so it is compared as a whole: the start calls once, followed
        // by the shut-down calls. In the failing rows this shows that the shut-down calls nothing.
        QCOMPARE(testsupport::FileLines(m_journal), expectedStart + shutDownCalls);
        QCOMPARE(testsupport::LogTexts(), logTexts); // shut-down logs nothing
    }

    // init() has just emptied the folder and nothing is installed in it, so the load has no file
    // to find.
    void missingLibrary() {
        testsupport::MessageCapture boxes;
        MainUnitInitialize(m_app);
        QVERIFY(!MediaBridgeReady());
        QCOMPARE(boxes.messages.size(), 1);
        // One message holds three lines separated by "\r\n": the failed load, the error and the
        // current folder.
        const QStringList lines = boxes.messages.first().split("\r\n");
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], "LoadLibrary(" + platform::MediaLibraryFileName() + ") Failed.");
        // The rest of this line is left open, as the wording of the error may differ between
        // systems; only its start and the file name are fixed.
        QVERIFY2(lines[1].startsWith("Error = ") && lines[1].contains(platform::MediaLibraryFileName()),
                 qPrintable(lines[1]));
        QCOMPARE(lines[2], "Current dir = " + QDir::currentPath());
        QCOMPARE(testsupport::LogTexts(),
                 QStringList({"MainUnit: init", "MainUnit: libtarnic not found or loading failed"}));
        MainUnitFinalize();
        // Checked after the shut-down, so it covers both halves: without a library neither may
        // leave a recorded call.
        QVERIFY(!QFile::exists(m_journal));
    }

    // No library is installed here either, so the paths and the config folder have to be set up
    // even when loading fails. The message about the library is caught and not checked.
    void foldersAndPaths() {
        testsupport::MessageCapture boxes;
        MainUnitInitialize(m_app);
        QCOMPARE(AppPath, m_app);
        QCOMPARE(TempPath, platform::AppTempDir());
        QVERIFY(QFileInfo(TempPath + "config").isDir());
        MainUnitFinalize();
    }

    // The temporary folder is shared on Linux: another user's "zeq" or "zeq-<uid>" folder in it
    // (made first, or left by them) does not keep this user from unpacking a transmitter's archive,
    // with a runtime folder of the user's or without one (then the user's cache folder serves).
    void temporaryFolderOfTheUsersOwn_data() {
        QTest::addColumn<bool>("runtimeFolder");
        QTest::newRow("without a runtime folder") << false;
        QTest::newRow("in the runtime folder") << true;
    }
    void temporaryFolderOfTheUsersOwn() {
        QFETCH(bool, runtimeFolder);
        // Only the administrator may give files away with chown; for other users the test is
        // skipped, not failed.
        if (::geteuid() != 0)
            QSKIP("giving a folder to another user takes the administrator");
        // qgetenv gives a null array for a variable that is not set, which lets the restoring
        // below tell "unset" from "empty".
        const QByteArray tmp = qgetenv("TMPDIR");
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray cache = qgetenv("XDG_CACHE_HOME");
        const QString shared = m_dir.path() + QStringLiteral("/shared-tmp");
        // Both names are taken, the plain one and the one with the user id, for example "/zeq" and
        // "/zeq-0" for id 0.
        for (const QString& taken : {QStringLiteral("/zeq"), QStringLiteral("/zeq-%1").arg(::getuid())}) {
            QVERIFY(QDir().mkpath(shared + taken + QStringLiteral("/config")));
            QCOMPARE(::chown(QFile::encodeName(shared + taken).constData(), 65534, 65534), 0);
        }
        // Qt's permission flags are hexadecimal digits for owner, user, group and other, not an
        // octal mode: 0x7777 lets everyone read, write and enter, as in a shared temporary folder.
        QFile::setPermissions(shared, QFile::Permissions(0x7777));
        qputenv("TMPDIR", QFile::encodeName(shared));
        const QString own = m_dir.path() + QStringLiteral("/run-user");
        const QString ownCache = m_dir.path() + QStringLiteral("/home/.cache");
        QVERIFY(QDir().mkpath(own));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(ownCache));
        if (runtimeFolder)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(own));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        testsupport::MessageCapture boxes;
        MainUnitInitialize(m_app);
        // Copied so that the checks can wait until the environment has been put back.
        const QString tempPath = TempPath;
        MainUnitFinalize();
        // The three variables are restored ahead of the checks below, since a failed check leaves
        // the function and later tests would run with the changed folders.
        tmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", tmp);
        runtime.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", runtime);
        cache.isNull() ? qunsetenv("XDG_CACHE_HOME") : qputenv("XDG_CACHE_HOME", cache);

        // Expected is ".../run-user/zeq/" with a runtime folder and ".../home/.cache/zeq/" without
        // one, never a folder under the shared one.
        QCOMPARE(tempPath, (runtimeFolder ? own : ownCache) + QStringLiteral("/zeq/"));
        // The box about the missing library is also among the messages, so only those about
        // creating a directory are looked for.
        QVERIFY2(boxes.messages.filter(QStringLiteral("Unable to create directory")).isEmpty(),
                 qPrintable(boxes.messages.join(QLatin1Char('\n'))));
        QString reason;
        QVERIFY2(PrepareUnpackFolder(tempPath + QStringLiteral("config/"), reason), qPrintable(reason));
        // The mask 0x0077 picks the flags of group and others; none may be set, so the folder is
        // open to its owner alone.
        QCOMPARE(QFile::permissions(tempPath) & 0x0077, QFile::Permissions());
    }

    // The first run cannot always tell or be reached: a lock that can neither be taken nor found
    // held (its file cannot be opened, or the lock call fails without saying that another holds
    // it, as on a network share without a lock service) is logged and told, and the run goes on
    // since nobody listens on the socket; a socket that cannot be set up (no runtime folder, and
    // no room for its name) is logged.
    void instanceProblemsAtTheFirstStart_data() {
        QTest::addColumn<QString>("problem");
        QTest::newRow("the lock file") << "open";
        QTest::newRow("the lock call") << "lock";
        QTest::newRow("the socket") << "socket";
    }
    void instanceProblemsAtTheFirstStart() {
        QFETCH(QString, problem);
        const bool lockProblem = problem != QLatin1String("socket");
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        // The guard also runs when a check fails and returns early, so neither the variable nor
        // the replaced lock call reaches the next row.
        const auto restore = qScopeGuard([&runtime] {
            runtime.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", runtime);
            platform::SingleInstance::SetLockCall(nullptr);
        });
        QTemporaryDir ownRuntime;
        QString data = m_dir.path() + QStringLiteral("/data/ZEQ/");
        if (lockProblem) {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(ownRuntime.path()));
            if (problem == QLatin1String("open"))
                QVERIFY(QDir().mkpath(platform::SingleInstance::LockPath(data))); // a folder in its place
            else
                platform::SingleInstance::SetLockCall([](int) {
                    // ENOLCK says that no lock could be had, not that another process holds it, so
                    // the failure must not be taken for a running first instance.
                    errno = ENOLCK;
                    return -1;
                });
        } else {
            // Without a runtime folder the long data path has to serve. A Unix socket path holds
            // about 108 bytes on Linux, so the 120 letters of this one folder name are already too
            // many.
            qunsetenv("XDG_RUNTIME_DIR");
            data = m_dir.path() + QLatin1Char('/') + QString(120, QLatin1Char('d')) + QStringLiteral("/ZEQ/");
        }
        platform::SingleInstance instance(data);
        // The lock is tried while the object is constructed, so the replaced call is needed no
        // longer than this.
        platform::SingleInstance::SetLockCall(nullptr);
        // None of the three problems may be read as "another run is active": this run has to go
        // on.
        QVERIFY(!SettleOtherRun(instance, 60000).ends);
        // A lock problem leaves the socket usable, so listening works; in the socket row it fails.
        // The report has to come after this call, as the socket's problem arises only here.
        QCOMPARE(instance.listen(), lockProblem);
        testsupport::MessageCapture boxes;
        ReportInstanceProblems(instance);

        const QStringList logged = testsupport::LogTexts();
        // Exactly one line: a problem with the lock must not bring a second report about the
        // socket, nor the other way round.
        QCOMPARE(logged.size(), 1);
        if (lockProblem) {
            QCOMPARE(logged[0], QStringLiteral("SingleInstance: ") + instance.lockProblem());
            QVERIFY2(logged[0].contains(platform::SingleInstance::LockPath(data)), qPrintable(logged[0]));
            // Only the failing lock call has a known error code, so only there is the system's
            // text for it expected in the line.
            if (problem == QLatin1String("lock"))
                QVERIFY2(logged[0].contains(QString::fromLocal8Bit(std::strerror(ENOLCK))),
                         qPrintable(logged[0]));
            QCOMPARE(boxes.messages.size(), 1);
            // The box may put more words around the problem, so it is searched, while the log line
            // above is compared whole.
            QVERIFY2(boxes.messages[0].contains(instance.lockProblem()), qPrintable(boxes.messages[0]));
        } else {
            QVERIFY2(logged[0].startsWith(QStringLiteral("SingleInstance: cannot listen on ") +
                                          platform::SingleInstance::SocketName(data)),
                     qPrintable(logged[0]));
            // A socket problem is logged but not shown to the user.
            QCOMPARE(boxes.messages, QStringList());
        }
    }
};

// Creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestMainUnit)
#include "tst_mainunit.moc"
