#include "platform/LocalAddresses.h"

#include "platform/AddressChanges.h"

#include <QHostAddress>
#include <atomic>
#include <ifaddrs.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <vector>

namespace platform {

namespace {
std::mutex g_sourceLock;
std::function<QList<LocalAddress>()> g_source;
std::atomic<quint64> g_systemReads{0};
std::mutex g_readerLock;
std::function<int(ifaddrs**)> g_reader;
std::atomic<bool> g_readAgain{false};

int readInterfaceList(ifaddrs** list) {
    std::lock_guard<std::mutex> guard(g_readerLock);
    return g_reader ? g_reader(list) : ::getifaddrs(list);
}

int PrefixLength(const sockaddr* mask) {
    if (!mask)
        return -1;
    const unsigned char* bytes = nullptr;
    int size = 0;
    if (mask->sa_family == AF_INET) {
        bytes = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
        size = 4;
    } else if (mask->sa_family == AF_INET6) {
        bytes =
            reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
        size = 16;
    } else {
        return -1;
    }
    int bits = 0;
    for (int i = 0; i < size; ++i)
        for (int b = 7; b >= 0 && (bytes[i] >> b & 1); --b)
            ++bits;
    return bits;
}

// The interface an entry belongs to: an IPv4 address may carry a label such as "en0:1".
QString InterfaceOf(const char* name, const QStringList& interfaces) {
    const QString text = QString::fromLocal8Bit(name);
    if (interfaces.contains(text))
        return text;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon > 0 && interfaces.contains(text.left(colon)))
        return text.left(colon);
    return text;
}
} // namespace

// One read of the system's list, grouped by interface in the system's interface order, each
// interface's addresses in the order the system gives them. Only names and addresses are asked
// for: nothing here probes what kind an interface is.
std::optional<QList<LocalAddress>> SystemLocalAddresses() {
    ++g_systemReads;
    ifaddrs* list = nullptr;
    if (readInterfaceList(&list) != 0)
        return std::nullopt;
    QStringList interfaces;
    std::vector<QList<LocalAddress>> byInterface;
    auto slotOf = [&](const QString& name) -> QList<LocalAddress>& {
        qsizetype at = interfaces.indexOf(name);
        if (at < 0) {
            interfaces << name;
            byInterface.emplace_back();
            at = interfaces.size() - 1;
        }
        return byInterface[static_cast<size_t>(at)];
    };
    // Link entries come first and set the interfaces' order.
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (i->ifa_name &&
            (!i->ifa_addr || (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6)))
            slotOf(QString::fromLocal8Bit(i->ifa_name));
    }
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_name || !i->ifa_addr)
            continue;
        const int family = i->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        LocalAddress a;
        a.interfaceName = InterfaceOf(i->ifa_name, interfaces);
        QHostAddress ip;
        if (family == AF_INET) {
            ip.setAddress(ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr));
        } else {
            const sockaddr_in6* v6 = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
            ip.setAddress(reinterpret_cast<const quint8*>(&v6->sin6_addr));
            if (ip.isLinkLocal())
                ip.setScopeId(a.interfaceName);
        }
        a.isIPv4 = family == AF_INET;
        a.address = ip.toString();
        a.prefixLength = PrefixLength(i->ifa_netmask);
        slotOf(a.interfaceName) << a;
    }
    ::freeifaddrs(list);
    QList<LocalAddress> result;
    for (const QList<LocalAddress>& addresses : byInterface)
        result << addresses;
    return result;
}

quint64 SystemLocalAddressReads() {
    return g_systemReads.load();
}

QList<LocalAddress> LocalAddresses(bool* current) {
    if (current)
        *current = true;
    {
        std::lock_guard<std::mutex> guard(g_sourceLock);
        if (g_source)
            return g_source();
    }
    // The system's list is kept from one call to the next, and read again only when the kernel has
    // told of a link or address change since (or when that cannot be known). The subscription
    // opens before the first read, so nothing that changes after a read goes unnoticed.
    static std::mutex cacheLock;
    static AddressChanges changes;
    // A failed read keeps the list read last and leaves it to be read again at the next call:
    // taken as empty, it would make every address look gone (the connected room left, the socket
    // pairs built from nothing) until the kernel's next notice, which may be hours away.
    static QList<LocalAddress> cached;
    static bool valid = false;
    std::lock_guard<std::mutex> guard(cacheLock);
    if (g_readAgain.exchange(false)) {
        cached.clear();
        valid = false;
    }
    if (changes.takeChanged() || !valid) {
        std::optional<QList<LocalAddress>> read = SystemLocalAddresses();
        valid = read.has_value();
        if (valid)
            cached = std::move(*read);
    }
    if (current)
        *current = valid;
    return cached;
}

bool LocalAddressesSubstituted() {
    std::lock_guard<std::mutex> guard(g_sourceLock);
    return static_cast<bool>(g_source);
}

bool IsNetworkPortName(const QString& interfaceName) {
#ifdef Q_OS_MACOS
    return interfaceName.startsWith(QLatin1String("en"));
#else
    return interfaceName.startsWith(QLatin1String("en")) || interfaceName.startsWith(QLatin1String("eth")) ||
           interfaceName.startsWith(QLatin1String("wl"));
#endif
}

void SetLocalAddressesSource(std::function<QList<LocalAddress>()> source) {
    std::lock_guard<std::mutex> guard(g_sourceLock);
    g_source = std::move(source);
}

void SetInterfaceListReader(std::function<int(ifaddrs**)> reader) {
    {
        std::lock_guard<std::mutex> guard(g_readerLock);
        g_reader = std::move(reader);
    }
    g_readAgain = true;
}

} // namespace platform
