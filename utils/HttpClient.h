// The HTTPS client. Each client runs its requests on a thread of its own, so a caller on the
// user-interface thread can wait for a reply without running its event loop (no timer or click is
// served inside that wait), and the events of an asynchronous request arrive on the client's
// thread. Only https addresses are requested; the TLS versions are those Qt considers secure, and
// certificates are verified (an extra authority may be trusted besides the system's). Redirects
// are followed within the request's origin, and to other https origins only when the client's
// options allow it.
#pragma once

#include "platform/Exceptions.h"

#include <QByteArray>
#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// A request that got no HTTP reply: no connection, name resolution, TLS, time-out, a reply larger
// than allowed, an address that is not https.
ZEQ_EXCEPTION_CLASS(ENetHTTPClientException, Exception)

struct HttpClientOptions {
    // Synchronous requests end with a time-out error when they have not finished within this
    // time; asynchronous ones when nothing arrives for this long.
    int timeoutMs = 15000;
    // A PEM file of extra trusted authorities; empty for the system's alone.
    QString caFile;
    // Synchronous requests fail when the reply body is larger; asynchronous ones when a reply
    // announces a larger length (before any of its body is handed on) or grows larger. -1: no
    // limit.
    qint64 maxReplyBytes = -1;
    // Redirects to other https origins are followed too. Off for requests that carry what only
    // their own origin may see (the update check's signature).
    bool redirectsToOtherOrigins = false;
};

// The options for requests to the update service, from the installation settings.
HttpClientOptions UpdateClientOptions();
// The same for the update download: it carries nothing signed, so it may be redirected to another
// https origin; a reply takes at most the installation's download limit.
HttpClientOptions UpdateDownloadOptions();

// The TLS settings of a client: the secure protocols, verified peers, and the system's
// authorities with those of `caFile` added. A `caFile` that cannot be read or holds no
// certificate is logged, and the system's authorities alone are trusted.
QSslConfiguration TlsConfiguration(const QString& caFile);

struct HttpHeader {
    QByteArray name;
    QByteArray value;
};

struct HttpResponse {
    int code = 0;
    QString status; // the reason phrase
    QByteArray body;
};

// The handle of a running asynchronous request, and what it gave when it ended.
class HttpAsyncResult {
public:
    // Set before the completion handler runs.
    bool hasReply = false;     // an HTTP reply arrived whole (any status)
    int code = 0;              // its status code
    QString status;            // its reason phrase
    QString error;             // why there is no reply
    qint64 contentLength = -1; // the announced length; -1 when none was announced
    qint64 received = 0;       // body bytes received
    bool overLimit = false;    // ended because more arrived or was announced than the limit allows,
                               // or more arrived than announced

    // Ends the request; the completion handler runs with no reply.
    void Abort();

private:
    friend class THttpClient;
    std::function<void()> m_abort; // runs on the client's thread
    std::mutex m_mutex;
};

struct HttpAsyncHandlers {
    // Each part of the body as it arrives; false ends the request.
    std::function<bool(const QByteArray& part)> data;
    // After each part: the announced length (-1 when none) and the count received so far.
    std::function<void(qint64 contentLength, qint64 readCount, bool& abort)> receiveData;
    // Once, when the request has ended in any way.
    std::function<void(const std::shared_ptr<HttpAsyncResult>& result)> done;
};

class THttpClient {
public:
    explicit THttpClient(const HttpClientOptions& options);
    // Ends running requests (their completion handlers run, without a reply) and the thread.
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    // Sends a request and waits for its reply, at most the time-out. `method` is "GET", "HEAD" or
    // "POST". Headers go out in the order given; a name given again replaces the earlier value in
    // the later place. An HTTP status other than 200 is a reply like any other; everything that
    // gives no reply throws ENetHTTPClientException. Not on the client's own thread.
    HttpResponse Execute(const QByteArray& method, const QString& url, const QByteArray& body,
                         const QList<HttpHeader>& headers);

    // Starts a GET and returns its handle at once, or nullptr when the client is shutting down.
    // The handlers run on the client's thread. Throws for an address that cannot be requested.
    std::shared_ptr<HttpAsyncResult> BeginGet(const QString& url, const QList<HttpHeader>& headers,
                                              HttpAsyncHandlers handlers);

    const HttpClientOptions& options() const { return m_options; }

private:
    void start();

    struct Private;
    HttpClientOptions m_options;
    std::unique_ptr<Private> d;
};

// Whether `url` may be requested: an absolute https address with a host. Throws otherwise.
void CheckRequestUrl(const QString& url);
