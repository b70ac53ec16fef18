/*
 * Runs a small HTTPS server on loopback that answers an update check and the package download the
 * way its options ask, including with delays, redirects, broken-off transfers and malformed
 * answers. Accept opens a buffer for a connection, Read fills it until one whole request is there,
 * and Handle picks the answer by path. The update check must pass CheckSignature before it gets
 * its configured answer, while downloads go out in timed parts. A connection serves a single
 * request, and its buffer entry marks that the request is still awaited. Downloads that pause wait
 * in a shared list until Resume lets them go on.
 */
#include "UpdateService.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace {
// Read applies this limit while the blank line that ends the head has still to arrive.
constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qsizetype kMaxBody = 1024 * 1024;
const QByteArray kLatestVersionPath = "/api/external/v1/appversion/latest-version";

// A configured status outside this list gets the word "Status", so the status line keeps its three
// parts.
QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Bytes as one printable line: printable ASCII as it is, everything else escaped.
QString escaped(const QByteArray& bytes) {
    // The backslash is doubled so that an escape can't be confused with the same characters sent
    // literally. Other bytes get two hex digits: 0x07 becomes \x07, and a two-byte UTF-8 letter C3
    // A9 becomes \xc3\xa9.
    QString out;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\')
            out += QStringLiteral("\\\\");
        else if (c == '\n')
            out += QStringLiteral("\\n");
        else if (c == '\r')
            out += QStringLiteral("\\r");
        else if (c == '\t')
            out += QStringLiteral("\\t");
        else if (c < 0x20 || c >= 0x7F)
            out += QStringLiteral("\\x%1").arg(int(c), 2, 16, QLatin1Char('0'));
        else
            out += QLatin1Char(char(c));
    }
    return out;
}

// Both texts go in as they are, without JSON escaping, so callers must pass none that holds a
// double quote, a backslash or a control character.
QByteArray jsonReply(const QByteArray& resultCode, const QByteArray& message) {
    return "{\"result_code\":\"" + resultCode + "\",\"message\":\"" + message + "\"}";
}
} // namespace

// The stream is kept by reference, as a QTextStream can't be copied, and must outlive the service.
UpdateService::UpdateService(const ServiceOptions& options, QTextStream& out)
    : m_options(options), m_out(out) {}

// On failure the server's own text goes to error, which must then point to a string; on success it
// is left untouched.
bool UpdateService::Listen(QString* error) {
    m_server = new QSslServer(this);
    // Set before listening, so that the first handshake already uses this configuration.
    m_server->setSslConfiguration(m_options.tls);
    connect(m_server, &QSslServer::pendingConnectionAvailable, this, &UpdateService::Accept);
    connect(m_server, &QSslServer::errorOccurred, this,
            [this](QSslSocket*, QAbstractSocket::SocketError) { Print(QStringLiteral("connection error")); });
    connect(m_server, &QSslServer::sslErrors, this, [this](QSslSocket*, const QList<QSslError>& errors) {
        for (const QSslError& e : errors)
            Print(QStringLiteral("tls error: ") + e.errorString());
    });
    // Loopback only: nothing outside this machine reaches the service.
    if (!m_server->listen(QHostAddress::LocalHost, m_options.port)) {
        *error = m_server->errorString();
        return false;
    }
    return true;
}

// With 0 as the configured port the system chooses a free one, and this returns the one chosen.
// Before Listen it is 0.
quint16 UpdateService::Port() const {
    return m_server ? m_server->serverPort() : 0;
}

// A configured link wins. Otherwise the link is a path on this service built from the version
// name, so 1.2.3 gives one ending in -1.2.3.pkg.
QString UpdateService::OfferedLink() const {
    if (!m_options.link.isEmpty())
        return m_options.link;
    return QStringLiteral("/download/LumiroomRQAssist-") + m_options.versionName + QStringLiteral(".pkg");
}

// The path under which Handle recognises the download. The query is dropped because Handle drops
// it from the request too: /download/a.pkg?x=1 is matched as /download/a.pkg. A full URL gives
// only its path.
QString UpdateService::DownloadPath() const {
    const QString link = OfferedLink();
    if (link.startsWith(QLatin1Char('/')))
        return link.section(QLatin1Char('?'), 0, 0);
    return QUrl(link).path();
}

