#include "rules/UpdateCheck.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMessageAuthenticationCode>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace update {

namespace {
// The window's label has room for a short name.
constexpr qsizetype kMostVersionName = 64;

// The character that begins at `at`, and how many UTF-16 units it takes. A surrogate without its
// partner is a character of its own: it has no glyph, and it is of category Other_Surrogate.
char32_t characterAt(const QString& text, qsizetype at, qsizetype& units) {
    const QChar c = text.at(at);
    if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(c, text.at(at + 1));
    }
    units = 1;
    return c.unicode();
}

// Characters that break a line, steer the order of its text or show nothing at all: controls,
// format characters (the bidirectional controls, the tag characters U+E0001..U+E007F), the line
// and paragraph separators, and surrogates without their partner. Checked by character, not by
// UTF-16 unit: the halves of a pair are surrogates whatever the pair stands for.
bool breaksOrSteers(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Surrogate:
        return true;
    default:
        return false;
    }
}

// Characters that are not format characters, yet show nothing in a name (Unicode's
// Default_Ignorable_Code_Point besides the format characters): "setup", a variation selector and
// ".exe" reads as "setup.exe".
bool showsNothing(char32_t c) {
    return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
           (c >= 0x180B && c <= 0x180F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFFA0 ||
           (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0xE0000 && c <= 0xE0FFF);
}
} // namespace

qint64 SignatureTime(const QDateTime& now, qint64 offset) {
    return now.toSecsSinceEpoch() + now.offsetFromUtc() - offset;
}

QByteArray HmacSha1(const QByteArray& key, const QByteArray& message) {
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha1);
}

QString Signature(const QString& time, const QString& apiKey) {
    return QString::fromLatin1(HmacSha1(apiKey.toUtf8(), time.toUtf8()).toBase64());
}

QStringList HeaderLines(const QString& time, const QString& signature) {
    return {QStringLiteral("Client-No=2"), QStringLiteral("Signature-Time=") + time,
            QStringLiteral("Signature=") + signature, QStringLiteral("Content-Type=application/json"),
            QStringLiteral("Accept=application/json")};
}

