// In the network sandbox: the default routes read from the kernel give the lines `ip` gives for
// the same routes, and the application's first full search looks its gateways up without
// starting a process.
#include "FakeTools.h"
#include "platform/RouteTable.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using platform::HostForm;

namespace {
// Changes the sandbox's routing table with `ip` and compares two readings of it: the kernel's, and
// the text of `ip` put through RouteTableLines(). Both the setup and the reference reading in
// ipLines() go through run(), which returns the exit code, or -1 if the program did not start,
// crashed or took over ten seconds. Routes outlive the test that added them, so cleanup() restores
// the single default route after each row.
int run(const QStringList& command, QByteArray* out = nullptr, bool quiet = false) {
    QProcess p;
    if (quiet)
        p.setStandardErrorFile(QProcess::nullDevice());
    else
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(command.first(), command.mid(1));
    if (!p.waitForFinished(10000))
        return -1;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QStringList ipLines() {
    QByteArray out;
    const int status = run({"ip", "-4", "route", "show", "default"}, &out);
    // On failure QCOMPARE executes a plain return, which a function returning a list cannot
    // contain, hence the lambda. The failure is recorded, but ipLines() itself carries on.
    [&] { QCOMPARE(status, 0); }();
    QStringList lines = QString::fromUtf8(out).split('\n');
    return platform::RouteTableLines(lines, HostForm::Linux);
}
} // namespace

class TestKernelTables : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A skip here keeps all the tests from running, so the default routes of a machine outside
        // the sandbox are not flushed.
        if (qEnvironmentVariable("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
    }

    // Back to the sandbox's own table: one default route, through en0.
    void cleanup() {
        // The results of the three flushes are ignored, since most rows leave nothing in table 100
        // and no next hop object. Only default routes match 0/0 exactly, so the link routes that
        // make the gateways reachable stay.
        run({"ip", "-4", "route", "flush", "exact", "0/0"}, nullptr, true);
        run({"ip", "route", "flush", "table", "100"}, nullptr, true);
        run({"ip", "nexthop", "flush"}, nullptr, true);
        QCOMPARE(run({"ip", "route", "add", "default", "via", "192.168.50.1", "dev", "en0"}), 0);
        // Reading the table back exposes a leftover route here, before it can disturb the next
        // row.
        QCOMPARE(platform::KernelRouteTableLines(HostForm::Linux),
                 std::optional<QStringList>(QStringList{"default 192.168.50.1 UG en0"}));
    }

    void kernelLinesAreIpLines_data() {
        QTest::addColumn<QList<QStringList>>("setup"); // `ip` commands that add routes
        QTest::addColumn<QString>("shown");            // a line the added routes give
        QTest::newRow("sandbox default") << QList<QStringList>{} << "default 192.168.50.1 UG en0";
        // The metric lets this route stand beside the sandbox's own default, as the kernel refuses
        // a second one with the same metric. The line looked for belongs to the second next hop,
        // so reading just the first fails.
        QTest::newRow("multipath default")
            << QList<QStringList>{{"route", "add", "default", "metric", "50", "nexthop", "via",
                                   "192.168.50.1", "dev", "en0", "nexthop", "via", "10.20.0.1", "dev", "en1",
                                   "weight", "2"}}
            << "default 10.20.0.1 UG en1";
        // The route carries only the id 7; gateway and device are in the object, which must
        // therefore be added first.
        QTest::newRow("next hop object")
            << QList<QStringList>{{"nexthop", "add", "id", "7", "via", "10.20.0.1", "dev", "en1"},
                                  {"route", "add", "default", "nhid", "7", "metric", "90"}}
            << "default 10.20.0.1 UG en1";
        // An IPv4 route through an IPv6 gateway: `ip` prints "via inet6 fe80::1", and the expected
        // line has the word inet6 in the gateway's place.
        QTest::newRow("IPv6 gateway") << QList<QStringList>{{"-4", "route", "add", "default", "via", "inet6",
                                                             "fe80::1", "dev", "en1", "metric", "70"}}
                                      << "default inet6 UG en1";
        QTest::newRow("link route, other table, unreachable")
            << QList<QStringList>{{"route", "add", "default", "dev", "en1", "metric", "80"},
                                  {"route", "add", "default", "via", "10.20.0.1", "table", "100"},
                                  {"route", "add", "unreachable", "default", "metric", "900"}}
            << "default 0.0.0.0 U en1";
    }
    void kernelLinesAreIpLines() {
        QFETCH(QList<QStringList>, setup);
        QFETCH(QString, shown);
        for (const QStringList& args : setup)
            QCOMPARE(run(QStringList{"ip"} + args), 0);
        const std::optional<QStringList> kernel = platform::KernelRouteTableLines(HostForm::Linux);
        QVERIFY(kernel);
        // Equal lists alone would also pass if both readings missed the added route.
        QVERIFY2(kernel->contains(shown), qPrintable(kernel->join('\n')));
        QCOMPARE(*kernel, ipLines());
    }

    // The first showing searches on every address pair (en0 with its gateway, en1 without one).
    void fullSearchStartsNoProcess() {
        FakeTools fakes;
        // Without the fake ahead of the real `ip`, the empty list of calls below would prove
        // nothing.
        QVERIFY(QStandardPaths::findExecutable("ip").startsWith(fakes.path()));
        QTemporaryDir home;
        QProcess app;
        testsupport::StartApplication(app, home.path());
        QVERIFY(app.waitForStarted());
        testsupport::UseDataFolder(home.path());
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::LogTexts().contains("MainForm.FormShow: Done"), 20000);
        app.terminate();
        QVERIFY(app.waitForFinished());
        // Checked after the application has ended, so that a late call counts too.
        QCOMPARE(fakes.callsOf("ip"), QList<QStringList>{});
        QFile log(LogFileName(QDateTime::currentDateTime()));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        // The log holds a backslash and an n after the route, then the real line end. The route
        // quoted for en1 shows that the table was read although `ip` was not called.
        QVERIFY2(text.contains("] GetGateway: gateway of en1 not found. netstat result = "
                               "default 192.168.50.1 UG en0\\n\n"),
                 text.constData());
        QVERIFY(!text.contains("gateway of en0 not found"));
    }
};

QTEST_GUILESS_MAIN(TestKernelTables)
#include "tst_kernel_tables.moc"