// Flushed at each line, so that a program reading the output sees an event when it happens.
void UpdateService::Print(const QString& line) {
    m_out << line << '\n';
    m_out.flush();
}

void UpdateService::Accept() {
    while (QTcpSocket* tcp = m_server->nextPendingConnection()) {
        auto* socket = qobject_cast<QSslSocket*>(tcp);
        if (!socket) {
            tcp->deleteLater();
            continue;
        }
        // The empty entry means that a request is awaited; Read ignores a socket without one.
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { Read(socket); });
        // The socket is deleted later, not here, because it is still emitting this signal.
        // Download steps that are still waiting notice the deletion through their QPointer.
        connect(socket, &QSslSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void UpdateService::Read(QSslSocket* socket) {
    // The request has been taken or refused already, so further bytes on this connection are left
    // unread.
    if (!m_buffers.contains(socket))
        return;
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    // For "GET / HTTP/1.1" and its blank line, end is 14 and the head is 18 bytes long, its four
    // closing bytes included.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer.size() > kMaxHead) {
            Send(socket, 400, "text/plain", "request head too large\n");
            m_buffers.remove(socket);
        }
        return;
    }
    const QByteArray head = buffer.left(end + 4);
    // Without a Content-Length, or with one that is not a number, this is 0 and the request ends
    // with its head. When the header is repeated the last value counts here, and Handle then
    // rejects the request.
    qint64 length = 0;
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
            length = line.mid(colon + 1).trimmed().toLongLong();
    }
    // Checked before waiting for the body, so that one announced as too large is never collected.
    if (length < 0 || length > kMaxBody) {
        Send(socket, 400, "text/plain", "request body too large\n");
        m_buffers.remove(socket);
        return;
    }
    // The rest comes with a later readyRead, which examines the whole buffer again from its start.
    if (buffer.size() - head.size() < length)
        return;
    // Body and request are copied out first, since buffer refers to the entry that is removed
    // below.
    const QByteArray body = buffer.mid(head.size(), length);
    const QByteArray request = buffer.left(head.size() + length);
    m_buffers.remove(socket); // one request per connection: every answer closes it
    // Only complete requests are counted; those refused above get no number. The record file and
    // the printed lines share it, so they can be matched.
    const int number = ++m_requests;
    if (!m_options.recordDir.isEmpty()) {
        QFile record(QDir(m_options.recordDir).filePath(QStringLiteral("request-%1.bin").arg(number)));
        // The bytes are stored as received. If the file can't be opened the request is still
        // answered.
        if (record.open(QIODevice::WriteOnly))
            record.write(request);
    }
    Handle(socket, number, head, body);
}

void UpdateService::Handle(QSslSocket* socket, int number, const QByteArray& head, const QByteArray& body) {
    // Read passes a head that ends in the four bytes of the blank line; they are cut off so that
    // no empty header lines follow. A request line with missing parts gives an empty method or
    // target.
    QList<QByteArray> lines = head.left(head.size() - 4).split('\n');
    const QList<QByteArray> requestLine = lines.takeFirst().trimmed().split(' ');
    const QByteArray method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    Print(QStringLiteral("request %1: %2 %3")
              .arg(number)
              .arg(QString::fromLatin1(method), QString::fromLatin1(target)));
    // Names are kept in lower case, and CheckSignature looks them up in that form.
    QHash<QByteArray, QByteArray> headers;
    QList<QByteArray> twice;
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        Print(QStringLiteral("  ") + escaped(line));
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (headers.contains(name))
            twice << name;
        headers.insert(name, line.mid(colon + 1).trimmed());
    }
    if (!body.isEmpty())
        Print(QStringLiteral("  body: ") + escaped(body));

    // The connection stays open without an answer until the client gives up.
    if (m_options.hang) {
        Print(QStringLiteral("  not answered (--hang)"));
        return;
    }
    const QByteArray path = target.split('?').value(0);
    if (!twice.isEmpty()) {
        Print(QStringLiteral("  rejected: header given twice: ") + QString::fromLatin1(twice.first()));
        Send(socket, 400, "application/json", jsonReply("400", "header given twice"));
    } else if (path == kLatestVersionPath && !m_options.redirectCheck.isEmpty()) {
        Redirect(socket, m_options.redirectCheck);
    } else if (path.endsWith(kLatestVersionPath)) {
        // A prefix before the path is accepted here, but the redirect above needs the exact path.
        // A check redirected to /moved plus the usual path is therefore answered instead of being
        // redirected again.
        AnswerLatestVersion(socket, method, headers, body);
    } else if (QString::fromUtf8(path) == DownloadPath() && !m_options.redirectDownload.isEmpty()) {
        Redirect(socket, m_options.redirectDownload);
    } else if (QString::fromUtf8(path) == DownloadPath()) {
        ServeDownload(socket, method);
    } else {
        Send(socket, 404, "text/plain", "not found\n");
    }
}

