/*
 * Sends https requests through one worker thread per client, which owns the network manager and
 * every reply. Execute posts a request there and waits for the full answer; BeginGet waits only
 * until the request has begun, and the body then arrives in parts through handlers that run on the
 * worker. Timeouts, size limits and refused redirects take one path: they store a reason and abort
 * the reply, and the finished handler turns that reason into the error. Both calls wait for the
 * worker, so neither may be made from a handler of the same client.
 */
#include "utils/HttpClient.h"

#include "utils/InstallSettings.h"
#include "utils/Log.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <future>
#include <mutex>
#include <optional>

namespace {
// Errors that Qt reports for an HTTP status (the reply itself arrived): they are replies.
bool isHttpStatusError(QNetworkReply::NetworkError error) {
    // These are Qt's own error numbers, not HTTP codes: a 404 is reported as ContentNotFoundError,
    // 203, and a 500 as InternalServerError, 401.
    const int e = int(error);
    return (e >= 201 && e <= 299) || e == QNetworkReply::ProtocolInvalidOperationError ||
           (e >= 401 && e <= 499);
}

// A status alone is not enough: a connection lost in mid-body has one too, but its error lies
// outside the accepted ranges.
bool arrivedWhole(QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
           (reply->error() == QNetworkReply::NoError || isHttpStatusError(reply->error()));
}

QNetworkRequest makeRequest(const QString& url, const QList<HttpHeader>& headers,
                            const QSslConfiguration& ssl, bool otherOrigins) {
    QNetworkRequest request{QUrl(url)};
    request.setSslConfiguration(ssl);
    // The only redirects followed are those to https again; without other origins each one is
    // looked at first (guardRedirects).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         otherOrigins ? QNetworkRequest::NoLessSafeRedirectPolicy
                                      : QNetworkRequest::UserVerifiedRedirectPolicy);
    for (const HttpHeader& h : headers)
        request.setRawHeader(h.name, h.value);
    return request;
}

// A missing port counts as 443, so an address with and without :443 is the same origin. That
// default suits https, the only scheme CheckRequestUrl lets through.
bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(443) == b.port(443);
}

// A redirect within the request's origin is followed; one that leaves it ends the request before
// anything (headers, body) goes to the other origin, with `why` telling where it pointed.
void guardRedirects(QNetworkReply* reply, const std::shared_ptr<QString>& why) {
    // The address first asked for stays the reference through a chain of redirects. A redirect
    // target may be relative, so it is resolved before it is compared.
    const QUrl origin = reply->request().url();
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, why, origin](const QUrl& to) {
        const QUrl target = origin.resolved(to);
        if (sameOrigin(origin, target)) {
            emit reply->redirectAllowed();
            return;
        }
        *why = QStringLiteral("Redirected to another origin, not followed: ") +
               target.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded).left(200);
        // abort emits finished at once, so the reason has to be stored before it.
        reply->abort();
    });
}

// Why `part` may not be taken after `received` bytes: more than `maxBytes`, announced or
// arrived, or more than the announced length. Empty when it may. A length beyond the limit is
// refused before any part, so the two ways past the limit read alike.
QString overLimit(qint64 contentLength, qint64 received, qint64 part, qint64 maxBytes) {
    // A negative length means unknown, a negative limit none. With a limit of 100, an announced
    // 150 is refused even for a part of 0; with 50 announced and 40 received, a part of 20 is too
    // much; with no length known, 90 received and a part of 20 break the limit.
    const QString beyondLimit = QStringLiteral("The download is larger than the limit of %1 bytes");
    if (maxBytes >= 0 && contentLength > maxBytes)
        return beyondLimit.arg(maxBytes);
    if (contentLength >= 0 && received + part > contentLength)
        return QStringLiteral("More than the announced %1 bytes arrived").arg(contentLength);
    if (maxBytes >= 0 && received + part > maxBytes)
        return beyondLimit.arg(maxBytes);
    return QString();
}

QString seconds(int ms) {
    // At most four significant digits, without trailing zeros: 1500 gives 1.5 and 30000 gives 30.
    return QString::number(ms / 1000.0, 'g', 4);
}
} // namespace

HttpClientOptions UpdateClientOptions() {
    HttpClientOptions options;
    options.timeoutMs = Installation().UpdateTimeout * 1000;
    options.caFile = Installation().UpdateCaFile;
    return options;
}

HttpClientOptions UpdateDownloadOptions() {
    HttpClientOptions options = UpdateClientOptions();
    options.maxReplyBytes = Installation().UpdateDownloadLimit;
    options.redirectsToOtherOrigins = true;
    return options;
}

