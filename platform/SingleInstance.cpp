#include "platform/SingleInstance.h"

#include "platform/Paths.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSysInfo>
#include <QTimer>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {
const QByteArray kForward = "forward\n";
const QByteArray kRaised = "raised\n";
const QByteArray kListening = "listening";
const QByteArray kNoSocket = "no socket: ";
const QByteArray kHost = "host ";
const QByteArray kSocket = "socket ";
// A peer is the same user; still, nothing it sends is kept beyond one short line or two seconds.
constexpr qint64 kMaxRequest = 64;
constexpr int kPeerTimeoutMs = 2000;
// What the lock file may hold: a process id, the machine's name, the socket's path and one state
// line.
constexpr qint64 kMaxNote = 2048;
constexpr int kRetryMs = 100;
// Room for a socket's path, its terminating zero included.
constexpr qsizetype kMaxSocketPath = qsizetype(sizeof(sockaddr_un::sun_path));

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// This machine's name as a file name may carry it.
QString machineName() {
    QString name = QSysInfo::machineHostName().left(64);
    for (QChar& c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('.'))
            c = QLatin1Char('_');
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}

// What machineName() can give: another machine's note says no more than that.
bool isMachineName(const QByteArray& name) {
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_')
            return false;
    return true;
}

// The folder by its canonical path, without a trailing "/": links resolved, so that the folder
// reached through a link and by its real path is one. A part that does not exist yet follows the
// canonical path of the part that does as written.
QString canonicalFolder(const QString& folder) {
    QString existing = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QStringList missing;
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/")) {
        missing.prepend(QFileInfo(existing).fileName());
        existing = QFileInfo(existing).path();
    }
    QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = existing;
    for (const QString& part : missing)
        canonical += (canonical.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + part;
    return canonical;
}

QString lockFileIn(const QString& canonicalDataFolder) {
    return canonicalDataFolder + QStringLiteral("/instance.lock");
}

QString socketPath(const QString& canonicalDataFolder) {
    const QString runtime = UserRuntimeDir();
    if (!runtime.isEmpty()) {
        const QByteArray hash =
            QCryptographicHash::hash(canonicalDataFolder.toUtf8(), QCryptographicHash::Sha1).toHex();
        return runtime + QStringLiteral("/zeq-") + QString::fromLatin1(hash.left(16)) +
               QStringLiteral(".socket");
    }
    return canonicalDataFolder + QStringLiteral("/instance-") + machineName() + QStringLiteral(".socket");
}

int (*g_lockCall)(int fd) = nullptr;

// An exclusive lock that goes with the open file: the kernel drops it with the process, so a
// crashed run leaves nothing that blocks. On Linux it is a write lock on the whole file, which is
// also what a network file system can lock, and which needs the file open for writing there and
// here alike; elsewhere flock.
int lockExclusive(int fd) {
    if (g_lockCall)
        return g_lockCall(fd);
#ifdef F_OFD_SETLK
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &whole);
#else
    return ::flock(fd, LOCK_EX | LOCK_NB);
#endif
}

// Only a lock that another holds counts as held: any other failure (ENOLCK on a network share
// without a lock service, EINTR, ENOMEM) tells nothing about another run.
bool heldByAnother(int error) {
    return error == EWOULDBLOCK || error == EAGAIN || error == EACCES;
}

