// One running application per data folder on this machine: a lock on a file and a user-only local
// socket, both in the user's runtime folder and named after the data folder, over which a later
// start asks the running one to bring its main window forward and waits for its answer.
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

    // Takes the lock of `dataFolder` (ending with "/"). Needs no application object, so that a
    // later start can end before any window system is touched. Only the first run creates
    // anything (the lock file; the data folder when there is no runtime folder).
    explicit SingleInstance(const QString& dataFolder);
    ~SingleInstance() override;

    Lock lock() const { return m_lock; }
    // What went wrong taking the lock, when lock() is Problem.
    QString lockProblem() const { return m_lockProblem; }

    // The first run: accepts the requests of later starts (forwardRequested) and answers each
    // once the signal's handlers have returned. False when the socket could not be set up
    // (listenProblem); the application then runs on without it, and the lock file tells later
    // starts so. Needs the application object.
    bool listen();
    QString listenProblem() const { return m_listenProblem; }

    // A later start: asks the running application to come forward and waits up to `timeoutMs`
    // for its answer, retrying the connection meanwhile while the lock is held by another run that
    // is still setting up its socket. `detail` receives the reason for NoSocket and NotFound.
    Forward askRunningForward(int timeoutMs, QString* detail = nullptr) const;

    // The process id the running application wrote into the lock file; 0 when unknown.
    qint64 runningProcessId() const;

    // The lock file's and the socket's paths: in the user's runtime folder when there is one,
    // else in the data folder with this machine's name in theirs (a data folder on a network
    // share is seen by other machines, whose sockets cannot be reached from here); one per data
    // folder.
    static QString LockPath(const QString& dataFolder);
    static QString SocketName(const QString& dataFolder);

signals:
    void forwardRequested();

private:
    void serveNext();
    void writeNote(const QByteArray& state);
    QByteArray readNote() const;

    QString m_dataFolder;
    int m_fd = -1;
    Lock m_lock = Lock::Problem;
    QString m_lockProblem;
    QString m_listenProblem;
    QLocalServer* m_server = nullptr;
};

} // namespace platform
