// A UDP server with one IPv4 binding: a POSIX socket with address reuse, a listener thread that
// receives datagrams and calls its handlers there, and sending from the same socket.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

struct UdpDatagram {
    QByteArray data; // at most UdpServer::MaxDatagram bytes
    QString peerIP;  // sender's address
    quint16 peerPort = 0;
    QString bindingIP; // the server's bound address ("0.0.0.0" for the wildcard)
    quint16 bindingPort = 0;
};

class UdpServer {
public:
    static constexpr int MaxDatagram = 8192;

    // Both run on the listener thread. A read handler's exception goes to the exception handler
    // (message, class name) and the listener keeps receiving; so do receive errors.
    using ReadHandler = std::function<void(const UdpDatagram&)>;
    using ExceptionHandler = std::function<void(const QString& message, const QString& exceptionClass)>;

    UdpServer() = default;
    UdpServer(const QString& bindingIP, quint16 port);
    ~UdpServer(); // stops (see stop())
    UdpServer(const UdpServer&) = delete;
    UdpServer& operator=(const UdpServer&) = delete;

    void setBinding(const QString& bindingIP, quint16 port); // only while inactive
    void setOnRead(ReadHandler handler);                     // only while inactive
    void setOnException(ExceptionHandler handler);           // only while inactive

    // Opens the socket (SO_REUSEADDR; SO_REUSEPORT on macOS), binds it and starts the listener.
    // Throws ESocketError with the system's message when the socket cannot be opened or bound.
    void start();

    // Ends the listener and closes the socket. The listener may be waiting for the calling
    // thread (a blocking hand-off to the user-interface thread): while it has not ended,
    // whileWaiting runs again and again, so pass something that serves those hand-offs. The
    // plain form serves the hand-off queue (platform/HandOff.h) when called on the application's
    // thread, and nothing else: no timer or user input runs inside a stop.
    //
    // A listener that cannot end before the caller returns (the caller runs inside the handling
    // of that listener's own datagram: its handler, or the hand-off it waits for, further down
    // the stack) is not waited for: the socket is closed at once, so the address and port are
    // free again, and the listener ends by itself once that handling is over. Its thread is
    // joined later by ReapListeners, which start() and stop() call.
    void stop();
    void stop(const std::function<void()>& whileWaiting);

    // Joins the listener threads left by such stops that have ended since; returns how many are
    // still running.
    static int ReapListeners();

    bool active() const { return m_active.load(); }
    QString bindingIP() const { return m_bindingIP; }
    quint16 bindingPort() const {
        return m_boundPort;
    } // the bound port (the one asked for, or the system's choice for 0)

    // Sends one datagram from this socket to host:port (IPv4 text or a host name). broadcast
    // allows broadcast for this datagram only. Throws ESocketError on failure or when inactive.
    void send(const QByteArray& data, const QString& host, quint16 port, bool broadcast = false);

    // Serves the waiting hand-offs when called on the application's thread, else yields: the
    // default "while waiting" step.
    static void ServePendingEvents();

    // What the listener thread shares with its server; it may outlive the server. Opaque outside
    // the server's own source.
    struct Listener;

private:
    static void run(const std::shared_ptr<Listener>& listener);
    void closeSockets();
    std::thread::id listenerThreadId();
    std::thread takeListenerThread();

    QString m_bindingIP = QStringLiteral("0.0.0.0");
    quint16 m_port = 0;
    quint16 m_boundPort = 0;
    ReadHandler m_onRead;
    ExceptionHandler m_onException;
    std::shared_ptr<Listener> m_listener;
    std::thread m_thread; // under m_threadLock: the listener's own handler may stop the server
    std::mutex m_threadLock;
    std::atomic<bool> m_active{false};
    std::mutex m_sendLock; // guards the socket against closing while a send uses it
};

} // namespace platform
