#include "utils/HttpClient.h"

#include "utils/InstallSettings.h"

#include <QElapsedTimer>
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
    const int e = int(error);
    return (e >= 201 && e <= 299) || e == QNetworkReply::ProtocolInvalidOperationError ||
           (e >= 401 && e <= 499);
}

bool arrivedWhole(QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
           (reply->error() == QNetworkReply::NoError || isHttpStatusError(reply->error()));
}

QNetworkRequest makeRequest(const QString& url, const QList<HttpHeader>& headers,
                            const QSslConfiguration& ssl) {
    QNetworkRequest request{QUrl(url)};
    request.setSslConfiguration(ssl);
    // The only redirects followed are those to https again.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    for (const HttpHeader& h : headers)
        request.setRawHeader(h.name, h.value);
    return request;
}

QString seconds(int ms) {
    return QString::number(ms / 1000.0, 'g', 4);
}
} // namespace

HttpClientOptions UpdateClientOptions() {
    HttpClientOptions options;
    options.timeoutMs = Installation().UpdateTimeout * 1000;
    options.caFile = Installation().UpdateCaFile;
    return options;
}

void CheckRequestUrl(const QString& url) {
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        parsed.host().isEmpty())
        throw ENetHTTPClientException(QStringLiteral("Only https addresses are requested: ") + url);
}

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
    std::call_once(d->started, [this] {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setProtocol(QSsl::SecureProtocols);
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!m_options.caFile.isEmpty())
            ssl.addCaCertificates(QSslCertificate::fromPath(m_options.caFile, QSsl::Pem));
        d->ssl = ssl;
        d->context = new QObject;
        d->context->moveToThread(&d->thread);
        d->thread.setObjectName(QStringLiteral("HttpClient"));
        d->thread.start();
        QMetaObject::invokeMethod(
            d->context,
            [p = d.get()] {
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
    QMetaObject::invokeMethod(
        d->context,
        [p = d.get()] {
            if (!p->nam)
                return;
            // Aborting a reply runs its completion now, on this thread.
            for (QNetworkReply* reply : p->nam->findChildren<QNetworkReply*>())
                reply->abort();
            delete p->nam;
            p->nam = nullptr;
        },
        Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
    delete d->context; // drops calls that never ran, which tells their waiters
}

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
    const QNetworkRequest request = makeRequest(url, headers, *d->ssl);
    const int timeoutMs = m_options.timeoutMs;
    const qint64 maxBytes = m_options.maxReplyBytes;

    QMetaObject::invokeMethod(
        d->context,
        [p = d.get(), promise, request, method, body, timeoutMs, maxBytes] {
            if (!p->nam) {
                promise->set_value({{}, QStringLiteral("The HTTP client is shutting down")});
                return;
            }
            QNetworkReply* reply = method == "HEAD"   ? p->nam->head(request)
                                   : method == "GET"  ? p->nam->get(request)
                                   : method == "POST" ? p->nam->post(request, body)
                                                      : p->nam->sendCustomRequest(request, method, body);
            auto state = std::make_shared<Outcome>();
            auto why = std::make_shared<QString>();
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
                if (maxBytes >= 0 && state->response.body.size() + reply->bytesAvailable() > maxBytes) {
                    *why = QStringLiteral("The reply is larger than %1 bytes").arg(maxBytes);
                    reply->abort();
                    return;
                }
                state->response.body += reply->readAll();
            });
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
    if (!outcome.error.isEmpty())
        throw ENetHTTPClientException(outcome.error);
    return outcome.response;
}

std::shared_ptr<HttpAsyncResult> THttpClient::BeginGet(const QString& url, const QList<HttpHeader>& headers,
                                                       HttpAsyncHandlers handlers) {
    CheckRequestUrl(url);
    start();
    auto result = std::make_shared<HttpAsyncResult>();
    auto started = std::make_shared<std::promise<bool>>();
    std::future<bool> future = started->get_future();
    const QNetworkRequest request = makeRequest(url, headers, *d->ssl);
    const int silenceMs = m_options.timeoutMs;

    QMetaObject::invokeMethod(
        d->context,
        [p = d.get(), result, started, request, handlers = std::move(handlers), silenceMs] {
            if (!p->nam) {
                started->set_value(false);
                return;
            }
            QNetworkReply* reply = p->nam->get(request);
            QPointer<QNetworkReply> guarded(reply);
            {
                std::lock_guard<std::mutex> guard(result->m_mutex);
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
            QTimer* silence = new QTimer(reply);
            silence->setSingleShot(true);
            QObject::connect(silence, &QTimer::timeout, reply, [reply, why, silenceMs] {
                *why = QStringLiteral("Nothing arrived for %1 s").arg(seconds(silenceMs));
                reply->abort();
            });
            silence->start(silenceMs);
            QObject::connect(reply, &QNetworkReply::readyRead, reply,
                             [reply, result, why, handlers, silence] {
                                 if (!why->isEmpty())
                                     return;
                                 silence->start();
                                 const QByteArray part = reply->readAll();
                                 if (part.isEmpty())
                                     return;
                                 result->received += part.size();
                                 const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                                 result->contentLength = length.isValid() ? length.toLongLong() : -1;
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
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, result, why, handlers] {
                {
                    std::lock_guard<std::mutex> guard(result->m_mutex);
                    result->m_abort = nullptr;
                }
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                result->contentLength = length.isValid() ? length.toLongLong() : -1;
                if (why->isEmpty() && arrivedWhole(reply)) {
                    const QByteArray rest = reply->readAll();
                    if (!rest.isEmpty()) {
                        result->received += rest.size();
                        if (handlers.data && !handlers.data(rest))
                            *why = QStringLiteral("The download could not be written");
                    }
                }
                if (why->isEmpty() && arrivedWhole(reply)) {
                    result->hasReply = true;
                    result->code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                    result->status = QString::fromUtf8(
                        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
                } else {
                    result->error = why->isEmpty() ? reply->errorString() : *why;
                }
                if (handlers.done)
                    handlers.done(result);
                reply->deleteLater();
            });
            started->set_value(true);
        },
        Qt::QueuedConnection);

    try {
        return future.get() ? result : nullptr;
    } catch (const std::future_error&) {
        return nullptr;
    }
}
