// The update check and the update download without a window: the signed request, reading the
// update service's reply, which download links are fetched, and the download's progress.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace update {

// Where the update check goes, after the service's origin.
inline constexpr char LatestVersionPath[] = "/api/external/v1/appversion/latest-version";
// The version code every check sends; fixed, not derived from the bundle version.
inline constexpr qint64 RequestVersionCode = 104000000;
// Width of the progress tracks of the check and download panels.
inline constexpr int ProgressTrackWidth = 268;

// The signature time: `now`'s local date and time taken as if it were UTC, in whole seconds since
// 1970-01-01, minus `offset` seconds.
qint64 SignatureTime(const QDateTime& now, qint64 offset);

// HMAC-SHA1 of `message` keyed with `key`.
QByteArray HmacSha1(const QByteArray& key, const QByteArray& message);

// The signature of `time` (its decimal text, UTF-8) with the API key, in Base64 (28 characters).
QString Signature(const QString& time, const QString& apiKey);

// The five header lines of the check, in their order.
QStringList HeaderLines(const QString& time, const QString& signature);

// The check's body: {"packageName": "<package>","versionCode" : 104000000} and a line feed.
// Characters that JSON must escape are escaped in the identifier.
QString RequestBody(const QString& packageName);

// What a reply of the update service leads to.
struct Reply {
    enum class Outcome {
        Unusable,     // not an answer the check can use: the check failed, `problem` says why
        NoNewVersion, // result_code other than "200"
        NewVersion,   // name, code and a fetchable link
        RefusedLink,  // name and code, but a link that is not fetched: ends quietly, logged
    };
    Outcome outcome = Outcome::Unusable;
    // Why the answer cannot be used, in plain words; empty unless Unusable.
    QString problem;
    // Read in this order; reading stops at the first that fails, and what was read is stored.
    std::optional<QString> versionName;
    std::optional<QString> versionCode;
    std::optional<QString> downloadLink;
};
// `status` is the reply's reason phrase, named when the status is not 200.
Reply ReadReply(int code, const QString& status, const QString& reply, const QString& origin);

// What the check panel says when the check failed for `reason` (a text in plain words, or an
// error text of the HTTP client): one sentence, its detail cut to a length the panel can show.
QString CheckFailedMessage(const QString& reason);
// The reason for a request to the update service that got no answer, from the client's error.
QString NoAnswerReason(const QString& error);
// `text` without the full stops at its end, to be followed by more of a sentence.
QString WithoutFinalStop(QString text);
// A text of the update service's (or one quoting it) as a panel shows it: every control and
// format character (those above U+FFFF too), line and paragraph separator and lone surrogate a
// blank, so nothing in it breaks or steers the panel's lines; trimmed; and cut to at most `most`
// UTF-16 units, its last an ellipsis, never between the two halves of a character.
QString PanelText(const QString& text, qsizetype most);
// How much of a failure's reason the panels show (the full reason is in the log).
inline constexpr qsizetype kMostReasonShown = 160;
// The reason for an answer with a status other than 200; `status` is its reason phrase.
QString AnsweredReason(int code, const QString& status);

// The address the download fetches for `link`: the origin followed by the link when the link
// begins with "/", otherwise the link unchanged. Empty when it is not fetched: anything but an
// https address with a host, a ".." path segment, user information, blanks or control characters.
QString DownloadAddress(const QString& origin, const QString& link);

// The file name the save dialog proposes for `link`: the last segment of its path, decoded;
// query and fragment play no part. Empty when that segment is empty, "." or "..", or would hold
// a "/", a control or format character (bidirectional controls, tag characters), a line or
// paragraph separator or another character that shows nothing (variation selectors) once decoded.
QString ProposedFileName(const QString& link);

// `found` with its first "%s" replaced by `versionName`.
QString NewVersionMessage(const QString& found, const QString& versionName);

// readCount × 100 / contentLength, exactly, rounded to the nearest whole number with halves to the
// even neighbour; not limited to 100. contentLength must be positive.
int DownloadPercent(qint64 readCount, qint64 contentLength);

// The fill's width for `percent`: the track's width × percent / 100, at most the track's width.
float ProgressWidth(int percent);

} // namespace update
