// One application per data folder: the lock, what a later start leaves behind (nothing), and
// which requests over the local socket bring the running one forward.
#include "platform/SingleInstance.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using platform::SingleInstance;

class TestSingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QString folder(const QString& name = "a") const { return m_home.path() + "/" + name + "/ZEQ/"; }

private slots:
    // The first start takes the folder (creating it); a later one for the same folder is told so,
    // writes nothing and reaches the first; another folder is a first start of its own.
    void laterStartReachesTheFirst() {
        SingleInstance first(folder());
        QVERIFY(first.isFirst());
        QVERIFY(first.listen());
        QSignalSpy forward(&first, &SingleInstance::forwardRequested);
        const QStringList files = QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        SingleInstance later(folder());
        QVERIFY(!later.isFirst());
        QVERIFY(later.askRunningForward(2000));
        QTRY_COMPARE(forward.size(), 1);
        QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), files);

        SingleInstance beside(folder("b"));
        QVERIFY(beside.isFirst());
        QVERIFY(SingleInstance::SocketName(folder("b")) != SingleInstance::SocketName(folder()));
    }

    // The lock goes with its holder, and the socket it leaves is taken over.
    void endedRunFreesTheFolder() {
        {
            SingleInstance ended(folder("c"));
            QVERIFY(ended.isFirst());
            QVERIFY(ended.listen());
        }
        SingleInstance next(folder("c"));
        QVERIFY(next.isFirst());
        QVERIFY(next.listen());
        QSignalSpy forward(&next, &SingleInstance::forwardRequested);
        QVERIFY(SingleInstance(folder("c")).askRunningForward(2000));
        QTRY_COMPARE(forward.size(), 1);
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
        // The peer is dropped, at once or when its time is up.
        QTRY_COMPARE_WITH_TIMEOUT(peer.state(), QLocalSocket::UnconnectedState, 5000);
        QCOMPARE(forward.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
