/*
 * Runs a UDP socket with a listener thread that sleeps in poll until a datagram or a wake-up byte
 * arrives. start() binds the socket and gives the thread a shared Listener with its own copies of
 * the handlers, so the thread never touches the server object. stop() sets the stopping flag,
 * writes to the pipe and waits for the thread before closing the descriptors. When the caller is
 * itself inside that thread's handling, the thread is put aside in a process-wide list and joined
 * later. m_sendLock guards m_listener and its descriptors between sending and closing,
 * m_threadLock the thread object.
 */
#include "platform/UdpServer.h"

#include "platform/Exceptions.h"
#include "platform/HandOff.h"

#include <QCoreApplication>
#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

QString SystemMessage(int error) {
    return QString::fromLocal8Bit(strerror(error));
}

// Accepts only dotted IPv4 text, for which inet_pton returns 1; a host name or an empty text gives
// false.
bool ParseIPv4(const QString& text, in_addr& out) {
    const QByteArray bytes = text.toLatin1();
    return inet_pton(AF_INET, bytes.constData(), &out) == 1;
}

// Tries the numeric form first, so that plain addresses cost no name lookup, which can block. Of
// several addresses for a name, the first is used.
in_addr ResolveIPv4(const QString& host) {
    in_addr addr{};
    if (ParseIPv4(host, addr))
        return addr;
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const QByteArray name = host.toUtf8();
    const int rc = getaddrinfo(name.constData(), nullptr, &hints, &found);
    if (rc != 0 || !found)
        throw ESocketError(
            QStringLiteral("Cannot resolve %1: %2").arg(host, QString::fromLocal8Bit(gai_strerror(rc))));
    addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return addr;
}

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        // Marks the descriptor as closed, so a second call cannot close a number the system has
        // given to something else meanwhile.
        fd = -1;
    }
}

} // namespace

// Held through shared pointers by the server, the thread's lambda and, after a stop that could not
// wait, the graveyard. It therefore lives as long as the thread needs it, even when the server is
// gone.
struct UdpServer::Listener {
    // The socket and the wake-up pipe belong to the server, which closes them; the listener only
    // reads them, and never once `stopping` is set.
    int fd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    QString bindingIP;
    quint16 bindingPort = 0;
    // Copies made at start(): replacing or destroying the server's own handlers does not affect a
    // listener that is running.
    ReadHandler onRead;
    ExceptionHandler onException;
    std::atomic<bool> stopping{false};
    std::mutex doneLock;
    std::condition_variable doneCond;
    bool done = false;

    bool ended() {
        std::lock_guard<std::mutex> guard(doneLock);
        return done;
    }
};

namespace {

// Listener threads whose stop could not wait for them, until they have ended and are joined.
struct Graveyard {
    std::mutex lock;
    std::vector<std::pair<std::thread, std::shared_ptr<UdpServer::Listener>>> threads;

    ~Graveyard() {
        // At exit a listener that still waits for a hand-off is never served again: let it go.
        for (auto& [thread, listener] : threads) {
            // Destroying a std::thread that is still joinable would terminate the process, so each
            // one is either joined or detached. A detached thread keeps its Listener through its
            // lambda.
            if (listener->ended())
                thread.join();
            else
                thread.detach();
        }
    }
};

Graveyard& graveyard() {
    static Graveyard g;
    return g;
}

} // namespace

UdpServer::UdpServer(const QString& bindingIP, quint16 port) : m_bindingIP(bindingIP), m_port(port) {}

// May run inside one of the server's own handlers: stop() then moves the thread to the graveyard,
// leaving m_thread empty and fit to be destroyed.
UdpServer::~UdpServer() {
    stop();
}

void UdpServer::setBinding(const QString& bindingIP, quint16 port) {
    m_bindingIP = bindingIP;
    m_port = port;
}

void UdpServer::setOnRead(ReadHandler handler) {
    m_onRead = std::move(handler);
}

void UdpServer::setOnException(ExceptionHandler handler) {
    m_onException = std::move(handler);
}

