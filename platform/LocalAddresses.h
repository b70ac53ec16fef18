// The local addresses with their interface names, in the platform's list order.
#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

struct ifaddrs;

namespace platform {

struct LocalAddress {
    QString interfaceName; // such as en0
    QString address;       // dotted IPv4 or IPv6 text
    bool isIPv4 = false;
    int prefixLength = -1; // the network's prefix length; -1 when not known
};

// The list now: the system's (read again only after the kernel told of a change), or the one
// tests have set. A read that fails (the process out of descriptors or memory) is no answer: the
// list read last stands, and the next call reads again. `current`, when given, says whether the
// answer is the system's list of now; false after a failed read.
QList<LocalAddress> LocalAddresses(bool* current = nullptr);

// The system's own list, whatever source tests have set, or nothing when it could not be read;
// and how many times it has been read.
std::optional<QList<LocalAddress>> SystemLocalAddresses();
quint64 SystemLocalAddressReads();

// Whether an interface is a wired or wireless network port that may get a socket pair: names
// beginning "en" on macOS; "en", "eth" or "wl" on Linux.
bool IsNetworkPortName(const QString& interfaceName);

// Tests give the list of their choice; an empty function restores the real one.
void SetLocalAddressesSource(std::function<QList<LocalAddress>()> source);
// Whether such a list stands in for the system's (no kernel notice tells when it changes).
bool LocalAddressesSubstituted();

// Tests read the system's interface list through a function of their own with getifaddrs's
// contract (the list it gives is freed with freeifaddrs), to make a read fail; an empty function
// restores getifaddrs. The list kept is forgotten, as if the process had just started.
void SetInterfaceListReader(std::function<int(ifaddrs**)> reader);

} // namespace platform