// The local socket address of `path`; false with errno set when the path does not fit.
bool socketAddress(const QByteArray& path, sockaddr_un& address) {
    address.sun_family = AF_UNIX;
    if (path.size() >= kMaxSocketPath) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

// A listening socket at `path`, only where nothing is yet: the descriptor, or -1 with errno set.
// Binding fails on any file there, so a socket that another run serves stays its own (QLocalServer
// would put its own in its place). Nobody can connect before it listens, by which time it is the
// user's alone.
int listenAt(const QByteArray& path) {
    sockaddr_un address = {};
    if (!socketAddress(path, address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (::chmod(path.constData(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.constData());
        errno = error;
        return -1;
    }
    return fd;
}

// A non-blocking connection to the socket at `path`: the descriptor, or -1 with errno set. A
// running application that does not accept leaves requests in the kernel's queue; once that is
// full, connecting says EAGAIN instead of waiting.
int connectTo(const QByteArray& path) {
    sockaddr_un address = {};
    if (!socketAddress(path, address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Sends the request and reads the answer line, both within the deadline.
bool requestForward(int fd, const QDeadlineTimer& deadline) {
    if (::send(fd, kForward.constData(), size_t(kForward.size()), MSG_NOSIGNAL) != kForward.size())
        return false;
    QByteArray answer;
    while (!answer.endsWith('\n') && answer.size() < kMaxRequest) {
        pollfd readable = {fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, int(qMax<qint64>(0, deadline.remainingTime())));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[kMaxRequest];
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        answer.append(buffer, n);
    }
    return answer == kRaised;
}
} // namespace

// What the lock file says, as its holder last wrote it.
struct SingleInstance::Note {
    qint64 pid = 0;
    QByteArray host;
    QByteArray socket;
    bool noSocket = false;
    QByteArray noSocketWhy;
};

SingleInstance::SingleInstance(const QString& dataFolder) {
    // Made first, so that its canonical path is known whether it existed or not: a later
    // start then finds the same lock.
    const bool made = QDir().mkpath(dataFolder);
    m_dataFolder = canonicalFolder(dataFolder);
    m_socketName = socketPath(m_dataFolder);
    const QString path = lockFileIn(m_dataFolder);
    if (!made) {
        m_lockProblem = QStringLiteral("cannot create %1").arg(m_dataFolder);
        return;
    }
    const QByteArray lockPath = QFile::encodeName(path);
    // Close-on-exec: a program started from here (a browser through xdg-open) must not keep the
    // lock after the application has ended.
    m_fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        m_lockProblem = QStringLiteral("cannot open %1: %2").arg(path, errnoText(errno));
        return;
    }
    if (lockExclusive(m_fd) == 0) {
        m_lock = Lock::Taken;
        // An ended run's note goes first: nothing of it may show through the new one.
        [[maybe_unused]] const int emptied = ::ftruncate(m_fd, 0);
        writeNote({});
        return;
    }
    const int error = errno;
    ::close(m_fd);
    m_fd = -1;
    if (heldByAnother(error))
        m_lock = Lock::HeldByAnother;
    else
        m_lockProblem = QStringLiteral("cannot lock %1: %2").arg(path, errnoText(error));
}

SingleInstance::~SingleInstance() {
    delete m_server;
    if (m_fd >= 0)
        ::close(m_fd);
}

QString SingleInstance::LockPath(const QString& dataFolder) {
    return lockFileIn(canonicalFolder(dataFolder));
}

QString SingleInstance::SocketName(const QString& dataFolder) {
    return socketPath(canonicalFolder(dataFolder));
}

void SingleInstance::SetLockCall(int (*call)(int fd)) {
    g_lockCall = call;
}

// The lock file tells later starts who holds it, on which machine, where its socket is and
// whether that could be set up. A note only adds a line to the one before and is written over
// it, so a later start reading meanwhile sees the one or the other, never a file emptied between.
void SingleInstance::writeNote(const QByteArray& state) {
    QByteArray note = QByteArray::number(qint64(::getpid())) + '\n' + kHost + machineName().toUtf8() + '\n';
    const QByteArray socket = QFile::encodeName(m_socketName);
    if (socket.size() < kMaxSocketPath && !socket.contains('\n'))
        note += kSocket + socket + '\n';
    if (!state.isEmpty())
        note += QByteArray(state).replace('\n', ' ').left(kMaxNote - note.size() - 1) + '\n';
    if (::pwrite(m_fd, note.constData(), size_t(note.size()), 0) != note.size())
        return;
    [[maybe_unused]] const int cut = ::ftruncate(m_fd, note.size());
}

SingleInstance::Note SingleInstance::readNote() const {
    Note note;
    QFile file(lockFileIn(m_dataFolder));
    if (!file.open(QIODevice::ReadOnly))
        return note;
    const QList<QByteArray> lines = file.read(kMaxNote).split('\n');
    bool ok = false;
    note.pid = lines.value(0).toLongLong(&ok);
    if (!ok || note.pid <= 0)
        note.pid = 0;
    for (const QByteArray& line : lines.mid(1)) {
        if (line.startsWith(kHost) && isMachineName(line.mid(kHost.size())))
            note.host = line.mid(kHost.size());
        else if (line.startsWith(kSocket) && line.size() - kSocket.size() < kMaxSocketPath)
            note.socket = line.mid(kSocket.size());
        else if (line.startsWith(kNoSocket)) {
            note.noSocket = true;
            note.noSocketWhy = line.mid(kNoSocket.size());
        }
    }
    return note;
}

qint64 SingleInstance::runningProcessId() const {
    return readNote().pid;
}

bool SingleInstance::listen() {
    if (m_lock == Lock::HeldByAnother || m_server)
        return m_server != nullptr;
    const QString name = m_socketName;
    const QByteArray path = QFile::encodeName(name);
    // Holding the lock, nobody else serves this name: a socket file there is a crashed run's.
    // Without the lock it may be the socket of a run that holds it.
    if (m_lock == Lock::Taken)
        ::unlink(path.constData());
    const int fd = listenAt(path);
    auto* server = new QLocalServer(this);
    if (fd < 0 || !server->listen(qintptr(fd))) {
        const QString why = fd < 0 ? errnoText(errno) : server->errorString();
        m_listenProblem = QStringLiteral("cannot listen on %1: %2").arg(name, why);
        delete server;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(path.constData());
        }
        if (m_lock == Lock::Taken)
            writeNote(kNoSocket + m_listenProblem.toUtf8());
        return false;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::serveNext);
    if (m_lock == Lock::Taken)
        writeNote(kListening);
    return true;
}

void SingleInstance::serveNext() {
    while (QLocalSocket* peer = m_server->nextPendingConnection()) {
        auto done = [peer] {
            peer->abort();
            peer->deleteLater();
        };
        auto handle = [this, peer, done] {
            if (peer->canReadLine()) {
                QObject::disconnect(peer, &QLocalSocket::readyRead, this, nullptr);
                if (peer->readLine(kMaxRequest + 1) != kForward) {
                    done();
                    return;
                }
                emit forwardRequested();
                // Answered only now: a start that gets no answer can tell the user that this
                // run does not respond.
                peer->write(kRaised);
                peer->disconnectFromServer();
            } else if (peer->bytesAvailable() > kMaxRequest) {
                done();
            }
        };
        connect(peer, &QLocalSocket::readyRead, this, handle);
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        QTimer::singleShot(kPeerTimeoutMs, peer, done);
        // A request that arrived while the application was still starting is already readable.
        if (peer->bytesAvailable() > 0)
            handle();
    }
}

SingleInstance::Forward SingleInstance::askRunningForward(int timeoutMs, QString* detail) const {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Read at every try: the running one may have been writing it. Without the lock it may be
        // the note of a run that has ended, so only its socket's place counts then.
        const Note note = readNote();
        const QByteArray path = note.socket.isEmpty() ? QFile::encodeName(m_socketName) : note.socket;
        const int fd = connectTo(path);
        if (fd >= 0) {
            const bool answered = requestForward(fd, deadline);
            ::close(fd);
            return answered ? Forward::Done : Forward::NotAnswering;
        }
        const int error = errno;
        if (m_lock == Lock::HeldByAnother && note.noSocket) {
            if (detail)
                *detail = QString::fromUtf8(note.noSocketWhy);
            return Forward::NoSocket;
        }
        // A full queue: it is there but does not accept.
        const bool busy = error == EAGAIN;
        // The running one takes its lock a moment before it listens.
        const bool settingUp = m_lock == Lock::HeldByAnother && (error == ENOENT || error == ECONNREFUSED);
        if ((!busy && !settingUp) || deadline.hasExpired()) {
            if (busy)
                return Forward::NotAnswering;
            if (detail) {
                *detail =
                    QStringLiteral("cannot connect to %1: %2").arg(QFile::decodeName(path), errnoText(error));
                // A data folder on a network share: its lock is seen from every machine, its
                // socket only from the one it runs on.
                const QString host = QString::fromUtf8(note.host);
                if (m_lock == Lock::HeldByAnother && !host.isEmpty() && host != machineName())
                    *detail += QStringLiteral("; it runs on %1").arg(host);
            }
            return Forward::NotFound;
        }
        ::usleep(useconds_t(qMin<qint64>(kRetryMs, qMax<qint64>(1, deadline.remainingTime())) * 1000));
    }
}

} // namespace platform