namespace {
// A JSON string's content; for an identifier that needs no escaping, the identifier itself.
QString jsonStringContent(const QString& text) {
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

// A member read as text: a string's content or a number's digits; nothing for other kinds.
std::optional<QString> textOf(const QJsonValue& value) {
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    return std::nullopt;
}
} // namespace

QString RequestBody(const QString& packageName) {
    return QStringLiteral("{\"packageName\": \"") + jsonStringContent(packageName) +
           QStringLiteral("\",\"versionCode\" : ") + QString::number(RequestVersionCode) +
           QStringLiteral("}\n");
}

Reply ReadReply(int code, const QString& status, const QString& reply, const QString& origin) {
    Reply r;
    if (code != 200) {
        r.problem = AnsweredReason(code, status);
        return r;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(reply.toUtf8());
    if (!doc.isObject()) {
        r.problem = QStringLiteral("the update service's answer could not be read");
        return r;
    }
    const QJsonObject top = doc.object();
    const std::optional<QString> resultCode = textOf(top.value(QLatin1String("result_code")));
    if (!resultCode) {
        r.problem = QStringLiteral("the update service's answer holds no result code");
        return r;
    }
    if (*resultCode != QLatin1String("200")) {
        r.outcome = Reply::Outcome::NoNewVersion;
        return r;
    }
    const auto incomplete = [&r](const char* member) {
        r.problem = QStringLiteral("the update service's answer is incomplete (no %1)").arg(QLatin1String(member));
        return r;
    };
    const QJsonValue data = top.value(QLatin1String("data"));
    if (!data.isObject())
        return incomplete("data");
    const QJsonObject members = data.toObject();
    r.versionName = textOf(members.value(QLatin1String("versionName")));
    if (!r.versionName)
        return incomplete("versionName");
    // Shown in the window's label and in the panel's sentence.
    r.versionName = PanelText(*r.versionName, kMostVersionName);
    r.versionCode = textOf(members.value(QLatin1String("versionCode")));
    if (!r.versionCode)
        return incomplete("versionCode");
    r.downloadLink = textOf(members.value(QLatin1String("downloadLink")));
    if (!r.downloadLink)
        return incomplete("downloadLink");
    r.outcome = DownloadAddress(origin, *r.downloadLink).isEmpty() ? Reply::Outcome::RefusedLink
                                                                   : Reply::Outcome::NewVersion;
    return r;
}

QString WithoutFinalStop(QString text) {
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QString PanelText(const QString& text, qsizetype most) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype at = 0, units = 0; at < text.size(); at += units) {
        if (breaksOrSteers(characterAt(text, at, units)))
            shown += QLatin1Char(' ');
        else
            shown += QStringView(text).mid(at, units);
    }
    shown = shown.trimmed();
    if (shown.size() > most) {
        // Cut between characters: half a pair would show as a replacement box.
        qsizetype cut = std::max<qsizetype>(most - 1, 0);
        if (cut > 0 && shown.at(cut - 1).isHighSurrogate())
            --cut;
        shown = shown.left(cut) + QChar(0x2026);
    }
    return shown;
}

QString AnsweredReason(int code, const QString& status) {
    return QStringLiteral("the update service answered %1 %2").arg(code).arg(status).trimmed();
}

QString CheckFailedMessage(const QString& reason) {
    // It may quote the server (a reason phrase).
    return QStringLiteral("The check for a new version failed: ") +
           PanelText(WithoutFinalStop(reason.trimmed()), kMostReasonShown) + QStringLiteral(".");
}

QString NoAnswerReason(const QString& error) {
    QString detail = WithoutFinalStop(error.trimmed());
    // The client's texts are sentences of their own; here they follow a colon. A word written
    // in capitals throughout (TLS, SSL) keeps them.
    if (detail.size() > 1 && detail.at(0).isUpper() && !detail.at(1).isUpper())
        detail[0] = detail.at(0).toLower();
    return detail.isEmpty() ? QStringLiteral("no answer from the update service")
                            : QStringLiteral("no answer from the update service (") + detail +
                                  QStringLiteral(")");
}

QString DownloadAddress(const QString& origin, const QString& link) {
    if (link.isEmpty())
        return QString();
    for (const QChar c : link) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || c == QLatin1Char('\\'))
            return QString();
    }
    const QString address = link.startsWith(QLatin1Char('/')) ? origin + link : link;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        url.host().isEmpty() || !url.userInfo().isEmpty())
        return QString();
    for (const QString& path : {url.path(QUrl::FullyEncoded), url.path(QUrl::FullyDecoded)}) {
        for (const QString& segment : path.split(QLatin1Char('/'))) {
            if (segment == QLatin1String(".."))
                return QString();
        }
    }
    return address;
}

QString ProposedFileName(const QString& link) {
    const QString path = QUrl(link).path(QUrl::FullyEncoded);
    const QString name = QUrl::fromPercentEncoding(path.section(QLatin1Char('/'), -1).toUtf8());
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')))
        return QString();
    // Format characters and characters that show nothing would make the name read otherwise than
    // it is: "exe.jpg" for a right-to-left override before "gpj.exe", "setup.exe" for a tag
    // character before ".exe".
    for (qsizetype at = 0, units = 0; at < name.size(); at += units) {
        const char32_t c = characterAt(name, at, units);
        if (breaksOrSteers(c) || showsNothing(c))
            return QString();
    }
    return name;
}

QString NewVersionMessage(const QString& found, const QString& versionName) {
    const qsizetype at = found.indexOf(QLatin1String("%s"));
    if (at < 0)
        return found;
    return found.left(at) + versionName + found.mid(at + 2);
}

int DownloadPercent(qint64 readCount, qint64 contentLength) {
    // readCount × 100 as an exact fraction of contentLength: quotient and remainder.
    const qint64 scaled = readCount * 100;
    qint64 q = scaled / contentLength;
    const qint64 r = scaled % contentLength;
    if (2 * r > contentLength || (2 * r == contentLength && (q % 2) != 0))
        ++q;
    return int(q);
}

float ProgressWidth(int percent) {
    const float width = float(ProgressTrackWidth) * float(percent) / 100.0f;
    return width > float(ProgressTrackWidth) ? float(ProgressTrackWidth) : width;
}

} // namespace update
