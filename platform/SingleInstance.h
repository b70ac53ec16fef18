// One running application per data folder: a lock on a file in the data folder, named by its
// canonical path, and a user-only local socket, over which a later start asks the running one to
// bring its main window forward and waits for its answer. The lock file tells where the socket is.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace platform {

// How long a later start waits for the running application: for its socket while it is still
// setting it up, then for the answer that its window came forward.
inline constexpr int ForwardTimeoutMs = 5000;

class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Lock {
        Taken,         // this is the first run for the data folder
        HeldByAnother, // another run holds it
        Problem,       // the lock could not be taken nor found held: nobody can tell (lockProblem)
    };

    enum class Forward {
        Done,         // the running one answered that its window came forward
        NotAnswering, // it accepted the request (or could not take it) but did not answer in time
        NoSocket,     // it runs without a socket, which it could not set up (detail: why)
        NotFound,     // nobody listens on the socket (detail: what connecting said)
    };

    // Takes the lock of `dataFolder` (ending with "/"), which is made first when it is missing.
    // Needs no application object, so that a later start can end before any window system is
    // touched. A later start writes nothing.
    explicit SingleInstance(const QString& dataFolder);
    ~SingleInstance() override;

    Lock lock() const { return m_lock; }
    // What went wrong taking the lock, when lock() is Problem.
    QString lockProblem() const { return m_lockProblem; }

    // The first run: accepts the requests of later starts (forwardRequested) and answers each
    // once the signal's handlers have returned. False when the socket could not be set up
    // (listenProblem); the application then runs on without it, and the lock file tells later
    // starts so. A start whose lock is a problem listens only where no socket is yet: the one
    // there may be another run's. Needs the application object.
    bool listen();
    QString listenProblem() const { return m_listenProblem; }

    // A later start: asks the running application to come forward on the socket its lock file
    // names and waits up to `timeoutMs` for its answer, retrying the connection meanwhile while
    // the lock is held by another run that is still setting up its socket. `detail` receives the
    // reason for NoSocket and NotFound.
    Forward askRunningForward(int timeoutMs, QString* detail = nullptr) const;

    // The process id the running application wrote into the lock file; 0 when unknown.
    qint64 runningProcessId() const;

    // The lock file: in the data folder named by its canonical path, so that one folder has one
    // lock whether it is reached through a link or not, with a runtime folder or without; on a
    // network share other machines take the same lock.
    static QString LockPath(const QString& dataFolder);
    // Where a first run started here sets up its socket: in the user's runtime folder when there
    // is one, named after the data folder; else in the data folder with this machine's name in
    // its own (other machines that see the folder cannot reach it). A later start finds the
    // running one's socket through the lock file, whatever its own environment.
    static QString SocketName(const QString& dataFolder);

    // Tests make the lock call fail as a file system may (ENOLCK); nullptr restores the real one.
    // The call sets errno and answers -1 on failure, as fcntl does.
    static void SetLockCall(int (*call)(int fd));

signals:
    void forwardRequested();

private:
    struct Note;
    void serveNext();
    void writeNote(const QByteArray& state);
    Note readNote() const;

    QString m_dataFolder;
    QString m_socketName;
    int m_fd = -1;
    Lock m_lock = Lock::Problem;
    QString m_lockProblem;
    QString m_listenProblem;
    QLocalServer* m_server = nullptr;
};

} // namespace platform
