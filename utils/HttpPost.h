// HTTP POST of one JSON request over HTTPS, and the file-name part of a web address.
#pragma once

#include "utils/HttpClient.h"

#include <QString>
#include <QStringList>

// Largest reply body HttpPost accepts; a larger one fails like a broken transfer. A version check
// answers in well under a kilobyte.
inline constexpr qint64 HttpPostMaxReply = 64 * 1024;

// Sends `body` (UTF-8) to `url` with POST and returns the reply body, decoded from UTF-8 (invalid
// bytes become U+FFFD) and trimmed of white space and control characters. Each of `headers` is a
// "name=value" line: the name is the text before its first "=", the value all after it; a line
// without "=" or with an empty name sends nothing. The headers follow the content type
// "application/json" and precede the accepted encoding "UTF-8"; they are never logged. `code` and
// `status` take the status code and reason phrase, 0 and empty until a reply has arrived; any
// status is returned. One client per call, waiting at most the update service's time-out; a
// request that gets no reply throws ENetHTTPClientException, and a header line holding a line break
// throws before anything is sent.
QString HttpPost(const QString& url, const QString& body, const QStringList& headers, int& code,
                 QString& status);

// The text after the last "/" of `url`; all of it when it has no "/"; empty when it ends with "/".
// Query and fragment stay.
QString ExtractUrlFileName(const QString& url);
