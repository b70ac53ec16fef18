// Private ranges, address similarity, the default gateway (netstat and ip forms) and the
// one-placeholder message filler.
#include "FakeTools.h"
#include "platform/RouteTable.h"
#include "utils/Address.h"

#include <QtTest>

using platform::HostForm;

namespace {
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
const QByteArray kLinuxIpRoute =
    "default via 192.168.1.1 dev wlp2s0 proto dhcp src 192.168.1.23 metric 600 \n"
    "default via 10.0.0.1 dev enp0s31f6 proto static metric 100 \n";
} // namespace

class TestAddress : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { platform::SetHostFormOverride(std::nullopt); }

    void isLocalIP_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("local");
        QTest::newRow("192.168.0.1") << "192.168.0.1" << true;
        QTest::newRow("10.1.2.3") << "10.1.2.3" << true;
        QTest::newRow("172.16.0.1") << "172.16.0.1" << true;
        QTest::newRow("172.31.255.255") << "172.31.255.255" << true;
        QTest::newRow("172.15.0.1") << "172.15.0.1" << false;
        QTest::newRow("172.32.0.1") << "172.32.0.1" << false;
        QTest::newRow("172.016.0.1 reads as 16") << "172.016.0.1" << true;
        QTest::newRow("172.x.0.1") << "172.x.0.1" << false;
        QTest::newRow("172.20.1 three parts") << "172.20.1" << false;
        QTest::newRow("100.64.0.1") << "100.64.0.1" << false;
        QTest::newRow("bare prefix") << "192.168." << true;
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
        QTest::newRow("text compare 10/100") << "192.168.1.10"
                                             << "192.168.1.100" << 3;
        QTest::newRow("text compare 010/10") << "10.010.0.1"
                                             << "10.10.0.1" << 1;
    }
    void ipSimilarity() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, same);
        QCOMPARE(IPSimilarity(a, b), same);
        QCOMPARE(IPSimilarity(b, a), same);
    }

    void strWithVar_data() {
        QTest::addColumn<QString>("templateText");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("escaped placeholder") << "Join \\\"%s\\\" now?"
                                             << "Room 5"
                                             << "Join \"Room 5\" now?";
        QTest::newRow("escaped before plain") << "%s and \\\"%s\\\""
                                              << "R"
                                              << "%s and \"R\"";
        QTest::newRow("plain twice") << "%s then %s"
                                     << "R"
                                     << "R then %s";
        QTest::newRow("none") << "No placeholder"
                              << "R"
                              << "No placeholder";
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

    void gateway_data() {
        QTest::addColumn<int>("form");
        QTest::addColumn<QByteArray>("routes");
        QTest::addColumn<QString>("interfaceName");
        QTest::addColumn<QString>("gateway");
        const int mac = int(HostForm::MacOS);
        const int lnx = int(HostForm::Linux);
        QTest::newRow("macOS en0") << mac << kMacNetstat << "en0"
                                   << "192.168.1.1";
        QTest::newRow("macOS en1") << mac << kMacNetstat << "en1"
                                   << "10.0.0.1";
        QTest::newRow("macOS name with blanks") << mac << kMacNetstat << " en0 "
                                                << "192.168.1.1";
        QTest::newRow("macOS en2") << mac << kMacNetstat << "en2"
                                   << "";
        QTest::newRow("macOS public gateway")
            << mac << QByteArray("default            203.0.113.1        UGScg             en0\n") << "en0"
            << "";
        QTest::newRow("macOS no tool output") << mac << QByteArray() << "en0"
                                              << "";
        QTest::newRow("macOS only default routes count")
            << mac
            << QByteArray("10/8               10.0.0.254         UGSc              en2\n"
                          "default            192.168.1.1        UGScg             en0\n")
            << "en2"
            << "";
        QTest::newRow("macOS first default route wins")
            << mac
            << QByteArray("default            192.168.1.1        UGScg             en0\n"
                          "default            192.168.1.254      UGScIg            en0\n")
            << "en0"
            << "192.168.1.1";
        QTest::newRow("macOS interface name matched exactly")
            << mac << QByteArray("default            192.168.5.1        UGScg             en10\n") << "en1"
            << "";
        QTest::newRow("Linux wlp2s0") << lnx << kLinuxIpRoute << "wlp2s0"
                                      << "192.168.1.1";
        QTest::newRow("Linux enp0s31f6") << lnx << kLinuxIpRoute << "enp0s31f6"
                                         << "10.0.0.1";
        QTest::newRow("Linux eth9") << lnx << kLinuxIpRoute << "eth9"
                                    << "";
        QTest::newRow("Linux public gateway")
            << lnx << QByteArray("default via 203.0.113.1 dev eth0 proto dhcp metric 100 \n") << "eth0"
            << "";
        QTest::newRow("Linux multipath second hop")
            << lnx
            << QByteArray("default proto static metric 100 \n"
                          "\tnexthop via 10.0.0.1 dev eth0 weight 1 \n"
                          "\tnexthop via 10.0.1.1 dev eth1 weight 1 \n")
            << "eth1"
            << "10.0.1.1";
    }
    void gateway() {
        QFETCH(int, form);
        QFETCH(QByteArray, routes);
        QFETCH(QString, interfaceName);
        QFETCH(QString, gateway);
        FakeTools fakes;
        platform::SetHostFormOverride(HostForm(form));
        const QString tool = form == int(HostForm::MacOS) ? "netstat" : "ip";
        fakes.setOutput(tool, routes);
        QCOMPARE(GetGateway(interfaceName), gateway);
        const auto calls = fakes.calls();
        QCOMPARE(calls.size(), 1);
        const QStringList query = tool == "netstat" ? QStringList{"netstat", "-nr"}
                                                    : QStringList{"ip", "-4", "route", "show", "default"};
        QCOMPARE(calls.first(), query);
        const QString log = FakeTools::logText();
        QCOMPARE(log.contains("GetGateway: gateway of " + interfaceName.trimmed() +
                              " not found. netstat result = "),
                 gateway.isEmpty());
    }

    // The log line of a failed lookup lists every kept line, each followed by a line feed.
    void gatewayNotFoundListsKeptLines() {
        FakeTools fakes;
        platform::SetHostFormOverride(HostForm::MacOS);
        fakes.setOutput("netstat", kMacNetstat);
        QCOMPARE(GetGateway("en2"), QString());
        const QString log = FakeTools::logText();
        const QString expected =
            "] GetGateway: gateway of en2 not found. netstat result = "
            "default            192.168.1.1        UGScg             en0       \n"
            "default            10.0.0.1           UGScIg            en1       \n"
            "default                                 fe80::%utun0                    UGcIg   utun0\n"
            "default                                 fe80::1%en0                     UGcg    en0\n\n";
        QVERIFY2(log.endsWith(expected), qPrintable(log));
    }

    void linuxRoutesAsNetstatLines_data() {
        QTest::addColumn<QStringList>("ip");
        QTest::addColumn<QStringList>("netstat");
        QTest::newRow("gateways") << QStringList{"default via 192.168.1.1 dev wlp2s0 proto dhcp metric 600 ",
                                                 "default via 10.0.0.1 dev eth0 onlink"}
                                  << QStringList{"default 192.168.1.1 UG wlp2s0", "default 10.0.0.1 UG eth0"};
        QTest::newRow("link without gateway")
            << QStringList{"default dev ppp0 scope link"} << QStringList{"default 0.0.0.0 U ppp0"};
        QTest::newRow("multipath") << QStringList{"default proto static metric 100",
                                                  "\tnexthop via 10.0.0.1 dev eth0 weight 1",
                                                  "\tnexthop via 10.0.1.1 dev eth1 weight 1"}
                                   << QStringList{"default 10.0.0.1 UG eth0", "default 10.0.1.1 UG eth1"};
        QTest::newRow("nothing") << QStringList{} << QStringList{};
    }
    void linuxRoutesAsNetstatLines() {
        QFETCH(QStringList, ip);
        QFETCH(QStringList, netstat);
        QCOMPARE(platform::RouteTableLines(ip, HostForm::Linux), netstat);
    }
};

QTEST_GUILESS_MAIN(TestAddress)
#include "tst_address.moc"
