/*
 * Lists the default IPv4 routes in netstat's line shape, by two paths. KernelRouteTableLines
 * fetches a raw netlink dump, from the kernel or a substituted source, and RouteDumpLines walks
 * its messages, turning each fitting route into lines. RouteTableCommand and RouteTableLines are
 * the other path: they name a tool to run and reshape its output. On the dump path std::nullopt
 * means that no answer could be had, while an empty list means that there is no default route. The
 * substituted sources are shared state behind one mutex.
 */
#include "platform/RouteTable.h"

#include <QRegularExpression>
#include <array>
#include <cstring>
#include <mutex>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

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

// The kernel's netlink numbers (linux/netlink.h, linux/rtnetlink.h, linux/socket.h), spelled out
// so that the dump is read the same way on every system the tests run on.
constexpr quint16 kNlmsgError = 2;
constexpr quint16 kNlmsgDone = 3;
constexpr quint16 kRtmNewRoute = 24;
constexpr int kNlmsgHeaderSize = 16;
constexpr int kRtmsgSize = 12;
constexpr int kRtattrHeaderSize = 4;
constexpr int kRtnexthopSize = 8;
constexpr quint16 kRtaDst = 1;
constexpr quint16 kRtaOif = 4;
constexpr quint16 kRtaGateway = 5;
constexpr quint16 kRtaMultipath = 9;
constexpr quint16 kRtaTable = 15;
constexpr quint16 kRtaVia = 18;
constexpr quint8 kAfInet = 2;
constexpr quint32 kRtTableMain = 254;
constexpr quint8 kRtnUnicast = 1;
constexpr quint32 kRtmFCloned = 0x200;

int align4(int n) {
    // Netlink length fields leave out the padding, but the next item starts on a multiple of 4, so
    // each walk steps by the rounded length: 5 gives 8, and 8 stays 8.
    return (n + 3) & ~3;
}

template <typename T> T readAt(const char* p) {
    T value;
    // Copied rather than cast, since p need not be aligned for T. The caller must have checked
    // that enough bytes are left.
    std::memcpy(&value, p, sizeof value);
    return value;
}

struct Span {
    const char* data = nullptr;
    int size = -1; // -1: the attribute is absent
    // An attribute without payload has size 0 and still counts as present.
    bool present() const { return size >= 0; }
};

// The first attribute of each type wins, as `ip` reads them.
using Attributes = std::array<Span, 32>;

Attributes attributes(const char* p, int length) {
    Attributes found;
    while (length >= kRtattrHeaderSize) {
        const int size = readAt<quint16>(p);
        const quint16 type = readAt<quint16>(p + 2);
        // The size includes the 4-byte header. A smaller one, such as 0, could keep the walk on
        // the same spot for ever, and a larger one than what is left would read past the end.
        if (size < kRtattrHeaderSize || size > length)
            break;
        // Types beyond the array's 32 slots are passed over; the ones looked up here go no higher
        // than 18.
        if (type < found.size() && !found[type].present())
            found[type] = Span{p + kRtattrHeaderSize, size - kRtattrHeaderSize};
        p += align4(size);
        // The last attribute may lack its padding: with 6 bytes left and a size of 6, length
        // becomes -2 and the loop ends before p is read again.
        length -= align4(size);
    }
    return found;
}

// The word `ip` prints after "via": the gateway address, or for a gateway of another family
// (RTA_VIA) that family's name, which is all the line shape keeps of it.
QString viaWord(const Attributes& a) {
    const Span gateway = a[kRtaGateway];
    if (gateway.size >= 4) {
        // The address is in network byte order, so its bytes are already in the order they are
        // printed.
        const auto* b = reinterpret_cast<const uchar*>(gateway.data);
        return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
    }
    const Span via = a[kRtaVia];
    if (via.size >= 2) {
        switch (readAt<quint16>(via.data)) { // the kernel's address family numbers
        case 2:
            return QStringLiteral("inet");
        case 10:
            return QStringLiteral("inet6");
        case 17:
            return QStringLiteral("link");
        case 28:
            return QStringLiteral("mpls");
        case 7:
            return QStringLiteral("bridge");
        default:
            return QStringLiteral("???");
        }
    }
    return {};
}

