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
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {
const QByteArray kForward = "forward\n";
const QByteArray kRaised = "raised\n";
const QByteArray kListening = "listening";
const QByteArray kNoSocket = "no socket: ";
// A peer is the same user; still, nothing it sends is kept beyond one short line or two seconds.
constexpr qint64 kMaxRequest = 64;
constexpr int kPeerTimeoutMs = 2000;
// What the lock file may hold: a process id and one state line.
constexpr qint64 kMaxNote = 512;
constexpr int kRetryMs = 100;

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

QString instanceBase(const QString& dataFolder) {
    const QFileInfo info(dataFolder);
    QString folder = info.canonicalFilePath();
    if (folder.isEmpty())
        folder = QDir::cleanPath(info.absoluteFilePath());
    const QString runtime = UserRuntimeDir();
    if (!runtime.isEmpty()) {
        const QByteArray hash = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex();
        return runtime + QStringLiteral("/zeq-") + QString::fromLatin1(hash.left(16));
    }
    return folder + QStringLiteral("/instance-") + machineName();
}

// An exclusive lock that goes with the open file: the kernel drops it with the process, so a
// crashed run leaves nothing that blocks. On Linux it is a write lock on the whole file, which is
// also what a network file system can lock, and which needs the file open for writing there and
// here alike; elsewhere flock.
int lockExclusive(int fd) {
#ifdef F_OFD_SETLK
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &whole);
#else
    return ::flock(fd, LOCK_EX | LOCK_NB);
#endif
}

bool heldByAnother(int error) {
    return error == EWOULDBLOCK || error == EAGAIN || error == EACCES;
}

// A non-blocking connection to the socket at `path`: the descriptor, or -1 with errno set. A
// running application that does not accept leaves requests in the kernel's queue; once that is
// full, connecting says EAGAIN instead of waiting.
int connectTo(const QByteArray& path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof(address.sun_path))) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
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

SingleInstance::SingleInstance(const QString& dataFolder) : m_dataFolder(dataFolder) {
    const QString path = LockPath(dataFolder);
    const QByteArray lockPath = QFile::encodeName(path);
    // Close-on-exec: a program started from here (a browser through xdg-open) must not keep the
    // lock after the application has ended.
    m_fd = ::open(lockPath.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (m_fd < 0 && errno == ENOENT) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        m_fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (m_fd < 0) {
        m_lockProblem = QStringLiteral("cannot open %1: %2").arg(path, errnoText(errno));
        return;
    }
    if (lockExclusive(m_fd) == 0) {
        m_lock = Lock::Taken;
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
    return instanceBase(dataFolder) + QStringLiteral(".lock");
}

QString SingleInstance::SocketName(const QString& dataFolder) {
    return instanceBase(dataFolder) + QStringLiteral(".socket");
}

// The lock file tells later starts who holds it and whether its socket could be set up.
void SingleInstance::writeNote(const QByteArray& state) {
    QByteArray note = QByteArray::number(qint64(::getpid())) + '\n';
    if (!state.isEmpty())
        note += state.left(kMaxNote - note.size() - 1) + '\n';
    if (::ftruncate(m_fd, 0) != 0)
        return;
    [[maybe_unused]] const ssize_t n = ::pwrite(m_fd, note.constData(), size_t(note.size()), 0);
}

QByteArray SingleInstance::readNote() const {
    QFile file(LockPath(m_dataFolder));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(kMaxNote);
}

qint64 SingleInstance::runningProcessId() const {
    bool ok = false;
    const qint64 pid = readNote().split('\n').value(0).toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

bool SingleInstance::listen() {
    if (m_lock == Lock::HeldByAnother || m_server)
        return m_server != nullptr;
    const QString name = SocketName(m_dataFolder);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, nobody else serves this name: a socket file there is a crashed run's.
    QLocalServer::removeServer(name);
    if (!server->listen(name)) {
        m_listenProblem = QStringLiteral("cannot listen on %1: %2").arg(name, server->errorString());
        delete server;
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
    const QByteArray path = QFile::encodeName(SocketName(m_dataFolder));
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const int fd = connectTo(path);
        if (fd >= 0) {
            const bool answered = requestForward(fd, deadline);
            ::close(fd);
            return answered ? Forward::Done : Forward::NotAnswering;
        }
        const int error = errno;
        // Only the holder's note counts: without the lock it may be a run's that has ended.
        const QByteArray note = m_lock == Lock::HeldByAnother ? readNote() : QByteArray();
        const qsizetype noSocket = note.indexOf('\n' + kNoSocket);
        if (noSocket >= 0) {
            if (detail) {
                const QByteArray why = note.mid(noSocket + 1 + kNoSocket.size());
                *detail = QString::fromUtf8(why.left(why.indexOf('\n')));
            }
            return Forward::NoSocket;
        }
        // A full queue: it is there but does not accept.
        const bool busy = error == EAGAIN;
        // The running one takes its lock a moment before it listens.
        const bool settingUp = m_lock == Lock::HeldByAnother && (error == ENOENT || error == ECONNREFUSED);
        if ((!busy && !settingUp) || deadline.hasExpired()) {
            if (busy)
                return Forward::NotAnswering;
            if (detail)
                *detail = QStringLiteral("cannot connect to %1: %2").arg(QFile::decodeName(path), errnoText(error));
            return Forward::NotFound;
        }
        ::usleep(useconds_t(qMin<qint64>(kRetryMs, qMax<qint64>(1, deadline.remainingTime())) * 1000));
    }
}

} // namespace platform