// Returns an empty string for an accepted request, otherwise the reason. The first failing check
// decides, so a stale time is reported even when the signature is wrong as well.
QString UpdateService::CheckSignature(const QHash<QByteArray, QByteArray>& headers,
                                      const QByteArray& body) const {
    if (headers.value("client-no") != "2")
        return QStringLiteral("Client-No is not 2");
    const QByteArray timeText = headers.value("signature-time");
    bool ok = false;
    const qint64 time = timeText.toLongLong(&ok);
    if (!ok || timeText.isEmpty())
        return QStringLiteral("Signature-Time is not a number");
    // The service's clock convention: its local time taken as UTC, minus the offset.
    const QDateTime now = QDateTime::currentDateTime();
    // At 1000000 s since the epoch, in a zone two hours ahead of UTC (7200) and with a timeOffset
    // of 3600, the service expects 1003600.
    const qint64 expected = now.toSecsSinceEpoch() + now.offsetFromUtc() - m_options.timeOffset;
    // Both ends are allowed: with 1000 expected and a maxSkew of 300, the times 700 and 1300 pass
    // and 699 is stale.
    if (time < expected - m_options.maxSkew || time > expected + m_options.maxSkew)
        return QStringLiteral("stale Signature-Time (%1 s from the service's %2)")
            .arg(time - expected)
            .arg(expected);
    // An HMAC-SHA1 over the header's text as received, not over the parsed number. Its 20 raw
    // bytes become 28 base64 characters.
    const QByteArray signature =
        QMessageAuthenticationCode::hash(timeText, m_options.apiKey.toUtf8(), QCryptographicHash::Sha1)
            .toBase64();
    if (!headers.contains("signature"))
        return QStringLiteral("no Signature");
    if (headers.value("signature") != signature)
        return QStringLiteral("wrong Signature");
    // An exact comparison, so an added charset parameter is refused, while Accept may list other
    // types too.
    if (headers.value("content-type") != "application/json")
        return QStringLiteral("Content-Type is not application/json");
    if (!headers.value("accept").contains("application/json"))
        return QStringLiteral("Accept does not take application/json");
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // Malformed JSON ends here too, because parsing then gives a null document.
    if (!doc.isObject())
        return QStringLiteral("the body is not a JSON object");
    if (doc.object().value(QLatin1String("packageName")).toString() != m_options.packageName)
        return QStringLiteral("unknown packageName");
    // A number in quotes is a JSON string and is refused.
    if (!doc.object().value(QLatin1String("versionCode")).isDouble())
        return QStringLiteral("versionCode is not a number");
    return QString();
}

