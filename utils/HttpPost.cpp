#include "utils/HttpPost.h"

#include "utils/Config.h"
#include "utils/Log.h"

namespace {
bool holdsLineBreak(const QString& text) {
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}
} // namespace

QString HttpPost(const QString& url, const QString& body, const QStringList& headers, int& code,
                 QString& status) {
    status.clear();
    code = 0;
    QString result;
    Log(QStringLiteral("HttpPost: Url = ") + url + QStringLiteral(", Body = ") + body);

    HttpClientOptions options = UpdateClientOptions();
    options.maxReplyBytes = HttpPostMaxReply;
    THttpClient client(options);

    // A header named again later replaces the earlier one in the later place, so the content type
    // comes first: a Content-Type line of the caller then keeps its own position.
    QList<HttpHeader> table{{"Content-Type", "application/json"}};
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const QString& line = headers.at(i);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        // A line break would start a header of its own on the wire.
        if (holdsLineBreak(line))
            throw ENetHTTPClientException(QStringLiteral("Header line %1 holds a line break").arg(i + 1));
        table.append(HttpHeader{line.left(eq).toUtf8(), line.mid(eq + 1).toUtf8()});
    }
    table.append(HttpHeader{"Accept-Encoding", "UTF-8"});

    const HttpResponse response = client.Execute("POST", url, body.toUtf8(), table);
    code = response.code;
    status = response.status;
    result = config::TrimControl(QString::fromUtf8(response.body));
    Log(QStringLiteral("HttpPost: Result Code = ") + QString::number(code) + QStringLiteral(", Status = ") +
        status + QStringLiteral(", Result = ") + result);
    return result;
}

QString ExtractUrlFileName(const QString& url) {
    const qsizetype slash = url.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? url : url.mid(slash + 1);
}
