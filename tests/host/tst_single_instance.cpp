// One application per data folder on this machine: the lock, where it and the socket lie, what a
// later start leaves behind (nothing), which requests over the local socket bring the running one
// forward, and what a later start learns when the running one cannot answer.
#include "platform/SingleInstance.h"

#include <QLocalSocket>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <future>

using platform::SingleInstance;
using Lock = SingleInstance::Lock;
using Forward = SingleInstance::Forward;

class TestSingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_runtime;
    QString folder(const QString& name = "a") const { return m_home.path() + "/" + name + "/ZEQ/"; }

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

private slots:
    void init() {
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }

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

    // The lock and the socket belong to this machine: in the runtime folder, named after the data
    // folder, which stays untouched; without a runtime folder in the data folder, under this
    // machine's name, since other machines may see that folder.
    void lockAndSocketPerMachine_data() {
        QTest::addColumn<bool>("runtimeFolder");
        QTest::newRow("runtime folder") << true;
        QTest::newRow("no runtime folder") << false;
    }
    void lockAndSocketPerMachine() {
        QFETCH(bool, runtimeFolder);
        if (!runtimeFolder)
            qunsetenv("XDG_RUNTIME_DIR");
        const QString data = folder(runtimeFolder ? "e" : "f");
        const QString place = runtimeFolder ? m_runtime.path() + "/zeq-" : data + "instance-";
        SingleInstance first(data);
        QCOMPARE(first.lock(), Lock::Taken);
        QVERIFY(first.listen());
        const QString lock = SingleInstance::LockPath(data);
        const QString socket = SingleInstance::SocketName(data);
        QVERIFY2(lock.startsWith(place) && QFileInfo(lock).isFile(), qPrintable(lock));
        QVERIFY2(socket.startsWith(place) && QFileInfo::exists(socket), qPrintable(socket));
        QCOMPARE(lock.chopped(5), socket.chopped(7));
        if (runtimeFolder)
            QVERIFY(!QFileInfo::exists(data));
        else if (const QString host = QSysInfo::machineHostName();
                 QRegularExpression(QStringLiteral("^[A-Za-z0-9.-]{1,64}$")).match(host).hasMatch())
            QCOMPARE(lock, data + "instance-" + host + ".lock");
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
        qunsetenv("XDG_RUNTIME_DIR");
        const QString data = folder(QString(120, QLatin1Char('l')));
        SingleInstance first(data);
        QCOMPARE(first.lock(), Lock::Taken);
        QVERIFY(!first.listen());
        QVERIFY2(first.listenProblem().contains(SingleInstance::SocketName(data)), qPrintable(first.listenProblem()));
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