QSslConfiguration TlsConfiguration(const QString& caFile) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setProtocol(QSsl::SecureProtocols);
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (caFile.isEmpty())
        return ssl;
    // Adding an authority switches off the loading of the system's on demand, so they are added
    // here as well: hosts with public certificates stay reachable.
    ssl.addCaCertificates(QSslConfiguration::systemCaCertificates());
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
    // An unusable file is logged, not thrown: requests go on with the system's authorities, and a
    // server that needs the extra one then fails its TLS handshake.
    if (extra.isEmpty()) {
        const QFileInfo file(caFile);
        Log(QStringLiteral("HttpClient: UpdateCaFile ") + caFile +
            (!file.exists()       ? QStringLiteral(" does not exist")
             : !file.isFile()     ? QStringLiteral(" is not a file")
             : !file.isReadable() ? QStringLiteral(" cannot be read")
                                  : QStringLiteral(" holds no PEM certificate")) +
            QStringLiteral("; the system's authorities alone are trusted"));
    }
    ssl.addCaCertificates(extra);
    return ssl;
}

// Both request methods call this before start, so a refused address throws on the caller's thread
// and creates no worker.
void CheckRequestUrl(const QString& url) {
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        parsed.host().isEmpty())
        throw ENetHTTPClientException(QStringLiteral("Only https addresses are requested: ") + url);
}

// Does nothing before the request has begun or after it has finished, when m_abort is empty. The
// stored function only queues the abort: carried out directly on the worker, it would enter the
// finished handler, which locks this same mutex.
void HttpAsyncResult::Abort() {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_abort)
        m_abort();
}

struct THttpClient::Private {
    std::once_flag started;
    std::optional<QSslConfiguration> ssl; // even an empty one loads the TLS library
    QThread thread;
    QObject* context = nullptr;           // lives on `thread`
    QNetworkAccessManager* nam = nullptr; // used on `thread` only
};

THttpClient::THttpClient(const HttpClientOptions& options)
    : m_options(options), d(std::make_unique<Private>()) {}

// The TLS set-up (the TLS library, the system's authorities) and the client's thread cost a
// window's creation many milliseconds; they are made when the first request needs them.
void THttpClient::start() {
    // Requests may come from several threads at once; the later ones wait here until the first has
    // set everything up.
    std::call_once(d->started, [this] {
        d->ssl = TlsConfiguration(m_options.caFile);
        d->context = new QObject;
        d->context->moveToThread(&d->thread);
        d->thread.setObjectName(QStringLiteral("HttpClient"));
        d->thread.start();
        QMetaObject::invokeMethod(
            d->context,
            [p = d.get()] {
                // Made on the worker because Qt's network objects belong to the thread that
                // creates them. This call is queued before any request, so it runs first.
                p->nam = new QNetworkAccessManager(p->context);
                // The service is reached directly: no proxy is looked for, so nothing but the
                // service's own address is contacted.
                p->nam->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
            },
            Qt::QueuedConnection);
    });
}

THttpClient::~THttpClient() {
    if (!d->context)
        return; // never asked for anything
    // Waits for the worker, so the destructor must not run on it, for example from a handler: a
    // blocking queued call to one's own thread never returns. Requests still running end with an
    // error, and their waiters or done handlers are told before this returns.
    QMetaObject::invokeMethod(
        d->context,
        [p = d.get()] {
            if (!p->nam)
                return;
            // Aborting a reply runs its completion now, on this thread.
            for (QNetworkReply* reply : p->nam->findChildren<QNetworkReply*>())
                reply->abort();
            // Replies are its children and go with it, including those whose deleteLater has not
            // run yet. A request that runs after this call finds nam null and gives up.
            delete p->nam;
            p->nam = nullptr;
        },
        Qt::BlockingQueuedConnection);
    // The context may be deleted from this thread only once its own thread has ended.
    d->thread.quit();
    d->thread.wait();
    delete d->context; // drops calls that never ran, which tells their waiters
}

