// One running application per data folder: a lock on a file in that folder, and a user-only local
// socket over which a later start asks the running one to bring its main window forward.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace platform {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // Takes the lock of `dataFolder` (ending with "/"). Only when no other process holds it is
    // anything created (the folder, the lock file); a later start writes nothing.
    explicit SingleInstance(const QString& dataFolder);
    ~SingleInstance() override;

    // False when another process holds the data folder's lock.
    bool isFirst() const { return m_first; }

    // The first start: accepts the requests of later starts (forwardRequested). False when the
    // socket could not be set up; the application then runs on without it.
    bool listen();

    // A later start: asks the running application to come forward, retrying for up to
    // `timeoutMs` while it is still setting up its socket. True when the request was delivered.
    bool askRunningForward(int timeoutMs) const;

    // The socket's name: in the user's runtime folder when there is one, else in the data folder;
    // one per data folder.
    static QString SocketName(const QString& dataFolder);

signals:
    void forwardRequested();

private:
    void serveNext();

    QString m_dataFolder;
    int m_fd = -1;
    bool m_first = true;
    QLocalServer* m_server = nullptr;
};

} // namespace platform
