#include "platform/Exceptions.h"
#include "platform/HandOff.h"
#include "platform/UdpServer.h"
#include "support/Watchdog.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using platform::UdpDatagram;
using platform::UdpServer;

namespace {

// Collects what a listener hands over, from its thread.
struct Inbox {
    std::mutex lock;
    QList<UdpDatagram> datagrams;
    QStringList exceptions;

    UdpServer::ReadHandler reader() {
        return [this](const UdpDatagram& d) {
            std::lock_guard<std::mutex> g(lock);
            datagrams << d;
        };
    }
    UdpServer::ExceptionHandler excepter() {
        return [this](const QString& message, const QString& cls) {
            std::lock_guard<std::mutex> g(lock);
            exceptions << cls + QStringLiteral(": ") + message;
        };
    }
    int count() {
        std::lock_guard<std::mutex> g(lock);
        return datagrams.size();
    }
};

// A plain socket bound without address reuse, so nobody may share its port.
int ExclusiveSocket(quint16& port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    return fd;
}

// Whether 127.0.0.1:port can be bound without address reuse: only when no socket holds it.
bool PortFree(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return bound;
}

} // namespace

// A server whose listener hands each datagram over to the application's thread and waits.
struct HandOffFixture {
    UdpServer server{QStringLiteral("127.0.0.1"), 0};
    UdpServer sender{QStringLiteral("127.0.0.1"), 0};
    std::atomic<int> served{0};

    // Returns once the listener waits in the hand-off queue: nothing has served it yet, so only
    // the stop can let the listener finish.
    void startWithPendingHandOff() {
        server.setOnRead([this](const UdpDatagram&) { platform::RunOnMainThread([this] { ++served; }); });
        server.start();
        sender.start();
        sender.send("hand me over", QStringLiteral("127.0.0.1"), server.bindingPort());
        while (platform::PendingHandOffs() == 0)
            std::this_thread::yield();
    }
    ~HandOffFixture() {
        sender.stop([] {});
    }
};

class TestUdpServer : public QObject {
    Q_OBJECT

private slots:
    void receivesWithPeerAndBinding() {
        Inbox inbox;
        UdpServer server(QStringLiteral("127.0.0.1"), 0);
        server.setOnRead(inbox.reader());
        server.start();
        QVERIFY(server.active());
        QVERIFY(server.bindingPort() != 0);
        UdpServer sender(QStringLiteral("127.0.0.1"), 0);
        sender.start();
        sender.send("hello", QStringLiteral("127.0.0.1"), server.bindingPort());
        QTRY_COMPARE(inbox.count(), 1);
        const UdpDatagram d = inbox.datagrams[0];
        QCOMPARE(d.data, QByteArray("hello"));
        QCOMPARE(d.peerIP, QStringLiteral("127.0.0.1"));
        QCOMPARE(d.peerPort, sender.bindingPort());
        QCOMPARE(d.bindingIP, QStringLiteral("127.0.0.1"));
        QCOMPARE(d.bindingPort, server.bindingPort());
    }