// An HTTP error status such as 404 is a normal return with its code and body; exceptions are for a
// refused address, a failed connection, the deadline, a limit or shutdown.
HttpResponse THttpClient::Execute(const QByteArray& method, const QString& url, const QByteArray& body,
                                  const QList<HttpHeader>& headers) {
    CheckRequestUrl(url);
    start();
    struct Outcome {
        HttpResponse response;
        QString error;
    };
    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> future = promise->get_future();
    const bool otherOrigins = m_options.redirectsToOtherOrigins;
    const QNetworkRequest request = makeRequest(url, headers, *d->ssl, otherOrigins);
    const int timeoutMs = m_options.timeoutMs;
    const qint64 maxBytes = m_options.maxReplyBytes;

    QMetaObject::invokeMethod(
        d->context,
        [p = d.get(), promise, request, method, body, timeoutMs, maxBytes, otherOrigins] {
            if (!p->nam) {
                promise->set_value({{}, QStringLiteral("The HTTP client is shutting down")});
                return;
            }
            // The body is sent with POST and with custom methods such as PUT; for HEAD and GET it
            // is ignored.
            QNetworkReply* reply = method == "HEAD"   ? p->nam->head(request)
                                   : method == "GET"  ? p->nam->get(request)
                                   : method == "POST" ? p->nam->post(request, body)
                                                      : p->nam->sendCustomRequest(request, method, body);
            auto state = std::make_shared<Outcome>();
            auto why = std::make_shared<QString>();
            if (!otherOrigins)
                guardRedirects(reply, why);
            // Limits the whole exchange, redirects included, since nothing restarts it; the timer
            // in BeginGet limits only the gaps. As a child of the reply it is deleted with it and
            // cannot fire later.
            QTimer* deadline = new QTimer(reply);
            deadline->setSingleShot(true);
            QObject::connect(deadline, &QTimer::timeout, reply, [reply, why, timeoutMs] {
                *why = QStringLiteral("No reply within %1 s").arg(seconds(timeoutMs));
                reply->abort();
            });
            deadline->start(timeoutMs);
            QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state, why, maxBytes] {
                if (!why->isEmpty())
                    return;
                // Counted before reading, so the body never grows past the limit: with a limit of
                // 100 and 80 held, 30 waiting bytes end the request.
                if (maxBytes >= 0 && state->response.body.size() + reply->bytesAvailable() > maxBytes) {
                    *why = QStringLiteral("The reply is larger than %1 bytes").arg(maxBytes);
                    reply->abort();
                    return;
                }
                state->response.body += reply->readAll();
            });
            // The one place that answers the waiter of a request that was started. Each abort
            // above also ends up here, and finished comes once per reply, so the promise is set
            // exactly once.
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state, why, promise, maxBytes] {
                if (why->isEmpty() && arrivedWhole(reply)) {
                    const QByteArray rest = reply->readAll();
                    if (maxBytes >= 0 && state->response.body.size() + rest.size() > maxBytes) {
                        *why = QStringLiteral("The reply is larger than %1 bytes").arg(maxBytes);
                    } else {
                        state->response.body += rest;
                        state->response.code =
                            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                        state->response.status = QString::fromUtf8(
                            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
                    }
                } else if (why->isEmpty()) {
                    *why = reply->errorString();
                }
                state->error = *why;
                promise->set_value(std::move(*state));
                // Deferred because this code runs inside the reply's own signal.
                reply->deleteLater();
            });
        },
        Qt::QueuedConnection);

    Outcome outcome;
    try {
        outcome = future.get();
    } catch (const std::future_error&) {
        throw ENetHTTPClientException(QStringLiteral("The HTTP client is shutting down"));
    }
    // The failure travels as text and is thrown only here, because an exception must not leave a
    // Qt handler on the worker.
    if (!outcome.error.isEmpty())
        throw ENetHTTPClientException(outcome.error);
    return outcome.response;
}

