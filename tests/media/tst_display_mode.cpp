// The display mode read from a LOGIN or status-change reply, the display stream's location that
// follows from it, and the switch requests held back while a switch waits for its worker.
#include "rules/DisplayMode.h"
#include "rules/SwitchRequests.h"

#include <QTest>

namespace {
// Checks three pieces of logic that need no window or network, through tables of rows:
// DisplayLocation, which turns a reply and the receiver's two addresses into a stream address;
// ReadDisplayMode, which cuts the reply into parts; and SwitchRequests, which thins out requests
// made while it is busy. Qt Test runs each slot once for each row that its _data slot adds, so a
// new case is a new row. An empty expected address means that the reply gives no location.
const QString R = QStringLiteral("10.1.1.5:7005"); // the receiver's RESOURCE: control host 10.1.1.5
const QString L = QStringLiteral("10.1.1.9:1900"); // its LOCATION: host 10.1.1.9
// Serves as the LOCATION in one row and as both addresses in another, because the expected host
// differs between the two.
const QString Odd = QStringLiteral("192.168.168.200:1900");
} // namespace

class TestDisplayMode : public QObject {
    Q_OBJECT
private slots:
    // The rows start with the sources that stream from the RESOURCE's host, go on to the device
    // addresses that make a port on the LOCATION's host, and end with replies that give nothing.
    void location_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("expected");

