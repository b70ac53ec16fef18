// Private ranges, address similarity, the default gateway (netstat, ip and kernel-table forms)
// and the one-placeholder message filler.
#include "FakeTools.h"
#include "platform/RouteTable.h"
#include "utils/Address.h"

#include <QtTest>

using platform::HostForm;

namespace {
// Two IPv4 default routes, two rows for other destinations and two IPv6 default routes. The IPv6
// rows also begin with "default", so a filter on that word keeps four lines.
// gatewayNotFoundListsKeptLines expects those four lines character for character, trailing blanks
// included, so a change of spacing here needs the same change there.
const QByteArray kMacNetstat =
    "Routing tables\n"
    "\n"
    "Internet:\n"
    "Destination        Gateway            Flags           Netif Expire\n"
    "default            192.168.1.1        UGScg             en0       \n"
    "default            10.0.0.1           UGScIg            en1       \n"
    "127               127.0.0.1          UCS               lo0       \n"
    "192.168.1          link#6             UCS               en0      !\n"
    "\n"
    "Internet6:\n"
    "Destination                             Gateway                         Flags   Netif\n"
    "default                                 fe80::%utun0                    UGcIg   utun0\n"
    "default                                 fe80::1%en0                     UGcg    en0\n";
// Must describe the same routes, in the same order, as kLinuxDump below: gateway() runs its lookup
// once with each and compares the answers and the log lines.
const QByteArray kLinuxIpRoute =
    "default via 192.168.1.1 dev wlp2s0 proto dhcp src 192.168.1.23 metric 600 \n"
    "default via 10.0.0.1 dev enp0s31f6 proto static metric 100 \n";

// Netlink route dumps as the kernel writes them (host byte order, 4-byte alignment).
namespace nl {
// Message types with the kernel's own numbers, written out so that the fixtures also build where
// the Linux headers are absent.
enum : quint16 { Done = 3, Error = 2, NewRoute = 24, NewLink = 16 };
// Attribute types of a route message. Inside Multipath, each hop carries its own Gateway attribute
// after its own small header.
enum : quint16 {
    Dst = 1,
    Oif = 4,
    Gateway = 5,
    Priority = 6,
    PrefSrc = 7,
    Multipath = 9,
    Table = 15,
    Via = 18
};
// Refers to a next hop object by its number; the row that uses it still carries the gateway and
// the interface beside it.
enum : quint16 { NhId = 30 };
enum : quint8 { Unicast = 1, Local = 2, Unreachable = 7 };
// Linux numbers for the address families, not the host's: macOS numbers IPv6 differently, and the
// dump has to look the same wherever the test runs.
enum : quint8 { Inet = 2, Inet6 = 10 };
// Marks an entry cloned from a route, which is not a configured route and must not show up in the
// lines.
constexpr quint32 Cloned = 0x200;

// Copies the value as it lies in memory, so the byte count is sizeof T. Callers name the type
// where a literal or a sum would otherwise deduce int: raw<quint16> must give two bytes, or all
// the fields behind it would shift.
template <typename T> QByteArray raw(T value) {
    return QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
}
// Fills up with zero bytes to the next multiple of four: 22 bytes become 24, while 20 bytes and an
// empty array stay as they are.
QByteArray padded(QByteArray bytes) {
    while (bytes.size() % 4)
        bytes += '\0';
    return bytes;
}
// The length field counts the four header bytes and the payload but not the padding. An IPv4
// address gives length 8 and 8 bytes; the 18-byte Via payload gives length 22 in 24 bytes, so a
// reader has to round up to find the next attribute.
QByteArray attr(quint16 type, const QByteArray& payload) {
    return padded(raw<quint16>(quint16(4 + payload.size())) + raw(type) + payload);
}
QByteArray ipv4(const char* dotted) {
    QByteArray bytes;
    for (const QByteArray& part : QByteArray(dotted).split('.'))
        bytes += char(part.toInt());
    return bytes;
}
QByteArray u32(quint32 v) {
    return raw(v);
}
QByteArray gw(const char* dotted) {
    return attr(Gateway, ipv4(dotted));
}
QByteArray oif(quint32 index) {
    return attr(Oif, u32(index));
}
// Puts the 16-byte netlink header before the payload: length, type, flags, sequence number 1 and
// port 0. The length leaves out the padding, so done() announces 20 bytes: 16 of header and 4 of
// error code.
QByteArray message(quint16 type, const QByteArray& payload) {
    // The multi-part flag: the message belongs to a series that runs until a Done message.
    const quint16 multi = 0x2;
    return padded(raw<quint32>(quint32(16 + payload.size())) + raw(type) + raw(multi) + raw<quint32>(1) +
                  raw<quint32>(0) + payload);
}
// The defaults describe a plain IPv4 default route of the main table, so a row names just the
// fields that make its route different. Designated initialisers must keep the order of
// declaration, so moving a field here can break the rows.
struct Route {
    // Prefix length 0 matches any address, which is what makes a route the default one.
    quint8 dstLength = 0;
    // 254 is the main table. The field holds one byte, so a table number such as 1000 has to
    // travel in a Table attribute instead, as one row does.
    quint8 table = 254;
    quint8 type = Unicast;
    quint32 flags = 0;
    quint8 family = Inet;
};
// Writes the route header, eight single bytes and four bytes of flags, 12 in all, so the
// attributes behind it start on a 4-byte boundary without padding.
QByteArray route(const QByteArray& attributes, Route r = {}) {
    // The same for all fixtures, even where the matching `ip` text says "proto dhcp": neither
    // value has a place in the resulting lines.
    const quint8 protocol = 4, scope = 0;
    QByteArray header;
    header += char(r.family);
    header += char(r.dstLength);
    // This byte and the next are the source prefix length and the type of service, both unset.
    header += char(0);
    header += char(0);
    header += char(r.table);
    header += char(protocol);
    header += char(scope);
    header += char(r.type);
    header += raw(r.flags);
    return message(NewRoute, header + attributes);
}
// One entry of a Multipath payload: an 8-byte header with length, flags, weight and interface
// index, then the hop's own attributes. A hop with an IPv4 gateway is 16 bytes long. The weight is
// stored less one, so 3 is written as 2. The sum must start with a QByteArray, because two chars
// added first would become one integer.
QByteArray hop(quint32 index, const QByteArray& attributes, quint8 weight = 1) {
    return padded(raw<quint16>(quint16(8 + attributes.size())) + char(0) + char(weight - 1) + raw(index) +
                  attributes);
}
// Ends a dump. Zero means that it is complete; a negative code reports that it failed on the way,
// which makes the routes before it worthless.
QByteArray done(qint32 error = 0) {
    return message(Done, raw(error));
}

// The interface indexes of the fixtures.
QString name(int index) {
    // An index without an entry gives an empty name. The rows rely on that: 9 has no name and
    // shows up as "if9", and 0 stands for no interface at all.
    static const QMap<int, QString> names{{1, "lo"},   {2, "wlp2s0"}, {3, "enp0s31f6"},
                                          {4, "eth0"}, {5, "eth1"},   {6, "ppp0"}};
    return names.value(index);
}
} // namespace nl

// The dump of the same routes as kLinuxIpRoute.
const QByteArray kLinuxDump =
    nl::route(nl::gw("192.168.1.1") + nl::oif(2) + nl::attr(nl::PrefSrc, nl::ipv4("192.168.1.23")) +
              nl::attr(nl::Priority, nl::u32(600)) + nl::attr(nl::Table, nl::u32(254))) +
    nl::route(nl::gw("10.0.0.1") + nl::oif(3) + nl::attr(nl::Priority, nl::u32(100))) + nl::done();
} // namespace