// Returns once the request has begun, or null when the client is shutting down. Handlers run on
// the worker, so a slow one delays all requests of this client, and done may run before the caller
// has received the result. The body of an error status goes to handlers.data as well, so the code
// has to be checked in done.
std::shared_ptr<HttpAsyncResult> THttpClient::BeginGet(const QString& url, const QList<HttpHeader>& headers,
                                                       HttpAsyncHandlers handlers) {
    CheckRequestUrl(url);
    start();
    auto result = std::make_shared<HttpAsyncResult>();
    auto started = std::make_shared<std::promise<bool>>();
    std::future<bool> future = started->get_future();
    const bool otherOrigins = m_options.redirectsToOtherOrigins;
    const QNetworkRequest request = makeRequest(url, headers, *d->ssl, otherOrigins);
    const int silenceMs = m_options.timeoutMs;
    const qint64 maxBytes = m_options.maxReplyBytes;

    QMetaObject::invokeMethod(
        d->context,
        [p = d.get(), result, started, request, handlers = std::move(handlers), silenceMs, maxBytes,
         otherOrigins] {
            if (!p->nam) {
                started->set_value(false);
                return;
            }
            QNetworkReply* reply = p->nam->get(request);
            QPointer<QNetworkReply> guarded(reply);
            {
                std::lock_guard<std::mutex> guard(result->m_mutex);
                // reply is still valid when this runs: the finished handler clears m_abort under
                // the same mutex before it schedules the deletion. The queued call checks guarded
                // again, since the reply may be gone by then.
                result->m_abort = [guarded, reply] {
                    QMetaObject::invokeMethod(
                        reply,
                        [guarded] {
                            if (guarded)
                                guarded->abort();
                        },
                        Qt::QueuedConnection);
                };
            }
            auto why = std::make_shared<QString>();
            if (!otherOrigins)
                guardRedirects(reply, why);
            // A body larger than announced, or than the limit, goes no further: not into the
            // caller's file.
            const auto refuse = [result, why, reply, maxBytes](qint64 part) {
                // Overwrites the reason, so it is called only while why is empty. The length is
                // read again each time because after a redirect it belongs to another response.
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                result->contentLength = length.isValid() ? length.toLongLong() : -1;
                *why = overLimit(result->contentLength, result->received, part, maxBytes);
                result->overLimit = !why->isEmpty();
                return result->overLimit;
            };
            // A length beyond the limit is refused as soon as it is announced, before any of the
            // body is taken. A redirect's own length plays no part.
            QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, why, refuse] {
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (!why->isEmpty() || (status >= 300 && status < 400))
                    return;
                if (refuse(0))
                    reply->abort();
            });
            // Restarted by each arrival, so a large download may take as long as it needs while no
            // gap reaches silenceMs.
            QTimer* silence = new QTimer(reply);
            silence->setSingleShot(true);
            QObject::connect(silence, &QTimer::timeout, reply, [reply, why, silenceMs] {
                *why = QStringLiteral("Nothing arrived for %1 s").arg(seconds(silenceMs));
                reply->abort();
            });
            silence->start(silenceMs);
            QObject::connect(reply, &QNetworkReply::readyRead, reply,
                             [reply, result, why, handlers, silence, refuse] {
                                 if (!why->isEmpty())
                                     return;
                                 silence->start();
                                 const QByteArray part = reply->readAll();
                                 if (part.isEmpty())
                                     return;
                                 // Checked before the part is counted or handed on; a part that
                                 // crosses the limit is refused whole.
                                 if (refuse(part.size())) {
                                     reply->abort();
                                     return;
                                 }
                                 // Counted first, so receiveData is told a total that includes
                                 // this part.
                                 result->received += part.size();
                                 if (handlers.data && !handlers.data(part)) {
                                     *why = QStringLiteral("The download could not be written");
                                     reply->abort();
                                     return;
                                 }
                                 bool abort = false;
                                 if (handlers.receiveData)
                                     handlers.receiveData(result->contentLength, result->received, abort);
                                 if (abort) {
                                     *why = QStringLiteral("Aborted");
                                     reply->abort();
                                 }
                             });
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, result, why, handlers, refuse] {
                {
                    // From here on Abort does nothing. The lock ends with this block, before done
                    // is called, so a handler may call Abort without locking the mutex twice.
                    std::lock_guard<std::mutex> guard(result->m_mutex);
                    result->m_abort = nullptr;
                }
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                result->contentLength = length.isValid() ? length.toLongLong() : -1;
                if (why->isEmpty() && arrivedWhole(reply)) {
                    const QByteArray rest = reply->readAll();
                    if (!rest.isEmpty() && !refuse(rest.size())) {
                        result->received += rest.size();
                        if (handlers.data && !handlers.data(rest)) {
                            *why = QStringLiteral("The download could not be written");
                        } else if (handlers.receiveData) {
                            // Reported like every other part; the request has ended, so an abort
                            // asked for here changes nothing.
                            bool abort = false;
                            handlers.receiveData(result->contentLength, result->received, abort);
                        }
                    }
                }
                // Tested again because the last part may have been refused or not written.
                if (why->isEmpty() && arrivedWhole(reply)) {
                    result->hasReply = true;
                    result->code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                    result->status = QString::fromUtf8(
                        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
                } else {
                    result->error = why->isEmpty() ? reply->errorString() : *why;
                }
                // Runs last, when the outcome is complete in result, and for each request that
                // began, also one cut off by the destructor.
                if (handlers.done)
                    handlers.done(result);
                reply->deleteLater();
            });
            // Set after m_abort is in place, so the caller can use Abort as soon as it has the
            // result.
            started->set_value(true);
        },
        Qt::QueuedConnection);

    try {
        return future.get() ? result : nullptr;
    } catch (const std::future_error&) {
        return nullptr;
    }
}
