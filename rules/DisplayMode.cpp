#include "rules/DisplayMode.h"

namespace {

const QString kScreenMode = QStringLiteral("SCREEN_MODE=");
const QString kDisplaying = QStringLiteral("DISPLAYING=");
constexpr qsizetype kKeyLength = 9;

QString hostOf(const QString& hostAndPort) {
    const qsizetype colon = hostAndPort.indexOf(QLatin1Char(':'));
    return colon < 0 ? hostAndPort : hostAndPort.left(colon);
}

// Whether "40" followed by `suffix` is a port: digits only, at most 65535. An empty suffix
// (a value without a ".") gives port 40.
bool IsPortSuffix(const QString& suffix) {
    if (suffix.size() > 3)
        return false;
    for (const QChar c : suffix) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return (QStringLiteral("40") + suffix).toInt() <= 65535;
}

} // namespace

DisplayModeParts ReadDisplayMode(const QString& replyText) {
    DisplayModeParts parts;
    const qsizetype screenMode = replyText.indexOf(kScreenMode);
    if (screenMode < 0)
        return parts;
    const QString afterMode = replyText.mid(screenMode + kScreenMode.size());
    parts.mode = afterMode.left(1);

    const qsizetype displaying = afterMode.indexOf(kDisplaying);
    if (displaying < 0)
        return parts;
    parts.found = true;
    const QString afterDisplaying = afterMode.mid(displaying + kDisplaying.size());
    const qsizetype amp = afterDisplaying.indexOf(QLatin1Char('&'));
    if (amp < 0) {
        parts.displaying = afterDisplaying;
        return parts;
    }
    parts.displaying = afterDisplaying.left(amp);
    parts.rest = afterDisplaying.mid(amp + 1 + kKeyLength); // empty when the text is shorter
    return parts;
}

QString DisplayLocation(const QString& replyText, const QString& resource, const QString& location) {
    const DisplayModeParts parts = ReadDisplayMode(replyText);
    if (!parts.found || parts.displaying.isEmpty())
        return QString();

    const QString host = hostOf(resource);
    if (parts.displaying.startsWith(QStringLiteral("HDMIIN")))
        return QStringLiteral("rtsp://") + host + QStringLiteral(":58554/stream");
    if (parts.mode == QStringLiteral("1") || parts.displaying.startsWith(QStringLiteral("MIRACAST")) ||
        parts.displaying.startsWith(QStringLiteral("AIRPLAY")) ||
        parts.displaying.startsWith(QStringLiteral("NONE")))
        return QStringLiteral("rtsp://") + host + QStringLiteral(":48556/stream");
    if (parts.mode == QStringLiteral("0") && !parts.rest.isEmpty()) {
        QString receiverHost = hostOf(location);
        // A receiver at this address has its display stream on .254 of the same network.
        if (receiverHost == QStringLiteral("192.168.168.200"))
            receiverHost = QStringLiteral("192.168.168.254");
        const qsizetype dot = parts.rest.lastIndexOf(QLatin1Char('.'));
        const QString suffix = dot < 0 ? QString() : parts.rest.mid(dot + 1);
        // The suffix comes from the network: anything but a port would let the reply choose
        // another host or path ("…&DEVICEIP=1.1@host/" makes "rtsp://L:401@host//s").
        if (!IsPortSuffix(suffix))
            return QString();
        return QStringLiteral("rtsp://") + receiverHost + QStringLiteral(":40") + suffix +
               QStringLiteral("/s");
    }
    return QString();
}
