#include "platform/LocalAddresses.h"

#include <QNetworkInterface>
#include <mutex>

namespace platform {

namespace {
std::mutex g_sourceLock;
std::function<QList<LocalAddress>()> g_source;
} // namespace

QList<LocalAddress> LocalAddresses() {
    {
        std::lock_guard<std::mutex> guard(g_sourceLock);
        if (g_source)
            return g_source();
    }
    QList<LocalAddress> result;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            LocalAddress a;
            a.interfaceName = iface.name();
            a.isIPv4 = ip.protocol() == QAbstractSocket::IPv4Protocol;
            a.address = ip.toString();
            a.prefixLength = entry.prefixLength();
            result << a;
        }
    }
    return result;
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

} // namespace platform
