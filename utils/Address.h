// IPv4 address rules (private ranges, similarity), the default gateway of an interface, and the
// one-placeholder message filler.
#pragma once

#include <QString>

bool IsLocalIP(const QString& address);
int IPSimilarity(const QString& a, const QString& b);
QString GetGateway(const QString& interfaceName);
QString StrWithVar(const QString& templateText, const QString& value);