QString deviceName(quint32 index, const std::function<QString(int)>& interfaceName) {
    // Index 0 means no interface. An index whose name cannot be found, say 7, is shown as "if7",
    // so the route still gets a line.
    if (index == 0)
        return QStringLiteral("*");
    const QString name = interfaceName(static_cast<int>(index));
    return name.isEmpty() ? QStringLiteral("if%1").arg(index) : name;
}

QString routeLine(const QString& via, const QString& dev) {
    return via.isEmpty() ? QStringLiteral("default 0.0.0.0 U ") + dev
                         : QStringLiteral("default %1 UG %2").arg(via, dev);
}

// One RTM_NEWROUTE message: the lines of a unicast default route of the main table, the route's
// own interface first, then each next hop of a multipath route that names its interface.
void addRouteLines(const char* p, int length, const std::function<QString(int)>& interfaceName,
                   QStringList& lines) {
    if (length < kRtmsgSize)
        return;
    const quint8 family = readAt<quint8>(p);
    // The offsets follow the kernel's rtmsg: family, destination length, source length, TOS,
    // table, protocol, scope and type take one byte each, then come four bytes of flags.
    const quint8 dstLength = readAt<quint8>(p + 1);
    const quint8 table = readAt<quint8>(p + 4);
    const quint8 type = readAt<quint8>(p + 7);
    const quint32 flags = readAt<quint32>(p + 8);
    const Attributes a = attributes(p + kRtmsgSize, length - kRtmsgSize);
    // The header's table field is one byte and cannot hold numbers above 255, so the attribute
    // with the full number goes first when it is there.
    const quint32 tableId = a[kRtaTable].size >= 4 ? readAt<quint32>(a[kRtaTable].data) : table;
    // `ip` shows a route with a destination attribute as "0.0.0.0/0", not as "default".
    if (family != kAfInet || tableId != kRtTableMain || dstLength != 0 || a[kRtaDst].present() ||
        type != kRtnUnicast || (flags & kRtmFCloned))
        return;
    if (a[kRtaOif].size >= 4)
        lines << routeLine(viaWord(a), deviceName(readAt<quint32>(a[kRtaOif].data), interfaceName));
    const Span multipath = a[kRtaMultipath];
    // Without a multipath attribute size is -1, so the loop never runs and the null pointer is not
    // touched.
    const char* hop = multipath.data;
    int left = multipath.size;
    while (left >= kRtnexthopSize) {
        const int size = readAt<quint16>(hop);
        if (size < kRtnexthopSize || size > left)
            break;
        // A hop starts with its length (2 bytes), flags and weight (1 each) and interface index
        // (4), followed by its own attributes. A length of 16 thus leaves 8 bytes: one attribute
        // header and a 4-byte gateway.
        const quint32 index = readAt<quint32>(hop + 4);
        if (index != 0) {
            const Attributes h = attributes(hop + kRtnexthopSize, size - kRtnexthopSize);
            lines << routeLine(viaWord(h), deviceName(index, interfaceName));
        }
        hop += align4(size);
        left -= align4(size);
    }
}

#ifdef Q_OS_LINUX
QString systemInterfaceName(int index) {
    char name[IF_NAMESIZE] = {};
    return if_indextoname(static_cast<unsigned>(index), name) ? QString::fromLocal8Bit(name) : QString();
}

