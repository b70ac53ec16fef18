// The control protocol's wire texts and rules: the requests byte for byte, reply decoding, the
// marker order, answer values, the accepted senders, the socket pair of a login and the display
// mode of a login reply.
#include "rules/ControlMessage.h"
#include "rules/DisplayMode.h"

#include <QTest>

// Makes the enum known to Qt's meta-type system, by which addColumn<ControlReplyKind> and the
// QTEST in markerOrder() store and look up the expected kind.
Q_DECLARE_METATYPE(ControlReplyKind)

class TestControlMessage : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its table by the _data suffix: this one runs first, then
    // requests() runs once per row. The builders are called while the table is filled, so a row
    // holds finished bytes.
    void requests_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("pin-code check") << BuildPCodeCheck() << QByteArray("ZEQ_CMD=PCODE_CHECK");
        // The leading zero shows that the pin code travels as text; passed through an integer,
        // 0479 would arrive as 479.
        QTest::newRow("pin code") << BuildPCodeVerify("0479")
                                  << QByteArray("ZEQ_CMD=PCODE_VERIFY&PCODE=0479");
        QTest::newRow("keep-alive") << BuildKeepAlive() << QByteArray("ZEQ_CMD=ZEQ_KEEPALIVE");
        // The two keep-alive texts differ by the inner ZEQ_ prefix: our own keep-alive has it, the
        // answer to one has not. Swapping the builders would fail both rows.
        QTest::newRow("keep-alive answer") << BuildKeepAliveAnswer() << QByteArray("ZEQ_CMD=KEEPALIVE");
        QTest::newRow("logout") << BuildLogout() << QByteArray("ZEQ_CMD=LOGOUT");
    }
    void requests() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, expected);
        QCOMPARE(request, expected);
        // The comparison above would accept a NUL that stood in both columns; this line also rules
        // that out.
        QVERIFY(!request.contains('\0')); // only LOGIN is padded
    }

    // LOGIN is the one request with a fixed length: 13 bytes of text and 243 NULs make 256. Size,
    // text and padding are checked apart, so a failure tells which of them is off.
    void loginRequestIs256BytesPaddedWithNul() {
        const QByteArray login = BuildLoginRequest();
        QCOMPARE(login.size(), 256);
        QCOMPARE(login.left(13), QByteArray("ZEQ_CMD=LOGIN"));
        QCOMPARE(login.mid(13), QByteArray(243, '\0'));
        // The remaining requests are exactly as long as their text, with no terminator counted.
        // For the pin code that is 20 bytes of command, 7 of "&PCODE=" and 4 digits, 31 in all.
        QCOMPARE(BuildPCodeCheck().size(), 19);
        QCOMPARE(BuildPCodeVerify("1234").size(), 31);
        QCOMPARE(BuildKeepAlive().size(), 21);
        QCOMPARE(BuildKeepAliveAnswer().size(), 17);
        QCOMPARE(BuildLogout().size(), 14);
    }

    // Decoding strips NULs, spaces and control characters from both ends and maps bytes to
    // characters one for one, leaving the inside in place.
    void decoding_data() {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("msg");
        QTest::newRow("plain") << QByteArray("3399(LOGIN) SCREEN_MODE=1") << "3399(LOGIN) SCREEN_MODE=1";
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("NULs only") << QByteArray(64, '\0') << "";
        // 25 characters of text and 231 NULs make 256 bytes, the same padded length as the login
        // request.
        QTest::newRow("NUL padded") << QByteArray("3399 Ans what r u talking") + QByteArray(231, '\0')
                                    << "3399 Ans what r u talking";
        // \x01 and \x1f are not whitespace to QString::trimmed(), so trimming with that alone
        // would stop at them and leave the text unclean.
        QTest::newRow("whitespace and control characters around")
            << QByteArray("\r\n\t \x01 3399(KEEPALIVE) \x1f\r\n") << "3399(KEEPALIVE)";
        // The length 16 (11 + 1 + 4) must be given, because a QByteArray built from the bare
        // literal would end at the NUL. The expected text is joined from three pieces for the same
        // reason.
        QTest::newRow("NUL inside stays")
            << QByteArray("3399(LOGIN)\0tail", 16) << QString("3399(LOGIN)") + QChar(0) + "tail";
        // Replacement goes by byte, not by character: \xc3\xa9 is one letter in UTF-8 but yields
        // two question marks, and \xff the third.
        QTest::newRow("bytes above 127 become ?") << QByteArray("Room \xc3\xa9\xff") << "Room ???";
        // 127 lies between the two rules: it is not stripped from the end like the control
        // characters below the space, and not replaced like the bytes from 128 up.
        QTest::newRow("DEL is kept") << QByteArray("x\x7f") << "x\x7f";
    }
    void decoding() {
        QFETCH(QByteArray, datagram);
        // QTEST fetches the named column of the current row and compares the result with it, so no
        // QFETCH is needed for the expected value.
        QTEST(DecodeControlReply(datagram), "msg");
    }

    void bigDatagram() {
        QByteArray big(8192, 'x');
        // The marker has 15 characters and replaces 15, so the size stays 8192. Placed at 4000, it
        // is found only if nothing cuts the datagram short and the search covers the whole text.
        big.replace(4000, 15, "3399(KEEPALIVE)");
        const QString msg = DecodeControlReply(big);
        QCOMPARE(msg.size(), 8192);
        QCOMPARE(ClassifyControlReply(msg), ControlReplyKind::KeepAlive);
    }

    // A reply with several markers gets the kind that ranks highest: login, status change,
    // keep-alive, check answer, verify answer, logout, what r u talking. The rows with two markers
    // put the lower-ranking one first in the text, so a search that took the earliest marker would
    // fail them.
    void markerOrder_data() {
        QTest::addColumn<QString>("msg");
        QTest::addColumn<ControlReplyKind>("kind");
        using K = ControlReplyKind;
        QTest::newRow("login") << "3399(LOGIN) SCREEN_MODE=0&DISPLAYING=HDMIIN1" << K::Login;
        QTest::newRow("login marker not at the start") << "OK 3399(LOGIN)" << K::Login;
        QTest::newRow("status change") << "3399(status_change) SCREEN_MODE=1" << K::StatusChange;
        QTest::newRow("receiver keep-alive") << "3399(KEEPALIVE)" << K::KeepAlive;
        QTest::newRow("check answer") << "3399(PCODE) Ans PCODE_CHECK=1" << K::PCodeCheck;
        QTest::newRow("verify answer") << "3399(PCODE) Ans PCODE_VERIFY=2" << K::PCodeVerify;
        QTest::newRow("logout answer") << "3399(LOGOUT) Ans STATUS=SUCCESS" << K::Logout;
        QTest::newRow("what r u talking") << "3399 Ans what r u talking" << K::WhatRUTalking;
        QTest::newRow("login before status change") << "3399(status_change) 3399(LOGIN)" << K::Login;
        QTest::newRow("status change before keep-alive")
            << "3399(KEEPALIVE)3399(status_change)" << K::StatusChange;
        QTest::newRow("keep-alive before check answer")
            << "3399(PCODE) Ans PCODE_CHECK=1 3399(KEEPALIVE)" << K::KeepAlive;
        QTest::newRow("check before verify")
            << "3399(PCODE) Ans PCODE_VERIFY=1 3399(PCODE) Ans PCODE_CHECK=0" << K::PCodeCheck;
        QTest::newRow("verify before logout")
            << "3399(LOGOUT) Ans STATUS=SUCCESS 3399(PCODE) Ans PCODE_VERIFY=1" << K::PCodeVerify;
        QTest::newRow("logout before what r u talking")
            << "3399 Ans what r u talking 3399(LOGOUT) Ans STATUS=X" << K::Logout;
        // The = is part of the marker, so an answer that carries no value is not taken for a check
        // answer.
        QTest::newRow("check answer without =") << "3399(PCODE) Ans PCODE_CHECK" << K::Unknown;
        QTest::newRow("letter case counts") << "3399(login)" << K::Unknown;
        QTest::newRow("empty") << "" << K::Unknown;
        // A bare command word is not enough: LOGIN counts as a reply marker in the form
        // 3399(LOGIN), so our own request coming back is not read as a successful login.
        QTest::newRow("request echoed") << "ZEQ_CMD=LOGIN" << K::Unknown;
    }
    void markerOrder() {
        QFETCH(QString, msg);
        QTEST(ClassifyControlReply(msg), "kind");
    }

    // The value is whatever follows the first = of the whole message, stripped at both ends. The
    // marker plays no part in it, so the message has to be classified separately.
    void answerValue_data() {
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QString>("value");
        QTest::newRow("check 1") << "3399(PCODE) Ans PCODE_CHECK=1"
                                 << "1";
        QTest::newRow("spaces and control characters around") << "3399(PCODE) Ans PCODE_VERIFY= \t2\x01"
                                                              << "2";
        QTest::newRow("after the first =") << "3399(LOGOUT) Ans STATUS=FAIL=1"
                                           << "FAIL=1";
        // The first = is the one in X=Y, so the result starts at Y and still contains the marker.
        // Text with an = ahead of the marker therefore spoils the value.
        QTest::newRow("an = before the marker") << "X=Y 3399(LOGOUT) Ans STATUS=SUCCESS"
                                                << "Y 3399(LOGOUT) Ans STATUS=SUCCESS";
        // An empty value and a missing = give the same empty string; a caller cannot tell this row
        // from the next by the value.
        QTest::newRow("nothing after =") << "3399(PCODE) Ans PCODE_CHECK="
                                         << "";
        QTest::newRow("no =") << "3399(KEEPALIVE)"
                              << "";
    }
    void answerValue() {
        QFETCH(QString, msg);
        QTEST(ControlReplyValue(msg), "value");
    }

    // A sender is accepted if it equals the host part of either the RESOURCE or the location
    // value; the port is cut off before comparing.
    void acceptedSenders_data() {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("control host") << "10.0.0.5"
                                      << "10.0.0.5:7000"
                                      << "10.0.0.9:1900" << true;
        QTest::newRow("location host") << "10.0.0.9"
                                       << "10.0.0.5:7000"
                                       << "10.0.0.9:1900" << true;
        QTest::newRow("third address") << "10.0.0.7"
                                       << "10.0.0.5:7000"
                                       << "10.0.0.9:1900" << false;
        // Before any receiver is known both hosts are empty, and nobody is accepted.
        QTest::newRow("nothing contacted yet") << "10.0.0.5"
                                               << ""
                                               << "" << false;
        QTest::newRow("host without port") << "10.0.0.5"
                                           << "10.0.0.5"
                                           << "" << true;
        QTest::newRow("no host in RESOURCE") << "10.0.0.5"
                                             << ":7000"
                                             << "" << false;
        QTest::newRow("a prefix is not the host") << "10.0.0.5"
                                                  << "10.0.0.55:7000"
                                                  << "" << false;
        // Cutting the port from ":7000" leaves an empty host, which would equal the empty sender;
        // emptiness has to be refused before the comparison.
        QTest::newRow("empty sender") << ""
                                      << ":7000"
                                      << ":1900" << false;
    }
    void acceptedSenders() {
        QFETCH(QString, sender);
        QFETCH(QString, resource);
        QFETCH(QString, location);
        QTEST(IsAcceptedSender(sender, resource, location), "accepted");
    }

    // Only a dotted IPv4 address is sent to; everything else would be a name to look up.
    void controlAddress_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("address");
        QTest::newRow("address") << "192.168.50.10" << true;
        QTest::newRow("zeros and 255") << "0.0.0.255" << true;
        QTest::newRow("octet above 255") << "10.0.0.256" << false;
        // Some address parsers read a leading zero as octal, making 010 into 8, so the same text
        // could mean two hosts. It is refused instead.
        QTest::newRow("leading zero") << "10.0.0.010" << false;
        QTest::newRow("three parts") << "10.0.1" << false;
        QTest::newRow("five parts") << "10.0.0.1.2" << false;
        QTest::newRow("empty part") << "10..0.1" << false;
        // QString::toInt() accepts a plus sign and surrounding blanks, so converting the parts and
        // checking their range would not be enough to refuse this row and the next.
        QTest::newRow("sign") << "10.0.0.+1" << false;
        QTest::newRow("blank") << " 10.0.0.1" << false;
        QTest::newRow("name") << "room.example" << false;
        QTest::newRow("localhost") << "localhost" << false;
        QTest::newRow("empty") << "" << false;
    }
    void controlAddress() {
        QFETCH(QString, host);
        QTEST(IsControlAddress(host), "address");
    }

    void pairChoice_data() {
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<QString>("bindingIP");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("chosen");
        const QString any = QStringLiteral("0.0.0.0");
        // Index 1 shares three octets with the host and index 3 none, yet 3 is chosen because it
        // equals bindingIP.
        QTest::newRow("announcement's pair beats a more similar one")
            << QStringList{any, "10.1.2.9", "192.168.5.2", "172.16.0.2"} << "172.16.0.2"
            << "10.1.2.3" << 3;
        QTest::newRow("192.168 with two equal octets") << QStringList{any, "192.168.1.20"} << ""
                                                       << "192.168.2.5" << -1;
        QTest::newRow("192.168 with three equal octets") << QStringList{any, "192.168.1.20"} << ""
                                                         << "192.168.1.5" << 1;
        QTest::newRow("one equal octet elsewhere") << QStringList{any, "10.0.0.5"} << ""
                                                   << "10.1.2.3" << 1;
        // Two octets are equal, which would do for a 10.x address, but the text "192.168." occurs
        // inside the pair's address and so three are demanded.
        QTest::newRow("192.168. inside the address") << QStringList{any, "10.192.168.4"} << ""
                                                     << "10.192.7.1" << -1;
        QTest::newRow("no equal octet") << QStringList{any, "10.0.0.5"} << ""
                                        << "172.16.0.9" << -1;
        QTest::newRow("cached receiver, similarity alone")
            << QStringList{any, "192.168.50.2", "10.20.0.2"} << ""
            << "10.20.0.10" << 2;
        QTest::newRow("heard on the wildcard pair")
            << QStringList{any, "192.168.50.2", "10.20.0.2"} << any << "192.168.50.10" << 1;
        QTest::newRow("wildcard pair alone") << QStringList{any} << any << "192.168.50.10" << -1;
        // Both candidates share one octet with the host. A later pair must be strictly better to
        // replace an earlier one, so the order of the list matters.
        QTest::newRow("a tie takes the lower index") << QStringList{any, "10.3.0.1", "10.4.0.1"} << ""
                                                     << "10.9.9.9" << 1;
        QTest::newRow("the most similar, not the first") << QStringList{any, "10.3.0.1", "10.4.0.1"} << ""
                                                         << "10.4.7.7" << 2;
        QTest::newRow("exact pair after the best one")
            << QStringList{any, "10.4.0.1", "10.3.0.1"} << "10.3.0.1"
            << "10.4.7.7" << 2;
        // The limit is applied to the best pair alone, after the choice. Index 1 wins with two
        // octets and then fails the limit of three; index 2, whose one octet would have sufficed,
        // is not tried instead.
        QTest::newRow("the best is 192.168 with two, another has one")
            << QStringList{any, "192.168.1.20", "192.1.1.1"} << ""
            << "192.168.9.9" << -1;
        QTest::newRow("control host that is no address") << QStringList{any, "10.0.0.5"} << ""
                                                         << "rx.local" << -1;
    }
    void pairChoice() {
        QFETCH(QStringList, pairs);
        QFETCH(QString, bindingIP);
        QFETCH(QString, host);
        QTEST(ChooseLoginPair(pairs, bindingIP, host), "chosen");
    }

    // Each row gives the parts read from a login reply and the stream location derived from them.
    // R and L stand for the two hosts, so a row shows which one the location must use.
    void displayMode_data() {
        QTest::addColumn<QString>("loginMsg");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("displaying");
        QTest::addColumn<QString>("rest");
        QTest::addColumn<QString>("location"); // R: resource host 10.0.0.5, L: location host 10.0.0.9
        const QString msg0 = QStringLiteral("3399(LOGIN) SCREEN_MODE=0&DISPLAYING=");
        QTest::newRow("HDMI input") << msg0 + "HDMIIN1" << true << "0"
                                    << "HDMIIN1"
                                    << ""
                                    << "rtsp://R:58554/stream";
        QTest::newRow("mode 1, any source") << "3399(LOGIN) SCREEN_MODE=1&DISPLAYING=XYZ" << true << "1"
                                            << "XYZ"
                                            << ""
                                            << "rtsp://R:48556/stream";
        QTest::newRow("mode 0, Miracast") << msg0 + "MIRACAST2" << true << "0"
                                          << "MIRACAST2"
                                          << ""
                                          << "rtsp://R:48556/stream";
        QTest::newRow("mode 0, AirPlay") << msg0 + "AIRPLAY" << true << "0"
                                         << "AIRPLAY"
                                         << ""
                                         << "rtsp://R:48556/stream";
        QTest::newRow("mode 0, none") << msg0 + "NONE" << true << "0"
                                      << "NONE"
                                      << ""
                                      << "rtsp://R:48556/stream";
        QTest::newRow("mode 0, mirrored with an address") << msg0 + "MIRROR&SOURCEIP=10.0.0.23" << true << "0"
                                                          << "MIRROR"
                                                          << "10.0.0.23"
                                                          << "rtsp://L:4023/s";
        // With no dot there is no last octet to append, so the port stays 40.
        QTest::newRow("mode 0, rest without a dot") << msg0 + "MIRROR&SOURCEIP=abc" << true << "0"
                                                    << "MIRROR"
                                                    << "abc"
                                                    << "rtsp://L:40/s";
        // The message ends before SOURCEIP= is complete, so the rest is empty, and without it a
        // mirrored source has no location.
        QTest::newRow("mode 0, rest shorter than the key") << msg0 + "MIRROR&SOURCE" << true << "0"
                                                           << "MIRROR"
                                                           << ""
                                                           << "";
        QTest::newRow("mode 0 without &") << msg0 + "MIRROR" << true << "0"
                                          << "MIRROR"
                                          << ""
                                          << "";
        // The parts are read whatever the mode is, but modes other than 0 and 1 yield no location.
        QTest::newRow("other mode") << "SCREEN_MODE=7&DISPLAYING=MIRROR&SOURCEIP=1.2.3.4" << true << "7"
                                    << "MIRROR"
                                    << "1.2.3.4"
                                    << "";
        // DISPLAYING= is looked for behind SCREEN_MODE=, so the order of the keys counts. The mode
        // is still filled in although found is false, and HDMIIN1 yields no location.
        QTest::newRow("DISPLAYING= only before SCREEN_MODE=")
            << "DISPLAYING=HDMIIN1&SCREEN_MODE=0" << false << "0"
            << ""
            << ""
            << "";
        QTest::newRow("ends after SCREEN_MODE=") << "3399(LOGIN) SCREEN_MODE=" << false << ""
                                                 << ""
                                                 << ""
                                                 << "";
        QTest::newRow("no SCREEN_MODE=") << "3399(LOGIN)" << false << ""
                                         << ""
                                         << ""
                                         << "";
        // found tells that DISPLAYING= was present, not that it had a value; here it is true with
        // an empty source.
        QTest::newRow("empty displaying value") << msg0 << true << "0"
                                                << ""
                                                << ""
                                                << "";
    }
    void displayMode() {
        QFETCH(QString, loginMsg);
        QFETCH(QString, location);
        const DisplayModeParts mode = ReadDisplayMode(loginMsg);
        QTEST(mode.found, "found");
        QTEST(mode.mode, "mode");
        QTEST(mode.displaying, "displaying");
        QTEST(mode.rest, "rest");
        // QFETCH gave a local copy, so the row itself stays unchanged. The slashes and the colon
        // tie the pattern to the host position, leaving letters elsewhere in the location alone.
        location.replace(QLatin1String("//R:"), QLatin1String("//10.0.0.5:"));
        location.replace(QLatin1String("//L:"), QLatin1String("//10.0.0.9:"));
        // Both host arguments carry ports of their own, 7000 and 1900, and neither may turn up in
        // the location.
        QCOMPARE(DisplayLocation(loginMsg, QStringLiteral("10.0.0.5:7000"), QStringLiteral("10.0.0.9:1900")),
                 location);
    }

    // Rules 1 and 2 keep the room's host; only the mirrored stream of 192.168.168.200 moves to .254.
    void mirroredStreamOf192_168_168_200() {
        // The same address serves as resource and location host, so a differing host in the
        // results comes from the rewrite and not from the choice between the two.
        const QString r = QStringLiteral("192.168.168.200");
        QCOMPARE(DisplayLocation(QStringLiteral("SCREEN_MODE=0&DISPLAYING=M&SOURCEIP=10.0.0.23"), r, r),
                 QStringLiteral("rtsp://192.168.168.254:4023/s"));
        QCOMPARE(DisplayLocation(QStringLiteral("SCREEN_MODE=0&DISPLAYING=HDMIIN1"), r, r),
                 QStringLiteral("rtsp://192.168.168.200:58554/stream"));
        // The source M is the one that moved to .254 under mode 0; under mode 1 the mode decides
        // first and the host stays.
        QCOMPARE(DisplayLocation(QStringLiteral("SCREEN_MODE=1&DISPLAYING=M"), r, r),
                 QStringLiteral("rtsp://192.168.168.200:48556/stream"));
    }
};

// This main() creates no application object, which suffices for tests that just call functions;
// one that needs an event loop would need another macro. The .moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestControlMessage)
#include "tst_control_message.moc"