        QTest::newRow("HDMI input") << "SCREEN_MODE=0&DISPLAYING=HDMIIN1" << R << L
                                    << "rtsp://10.1.1.5:58554/stream";
        // The device's address is there but must not count: mode 1 takes the RESOURCE's host and a
        // fixed port.
        QTest::newRow("mode 1, any source")
            << "SCREEN_MODE=1&DISPLAYING=LAN&DEVICEIP=10.0.0.23" << R << L << "rtsp://10.1.1.5:48556/stream";
        QTest::newRow("mode 0, MIRACAST")
            << "SCREEN_MODE=0&DISPLAYING=MIRACAST2" << R << L << "rtsp://10.1.1.5:48556/stream";
        // The source's name goes before the device's address, which would otherwise lead to port
        // 4023 on the other host.
        QTest::newRow("mode 0, AIRPLAY") << "SCREEN_MODE=0&DISPLAYING=AIRPLAY&DEVICEIP=10.0.0.23" << R << L
                                         << "rtsp://10.1.1.5:48556/stream";
        QTest::newRow("mode 0, NONE")
            << "SCREEN_MODE=0&DISPLAYING=NONE" << R << L << "rtsp://10.1.1.5:48556/stream";
        QTest::newRow("mode 0, a device's address")
            << "SCREEN_MODE=0&DISPLAYING=LAN&DEVICEIP=10.0.0.23" << R << L << "rtsp://10.1.1.9:4023/s";
        // Whatever stands before SCREEN_MODE is passed over.
        QTest::newRow("in a whole reply")
            << "3399 ZEQ_CMD=LOGIN&STATUS=SUCCESS&SCREEN_MODE=0&DISPLAYING=LAN&DEVICEIP=10.0.0.23" << R << L
            << "rtsp://10.1.1.9:4023/s";
        // With no dot there is nothing to append, and the port stays 40.
        QTest::newRow("rest without a dot")
            << "SCREEN_MODE=0&DISPLAYING=LAN&DEVICEIP=1023" << R << L << "rtsp://10.1.1.9:40/s";
        // The part before the last dot need not be an address; "7" alone makes 407.
        QTest::newRow("the last dot counts")
            << "SCREEN_MODE=0&DISPLAYING=LAN&DEVICEIP=a.b.7" << R << L << "rtsp://10.1.1.9:407/s";
        // The suffix makes a port only as digits up to 65535; anything else would let the reply
        // text bend the stream's address (another host, another path), so there is no location.
        QTest::newRow("largest port")
            << "SCREEN_MODE=0&DISPLAYING=LAN&DEVICEIP=10.0.0.999" << R << L << "rtsp://10.1.1.9:40999/s";
        // The nine characters after the & are skipped whatever they are, here "123456789" in the
        // place of "DEVICEIP=". That leaves ".1@h/", and "1@h/" is not all digits.
        QTest::newRow("suffix naming another host")
            << "3399(LOGIN)SCREEN_MODE=0&DISPLAYING=X&123456789.1@h/" << R << L << "";
        // The suffix is "0SCREEN_MODE=1", not the 0 alone: it runs on past the digits and so is
        // refused.
        QTest::newRow("suffix running into the next key")
            << "SCREEN_MODE=0&DISPLAYING=LAN&DEVICEIP=10.0.0.0SCREEN_MODE=1" << R << L << "";
        // Four digits are too many: "40" and "1000" make 401000.
        QTest::newRow("port above 65535")
            << "SCREEN_MODE=0&DISPLAYING=LAN&DEVICEIP=10.0.0.1000" << R << L << "";
        QTest::newRow("suffix with a path")
            << "SCREEN_MODE=0&DISPLAYING=LAN&DEVICEIP=10.0.0.23/x" << R << L << "";
        // A plain conversion to a number might take "+1" for 1, so the sign has a row of its own.
        QTest::newRow("suffix with a sign")
            << "SCREEN_MODE=0&DISPLAYING=LAN&DEVICEIP=10.0.0.+1" << R << L << "";
        // Only the host changes, from .200 to .254; the port is made as usual.
        QTest::newRow("192.168.168.200 streams from .254")
            << "SCREEN_MODE=0&DISPLAYING=LAN&DEVICEIP=10.0.0.23" << R << Odd
            << "rtsp://192.168.168.254:4023/s";
        // The same address as RESOURCE keeps its .200: the change belongs to the device address
        // rule.
        QTest::newRow("rules 1 and 2 keep the host")
            << "SCREEN_MODE=0&DISPLAYING=HDMIIN2" << Odd << Odd << "rtsp://192.168.168.200:58554/stream";
        QTest::newRow("resource without a port") << "SCREEN_MODE=1&DISPLAYING=X"
                                                 << "10.1.1.5" << L << "rtsp://10.1.1.5:48556/stream";
        // LAN needs a device's address, and there is none; the HDMI row above does without one.
        QTest::newRow("mode 0, no & after the source") << "SCREEN_MODE=0&DISPLAYING=LAN" << R << L << "";
        // "IP=1.2" has six characters, fewer than the nine to be skipped.
        QTest::newRow("rest shorter than the key") << "SCREEN_MODE=0&DISPLAYING=LAN&IP=1.2" << R << L << "";
        // Unlike the address without a dot, which gives port 40, an empty one gives no location.
        QTest::newRow("key without a value") << "SCREEN_MODE=0&DISPLAYING=LAN&DEVICEIP=" << R << L << "";
        QTest::newRow("another mode, no rule")
            << "SCREEN_MODE=2&DISPLAYING=LAN&DEVICEIP=10.0.0.23" << R << L << "";
        // DISPLAYING is looked for only behind SCREEN_MODE, so the order of the keys matters.
        QTest::newRow("DISPLAYING only before SCREEN_MODE")
            << "DISPLAYING=HDMIIN1&SCREEN_MODE=0" << R << L << "";
        QTest::newRow("ends after SCREEN_MODE=") << "STATUS=SUCCESS&SCREEN_MODE=" << R << L << "";
        QTest::newRow("no SCREEN_MODE") << "3399 ZEQ_CMD=LOGIN&STATUS=SUCCESS" << R << L << "";
        // Mode 1 alone is not enough: without a source there is no location either.
        QTest::newRow("empty source") << "SCREEN_MODE=1&DISPLAYING=&DEVICEIP=10.0.0.23" << R << L << "";
        QTest::newRow("source names in other case") << "SCREEN_MODE=0&DISPLAYING=hdmiin1" << R << L << "";
    }
    void location() {
        QFETCH(QString, reply);
        QFETCH(QString, resource);
        QFETCH(QString, location);
        QFETCH(QString, expected);
        QCOMPARE(DisplayLocation(reply, resource, location), expected);
    }

    void parts_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("displaying");
        QTest::addColumn<QString>("rest");
        // The rest runs to the end of the reply, later keys included; it does not stop at the next
        // &.
        QTest::newRow("all three") << "A=1&SCREEN_MODE=0&DISPLAYING=LAN&DEVICEIP=10.0.0.23&X=1" << true << "0"
                                   << "LAN"
                                   << "10.0.0.23&X=1";
        // "KEY12345=" is nine characters long, as "DEVICEIP=" is, so the rest starts at "v". The
        // second SCREEN_MODE and DISPLAYING stay plain text in it.
        QTest::newRow("first occurrences")
            << "SCREEN_MODE=1&DISPLAYING=A&KEY12345=v&SCREEN_MODE=0&DISPLAYING=B" << true << "1"
            << "A"
            << "v&SCREEN_MODE=0&DISPLAYING=B";
        // Here and in the next row the rest is empty although found is true: found speaks of the
        // mode and the source only.
        QTest::newRow("exactly the key") << "SCREEN_MODE=0&DISPLAYING=LAN&DEVICEIP=" << true << "0"
                                         << "LAN"
                                         << "";
        QTest::newRow("no &") << "SCREEN_MODE=0&DISPLAYING=HDMIIN1" << true << "0"
                              << "HDMIIN1"
                              << "";
        // The mode is handed over even when found is false, so a caller has to look at found
        // first.
        QTest::newRow("no DISPLAYING") << "SCREEN_MODE=1" << false << "1"
                                       << ""
                                       << "";
        QTest::newRow("empty mode") << "SCREEN_MODE=" << false << ""
                                    << ""
                                    << "";
        QTest::newRow("nothing") << "" << false << ""
                                 << ""
                                 << "";
    }
    void parts() {
        QFETCH(QString, reply);
        QFETCH(bool, found);
        QFETCH(QString, mode);
        QFETCH(QString, displaying);
        QFETCH(QString, rest);
        const DisplayModeParts p = ReadDisplayMode(reply);
        QCOMPARE(p.found, found);
        QCOMPARE(p.mode, mode);
        QCOMPARE(p.displaying, displaying);
        QCOMPARE(p.rest, rest);
    }

    // A rest of thousands of characters is read whole; its digits make no port, so no location.
    void longRest() {
        const QString digits(3990, QLatin1Char('7'));
        const QString reply = QStringLiteral("SCREEN_MODE=0&DISPLAYING=LAN&DEVICEIP=10.0.0.") + digits;
        QCOMPARE(ReadDisplayMode(reply).rest, QStringLiteral("10.0.0.") + digits);
        QCOMPARE(DisplayLocation(reply, R, L), QString());
    }

    // Requests made while a switch waits ("0" off, "1" on), and what is carried out afterwards.
    void heldRequests_data() {
        // The last request decides how it ends. An on after an off keeps the off before it, so
        // that the display really goes off in between, while an off replaces whatever was held.
        QTest::addColumn<QString>("requests");
        QTest::addColumn<QString>("carriedOut");
        QTest::newRow("none") << ""
                              << "";
        QTest::newRow("off") << "0"
                             << "0";
        QTest::newRow("on") << "1"
                            << "1";
        QTest::newRow("on, on") << "11"
                                << "1";
        QTest::newRow("off, off") << "00"
                                  << "0";
        QTest::newRow("off, on: goes off, then on again") << "01"
                                                          << "01";
        QTest::newRow("off, on, on") << "011"
                                     << "01";
        QTest::newRow("on, off") << "10"
                                 << "0";
        QTest::newRow("off, on, off") << "010"
                                      << "0";
        // Step by step: on is held, off replaces it, and the second on joins the off, which leaves
        // "01".
        QTest::newRow("on, off, on") << "101"
                                     << "01";
        QTest::newRow("a long flapping ends as the last") << "0101010101011"
                                                          << "01";
    }
    void heldRequests() {
        QFETCH(QString, requests);
        QFETCH(QString, carriedOut);
        SwitchRequests held;
        // Busy has to be set before the first request, since the test is about what is held back
        // meanwhile.
        held.setBusy(true);
        for (QChar c : requests)
            held.request(c == QLatin1Char('1'));
        // However long the flapping, no more than an off and an on may be waiting.
        QVERIFY(held.pending().size() <= 2);
        held.setBusy(false);
        QString order;
        // The loop asks whether there is a request, not what it says: an off is a false inside the
        // optional and must not end it.
        while (const std::optional<bool> next = held.takeNext())
            order += *next ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(order, carriedOut);
        QVERIFY(held.pending().empty());
    }
};

// No application object is made, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestDisplayMode)
#include "tst_display_mode.moc"