// Asks the kernel for its IPv4 routes and collects the answer up to the end of the dump.
std::optional<QByteArray> kernelRouteDump() {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return std::nullopt;
    // Closes the socket on every return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // A kernel that never answers must not hold the search up; `ip` answers then.
    const timeval timeout{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    struct {
        nlmsghdr header;
        rtmsg route;
    } request = {};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETROUTE;
    // The dump flag asks for the whole table, not one route; picking out the main table's default
    // routes is left to addRouteLines.
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = AF_INET;
    sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof request))
        return std::nullopt;
    QByteArray dump;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (;;) {
        sockaddr_nl from = {};
        iovec part{buffer.data(), static_cast<size_t>(buffer.size())};
        msghdr message = {};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t n = ::recvmsg(fd, &message, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A timeout arrives here as -1. A truncated datagram has lost messages, so the whole dump
        // is given up rather than returned with routes missing.
        if (n <= 0 || (message.msg_flags & MSG_TRUNC))
            return std::nullopt;
        // Port id 0 is the kernel; datagrams from other senders are dropped.
        if (from.nl_pid != 0)
            continue;
        dump.append(buffer.constData(), n);
        // RouteDumpLines steps by aligned lengths, so every datagram must start on a multiple of 4
        // in the joined dump: one of 50 bytes gets 2 zero bytes.
        dump.append(align4(int(n)) - int(n), '\0');
        bool ended = false;
        for (int at = 0; at + kNlmsgHeaderSize <= n;) {
            const int length = int(readAt<quint32>(buffer.constData() + at));
            const quint16 type = readAt<quint16>(buffer.constData() + at + 4);
            if (length < kNlmsgHeaderSize || length > n - at)
                break;
            // An error message ends the answer too: waiting for more would only run into the
            // timeout.
            ended = ended || type == kNlmsgDone || type == kNlmsgError;
            at += align4(length);
        }
        if (ended)
            return dump;
    }
}
#endif

std::mutex g_sourceLock;
std::function<std::optional<QByteArray>()> g_dumpSource;
std::function<QString(int)> g_namesSource;

} // namespace

std::optional<QStringList> RouteDumpLines(const QByteArray& dump,
                                          const std::function<QString(int)>& interfaceName) {
    QStringList lines;
    const char* p = dump.constData();
    const int size = int(dump.size());
    // Lines count only once the end message is reached; a dump that breaks off or holds a bad
    // length gives std::nullopt, not a partial list.
    for (int at = 0; at + kNlmsgHeaderSize <= size;) {
        const int length = int(readAt<quint32>(p + at));
        const quint16 type = readAt<quint16>(p + at + 4);
        // A length above the int range turns negative in the cast and fails the first test.
        if (length < kNlmsgHeaderSize || length > size - at)
            return std::nullopt;
        const char* payload = p + at + kNlmsgHeaderSize;
        const int payloadSize = length - kNlmsgHeaderSize;
        if (type == kNlmsgDone) {
            // Newer kernels put the dump's own error code into its end.
            if (payloadSize >= 4 && readAt<qint32>(payload) < 0)
                return std::nullopt;
            return lines;
        }
        if (type == kNlmsgError)
            return std::nullopt;
        if (type == kRtmNewRoute)
            addRouteLines(payload, payloadSize, interfaceName, lines);
        at += align4(length);
    }
    return std::nullopt;
}

std::optional<QStringList> KernelRouteTableLines(HostForm form) {
    if (form != HostForm::Linux)
        return std::nullopt;
    std::function<std::optional<QByteArray>()> dump;
    std::function<QString(int)> names;
    {
        // The sources are copied so that they run without the lock held; one that calls
        // SetRouteDumpSource itself does not deadlock.
        std::lock_guard<std::mutex> guard(g_sourceLock);
        dump = g_dumpSource;
        names = g_namesSource;
    }
#ifdef Q_OS_LINUX
    // Each source falls back on its own, so a substituted dump can be read with the system's
    // interface names.
    if (!dump)
        dump = kernelRouteDump;
    if (!names)
        names = systemInterfaceName;
#endif
    // Builds for other systems have no dump of their own, so the Linux form works there only with
    // a substituted one.
    if (!dump)
        return std::nullopt;
    // Empty names make deviceName fall back to "if" and the index.
    if (!names)
        names = [](int) { return QString(); };
    const std::optional<QByteArray> bytes = dump();
    if (!bytes)
        return std::nullopt;
    return RouteDumpLines(*bytes, names);
}

void SetRouteDumpSource(std::function<std::optional<QByteArray>()> dump, std::function<QString(int)> names) {
    std::lock_guard<std::mutex> guard(g_sourceLock);
    g_dumpSource = std::move(dump);
    g_namesSource = std::move(names);
}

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
            // Any other route ends the default one, so that its "nexthop" lines are not taken for
            // default gateways.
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
