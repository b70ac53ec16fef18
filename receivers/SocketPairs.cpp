/*
 * Chooses which local addresses get a socket pair, leads from a sender or an address back to its
 * pair, and judges whether an address change ends the session. PairNetworks filters the platform's
 * list and its order fixes the pair numbers; PairAddressForHost and FindPair then look up an
 * address and a slot. DecideAddressChange works on the list it is handed and returns a verdict
 * with log lines, leaving the caller to act. Nothing here takes a lock or keeps state.
 */
#include "receivers/SocketPairs.h"

#include "platform/UdpServer.h"
#include "utils/Address.h"

#include <QHostAddress>

bool QualifiesForPair(const platform::LocalAddress& address) {
    return address.isIPv4 && platform::IsNetworkPortName(address.interfaceName) && IsLocalIP(address.address);
}

QList<PairNetwork> PairNetworks(const QList<platform::LocalAddress>& addresses) {
    QList<PairNetwork> result;
    for (const platform::LocalAddress& a : addresses) {
        // The cap counts accepted addresses, not list entries: with MaxUDPServers at 10 the loop
        // ends after nine, leaving slot 0 to the wildcard pair.
        if (result.size() >= MaxUDPServers - 1)
            break;
        if (QualifiesForPair(a))
            result << PairNetwork{a.address, a.prefixLength};
    }
    return result;
}

QStringList PairAddresses(const QList<platform::LocalAddress>& addresses) {
    QStringList result;
    for (const PairNetwork& p : PairNetworks(addresses))
        result << p.address;
    return result;
}

QString PairAddressForHost(const QList<PairNetwork>& pairs, const QString& host) {
    const QHostAddress sender(host);
    // Text that is no IP address parses to a null address of unknown protocol, so it ends here
    // just as an IPv6 sender does.
    if (sender.protocol() != QAbstractSocket::IPv4Protocol)
        return QString();
    // Networks may nest (a /16 inside a /8 on another port): the narrowest one that holds the
    // sender is the one it is on; an equally narrow later one does not replace the first.
    QString best;
    // Starts below 0 so that a network with prefix length 0 can still be taken.
    int bestPrefix = -1;
    for (const PairNetwork& p : pairs) {
        const QHostAddress own(p.address);
        // An unknown length (-1) counts as 32, so that pair matches only its own address and then
        // beats a wider network.
        const int prefix = p.prefixLength >= 0 && p.prefixLength <= 32 ? p.prefixLength : 32;
        if (prefix > bestPrefix && own.protocol() == QAbstractSocket::IPv4Protocol &&
            sender.isInSubnet(own, prefix)) {
            best = p.address;
            bestPrefix = prefix;
        }
    }
    return best;
}

int FindPair(platform::UdpServer* const* servers, int count, const QString& address, bool requireActive) {
    for (int j = 1; j < count && j < MaxUDPServers; ++j) {
        const platform::UdpServer* s = servers[j];
        if (!s || (requireActive && !s->active()))
            continue;
        if (s->bindingIP() == address)
            return j;
    }
    return -1;
}

bool IsIPv4Text(const QString& text) {
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol;
}

AddressChangeDecision DecideAddressChange(const QString& rxip, const QString& oldIP, const QString& newIP,
                                          const QList<platform::LocalAddress>& current) {
    AddressChangeDecision d;
    // By the address family, not by a "." in the text: an IPv6 scope may hold one.
    const bool oldV4 = IsIPv4Text(oldIP);
    const bool newV4 = IsIPv4Text(newIP);

    if (oldV4 && !rxip.isEmpty() && newIP != oldIP) {
        d.decided = true;
        d.oldSimilarity = IPSimilarity(rxip, oldIP);
        for (int i = 0; i < current.size(); ++i) {
            // Unlike QualifiesForPair, this filter does not ask for a private address. The loop
            // keeps the index into the unfiltered list, because the log line below reads
            // current[d.maxIndex].
            const platform::LocalAddress& a = current[i];
            if (!a.isIPv4 || !platform::IsNetworkPortName(a.interfaceName) ||
                a.address == QLatin1String("127.0.0.1") || !a.address.contains(QLatin1Char('.')))
                continue;
            const int sim = IPSimilarity(rxip, a.address);
            if (sim > d.maxSimilarity) {
                d.maxSimilarity = sim;
                d.maxIndex = i;
            }
            d.logLines << QStringLiteral("IPAddrMonStatusChanged: IPSimilarity RXIP = ") + rxip +
                              QStringLiteral(", LocalIP = ") + a.address + QStringLiteral(", value = ") +
                              QString::number(sim);
        }
        // Equal similarity also logs out: old 3 against a best of 3 or 2 gives logout, old 2
        // against 3 does not. An old address that shared nothing with RXIP never does.
        d.logout = d.oldSimilarity > 0 && (d.maxSimilarity <= 0 || d.oldSimilarity >= d.maxSimilarity);

        QString line = QStringLiteral("IPAddrMonStatusChanged: ") + oldIP + QStringLiteral(" --> ") + newIP +
                       QStringLiteral(". RXIP = \"") + rxip + QStringLiteral("\", OldIPSimilarity = ") +
                       QString::number(d.oldSimilarity) + QStringLiteral(". MaxSimilarity = ") +
                       QString::number(d.maxSimilarity);
        if (d.maxIndex >= 0)
            line += QStringLiteral(". IPList[") + QString::number(d.maxIndex) +
                    QStringLiteral("].IPAddress = ") + current[d.maxIndex].address;
        line += d.logout ? QStringLiteral(". DO logout.") : QStringLiteral(". Not logout.");
        d.logLines << line;
    }
    // Rebuilding does not depend on being connected: an IPv4 address on either side of the change
    // is enough.
    d.rebuild = d.logout || oldV4 || newV4;
    return d;
}