// Checks the address helpers directly and the gateway lookup on two levels.
// linuxRoutesAsNetstatLines and unreadableKernelTable feed the two route parsers by hand, while
// the GetGateway tests run the full lookup with FakeTools in place of the system's programs. Host
// form and dump source are process-wide overrides, so a test sets them before its lookup and
// cleanup() takes them back.
class TestAddress : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each data row, also after a failed one. A failing QCOMPARE returns
    // from the test at once, so resetting at the end of a test body would let the overrides leak
    // into the next row.
    void cleanup() {
        platform::SetHostFormOverride(std::nullopt);
        platform::SetRouteDumpSource({}, {});
    }

    void isLocalIP_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("local");
        QTest::newRow("192.168.0.1") << "192.168.0.1" << true;
        QTest::newRow("10.1.2.3") << "10.1.2.3" << true;
        QTest::newRow("172.16.0.1") << "172.16.0.1" << true;
        QTest::newRow("172.31.255.255") << "172.31.255.255" << true;
        QTest::newRow("172.15.0.1") << "172.15.0.1" << false;
        QTest::newRow("172.32.0.1") << "172.32.0.1" << false;
        // The second part is read as a decimal number, so the leading zero does no harm. Read as
        // octal it would be 14 and fall outside 16 to 31.
        QTest::newRow("172.016.0.1 reads as 16") << "172.016.0.1" << true;
        QTest::newRow("172.x.0.1") << "172.x.0.1" << false;
        // The 172 range needs all four parts, whereas the bare text "192.168." below is enough for
        // its range.
        QTest::newRow("172.20.1 three parts") << "172.20.1" << false;
        QTest::newRow("100.64.0.1") << "100.64.0.1" << false;
        QTest::newRow("bare prefix") << "192.168." << true;
        // Link-local addresses do not count as private here, nor does the shared range 100.64
        // above.
        QTest::newRow("169.254.1.1") << "169.254.1.1" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("IPv6") << "fe80::1%en0" << false;
    }
    void isLocalIP() {
        QFETCH(QString, address);
        QFETCH(bool, local);
        QCOMPARE(IsLocalIP(address), local);
    }

    void ipSimilarity_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("same");
        QTest::newRow("equal") << "192.168.1.5"
                               << "192.168.1.5" << 4;
        QTest::newRow("third differs") << "192.168.1.5"
                                       << "192.168.2.5" << 2;
        QTest::newRow("first differs") << "10.0.0.1"
                                       << "192.168.0.1" << 0;
        QTest::newRow("three parts") << "192.168.1"
                                     << "192.168.1.5" << 0;
        QTest::newRow("empty") << ""
                               << "192.168.1.5" << 0;
        // Whole parts are compared, so "10" is no match for the start of "100" and the count stays
        // at 3.
        QTest::newRow("text compare 10/100") << "192.168.1.10"
                                             << "192.168.1.100" << 3;
        // Parts are compared as text: "010" and "10" differ here, although IsLocalIP reads such a
        // part as a number.
        QTest::newRow("text compare 010/10") << "10.010.0.1"
                                             << "10.10.0.1" << 1;
    }
    void ipSimilarity() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, same);
        QCOMPARE(IPSimilarity(a, b), same);
        // The order of the arguments must not matter.
        QCOMPARE(IPSimilarity(b, a), same);
    }

    void strWithVar_data() {
        QTest::addColumn<QString>("templateText");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("escaped placeholder") << "Join \\\"%s\\\" now?"
                                             << "Room 5"
                                             << "Join \"Room 5\" now?";
        // A placeholder between escaped quotes is looked for first, even when a plain one stands
        // before it, so the leading %s stays in the text.
        QTest::newRow("escaped before plain") << "%s and \\\"%s\\\""
                                              << "R"
                                              << "%s and \"R\"";
        // One placeholder is filled per call; the second stays as it is.
        QTest::newRow("plain twice") << "%s then %s"
                                     << "R"
                                     << "R then %s";
        QTest::newRow("none") << "No placeholder"
                              << "R"
                              << "No placeholder";
        // The value goes in untouched: its quote and backslash are kept, and the %s it contains is
        // not filled again.
        QTest::newRow("value unescaped") << "[%s]"
                                         << "a\"b\\%s"
                                         << "[a\"b\\%s]";
    }
    void strWithVar() {
        QFETCH(QString, templateText);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(StrWithVar(templateText, value), expected);
    }

    // The dump column stays empty in the macOS rows because gateway() returns before it would use
    // it. An empty gateway means that the lookup finds nothing and must log a failure.
    void gateway_data() {
        QTest::addColumn<int>("form");
        QTest::addColumn<QByteArray>("routes");
        QTest::addColumn<QByteArray>("dump"); // the kernel's table with the same routes (Linux)
        QTest::addColumn<QString>("interfaceName");
        QTest::addColumn<QString>("gateway");
        const int mac = int(HostForm::MacOS);
        const int lnx = int(HostForm::Linux);
        QTest::newRow("macOS en0") << mac << kMacNetstat << QByteArray() << "en0"
                                   << "192.168.1.1";
        QTest::newRow("macOS en1") << mac << kMacNetstat << QByteArray() << "en1"
                                   << "10.0.0.1";
        QTest::newRow("macOS name with blanks") << mac << kMacNetstat << QByteArray() << " en0 "
                                                << "192.168.1.1";
        QTest::newRow("macOS en2") << mac << kMacNetstat << QByteArray() << "en2"
                                   << "";
        // The route exists, but its gateway lies outside the private ranges, so the lookup treats
        // it as not found.
        QTest::newRow("macOS public gateway")
            << mac << QByteArray("default            203.0.113.1        UGScg             en0\n")
            << QByteArray() << "en0"
            << "";
        QTest::newRow("macOS no tool output") << mac << QByteArray() << QByteArray() << "en0"
                                              << "";
        QTest::newRow("macOS only default routes count")
            << mac
            << QByteArray("10/8               10.0.0.254         UGSc              en2\n"
                          "default            192.168.1.1        UGScg             en0\n")
            << QByteArray() << "en2"
            << "";
        QTest::newRow("macOS first default route wins")
            << mac
            << QByteArray("default            192.168.1.1        UGScg             en0\n"
                          "default            192.168.1.254      UGScIg            en0\n")
            << QByteArray() << "en0"
            << "192.168.1.1";
        QTest::newRow("macOS tabs and commas separate fields")
            << mac << QByteArray("default\t,192.168.7.1,, UGSc\ten4\r\n") << QByteArray() << "en4"
            << "192.168.7.1";
        QTest::newRow("macOS interface name matched exactly")
            << mac << QByteArray("default            192.168.5.1        UGScg             en10\n")
            << QByteArray() << "en1"
            << "";
        QTest::newRow("Linux wlp2s0") << lnx << kLinuxIpRoute << kLinuxDump << "wlp2s0"
                                      << "192.168.1.1";
        QTest::newRow("Linux enp0s31f6") << lnx << kLinuxIpRoute << kLinuxDump << "enp0s31f6"
                                         << "10.0.0.1";
        QTest::newRow("Linux eth9") << lnx << kLinuxIpRoute << kLinuxDump << "eth9"
                                    << "";
        QTest::newRow("Linux public gateway")
            << lnx << QByteArray("default via 203.0.113.1 dev eth0 proto dhcp metric 100 \n")
            << nl::route(nl::gw("203.0.113.1") + nl::oif(4)) + nl::done() << "eth0"
            << "";
        // The first line of the `ip` text names neither gateway nor interface; those stand on the
        // indented hop lines. The lookup has to go past the hop on eth0 to answer for eth1.
        QTest::newRow("Linux multipath second hop")
            << lnx
            << QByteArray("default proto static metric 100 \n"
                          "\tnexthop via 10.0.0.1 dev eth0 weight 1 \n"
                          "\tnexthop via 10.0.1.1 dev eth1 weight 1 \n")
            << nl::route(
                   nl::attr(nl::Multipath, nl::hop(4, nl::gw("10.0.0.1")) + nl::hop(5, nl::gw("10.0.1.1")))) +
                   nl::done()
            << "eth1"
            << "10.0.1.1";
    }
    // Linux rows run twice: with `ip` where the kernel's table cannot be read, and with the kernel's
    // table, which gives the same answer and the same log without starting a process.
    void gateway() {
        QFETCH(int, form);
        QFETCH(QByteArray, routes);
        QFETCH(QByteArray, dump);
        QFETCH(QString, interfaceName);
        QFETCH(QString, gateway);
        platform::SetHostFormOverride(HostForm(form));
        const QString tool = form == int(HostForm::MacOS) ? "netstat" : "ip";
        const QStringList query = tool == "netstat" ? QStringList{"netstat", "-nr"}
                                                    : QStringList{"ip", "-4", "route", "show", "default"};
        QStringList toolLog;
        {
            // The block ends this FakeTools before the second run creates its own, so the second
            // run starts with an empty log and no recorded calls.
            FakeTools fakes;
            // An empty optional stands for a table that cannot be read, which sends the Linux
            // lookup to `ip`.
            platform::SetRouteDumpSource([] { return std::optional<QByteArray>(); }, nl::name);
            fakes.setOutput(tool, routes);
            QCOMPARE(GetGateway(interfaceName), gateway);
            QCOMPARE(fakes.calls(), QList<QStringList>{query});
            // Compares two truth values: the failure line must be in the log exactly when no
            // gateway is expected. It says "netstat result" for `ip` as well, and names the
            // interface without surrounding blanks.
            QCOMPARE(FakeTools::logText().contains("GetGateway: gateway of " + interfaceName.trimmed() +
                                                   " not found. netstat result = "),
                     gateway.isEmpty());
            // Taken before the block ends, because the log folder disappears together with the
            // fakes.
            toolLog = FakeTools::logLines();
        }
        if (form != int(HostForm::Linux))
            return;
        FakeTools fakes;
        platform::SetRouteDumpSource([dump] { return std::optional<QByteArray>(dump); }, nl::name);
        QCOMPARE(GetGateway(interfaceName), gateway);
        QCOMPARE(fakes.calls(), QList<QStringList>{});
        // logLines() cuts off the time stamps, so the two runs can be compared although they
        // happen at different moments.
        QCOMPARE(FakeTools::logLines(), toolLog);
    }

    // The log line of a failed lookup lists every kept line, each followed by a line feed (written
    // escaped, so the entry stays one line of the file).
    void gatewayNotFoundListsKeptLines() {
        FakeTools fakes;
        platform::SetHostFormOverride(HostForm::MacOS);
        fakes.setOutput("netstat", kMacNetstat);
        QCOMPARE(GetGateway("en2"), QString());
        const QString log = FakeTools::logText();
        const QString expected =
            "] GetGateway: gateway of en2 not found. netstat result = "
            "default            192.168.1.1        UGScg             en0       \\n"
            "default            10.0.0.1           UGScIg            en1       \\n"
            "default                                 fe80::%utun0                    UGcIg   utun0\\n"
            "default                                 fe80::1%en0                     UGcg    en0\\n\n";
        // Compares just the end, since the line begins with a time stamp that changes from run to
        // run.
        QVERIFY2(log.endsWith(expected), qPrintable(log));
    }

    // `ip`'s output and the kernel's dump of the same routes give the same lines.
    void linuxRoutesAsNetstatLines_data() {
        QTest::addColumn<QStringList>("ip");
        QTest::addColumn<QByteArray>("dump");
        QTest::addColumn<QStringList>("netstat");
        using namespace nl;
        // The second route has the flag that `ip` prints as "onlink"; it changes nothing in the
        // line, which still says UG.
        QTest::newRow("gateways") << QStringList{"default via 192.168.1.1 dev wlp2s0 proto dhcp metric 600 ",
                                                 "default via 10.0.0.1 dev eth0 onlink"}
                                  << route(gw("192.168.1.1") + oif(2) + attr(Priority, u32(600))) +
                                         route(gw("10.0.0.1") + oif(4), Route{.flags = 0x4}) + done()
                                  << QStringList{"default 192.168.1.1 UG wlp2s0", "default 10.0.0.1 UG eth0"};
        QTest::newRow("link without gateway")
            << QStringList{"default dev ppp0 scope link"} << route(oif(6)) + done()
            << QStringList{"default 0.0.0.0 U ppp0"};
        QTest::newRow("multipath") << QStringList{"default proto static metric 100",
                                                  "\tnexthop via 10.0.0.1 dev eth0 weight 1",
                                                  "\tnexthop via 10.0.1.1 dev eth1 weight 1"}
                                   << route(
                                          attr(Priority, u32(100)) +
                                          attr(Multipath, hop(4, gw("10.0.0.1")) + hop(5, gw("10.0.1.1")))) +
                                          done()
                                   << QStringList{"default 10.0.0.1 UG eth0", "default 10.0.1.1 UG eth1"};
        // A hop without a gateway still gives a line, but one without an interface is dropped,
        // since a line must end with an interface name. The weight of 3 leaves no trace.
        QTest::newRow("multipath: hop without gateway, hop without interface")
            << QStringList{"default proto static metric 100", "\tnexthop dev ppp0 weight 1",
                           "\tnexthop via 10.0.0.9 weight 1", "\tnexthop via 10.0.1.1 dev eth1 weight 3"}
            << route(attr(Multipath, hop(6, {}) + hop(0, gw("10.0.0.9")) + hop(5, gw("10.0.1.1"), 3))) +
                   done()
            << QStringList{"default 0.0.0.0 U ppp0", "default 10.0.1.1 UG eth1"};
        QTest::newRow("interface without a name")
            << QStringList{"default via 10.0.0.1 dev if9 proto static"}
            << route(gw("10.0.0.1") + oif(9)) + done() << QStringList{"default 10.0.0.1 UG if9"};
        // Here "via" is not the second word of the text, so the gateway has to be found by its
        // keyword and not by its position.
        QTest::newRow("next hop object")
            << QStringList{"default nhid 7 via 10.0.0.1 dev eth0 proto static metric 90"}
            << route(attr(NhId, u32(7)) + gw("10.0.0.1") + oif(4)) + done()
            << QStringList{"default 10.0.0.1 UG eth0"};
        // A Via payload is a two-byte address family followed by the address. The line shows the
        // word "inet6", which follows "via" in the text form, so the dump has to yield that word
        // too and not the address.
        QByteArray v6(2, '\0');
        v6[0] = char(Inet6);
        v6 += QByteArray::fromHex("fe800000000000000000000000000001");
        QTest::newRow("IPv6 gateway") << QStringList{"default via inet6 fe80::1 dev eth1 metric 70"}
                                      << route(attr(Via, v6) + oif(5) + attr(Priority, u32(70))) + done()
                                      << QStringList{"default inet6 UG eth1"};
        // A dump holds every table; `ip -4 route show default` lists the main table's default routes,
        // where only unicast ones begin with "default".
        QTest::newRow("only the main table's unicast default routes")
            << QStringList{"default via 192.168.1.1 dev wlp2s0", "unreachable default metric 900"}
            << route(attr(Table, u32(255)) + attr(Dst, ipv4("127.0.0.1")) + oif(1),
                     Route{.dstLength = 32, .table = 255, .type = Local}) +
                   route(attr(Dst, ipv4("10.0.0.0")) + gw("10.0.0.254") + oif(4), Route{.dstLength = 8}) +
                   route(gw("192.168.1.1") + oif(2)) +
                   route(attr(Priority, u32(900)), Route{.type = Unreachable}) +
                   route(gw("10.0.0.1") + oif(4), Route{.table = 100}) +
                   route(attr(Table, u32(1000)) + gw("10.0.0.2") + oif(4), Route{.table = 252}) +
                   route(gw("10.0.0.3") + oif(4), Route{.flags = Cloned}) +
                   route(gw("10.0.0.4") + oif(4), Route{.family = Inet6}) + done()
            << QStringList{"default 192.168.1.1 UG wlp2s0"};
        // A Done message alone is a valid table without routes and gives an empty list, unlike the
        // missing bytes in unreadableKernelTable_data.
        QTest::newRow("nothing") << QStringList{} << done() << QStringList{};
    }
    void linuxRoutesAsNetstatLines() {
        QFETCH(QStringList, ip);
        QFETCH(QByteArray, dump);
        QFETCH(QStringList, netstat);
        QCOMPARE(platform::RouteTableLines(ip, HostForm::Linux), netstat);
        // Wrapping the expected list in an optional keeps "no routes" apart from "not readable".
        QCOMPARE(platform::RouteDumpLines(dump, nl::name), std::optional<QStringList>(netstat));
    }

    // A dump that is cut short or reports an error is no table: `ip` answers instead.
    void unreadableKernelTable_data() {
        QTest::addColumn<QByteArray>("dump");
        using namespace nl;
        const QByteArray routes = route(gw("10.0.0.1") + oif(4));
        QTest::newRow("no end") << routes;
        // An error message carries the code and then the 16-byte header of the request it answers,
        // here left as zeros.
        QTest::newRow("error") << routes + message(Error, raw<qint32>(-16) + QByteArray(16, '\0'));
        QTest::newRow("error in the end") << routes + done(-4);
        // Takes away the error code of the Done message: its header still announces 20 bytes, but
        // 16 are left.
        QTest::newRow("cut inside a message") << (routes + done()).chopped(4);
        QTest::newRow("nothing") << QByteArray();
    }
    void unreadableKernelTable() {
        QFETCH(QByteArray, dump);
        // The first route is intact in four of the rows, and still no partial list may come back.
        QCOMPARE(platform::RouteDumpLines(dump, nl::name), std::nullopt);
        FakeTools fakes;
        platform::SetHostFormOverride(HostForm::Linux);
        platform::SetRouteDumpSource([dump] { return std::optional<QByteArray>(dump); }, nl::name);
        fakes.setOutput("ip", "default via 10.0.1.1 dev eth1\n");
        QCOMPARE(GetGateway("eth1"), QString("10.0.1.1"));
        // The extra parentheses keep the preprocessor from splitting the braced list at its
        // commas.
        QCOMPARE(fakes.calls(), (QList<QStringList>{{"ip", "-4", "route", "show", "default"}}));
    }
};

// Runs with a core application object, so no window system is needed.
QTEST_GUILESS_MAIN(TestAddress)
#include "tst_address.moc"
