// One application per data folder: the lock, where it and the socket lie, what a later start
// leaves behind (nothing), which requests over the local socket bring the running one forward,
// and what a later start learns when the running one cannot answer.
#include "platform/Paths.h"
#include "platform/SingleInstance.h"
#include "platform/WebPageOpener.h"

#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <future>
#include <unistd.h>

using platform::SingleInstance;
using Lock = SingleInstance::Lock;
using Forward = SingleInstance::Forward;

class TestSingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_runtime;
    // By its canonical path, as the lock names it.
    QString folder(const QString& name = "a") const {
        return QFileInfo(m_home.path()).canonicalFilePath() + "/" + name + "/ZEQ/";
    }

    // A later start asks from a thread of its own, as from its own process, while this one serves.
    static Forward askWhileServing(const SingleInstance& later, int timeoutMs) {
        auto asked = std::async(std::launch::async, [&later, timeoutMs] { return later.askRunningForward(timeoutMs); });
        if (!QTest::qWaitFor([&asked] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                             timeoutMs + 10000))
            qFatal("the later start did not return");
        return asked.get();
    }

    static QStringList entries(const QString& path) {
        return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    void useRuntimeFolder(bool use) {
        if (use)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

    // A lock call as a network share without a lock service answers it.
    static int noLocksAvailable(int) {
        errno = ENOLCK;
        return -1;
    }

private slots:
    void init() {
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        useRuntimeFolder(true);
    }
    void cleanup() { SingleInstance::SetLockCall(nullptr); }

    // The first start takes the folder; a later one for the same folder is told so, writes nothing
    // and reaches the first, which answers once it has been brought forward; another folder is a
    // first start of its own.
    void laterStartReachesTheFirst() {
        SingleInstance first(folder());
        QCOMPARE(first.lock(), Lock::Taken);
        QVERIFY(first.listen());
        QSignalSpy forward(&first, &SingleInstance::forwardRequested);
        const QStringList files = entries(m_runtime.path());

        SingleInstance later(folder());
        QCOMPARE(later.lock(), Lock::HeldByAnother);
        QCOMPARE(later.runningProcessId(), qint64(QCoreApplication::applicationPid()));
        QCOMPARE(askWhileServing(later, 10000), Forward::Done);
        QCOMPARE(forward.size(), 1);
        QCOMPARE(entries(m_runtime.path()), files);

        SingleInstance beside(folder("b"));
        QCOMPARE(beside.lock(), Lock::Taken);
        QVERIFY(SingleInstance::SocketName(folder("b")) != SingleInstance::SocketName(folder()));
    }

    // The lock lies in the data folder, which the first start makes; the socket belongs to this
    // machine: in the runtime folder, named after the data folder; without a runtime folder in the
    // data folder, under this machine's name, since other machines may see that folder.
    void lockAndSocketPlaces_data() {
        QTest::addColumn<bool>("runtimeFolder");
        QTest::newRow("runtime folder") << true;
        QTest::newRow("no runtime folder") << false;
    }
    void lockAndSocketPlaces() {
        QFETCH(bool, runtimeFolder);
        useRuntimeFolder(runtimeFolder);
        const QString data = folder(runtimeFolder ? "e" : "f");
        SingleInstance first(data);
        QCOMPARE(first.lock(), Lock::Taken);
        QVERIFY(first.listen());
        const QString lock = SingleInstance::LockPath(data);
        const QString socket = SingleInstance::SocketName(data);
        QCOMPARE(lock, data + "instance.lock");
        QVERIFY(QFileInfo(lock).isFile());
        QVERIFY2(socket.startsWith(runtimeFolder ? m_runtime.path() + "/zeq-" : data + "instance-"),
                 qPrintable(socket));
        QVERIFY(QFileInfo::exists(socket));
        if (const QString host = QSysInfo::machineHostName();
            !runtimeFolder &&
            QRegularExpression(QStringLiteral("^[A-Za-z0-9.-]{1,64}$")).match(host).hasMatch())
            QCOMPARE(socket, data + "instance-" + host + ".socket");
    }

    // One data folder has one lock, whatever way each start reaches it and whatever its
    // environment: through a link or by its real path, with a runtime folder (a desktop) or
    // without (ssh, cron), made by the first start or there before. The later start finds the
    // first one's socket through the lock file, wherever that socket lies.
    void oneLockPerDataFolder_data() {
        QTest::addColumn<bool>("existed");
        QTest::addColumn<bool>("firstLinked");
        QTest::addColumn<bool>("firstRuntime");
        QTest::addColumn<bool>("laterLinked");
        QTest::addColumn<bool>("laterRuntime");
        QTest::newRow("through a link, then the real path") << true << true << true << false << true;
        QTest::newRow("made through a link, then the real path") << false << true << true << false << true;
        QTest::newRow("made by the real path, then through a link") << false << false << true << true << true;
        QTest::newRow("a desktop, then without a runtime folder") << true << false << true << false << false;
        QTest::newRow("made without a runtime folder, then a desktop")
            << false << false << false << false << true;
        QTest::newRow("made through a link from cron, then a desktop")
            << false << true << false << false << true;
    }
    void oneLockPerDataFolder() {
        QFETCH(bool, existed);
        QFETCH(bool, firstLinked);
        QFETCH(bool, firstRuntime);
        QFETCH(bool, laterLinked);
        QFETCH(bool, laterRuntime);
        const QString link = m_home.path() + "/linked";
        QVERIFY(QDir().mkpath(m_home.path() + "/real"));
        QVERIFY(QFileInfo(link).isSymLink() || QFile::link(m_home.path() + "/real", link));
        static int row = 0;
        const QString name = QStringLiteral("/row%1/ZEQ/").arg(++row);
        const QString real = m_home.path() + "/real" + name;
        const QString linked = link + name;
        if (existed)
            QVERIFY(QDir().mkpath(real));

        useRuntimeFolder(firstRuntime);
        SingleInstance first(firstLinked ? linked : real);
        QCOMPARE(first.lock(), Lock::Taken);
        QVERIFY(first.listen());
        QSignalSpy forward(&first, &SingleInstance::forwardRequested);

        useRuntimeFolder(laterRuntime);
        const SingleInstance later(laterLinked ? linked : real);
        QCOMPARE(later.lock(), Lock::HeldByAnother);
        QCOMPARE(askWhileServing(later, 10000), Forward::Done);
        QCOMPARE(forward.size(), 1);
        QCOMPARE(SingleInstance::LockPath(linked), SingleInstance::LockPath(real));
    }

    // A lock that can be neither taken nor found held is a problem of its own, with its reason:
    // nobody can tell whether another run holds it.
    void lockThatCannotBeTaken() {
        const QString lock = SingleInstance::LockPath(folder("g"));
        QVERIFY(QDir().mkpath(lock)); // a folder where the file belongs
        const SingleInstance start(folder("g"));
        QCOMPARE(start.lock(), Lock::Problem);
        QVERIFY2(start.lockProblem().contains(lock), qPrintable(start.lockProblem()));
        // Nobody listens, so nothing is said to run.
        QCOMPARE(start.askRunningForward(60000), Forward::NotFound);
    }

    // A start that can neither take the lock nor find it held (no lock service) runs, but leaves
    // the socket of the run that holds the lock alone: it is that run that later starts reach,
    // and so does this start when it asks.
    void lockProblemLeavesTheRunningSocket() {
        SingleInstance first(folder("p"));
        QCOMPARE(first.lock(), Lock::Taken);
        QVERIFY(first.listen());
        QSignalSpy forward(&first, &SingleInstance::forwardRequested);

        SingleInstance::SetLockCall(noLocksAvailable);
        SingleInstance problem(folder("p"));
        SingleInstance::SetLockCall(nullptr);
        QCOMPARE(problem.lock(), Lock::Problem);
        QVERIFY2(problem.lockProblem().contains(QString::fromLocal8Bit(std::strerror(ENOLCK))),
                 qPrintable(problem.lockProblem()));
        QSignalSpy problemForward(&problem, &SingleInstance::forwardRequested);
        QVERIFY(!problem.listen());
        QVERIFY(QFileInfo::exists(SingleInstance::SocketName(folder("p"))));

        QCOMPARE(askWhileServing(SingleInstance(folder("p")), 10000), Forward::Done);
        QCOMPARE(askWhileServing(problem, 10000), Forward::Done);
        QCOMPARE(forward.size(), 2);
        QCOMPARE(problemForward.size(), 0);
    }

    // A program started from the application (a browser through the menu) does not keep the lock
    // once the application has ended.
    void startedProgramDoesNotKeepTheLock() {
        QTemporaryDir tools;
        QFile opener(tools.path() + "/xdg-open");
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\nexec sleep 60\n");
        opener.close();
        QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(tools.path()) + ':' + path);
        const auto restorePath = qScopeGuard([&path] { qputenv("PATH", path); });

        QProcess* browser = nullptr;
        {
            SingleInstance ended(folder("x"));
            QCOMPARE(ended.lock(), Lock::Taken);
            QVERIFY(ended.listen());
            platform::OpenWebPage(QStringLiteral("https://example.invalid/"), nullptr);
            const QList<QProcess*> started = QCoreApplication::instance()->findChildren<QProcess*>();
            QCOMPARE(started.size(), 1);
            browser = started[0];
            QVERIFY(browser->waitForStarted());
        }
        const auto endBrowser = qScopeGuard([browser] {
            browser->kill();
            browser->waitForFinished(10000);
            delete browser;
        });
        QCOMPARE(browser->state(), QProcess::Running);
        const SingleInstance next(folder("x"));
        QCOMPARE(next.lock(), Lock::Taken);
    }

    // A runtime folder that is not the user's own (XDG_RUNTIME_DIR left from another user's
    // session, as after su) receives nothing: neither the lock, nor the socket, nor the folder
    // where a transmitter's key is unpacked.
    void runtimeFolderOfAnotherUser() {
        QString foreign;
        QTemporaryDir made;
        if (::geteuid() == 0) {
            foreign = made.path() + "/run-user";
            QVERIFY(QDir().mkpath(foreign));
            QCOMPARE(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
            QFile::setPermissions(foreign, QFile::Permissions(0x7777)); // anybody could write there
        } else {
            for (const QString& candidate :
                 {QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/dev/shm")}) {
                const QFileInfo info(candidate);
                if (info.isDir() && !info.isSymLink() && info.ownerId() != uint(::getuid())) {
                    foreign = info.absoluteFilePath();
                    break;
                }
            }
            if (foreign.isEmpty())
                QSKIP("no folder of another user to take for a runtime folder");
        }
        const QStringList before = entries(foreign);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(foreign));
        const QByteArray cache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.path() + "/.cache"));
        const auto restoreCache = qScopeGuard(
            [&cache] { cache.isNull() ? qunsetenv("XDG_CACHE_HOME") : qputenv("XDG_CACHE_HOME", cache); });

        QCOMPARE(platform::UserRuntimeDir(), QString());
        const QString data = folder("u");
        SingleInstance first(data);
        QCOMPARE(first.lock(), Lock::Taken);
        QVERIFY(first.listen());
        for (const QString& place :
             {SingleInstance::LockPath(data), SingleInstance::SocketName(data), platform::AppTempDir()})
            QVERIFY2(!place.startsWith(foreign + "/"), qPrintable(place));
        QCOMPARE(platform::AppTempDir(), m_home.path() + "/.cache/zeq/");
        QCOMPARE(entries(foreign), before);
    }

    // The lock goes with its holder, and the socket it leaves is taken over.
    void endedRunFreesTheFolder() {
        {
            SingleInstance ended(folder("c"));
            QCOMPARE(ended.lock(), Lock::Taken);
            QVERIFY(ended.listen());
        }
        SingleInstance next(folder("c"));
        QCOMPARE(next.lock(), Lock::Taken);
        QVERIFY(next.listen());
        QSignalSpy forward(&next, &SingleInstance::forwardRequested);
        QCOMPARE(askWhileServing(SingleInstance(folder("c")), 10000), Forward::Done);
        QCOMPARE(forward.size(), 1);
    }

    // A running application that does not serve its socket (stopped, or busy on its own thread)
    // takes the request into the kernel's queue and never answers: that is not a delivery.
    void runningOneThatDoesNotAnswer() {
        SingleInstance first(folder("h"));
        QVERIFY(first.listen());
        QSignalSpy forward(&first, &SingleInstance::forwardRequested);
        // This thread serves the socket, and it is busy asking.
        QCOMPARE(SingleInstance(folder("h")).askRunningForward(300), Forward::NotAnswering);
        QCOMPARE(forward.size(), 0);
    }

    // Without a runtime folder a long data folder leaves no room for the socket's name: the first
    // run says why, and so does a later start, at once rather than at the end of its wait.
    void runningOneWithoutSocket() {
        useRuntimeFolder(false);
        const QString data = folder(QString(120, QLatin1Char('l')));
        SingleInstance first(data);
        QCOMPARE(first.lock(), Lock::Taken);
        QVERIFY(!first.listen());
        QVERIFY2(first.listenProblem().contains(SingleInstance::SocketName(data)),
                 qPrintable(first.listenProblem()));
        const SingleInstance later(data);
        QString detail;
        const QDeadlineTimer patience(60000);
        QCOMPARE(later.askRunningForward(int(patience.remainingTime()), &detail), Forward::NoSocket);
        QCOMPARE(detail, first.listenProblem());
        QVERIFY(patience.remainingTime() > 30000);
    }

    // Nothing but the one request line brings the window forward.
    void otherRequestsAreDropped_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("another word") << QByteArray("quit\n");
        QTest::newRow("no line end") << QByteArray("forward");
        QTest::newRow("a long line") << QByteArray(200, 'f');
        QTest::newRow("more after it") << QByteArray("forward and more\n");
    }
    void otherRequestsAreDropped() {
        QFETCH(QByteArray, request);
        SingleInstance first(folder("d"));
        QVERIFY(first.listen());
        QSignalSpy forward(&first, &SingleInstance::forwardRequested);
        QLocalSocket peer;
        peer.connectToServer(SingleInstance::SocketName(folder("d")));
        QVERIFY(peer.waitForConnected(2000));
        peer.write(request);
        QVERIFY(peer.waitForBytesWritten(2000));
        // The peer is dropped, at once or when its time is up, without an answer.
        QTRY_COMPARE_WITH_TIMEOUT(peer.state(), QLocalSocket::UnconnectedState, 5000);
        QCOMPARE(peer.readAll(), QByteArray());
        QCOMPARE(forward.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
