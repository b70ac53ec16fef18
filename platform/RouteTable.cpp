#include "platform/RouteTable.h"

#include <QRegularExpression>

namespace platform {

namespace {

QString valueAfter(const QStringList& words, const QString& key) {
    const int i = words.indexOf(key);
    return i >= 0 && i + 1 < words.size() ? words.at(i + 1) : QString();
}

// One default route of `ip` ("via" gateway, "dev" interface) as netstat would print it. A route
// without a gateway (a point-to-point link) shows 0.0.0.0 as netstat does.
QString netstatLine(const QStringList& words) {
    const QString dev = valueAfter(words, QStringLiteral("dev"));
    if (dev.isEmpty())
        return {};
    const QString via = valueAfter(words, QStringLiteral("via"));
    return via.isEmpty() ? QStringLiteral("default 0.0.0.0 U ") + dev
                         : QStringLiteral("default %1 UG %2").arg(via, dev);
}

} // namespace

QStringList RouteTableCommand(HostForm form) {
    if (form == HostForm::MacOS)
        return {QStringLiteral("netstat"), QStringLiteral("-nr")};
    return {QStringLiteral("ip"), QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("show"),
            QStringLiteral("default")};
}

QStringList RouteTableLines(const QStringList& out, HostForm form) {
    if (form == HostForm::MacOS)
        return out;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList lines;
    bool inDefault = false; // a multipath default route lists its gateways as "nexthop" lines
    for (const QString& raw : out) {
        const QStringList words = raw.trimmed().split(blanks, Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        if (words.first() == QLatin1String("default")) {
            inDefault = true;
        } else if (words.first() != QLatin1String("nexthop") || !inDefault) {
            inDefault = false;
            continue;
        }
        const QString line = netstatLine(words);
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

} // namespace platform
