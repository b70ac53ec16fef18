// Rules of the socket pairs: which local addresses get a pair, which pair serves an address, and
// whether an address change means the laptop has left the connected room's network.
#pragma once

#include "platform/LocalAddresses.h"
#include "rules/ControlMessage.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace platform {
class UdpServer;
}

constexpr int MaxUDPServers = 10; // pair 0 on "0.0.0.0" and at most nine address pairs

// IPv4, an interface that is a network port ("en..."), and a private address (IsLocalIP).
bool QualifiesForPair(const platform::LocalAddress& address);

// An address pair's local address with the prefix length of its network.
struct PairNetwork {
    QString address;
    int prefixLength = -1;
};

// The addresses of pairs 1, 2, ... in the platform's list order; at most MaxUDPServers - 1.
QList<PairNetwork> PairNetworks(const QList<platform::LocalAddress>& addresses);
QStringList PairAddresses(const QList<platform::LocalAddress>& addresses);

// The address of the pair whose network holds `host` with the longest prefix (the first such pair
// on a tie), or an empty text. A pair whose prefix length is not known holds only its own address.
QString PairAddressForHost(const QList<PairNetwork>& pairs, const QString& host);

// The first pair j from 1 to count - 1 whose server is bound to address (and active, when asked),
// or -1. servers holds at least count slots; empty slots are skipped.
int FindPair(platform::UdpServer* const* servers, int count, const QString& address, bool requireActive);

// The outcome of one reported address change.
struct AddressChangeDecision {
    bool decided = false; // connected and an IPv4 address changed: the decision line was produced
    bool logout = false;  // switch vCamTimer off and LogoutTimer on
    bool rebuild = false; // switch UpdateUDPServerTimer on
    int oldSimilarity = 0;
    int maxSimilarity = -1;
    int maxIndex = -1;
    QStringList logLines; // the similarity lines, then the decision line, in the order to log
};

// rxip is RXIP as read under RXLock; current is the local address list at the time of the event.
// Whether `text` is an IPv4 address (an IPv6 one may hold a "." in its scope).
bool IsIPv4Text(const QString& text);

AddressChangeDecision DecideAddressChange(const QString& rxip, const QString& oldIP, const QString& newIP,
                                          const QList<platform::LocalAddress>& current);