    void datagramsUpTo8192Bytes_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("received");
        QTest::newRow("empty") << 0 << 0;
        QTest::newRow("8192") << 8192 << 8192;
        QTest::newRow("9000 is cut") << 9000 << 8192;
    }

    void datagramsUpTo8192Bytes() {
        QFETCH(int, size);
        Inbox inbox;
        UdpServer server(QStringLiteral("127.0.0.1"), 0);
        server.setOnRead(inbox.reader());
        server.start();
        UdpServer sender(QStringLiteral("127.0.0.1"), 0);
        sender.start();
        sender.send(QByteArray(size, 'x'), QStringLiteral("127.0.0.1"), server.bindingPort());
        QTRY_COMPARE(inbox.count(), 1);
        QTEST(int(inbox.datagrams[0].data.size()), "received");
    }

    void wildcardAndAddressShareAPort() {
        Inbox wildcard, loopback;
        UdpServer pair0(QStringLiteral("0.0.0.0"), 0);
        pair0.setOnRead(wildcard.reader());
        pair0.start();
        UdpServer pair1(QStringLiteral("127.0.0.1"), pair0.bindingPort());
        pair1.setOnRead(loopback.reader());
        pair1.start();
        QCOMPARE(pair1.bindingPort(), pair0.bindingPort());
        UdpServer sender(QStringLiteral("127.0.0.1"), 0);
        sender.start();
        sender.send("to pair 1", QStringLiteral("127.0.0.1"), pair0.bindingPort());
        sender.send("to pair 0", QStringLiteral("127.0.0.2"), pair0.bindingPort());
        QTRY_COMPARE(loopback.count(), 1);
        QTRY_COMPARE(wildcard.count(), 1);
        QCOMPARE(loopback.datagrams[0].data, QByteArray("to pair 1"));
        QCOMPARE(wildcard.datagrams[0].data, QByteArray("to pair 0"));
        QCOMPARE(wildcard.datagrams[0].bindingIP, QStringLiteral("0.0.0.0"));
    }

    void bindFailureThrowsSocketError() {
        quint16 port = 0;
        const int fd = ExclusiveSocket(port);
        UdpServer server(QStringLiteral("127.0.0.1"), port);
        try {
            server.start();
            QFAIL("bound a taken port");
        } catch (const Exception& e) {
            QCOMPARE(e.className(), QStringLiteral("ESocketError"));
            QVERIFY2(e.message().contains(QStringLiteral("Address already in use")), qPrintable(e.message()));
        }
        QVERIFY(!server.active());
        ::close(fd);
        UdpServer bad(QStringLiteral("999.1.1.1"), 0);
        QVERIFY_THROWS_EXCEPTION(ESocketError, bad.start());
    }

    void handlerFailureReportedAndListenerGoesOn() {
        Inbox inbox;
        UdpServer server(QStringLiteral("127.0.0.1"), 0);
        server.setOnRead([&](const UdpDatagram& d) {
            if (d.data == "bad")
                throw EConvertError(QStringLiteral("'bad' is not a valid integer value"));
            inbox.reader()(d);
        });
        server.setOnException(inbox.excepter());
        server.start();
        UdpServer sender(QStringLiteral("127.0.0.1"), 0);
        sender.start();
        sender.send("bad", QStringLiteral("127.0.0.1"), server.bindingPort());
        sender.send("good", QStringLiteral("127.0.0.1"), server.bindingPort());
        QTRY_COMPARE(inbox.count(), 1);
        QCOMPARE(inbox.datagrams[0].data, QByteArray("good"));
        QCOMPARE(inbox.exceptions, QStringList{"EConvertError: 'bad' is not a valid integer value"});
    }

    void sendFailures() {
        UdpServer server(QStringLiteral("127.0.0.1"), 0);
        QVERIFY_THROWS_EXCEPTION(ESocketError,
                                 server.send("x", QStringLiteral("127.0.0.1"), 9)); // not started
        server.start();
        QVERIFY_THROWS_EXCEPTION(ESocketError, server.send("x", QStringLiteral("no-such-host.invalid"), 9));
        server.send("x", QStringLiteral("127.255.255.255"), 9, true); // broadcast allowed for this one
        server.stop();
        QVERIFY(!server.active());
        QVERIFY_THROWS_EXCEPTION(ESocketError, server.send("x", QStringLiteral("127.0.0.1"), 9));
    }

    void stopEndsAnIdleListenerAndRestarts() {
        UdpServer server(QStringLiteral("127.0.0.1"), 0);
        server.start();
        const quint16 port = server.bindingPort();
        server.stop();
        server.stop(); // twice is harmless
        server.setBinding(QStringLiteral("127.0.0.1"), port);
        server.start(); // the port is free again
        QCOMPARE(server.bindingPort(), port);
    }

    // The listener waits for the application's thread while that thread stops it: the stop serves
    // the hand-off and nothing else, so a timer that falls due meanwhile does not run inside it.
    void stopServesOnlyTheListenersHandOff() {
        HandOffFixture f;
        f.startWithPendingHandOff();
        bool timerRan = false;
        bool postedRan = false;
        QTimer::singleShot(0, [&] { timerRan = true; });
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { postedRan = true; }, Qt::QueuedConnection);
        f.server.stop();
        QVERIFY(!f.server.active());
        QCOMPARE(f.served.load(), 1);
        QVERIFY(!timerRan);
        QVERIFY(!postedRan);
        QCoreApplication::processEvents();
        QVERIFY(timerRan);
    }

    void stopWithOwnWaitingStep() {
        HandOffFixture f;
        f.startWithPendingHandOff();
        int steps = 0;
        f.server.stop([&] {
            ++steps;
            platform::ServeHandOffs();
        });
        QVERIFY(steps >= 1);
        QCOMPARE(f.served.load(), 1);
    }

    // The application's thread stops a server from inside the handling of that server's own
    // datagram (an address change while that handling shows a dialog). The listener waits for
    // this very handling, so the stop must not wait for it: the socket closes at once, and the
    // listener ends, and is joined, once the handling is over.
    void stopFromInsideTheHandlingOfItsOwnDatagram() {
        testsupport::Watchdog watchdog(20, "a stop inside its own listener's hand-off");
        auto server = std::make_unique<UdpServer>(QStringLiteral("127.0.0.1"), 0);
        std::atomic<bool> listenerBack{false};
        std::thread::id listenerId;
        bool servingBefore = true, servingInside = false, freeAtOnce = false;
        std::atomic<int> handled{0};
        server->setOnRead([&](const UdpDatagram&) {
            listenerId = std::this_thread::get_id();
            platform::RunOnMainThread([&] {
                servingInside = platform::ServingHandOffOf(listenerId);
                const quint16 port = server->bindingPort();
                server.reset();
                freeAtOnce = PortFree(port);
                ++handled;
            });
            listenerBack = true;
        });
        server->start();
        UdpServer sender(QStringLiteral("127.0.0.1"), 0);
        sender.start();
        sender.send("stop me", QStringLiteral("127.0.0.1"), server->bindingPort());
        while (platform::PendingHandOffs() == 0)
            std::this_thread::yield();
        servingBefore = platform::ServingHandOffOf(listenerId);
        QVERIFY(platform::ServeHandOffs());
        QCOMPARE(handled.load(), 1);
        QVERIFY(!servingBefore);
        QVERIFY(servingInside);
        QVERIFY(!platform::ServingHandOffOf(listenerId));
        QVERIFY(freeAtOnce);
        QTRY_VERIFY(listenerBack.load());
        QTRY_COMPARE(UdpServer::ReapListeners(), 0);
        sender.stop([] {});
    }

    // A handler that stops its own server on its listener thread: the listener ends when the
    // handler returns, and its thread is joined later.
    void handlerStopsItsOwnServer() {
        testsupport::Watchdog watchdog(20, "a handler stopping its own server");
        auto server = std::make_unique<UdpServer>(QStringLiteral("127.0.0.1"), 0);
        std::atomic<bool> stopped{false};
        // The datagram orders this thread's last look at the server before the handler's reset,
        // but only the kernel knows that; the gate tells the race detector too.
        std::mutex gate;
        server->setOnRead([&](const UdpDatagram&) {
            { std::lock_guard<std::mutex> passed(gate); }
            server.reset();
            stopped = true;
        });
        quint16 port = 0;
        {
            std::lock_guard<std::mutex> guard(gate);
            server->start();
            port = server->bindingPort();
        }
        UdpServer sender(QStringLiteral("127.0.0.1"), 0);
        sender.start();
        sender.send("stop", QStringLiteral("127.0.0.1"), port);
        QTRY_VERIFY(stopped.load());
        QTRY_COMPARE(UdpServer::ReapListeners(), 0);
        sender.stop([] {});
    }

    // A hand-off's failure reaches the thread that asked for it.
    void handOffPassesTheFailureBack() {
        QString caught;
        std::thread other([&] {
            try {
                platform::RunOnMainThread([] { throw ESocketError(QStringLiteral("refused")); });
            } catch (const ESocketError& e) {
                caught = ExceptionMessage(e);
            }
        });
        while (platform::PendingHandOffs() == 0)
            std::this_thread::yield();
        QVERIFY(platform::ServeHandOffs());
        other.join();
        QCOMPARE(caught, QStringLiteral("refused"));
    }
};

QTEST_GUILESS_MAIN(TestUdpServer)
#include "tst_udp_server.moc"
