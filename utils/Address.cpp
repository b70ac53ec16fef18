/*
 * Works on dotted IPv4 addresses as text and fills one-placeholder messages. The gateway lookup
 * takes routing table lines from the platform code, cuts them into fields and accepts only a
 * gateway that passes the private range test. The other functions stand alone, and no state is
 * shared.
 */
#include "utils/Address.h"

#include "platform/RouteTable.h"
#include "utils/CommandRunner.h"
#include "utils/Log.h"

#include <QStringList>

bool IsLocalIP(const QString& address) {
    if (address.startsWith(QLatin1String("192.168.")) || address.startsWith(QLatin1String("10.")))
        return true;
    const QStringList parts = address.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts.at(0) != QLatin1String("172"))
        return false;
    bool isNumber = false;
    const int second = parts.at(1).toInt(&isNumber);
    return isNumber && second >= 16 && second <= 31;
}

int IPSimilarity(const QString& a, const QString& b) {
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    if (pa.size() != 4 || pb.size() != 4)
        return 0;
    int same = 0;
    while (same < 4 && pa.at(same) == pb.at(same))
        ++same;
    return same;
}

namespace {
// The fields of a routing table line: runs of blanks, tabs and commas separate them. Split by
// hand: a regular expression would be compiled at the first search, while the window shows.
QStringList routeFields(const QString& line) {
    QStringList fields;
    qsizetype start = -1;
    // Runs one step past the end so that a field reaching the end of the line is closed too. The
    // size test comes first and keeps at(i) in range.
    for (qsizetype i = 0; i <= line.size(); ++i) {
        const bool separator = i == line.size() || line.at(i) == QLatin1Char(' ') ||
                               line.at(i) == QLatin1Char('\t') || line.at(i) == QLatin1Char(',');
        if (separator && start >= 0) {
            fields << line.mid(start, i - start);
            start = -1;
        } else if (!separator && start < 0) {
            start = i;
        }
    }
    return fields;
}
} // namespace

QString GetGateway(const QString& interfaceName) {
    const QString name = interfaceName.trimmed();
    const platform::HostForm form = platform::CurrentHostForm();
    // The kernel's own table where it can be read: the same lines, without a process per lookup.
    std::optional<QStringList> table = platform::KernelRouteTableLines(form);
    if (!table) {
        QStringList output;
        system(platform::RouteTableCommand(form), output);
        table = platform::RouteTableLines(output, form);
    }
    QStringList kept;
    for (const QString& line : *table) {
        if (line.contains(QLatin1String("default")))
            kept << line;
    }
    for (const QString& line : kept) {
        const QStringList fields = routeFields(line.trimmed());
        if (fields.size() >= 4 && fields.at(3) == name && IsLocalIP(fields.at(1)))
            return fields.at(1);
    }
    QString text =
        QStringLiteral("GetGateway: gateway of ") + name + QStringLiteral(" not found. netstat result = ");
    for (const QString& line : kept)
        text += line + QLatin1Char('\n');
    Log(text);
    return {};
}

QString StrWithVar(const QString& templateText, const QString& value) {
    static const QString escaped = QStringLiteral("\\\"%s\\\"");
    QString result = templateText;
    // The escaped form is searched first because it contains %s; the plain search would leave its
    // backslashes behind. Only the first placeholder found is filled.
    qsizetype at = result.indexOf(escaped);
    if (at >= 0)
        return result.replace(at, escaped.size(), QLatin1Char('"') + value + QLatin1Char('"'));
    at = result.indexOf(QLatin1String("%s"));
    if (at >= 0)
        return result.replace(at, 2, value);
    return result;
}
