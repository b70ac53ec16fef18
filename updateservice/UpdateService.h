// zeq-update-service: a local stand-in for the maker's update service. HTTPS on 127.0.0.1 only. It
// checks every update check's headers and signature the way the real service does, answers the
// latest-version request as told, serves the package download (with or without a length, slowly,
// breaking off, or sending more than announced), redirects either when told, and prints what it
// receives.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <functional>

class QSslServer;
class QSslSocket;
class QTextStream;

struct ServiceOptions {
    quint16 port = 8443;
    QSslConfiguration tls;

    // What signs a check: the same API key, time offset and package as the application's.
    QString apiKey;
    qint64 timeOffset = 0;
    QString packageName;
    qint64 maxSkew = 300; // seconds a signature time may lie from the service's own

    // The latest-version answer.
    QString answer = QStringLiteral("new"); // new, none, error500, not-json, no-version-code
    QByteArray answerBody;                  // from --answer-file: sent instead, as it is
    bool answerFromFile = false;
    int answerStatus = 200;
    QString versionName = QStringLiteral("1.1.0");
    QString versionCode = QStringLiteral("101000000");
    QString link; // empty: /download/LumiroomRQAssist-<versionName>.pkg

    // The download.
    QByteArray package;
    bool noLength = false; // chunked, no Content-Length
    int slowMs = 0;        // pause between parts
    int partBytes = 16 * 1024;
    int breakAtPercent = -1; // close the connection after this share of the body
    int pauseAtPercent = -1; // stop after this share of the body until Resume()
    int downloadStatus = 200;
    qint64 extraBytes = 0; // sent after the body, beyond its announced length

    // Redirects: the check's and the package's requests answered with `redirectStatus` and these
    // locations instead. The check is also answered at any path that ends with its own.
    QString redirectCheck;
    QString redirectDownload;
    int redirectStatus = 302;

    bool hang = false; // read requests, never answer
    QString recordDir; // each request's bytes into request-<n>.bin there
};

class UpdateService : public QObject {
    Q_OBJECT
public:
    UpdateService(const ServiceOptions& options, QTextStream& out);
    bool Listen(QString* error);
    quint16 Port() const;
    QString DownloadPath() const;
    QString OfferedLink() const;
    // Sends the rest of the downloads paused at pauseAtPercent, and of those to come.
    void Resume();

private:
    struct Connection;
    void Accept();
    void Read(QSslSocket* socket);
    void Handle(QSslSocket* socket, int number, const QByteArray& head, const QByteArray& body);
    void AnswerLatestVersion(QSslSocket* socket, const QByteArray& method,
                             const QHash<QByteArray, QByteArray>& headers, const QByteArray& body);
    void ServeDownload(QSslSocket* socket, const QByteArray& method);
    QString CheckSignature(const QHash<QByteArray, QByteArray>& headers, const QByteArray& body) const;
    void Send(QSslSocket* socket, int status, const QByteArray& contentType, const QByteArray& body);
    void Redirect(QSslSocket* socket, const QString& location);
    void Print(const QString& line);

    ServiceOptions m_options;
    QTextStream& m_out;
    QSslServer* m_server = nullptr;
    int m_requests = 0;
    QHash<QSslSocket*, QByteArray> m_buffers;
    bool m_resumed = false;
    QList<std::function<void()>> m_paused; // each sends the rest of one download
};