void UpdateService::AnswerLatestVersion(QSslSocket* socket, const QByteArray& method,
                                        const QHash<QByteArray, QByteArray>& headers,
                                        const QByteArray& body) {
    // Method and signature come before the configured answer, so even the faulty answers go only
    // to a client whose request was correct.
    if (method != "POST") {
        Send(socket, 405, "text/plain", "POST only\n");
        return;
    }
    const QString refused = CheckSignature(headers, body);
    if (!refused.isEmpty()) {
        Print(QStringLiteral("  rejected: ") + refused);
        Send(socket, 401, "application/json", jsonReply("401", refused.toUtf8()));
        return;
    }
    Print(QStringLiteral("  accepted"));
    if (m_options.answerFromFile) {
        Send(socket, m_options.answerStatus, "application/json", m_options.answerBody);
        return;
    }
    const QByteArray name = m_options.versionName.toUtf8();
    const QByteArray code = m_options.versionCode.toUtf8();
    const QByteArray link = OfferedLink().toUtf8();
    // The outcome of the check is in result_code, apart from the HTTP status: no update is a 200
    // with code 1001. A name not listed here gets the full answer at the end.
    if (m_options.answer == QLatin1String("none")) {
        Send(socket, 200, "application/json", jsonReply("1001", "already the latest version"));
    } else if (m_options.answer == QLatin1String("error500")) {
        Send(socket, 500, "application/json", jsonReply("500", "internal error"));
    } else if (m_options.answer == QLatin1String("not-json")) {
        Send(socket, 200, "text/html", "<html><body>Service maintenance</body></html>\n");
    } else if (m_options.answer == QLatin1String("no-version-code")) {
        Send(socket, 200, "application/json",
             "{\"result_code\":\"200\",\"message\":\"success\",\"data\":{\"versionName\":\"" + name +
                 "\",\"downloadLink\":\"" + link + "\"}}");
    } else {
        // versionCode goes out as a string, although the request has to send its own as a number.
        Send(socket, 200, "application/json",
             "{\"result_code\":\"200\",\"message\":\"success\",\"data\":{\"versionName\":\"" + name +
                 "\",\"versionCode\":\"" + code + "\",\"downloadLink\":\"" + link + "\"}}");
    }
}

// Writes its own reply instead of using Send, because the bytes sent may differ from what the head
// announces and may stop or pause on the way.
void UpdateService::ServeDownload(QSslSocket* socket, const QByteArray& method) {
    if (method != "GET" && method != "HEAD") {
        Send(socket, 405, "text/plain", "GET or HEAD only\n");
        return;
    }
    const int status = m_options.downloadStatus;
    QByteArray body = status == 200 ? m_options.package : QByteArray("no package here\n");
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + reason(status) + "\r\n";
    head += "Content-Type: application/octet-stream\r\n";
    if (m_options.noLength)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // Added after Content-Length was set: a package of 1000 bytes with 10 extra announces 1000 and
    // sends 1010. In a chunked reply they are simply part of the body.
    if (m_options.extraBytes > 0) {
        Print(QStringLiteral("  sending %1 bytes beyond the body").arg(m_options.extraBytes));
        body += QByteArray(m_options.extraBytes, 'X');
    }
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    Print(QStringLiteral("  answered %1, %2 bytes%3")
              .arg(status)
              .arg(body.size())
              .arg(m_options.noLength ? QStringLiteral(" without Content-Length") : QString()));
    // The client gets the same head as for GET, with the length of a body that doesn't follow.
    if (method == "HEAD") {
        socket->disconnectFromHost();
        return;
    }

    // Both percentages count the extra bytes too: 40 of a 1000-byte body is 400. A negative value
    // means the whole body, so no break and no pause.
    const qsizetype stop =
        m_options.breakAtPercent >= 0 ? body.size() * m_options.breakAtPercent / 100 : body.size();
    const bool chunked = m_options.noLength;
    const qsizetype pause =
        m_options.pauseAtPercent >= 0 ? body.size() * m_options.pauseAtPercent / 100 : body.size();
    // Shared, because the timer and m_paused hold copies of the step and all of them must go on
    // from one count.
    auto sent = std::make_shared<qsizetype>(0);
    QPointer<QSslSocket> guarded(socket);
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, guarded, body, stop, chunked, sent, step, pause] {
        if (!guarded)
            return;
        // A pause at or beyond stop never takes effect, since sending is over by then. Once Resume
        // has been called, later downloads don't pause either.
        if (!m_resumed && *sent >= pause && *sent < stop) {
            Print(QStringLiteral("  paused after %1 bytes").arg(*sent));
            m_paused.append(*step);
            return;
        }
        const qsizetype until = m_resumed ? stop : qMin(stop, pause);
        // The part is cut to end exactly at the pause: of 1000 bytes with a pause at 500 and parts
        // of 300, it sends 300, then 200, and the next step pauses. partBytes must be above 0, or
        // the count would never move.
        const qsizetype n = qMin<qsizetype>(m_options.partBytes, until - *sent);
        if (n > 0) {
            const QByteArray part = body.mid(*sent, n);
            // A chunk starts with its size in hex, so 300 bytes are announced as 12c.
            guarded->write(chunked ? QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n" : part);
            *sent += n;
        }
        if (*sent < stop) {
            // The event loop serves other connections between the parts. With the socket as
            // context, the timer is dropped when the socket is deleted.
            QTimer::singleShot(m_options.slowMs, guarded, *step);
            return;
        }
        if (stop < body.size()) {
            // Closed after what was written has gone out: the client sees the end before the length.
            Print(QStringLiteral("  broke off after %1 of %2 bytes").arg(*sent).arg(body.size()));
            guarded->disconnectFromHost();
            return;
        }
        // The empty chunk marks a complete body. A transfer that was broken off returns before
        // this, so a chunked client can tell that it was cut short.
        if (chunked)
            guarded->write("0\r\n\r\n");
        guarded->disconnectFromHost();
    };
    (*step)();
}

