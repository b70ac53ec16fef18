// The local addresses with their interface names, in the platform's list order.
#pragma once

#include <QList>
#include <QString>
#include <functional>

namespace platform {

struct LocalAddress {
    QString interfaceName; // such as en0
    QString address;       // dotted IPv4 or IPv6 text
    bool isIPv4 = false;
    int prefixLength = -1; // the network's prefix length; -1 when not known
};

// The list now: the system's (read again only after the kernel told of a change), or the one
// tests have set.
QList<LocalAddress> LocalAddresses();

// The system's own list, whatever source tests have set; and how many times it has been read.
QList<LocalAddress> SystemLocalAddresses();
quint64 SystemLocalAddressReads();

// Whether an interface is a wired or wireless network port that may get a socket pair: names
// beginning "en" on macOS; "en", "eth" or "wl" on Linux.
bool IsNetworkPortName(const QString& interfaceName);

// Tests give the list of their choice; an empty function restores the real one.
void SetLocalAddressesSource(std::function<QList<LocalAddress>()> source);
// Whether such a list stands in for the system's (no kernel notice tells when it changes).
bool LocalAddressesSubstituted();

} // namespace platform
