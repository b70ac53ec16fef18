#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {
const QByteArray kForward = "forward\n";
// A peer is the same user; still, nothing it sends is kept beyond one short line or two seconds.
constexpr qint64 kMaxRequest = 64;
constexpr int kPeerTimeoutMs = 2000;
} // namespace

SingleInstance::SingleInstance(const QString& dataFolder) : m_dataFolder(dataFolder) {
    const QByteArray lockPath = QFile::encodeName(dataFolder + QStringLiteral("instance.lock"));
    // Close-on-exec: a program started from here (a browser through xdg-open) must not keep the
    // lock after the application has ended.
    m_fd = ::open(lockPath.constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0 && errno == ENOENT) {
        QDir().mkpath(dataFolder);
        m_fd = ::open(lockPath.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    }
    // Without a lock file (an unreadable folder) the application still starts; it only cannot
    // tell whether another one runs.
    if (m_fd < 0)
        return;
    // The kernel drops the lock with the process, so a crashed run leaves nothing that blocks.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        m_first = false;
        ::close(m_fd);
        m_fd = -1;
    }
}

SingleInstance::~SingleInstance() {
    delete m_server;
    if (m_fd >= 0)
        ::close(m_fd);
}

QString SingleInstance::SocketName(const QString& dataFolder) {
    const QFileInfo info(dataFolder);
    QString folder = info.canonicalFilePath();
    if (folder.isEmpty())
        folder = QDir::cleanPath(info.absoluteFilePath());
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        const QByteArray hash = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex();
        return runtime + QStringLiteral("/zeq-") + QString::fromLatin1(hash.left(16)) +
               QStringLiteral(".socket");
    }
    return folder + QStringLiteral("/instance.socket");
}

bool SingleInstance::listen() {
    if (!m_first || m_server)
        return m_server != nullptr;
    const QString name = SocketName(m_dataFolder);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, nobody else serves this name: a socket file there is a crashed run's.
    QLocalServer::removeServer(name);
    if (!server->listen(name)) {
        delete server;
        return false;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::serveNext);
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
                if (peer->readLine(kMaxRequest + 1) == kForward)
                    emit forwardRequested();
                done();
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

bool SingleInstance::askRunningForward(int timeoutMs) const {
    const QString name = SocketName(m_dataFolder);
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(name);
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        if (deadline.hasExpired())
            return false;
        socket.abort();
        // The running one takes its lock a moment before it listens.
        QThread::msleep(100);
    }
    socket.write(kForward);
    const bool sent = socket.waitForBytesWritten(int(deadline.remainingTime())) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kPeerTimeoutMs);
    return sent;
}

} // namespace platform