void UpdateService::Resume() {
    // Set before the steps run, or each would meet the pause check and put itself back on the
    // list. A step whose socket is gone returns at once.
    m_resumed = true;
    const QList<std::function<void()>> paused = std::move(m_paused);
    m_paused.clear();
    Print(QStringLiteral("resumed"));
    for (const std::function<void()>& rest : paused)
        rest();
}

// The location is sent as given, so it may be a path on this service or a full URL.
void UpdateService::Redirect(QSslSocket* socket, const QString& location) {
    const int status = m_options.redirectStatus;
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + " " + reason(status) + "\r\n";
    reply += "Location: " + location.toUtf8() + "\r\n";
    reply += "Content-Length: 0\r\n";
    reply += "Connection: close\r\n\r\n";
    socket->write(reply);
    socket->disconnectFromHost();
    Print(QStringLiteral("  redirected %1 to %2").arg(status).arg(location));
}

void UpdateService::Send(QSslSocket* socket, int status, const QByteArray& contentType,
                         const QByteArray& body) {
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + " " + reason(status) + "\r\n";
    reply += "Content-Type: " + contentType + "\r\n";
    reply += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    reply += "Connection: close\r\n\r\n";
    reply += body;
    Print(QStringLiteral("  answered %1, %2 bytes").arg(status).arg(body.size()));
    // A large answer goes out as the client takes it: encrypting all of it at once would keep
    // the client waiting for its first byte for as long as that takes.
    constexpr qsizetype kPart = 64 * 1024;
    // Shared with the handler, which goes on sending after Send has returned.
    auto sent = std::make_shared<qsizetype>(0);
    auto next = std::make_shared<QMetaObject::Connection>();
    const auto send = [socket, reply, sent, next] {
        // At most about 256 KiB wait in the socket, counting both plain and encrypted bytes; the
        // handler refills as they leave. The count may pass the end: a reply of 100000 bytes takes
        // it to 65536, then 131072, and mid cuts the last part short.
        while (*sent < reply.size() && socket->encryptedBytesToWrite() + socket->bytesToWrite() < 4 * kPart) {
            socket->write(reply.mid(*sent, kPart));
            *sent += kPart;
        }
        if (*sent >= reply.size()) {
            // Keeps later write signals from closing the connection again. disconnectFromHost
            // still sends what is waiting.
            QObject::disconnect(*next);
            socket->disconnectFromHost();
        }
    };
    *next = connect(socket, &QSslSocket::encryptedBytesWritten, socket, send);
    // Called only after the connection is stored in next, because a short reply finishes in this
    // first call and must already be able to disconnect the handler.
    send();
}