void UdpServer::start() {
    ReapListeners();
    // The second test covers a stop still waiting for its thread on another call: m_active is
    // already false then, but m_thread must not be overwritten while it holds a thread.
    if (m_active.load() || listenerThreadId() != std::thread::id())
        return;
    in_addr local{};
    if (!ParseIPv4(m_bindingIP, local))
        throw ESocketError(
            QStringLiteral("Cannot bind %1:%2: not an IPv4 address").arg(m_bindingIP).arg(m_port));

    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw ESocketError(QStringLiteral("Cannot open a UDP socket: ") + SystemMessage(errno));
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
#ifdef __APPLE__
    // BSD sockets want this as well before a wildcard and an address binding may share a port.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
#endif
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(m_port);
    sa.sin_addr = local;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        // Saved before close, which may change errno.
        const int error = errno;
        ::close(fd);
        throw ESocketError(
            QStringLiteral("Cannot bind %1:%2: %3").arg(m_bindingIP).arg(m_port).arg(SystemMessage(error)));
    }
    // Asks which port was really bound: with m_port 0 the system picks one, and datagrams and
    // bindingPort() should report that one.
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    m_boundPort = ntohs(sa.sin_port);
    if (local.s_addr != htonl(INADDR_ANY)) {
        // Multicast from an address binding leaves through that address's interface, not the
        // system's default multicast route.
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local);
    }

    int wake[2];
    if (::pipe(wake) != 0) {
        const int error = errno;
        ::close(fd);
        throw ESocketError(QStringLiteral("Cannot create the listener's wake-up pipe: ") +
                           SystemMessage(error));
    }
    ::fcntl(wake[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(wake[1], F_SETFD, FD_CLOEXEC);

    auto listener = std::make_shared<Listener>();
    listener->fd = fd;
    listener->wakeRead = wake[0];
    listener->wakeWrite = wake[1];
    listener->bindingIP = m_bindingIP;
    listener->bindingPort = m_boundPort;
    listener->onRead = m_onRead;
    listener->onException = m_onException;
    {
        std::lock_guard<std::mutex> guard(m_sendLock);
        m_listener = listener;
    }
    // Set before the thread exists, so that a handler can send at once, and so that a stop from a
    // handler is not undone by a later assignment here.
    m_active = true;
    // A handler on the new thread may stop this server before the thread is even stored here.
    std::lock_guard<std::mutex> guard(m_threadLock);
    // The lambda captures the shared Listener and not the server, which lets the thread outlive
    // the server.
    m_thread = std::thread([listener] { run(listener); });
}

std::thread::id UdpServer::listenerThreadId() {
    std::lock_guard<std::mutex> guard(m_threadLock);
    return m_thread.get_id();
}

std::thread UdpServer::takeListenerThread() {
    std::lock_guard<std::mutex> guard(m_threadLock);
    // Leaves m_thread empty, so of several stops just one gets a joinable thread.
    return std::move(m_thread);
}

void UdpServer::run(const std::shared_ptr<Listener>& listener) {
    Listener& l = *listener;
    QByteArray buffer(MaxDatagram, Qt::Uninitialized);
    while (!l.stopping.load()) {
        pollfd fds[2] = {{l.fd, POLLIN, 0}, {l.wakeRead, POLLIN, 0}};
        // Waits without a time limit; only the pipe can wake it for a stop while no datagrams
        // come.
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Comes before the socket is read: after a stop request, datagrams still queued are left
        // unread, and the descriptors, which may be closed by now, are not used again.
        if (l.stopping.load() || fds[1].revents != 0)
            break;
        if (fds[0].revents == 0)
            continue;
        sockaddr_in peer{};
        socklen_t peerLen = sizeof peer;
        const ssize_t n =
            ::recvfrom(l.fd, buffer.data(), MaxDatagram, 0, reinterpret_cast<sockaddr*>(&peer), &peerLen);
        // Covers the receive as well as the handler, so that both kinds of error reach onException
        // and the loop goes on.
        try {
            if (n < 0) {
                const int error = errno;
                if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK)
                    continue;
                throw ESocketError(SystemMessage(error));
            }
            UdpDatagram d;
            // Copies the bytes, because the next receive overwrites the buffer. An empty datagram
            // has n = 0 and is delivered like the others; a longer one than MaxDatagram arrives
            // cut to that size.
            d.data = QByteArray(buffer.constData(), n);
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
            d.peerIP = QString::fromLatin1(text);
            d.peerPort = ntohs(peer.sin_port);
            d.bindingIP = l.bindingIP;
            d.bindingPort = l.bindingPort;
            if (l.onRead)
                l.onRead(d);
        } catch (const std::exception& e) {
            // The exception handler may throw too. An exception leaving the thread's function
            // would terminate the process, so it is dropped here.
            try {
                if (l.onException)
                    l.onException(ExceptionMessage(e), ExceptionClassName(e));
            } catch (...) {
            }
        } catch (...) {
            try {
                if (l.onException)
                    l.onException(QStringLiteral("Unknown exception"), QStringLiteral("Exception"));
            } catch (...) {
            }
        }
    }
    // Set under the lock that stop() waits with, so the notification cannot slip in between its
    // check of done and its going to sleep.
    std::lock_guard<std::mutex> guard(l.doneLock);
    l.done = true;
    l.doneCond.notify_all();
}

void UdpServer::stop() {
    stop(&UdpServer::ServePendingEvents);
}

void UdpServer::stop(const std::function<void()>& whileWaiting) {
    // Turns sending off first: from here on send() throws, even while the socket is still open for
    // the listener.
    m_active = false;
    const std::thread::id id = listenerThreadId();
    if (id != std::thread::id()) {
        std::shared_ptr<Listener> listener;
        {
            std::lock_guard<std::mutex> guard(m_sendLock);
            // The local pointer keeps the Listener alive through the waiting below, during which
            // another stop may reset m_listener.
            listener = m_listener;
        }
        if (!listener) { // another stop, nested in this one's waiting or on another thread, ended it
            closeSockets();
            ReapListeners();
            return;
        }
        // The flag goes before the byte, so a listener woken by the pipe already sees it.
        listener->stopping = true;
        const char wake = 1;
        (void)!::write(listener->wakeWrite, &wake, 1);
        // Two cases count as being inside the handling: this is the listener thread itself, or
        // this thread is serving a hand-off that the listener is blocked on.
        if (id == std::this_thread::get_id() || ServingHandOffOf(id)) {
            // The listener is inside the handling that called us and goes on only after we have
            // returned: waiting for it would wait forever. It reads nothing more once it is back.
            closeSockets();
            std::thread thread = takeListenerThread();
            if (thread.joinable()) {
                std::lock_guard<std::mutex> guard(graveyard().lock);
                graveyard().threads.emplace_back(std::move(thread), listener);
            }
            return;
        }
        while (true) {
            std::unique_lock<std::mutex> lock(listener->doneLock);
            // Waits in slices of 2 ms, so that a listener blocked on a hand-off to this thread
            // gets served between them. The predicate also catches a listener that ended before
            // the wait began.
            if (listener->doneCond.wait_for(lock, std::chrono::milliseconds(2),
                                            [&] { return listener->done; }))
                break;
            // The listener needs this lock to report its end, and whileWaiting may run for long or
            // call stop() again.
            lock.unlock();
            if (whileWaiting)
                whileWaiting();
        }
        // Only one stop takes the thread; another that waited alongside finds it taken.
        std::thread thread = takeListenerThread();
        if (thread.joinable())
            thread.join();
    }
    // Only now, with the listener ended: closing earlier could let the system reuse a descriptor
    // number that poll still watches.
    closeSockets();
    ReapListeners();
}

void UdpServer::closeSockets() {
    std::lock_guard<std::mutex> guard(m_sendLock);
    if (!m_listener)
        return;
    CloseFd(m_listener->fd);
    CloseFd(m_listener->wakeRead);
    CloseFd(m_listener->wakeWrite);
    m_listener.reset();
}

int UdpServer::ReapListeners() {
    Graveyard& g = graveyard();
    // Ended threads are gathered under the lock and joined after its release, so a join does not
    // hold up others who use the graveyard. The joins are short, since done is set at the very end
    // of run().
    std::vector<std::thread> ended;
    int running = 0;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        for (auto it = g.threads.begin(); it != g.threads.end();) {
            if (it->second->ended()) {
                ended.push_back(std::move(it->first));
                it = g.threads.erase(it);
            } else {
                ++running;
                ++it;
            }
        }
    }
    for (std::thread& thread : ended)
        thread.join();
    return running;
}

void UdpServer::send(const QByteArray& data, const QString& host, quint16 port, bool broadcast) {
    // Held for the whole call, name lookup included, so closeSockets() cannot close the descriptor
    // in the middle; a stop waits here for a slow lookup. It also keeps the broadcast option of
    // one send from applying to another.
    std::lock_guard<std::mutex> guard(m_sendLock);
    if (!m_listener || m_listener->fd < 0 || !m_active.load())
        throw ESocketError(QStringLiteral("Socket is not bound"));
    const int fd = m_listener->fd;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr = ResolveIPv4(host);
    const int on = 1;
    const int off = 0;
    if (broadcast)
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    ssize_t n;
    do {
        n = ::sendto(fd, data.constData(), static_cast<size_t>(data.size()), 0,
                     reinterpret_cast<sockaddr*>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    // Taken before the option is reset, since that call may overwrite errno.
    const int error = errno;
    if (broadcast)
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &off, sizeof off);
    if (n < 0)
        throw ESocketError(
            QStringLiteral("Cannot send to %1:%2: %3").arg(host).arg(port).arg(SystemMessage(error)));
}

void UdpServer::ServePendingEvents() {
    // Off the application's thread, or without an application object, there is only the yield; the
    // 2 ms wait in stop() keeps its loop from spinning.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        ServeHandOffs();
    else
        std::this_thread::yield();
}

} // namespace platform
