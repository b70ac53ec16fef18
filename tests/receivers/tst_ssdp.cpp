/*
 * Runs the SSDP code without sockets: hand-built NOTIFY datagrams go through ReadAnnouncement into
 * the receiver table, and the probe and search functions get callbacks that look up pairs and
 * record what would be sent. The results are read from the globals RX, RXCount and RXData, with
 * RXIP naming the connected room. init() clears the table and the log before each test. An entry's
 * Alive value ties the parts together: an announcement sets it to 1, a probe to 2, and
 * ConfirmProbes turns an unanswered 2 into 0.
 */
#include "LogCapture.h"
#include "receivers/ReceiverTable.h"
#include "receivers/Ssdp.h"

#include <QMap>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// A device type the reader accepts, and the default for Notify(). The search request asks for
// version 15, which the reader refuses in an announcement.
const QString kST14 = QStringLiteral("urn:schemas-upnp-org:device:PanovidDevice:14");

QByteArray Notify(const QByteArray& location, const QByteArray& alias,
                  const QByteArray& st = kST14.toLatin1(), const QByteArray& extra = QByteArray()) {
    return "NOTIFY * HTTP/1.1\r\n"
           "HOST:239.255.255.250:1900\r\n"
           "CACHE-CONTROL:max-age=1800\r\n"
           "LOCATION:" +
           location + "\r\nALIAS:" + alias + "\r\nRESOURCE:" + location.split(':').first() +
           ":7000\r\nST:" + st + "\r\nUSN:uuid:1\r\n" + extra + "\r\n";
}

// Lets a data row name a field as text. An unknown name gives a marker that no row expects, so a
// misspelt field fails instead of passing as empty.
QString Field(const TNotifyRec& r, const QString& name) {
    const QMap<QString, QString> fields{{"HOST", r.HOST},
                                        {"CACHE_CONTROL", r.CACHE_CONTROL},
                                        {"LOCATION", r.LOCATION},
                                        {"ALIAS", r.ALIAS},
                                        {"SERVER", r.SERVER},
                                        {"RESOURCE", r.RESOURCE},
                                        {"ST", r.ST},
                                        {"USN", r.USN},
                                        {"MODEL", r.MODEL},
                                        {"SN", r.SN},
                                        {"MAC", r.MAC},
                                        {"VERSION", r.VERSION},
                                        {"BUILDTIME", r.BUILDTIME},
                                        {"SEED", r.SEED},
                                        {"USB1", r.USB1},
                                        {"USB2", r.USB2},
                                        {"USB3", r.USB3}};
    return fields.value(name, QStringLiteral("<no such field>"));
}

// One row of the room list as ProbeListedRooms takes it. LOCATION holds the host without its port
// here, and Tag is the index of the receiver in RX.
struct Row {
    QString LOCATION;
    int Tag;
};

// One call of the send callback, kept for comparison after the probe.
struct Sent {
    int pair;
    QString host;
    QByteArray request;
};

// Makes a pair lookup from a map; an address missing from it gives -1, as FindPair does. The map
// is captured by value because the callers pass temporaries.
PairFinder Pairs(const QMap<QString, int>& pairs) {
    return [pairs](const QString& address) { return pairs.value(address, -1); };
}

} // namespace

class TestSsdp : public QObject {
    Q_OBJECT
    LogCapture m_log;
    // Passed to ReadAnnouncement by reference. A changed description of the connected receiver
    // sets it, and the tests set it back to false themselves.
    bool m_doChange = false;

    // Reads a datagram as if it came from 192.168.1.100. The sender stays the same even when the
    // datagram's LOCATION names another host, which shows that entries are told apart by LOCATION.
    AnnouncementResult Read(const QByteArray& datagram,
                            const QString& binding = QStringLiteral("192.168.1.20"),
                            const QString& keyword = QString()) {
        return ReadAnnouncement(datagram, binding, QStringLiteral("192.168.1.100"), keyword, m_doChange);
    }

private slots:
    void init() {
        ClearReceiverTable();
        m_log.clear();
        m_doChange = false;
    }

    // Pins the request byte for byte. HOST carries the local address given as the argument, not
    // the address the request is sent to; searchRequests relies on this to read the address back.
    void searchRequestBytes() {
        QCOMPARE(BuildSearchRequest(QStringLiteral("192.168.1.20")),
                 QByteArray("M-SEARCH * HTTP/1.1\r\n"
                            "HOST:192.168.1.20:1900\r\n"
                            "MAN:\"ssdp:discover\"\r\n"
                            "MX:1\r\n"
                            "ST:urn:schemas-upnp-org:device:PanovidDevice:15\r\n"
                            "USER-AGENT:ZEQ/1.0 Windows/10.0.10240\r\n"
                            "\r\n"));
    }

    // An empty expected value means the line was not recognised and the field kept its initial
    // empty text, except in "later empty line replaces", where an empty value overwrites "a".
    void headers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::newRow("lower-case name") << "NOTIFY\r\nlocation:a"
                                         << "LOCATION"
                                         << "";
        QTest::newRow("mixed-case name") << "NOTIFY\r\nAlias:a"
                                         << "ALIAS"
                                         << "";
        // The line is trimmed before its name is matched, otherwise the leading blanks would hide
        // ALIAS. The value is trimmed as well, while the blank inside "Room 5" stays.
        QTest::newRow("trimmed line and value") << "NOTIFY\r\n \t ALIAS:  Room 5 \t\r\n"
                                                << "ALIAS"
                                                << "Room 5";
        QTest::newRow("prefix not at start") << "NOTIFY\r\nX-ALIAS:a"
                                             << "ALIAS"
                                             << "";
        // "USN:" contains "SN:", so the name has to be matched at the start of the line.
        QTest::newRow("USN is not SN") << "USN:uuid\r\nSN:123"
                                       << "SN"
                                       << "123";
        QTest::newRow("SN is not USN") << "USN:uuid\r\nSN:123"
                                       << "USN"
                                       << "uuid";
        QTest::newRow("later line replaces") << "ALIAS:a\r\nALIAS:b"
                                             << "ALIAS"
                                             << "b";
        QTest::newRow("later empty line replaces") << "ALIAS:a\r\nALIAS:"
                                                   << "ALIAS"
                                                   << "";
        // A repeated USB line extends its field with "+" where other fields are replaced, because
        // a room describes several streams of one slot on separate lines.
        QTest::newRow("USB1 lines joined") << "USB1:a\r\nUSB1:b\r\nUSB1:c"
                                           << "USB1"
                                           << "a+b+c";
        // The "+" depends on what the field already holds, not on the new value: after "a" an
        // empty line gives "a+".
        QTest::newRow("empty USB1 line adds a +") << "USB1:a\r\nUSB1:"
                                                  << "USB1"
                                                  << "a+";
        // The field is still empty when "b" arrives, so no "+" is put in front of it.
        QTest::newRow("empty USB1 line on empty") << "USB1:\r\nUSB1:b"
                                                  << "USB1"
                                                  << "b";
        QTest::newRow("USB3 joined too") << "USB3:a\r\nUSB3:b"
                                         << "USB3"
                                         << "a+b";
        // Lines are split at CR. Without one the whole text is a single line that starts with
        // NOTIFY, so ALIAS is not at a line start.
        QTest::newRow("line feeds alone do not split") << "NOTIFY\nALIAS:a\nMAC:b"
                                                       << "ALIAS"
                                                       << "";
        // After the split at CR the LF stands at the front of the next line, and the trimming
        // removes it.
        QTest::newRow("line feed after CR goes") << "NOTIFY\r\nMAC:b\r\n"
                                                 << "MAC"
                                                 << "b";
        QTest::newRow("CR alone splits") << "NOTIFY\rMAC:b\r"
                                         << "MAC"
                                         << "b";
        QTest::newRow("colon inside value") << "LOCATION:192.168.1.100:1900"
                                            << "LOCATION"
                                            << "192.168.1.100:1900";
        QTest::newRow("CACHE-CONTROL") << "CACHE-CONTROL:max-age=1800"
                                       << "CACHE_CONTROL"
                                       << "max-age=1800";
    }

    void headers() {
        QFETCH(QString, text);
        QFETCH(QString, field);
        TNotifyRec rec;
        ReadAnnouncementHeaders(text, rec);
        QTEST(Field(rec, field), "value");
    }

    // The default case: on the table as slot 0 with Alive 1, and dataType 0 because no keyword was
    // given. The log stays empty since the type is accepted and there is no USB description to
    // parse.
    void newReceiverEntered() {
        const AnnouncementResult r = Read(Notify("192.168.1.100:1900", "Room A"));
        QVERIFY(r.notify);
        QVERIFY(r.accepted);
        QVERIFY(r.entered);
        QVERIFY(r.failureLine.isEmpty());
        QCOMPARE(RXCount, 1);
        QCOMPARE(RX[0].Alive, 1);
        QCOMPARE(RX[0].dataType, 0);
        QCOMPARE(RX[0].BindingIP, QStringLiteral("192.168.1.20"));
        QCOMPARE(RX[0].LOCATION, QStringLiteral("192.168.1.100:1900"));
        QCOMPARE(RX[0].ALIAS, QStringLiteral("Room A"));
        QCOMPARE(RX[0].RESOURCE, QStringLiteral("192.168.1.100:7000"));
        QCOMPARE(m_log.entries(), QStringList());
    }

    // An entry made while a keyword is given gets dataType 1 and remembers the keyword. The
    // wildcard binding stays as it is, since no pair network is set up here.
    void keywordMarksNewEntriesOnly() {
        Read(Notify("192.168.1.100:1900", "Room A"), QStringLiteral("0.0.0.0"), QStringLiteral("Room"));
        QCOMPARE(RX[0].dataType, 1);
        QCOMPARE(RX[0].Keyword, QStringLiteral("Room"));
        QCOMPARE(RX[0].BindingIP, QStringLiteral("0.0.0.0"));
        // Any later announcement of the receiver, keyword or not, sets it back to 0.
        Read(Notify("192.168.1.100:1900", "Room A"), QStringLiteral("0.0.0.0"), QStringLiteral("Room"));
        QCOMPARE(RX[0].dataType, 0);
        QCOMPARE(RXCount, 1);
    }

    void knownReceiverKeepsSlotAndTakesEveryField() {
        Read(Notify("192.168.1.100:1900", "Room A", kST14.toLatin1(), "MODEL:M1\r\n"));
        Read(Notify("192.168.1.101:1900", "Room B"));
        // Both values are moved away from what a refresh sets. Without this the checks for Alive 1
        // and dataType 0 would pass even if the second read left them alone.
        RX[0].Alive = 0;
        RX[0].dataType = 1;
        const AnnouncementResult r =
            Read(Notify("192.168.1.100:1900", "Room A2"), QStringLiteral("10.0.0.5"));
        QVERIFY(!r.entered);
        QCOMPARE(RXCount, 2);
        QCOMPARE(RX[0].Alive, 1);
        QCOMPARE(RX[0].dataType, 0);
        QCOMPARE(RX[0].ALIAS, QStringLiteral("Room A2"));
        QCOMPARE(RX[0].MODEL, QString()); // absent now: emptied
        QCOMPARE(RX[0].BindingIP, QStringLiteral("10.0.0.5"));
        QCOMPARE(RX[1].ALIAS, QStringLiteral("Room B"));
    }

    // Multicast announcements reach only the wildcard pair. known: the entry's BindingIP before the
    // announcement ("-" for a receiver not in the table yet); pairs: "address/prefix" of pairs 1...
    void wildcardAnnouncement_data() {
        QTest::addColumn<QString>("known");
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<QString>("receivedOn");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("binding");
        const QStringList two{"192.168.1.20/24", "10.0.0.2/8"};
        QTest::newRow("known on a pair keeps it") << "192.168.1.20" << two << "0.0.0.0"
                                                  << "192.168.1.100"
                                                  << "192.168.1.20";
        QTest::newRow("known keeps its pair, sender elsewhere") << "10.0.0.2" << two << "0.0.0.0"
                                                                << "192.168.1.100"
                                                                << "10.0.0.2";
        QTest::newRow("known from the cache takes the sender's pair") << "" << two << "0.0.0.0"
                                                                      << "10.9.8.7"
                                                                      << "10.0.0.2";
        QTest::newRow("known on the wildcard takes the sender's pair") << "0.0.0.0" << two << "0.0.0.0"
                                                                       << "192.168.1.100"
                                                                       << "192.168.1.20";
        QTest::newRow("known whose pair went away, no pair's network")
            << "192.168.1.20" << QStringList{"10.0.0.2/8"} << "0.0.0.0"
            << "192.168.1.100"
            << "0.0.0.0";
        QTest::newRow("new on a pair's network") << "-" << two << "0.0.0.0"
                                                 << "10.200.1.1"
                                                 << "10.0.0.2";
        QTest::newRow("new on no pair's network") << "-" << two << "0.0.0.0"
                                                  << "172.16.0.9"
                                                  << "0.0.0.0";
        QTest::newRow("new without any pair") << "-" << QStringList{} << "0.0.0.0"
                                              << "192.168.1.100"
                                              << "0.0.0.0";
        QTest::newRow("pair of unknown prefix holds only itself")
            << "-" << QStringList{"192.168.1.20/-1"} << "0.0.0.0"
            << "192.168.1.100"
            << "0.0.0.0";
        // Nested networks on two ports: the narrower one holds the sender, whichever comes first.
        const QStringList nested{"10.0.0.2/8", "10.20.0.2/16"};
        QTest::newRow("nested networks, sender in the narrower") << "-" << nested << "0.0.0.0"
                                                                 << "10.20.7.7"
                                                                 << "10.20.0.2";
        QTest::newRow("nested networks, sender only in the wider") << "-" << nested << "0.0.0.0"
                                                                   << "10.9.7.7"
                                                                   << "10.0.0.2";
        QTest::newRow("nested networks, the narrower listed first")
            << "-" << QStringList{"10.20.0.2/16", "10.0.0.2/8"} << "0.0.0.0"
            << "10.20.7.7"
            << "10.20.0.2";
        QTest::newRow("a /0 network does not catch a sender another pair holds")
            << "-" << QStringList{"192.168.1.20/0", "10.0.0.2/8"} << "0.0.0.0"
            << "10.9.7.7"
            << "10.0.0.2";
        // With equal prefixes the earlier pair stays, so a later match must be strictly narrower
        // to replace it.
        QTest::newRow("the same network on two ports: the first")
            << "-" << QStringList{"10.0.0.2/8", "10.0.0.3/8"} << "0.0.0.0"
            << "10.9.7.7"
            << "10.0.0.2";
        // Reception on a specific pair is direct evidence, so neither the stored binding nor the
        // sender's network is consulted.
        QTest::newRow("heard on a pair takes that pair") << "192.168.1.20" << two << "10.0.0.2"
                                                         << "192.168.1.100"
                                                         << "10.0.0.2";
    }

    void wildcardAnnouncement() {
        QFETCH(QString, known);
        QFETCH(QStringList, pairs);
        QFETCH(QString, receivedOn);
        QFETCH(QString, sender);
        QFETCH(QString, binding);
        for (const QString& p : pairs)
            RXPairNetworks << PairNetwork{p.section('/', 0, 0), p.section('/', 1).toInt()};
        if (known != QLatin1String("-")) {
            // The first read enters the receiver with a MODEL that the second announcement lacks,
            // so the emptied field can be checked. Its binding is then overwritten with the row's
            // starting value, which may be empty as for a cached entry.
            Read(Notify("192.168.1.100:1900", "Room A", kST14.toLatin1(), "MODEL:M1\r\n"));
            RX[0].BindingIP = known;
            RX[0].Alive = 2; // probed: the announcement answers the probe
        }
        const AnnouncementResult r = ReadAnnouncement(Notify("192.168.1.100:1900", "Room A2"), receivedOn,
                                                      sender, QString(), m_doChange);
        // Cleared before the comparisons: a failing QCOMPARE returns at once and would leave these
        // networks in the global list for the next row.
        RXPairNetworks.clear();
        QCOMPARE(r.entered, known == QLatin1String("-"));
        QCOMPARE(RXCount, 1);
        QCOMPARE(RX[0].BindingIP, binding);
        QCOMPARE(RX[0].Alive, 1);
        QCOMPARE(RX[0].ALIAS, QStringLiteral("Room A2")); // every other field is refreshed
        QCOMPARE(RX[0].MODEL, QString());
    }

    void locationMatchedExactly() {
        Read(Notify("192.168.1.100:1900", "A"));
        Read(Notify("192.168.1.100:1901", "B")); // same host, other port: another receiver
        QCOMPARE(RXCount, 2);
    }

    // The search response carries an accepted ST and a LOCATION, so only its first line can keep
    // it out of the table. The request of another host is ignored for the same reason, and the
    // lower-case row shows that the case of NOTIFY matters.
    void otherDatagramsIgnored_data() {
        QTest::addColumn<QByteArray>("datagram");
        QTest::newRow("search response")
            << QByteArray("HTTP/1.1 200 OK\r\nST:" + kST14.toLatin1() + "\r\nLOCATION:1.2.3.4:1900\r\n\r\n");
        QTest::newRow("another host's search") << BuildSearchRequest(QStringLiteral("192.168.1.30"));
        QTest::newRow("lower-case notify")
            << QByteArray(Notify("1.2.3.4:1900", "x")).replace("NOTIFY", "notify");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("8192 bytes of garbage") << QByteArray(8192, '\xff');
    }

    // The datagram is dropped before its type is looked at, so not even an "Unknown ST" line is
    // logged.
    void otherDatagramsIgnored() {
        QFETCH(QByteArray, datagram);
        const AnnouncementResult r = Read(datagram);
        QVERIFY(!r.notify);
        QCOMPARE(RXCount, 0);
        QCOMPARE(m_log.entries(), QStringList());
    }

    // The ST is compared as a whole and with its case. "PanovidDevice:140" starts with the
    // accepted version 14 and is refused all the same.
    void deviceTypes_data() {
        QTest::addColumn<QByteArray>("st");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("version 8") << QByteArray("urn:schemas-upnp-org:device:PanovidDevice:8") << true;
        QTest::newRow("version 14") << QByteArray("urn:schemas-upnp-org:device:PanovidDevice:14") << true;
        QTest::newRow("version 15, the one searched for")
            << QByteArray("urn:schemas-upnp-org:device:PanovidDevice:15") << false;
        QTest::newRow("other case") << QByteArray("urn:schemas-upnp-org:device:panoviddevice:14") << false;
        QTest::newRow("trailing text")
            << QByteArray("urn:schemas-upnp-org:device:PanovidDevice:140") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    // notify only says that the datagram was an announcement; accepted depends on the ST. A
    // refused one leaves the table empty and logs its ST, so an empty ST gives a line that ends
    // after "= ".
    void deviceTypes() {
        QFETCH(QByteArray, st);
        QFETCH(bool, accepted);
        const AnnouncementResult r = Read(Notify("192.168.1.100:1900", "Room", st));
        QVERIFY(r.notify);
        QCOMPARE(r.accepted, accepted);
        QCOMPARE(RXCount, accepted ? 1 : 0);
        QCOMPARE(m_log.entries(), accepted
                                      ? QStringList()
                                      : QStringList{QStringLiteral("SSDPUDPServerUDPRead: Unknown ST = ") +
                                                    QString::fromLatin1(st)});
    }

    // The USB description is parsed before the ST is judged, which fixes the order of the two log
    // lines.
    void rejectedAnnouncementStillParsesDescriptions() {
        Read(Notify("192.168.1.100:1900", "Room", "urn:schemas-upnp-org:device:PanovidDevice:15",
                    "USB1:Audio rtsp://a\r\n"));
        const QStringList log = m_log.entries();
        QCOMPARE(log.size(), 2);
        QVERIFY(log[0].startsWith(QStringLiteral("ParseUSBStr: USB1 = Audio rtsp://a\\n")));
        QCOMPARE(log[1],
                 QStringLiteral(
                     "SSDPUDPServerUDPRead: Unknown ST = urn:schemas-upnp-org:device:PanovidDevice:15"));
    }

    // Every announcement brings the room's description again: the log has it once per room, and
    // again when it changes.
    void repeatedDescriptionLoggedOnce() {
        // Traced through the log: the three equal reads of Room A give one line and two held-back
        // repeats. Room B has the same text but is counted on its own, so it gives a second line.
        // Room A's new description first brings the summary of the 2 repeats, then its own line,
        // which makes four.
        const QByteArray usb = "USB1:Video@H264/1280x720x30 rtsp://h/v\r\n";
        for (int i = 0; i < 3; ++i)
            Read(Notify("192.168.1.100:1900", "Room A", kST14.toLatin1(), usb));
        Read(Notify("192.168.1.101:1900", "Room B", kST14.toLatin1(), usb));
        Read(Notify("192.168.1.100:1900", "Room A", kST14.toLatin1(), "USB1:Audio rtsp://h/a\r\n"));
        const QStringList log = m_log.entries();
        QCOMPARE(log.size(), 4);
        QVERIFY(log[0].startsWith(QStringLiteral("ParseUSBStr: USB1 = Video@H264/1280x720x30 rtsp://h/v\\n")));
        QVERIFY(log[1].startsWith(QStringLiteral("ParseUSBStr: USB1 = Video@H264/1280x720x30 rtsp://h/v\\n")));
        QVERIFY2(log[2].startsWith(QStringLiteral("Log: 2 more identical lines today for 192.168.1.100:1900: "
                                                  "ParseUSBStr: USB1 = Video@H264")),
                 qPrintable(log[2]));
        QVERIFY(log[3].startsWith(QStringLiteral("ParseUSBStr: USB1 = Audio rtsp://h/a\\n")));
    }

    // The two USB1 lines are joined with "+" first, and the joined text then yields both the video
    // and the audio values. The speaker line belongs to USB3, so the USB2 values stay empty.
    void descriptionsParsedPerSlot() {
        Read(Notify(
            "192.168.1.100:1900", "Room", kST14.toLatin1(),
            "USB1:Video@H264/1280x720x30 rtsp://h/v\r\nUSB1:Audio rtsp://h/a\r\nUSB3:Speaker h:600\r\n"));
        QCOMPARE(RX[0].USB1, QStringLiteral("Video@H264/1280x720x30 rtsp://h/v+Audio rtsp://h/a"));
        QCOMPARE(RX[0].usb1_video_type, QByteArray("H264"));
        QCOMPARE(RX[0].usb1_audio_url, QByteArray("rtsp://h/a"));
        QVERIFY(RX[0].usb2_speaker_url.isEmpty());
        QCOMPARE(RX[0].usb3_speaker_url, QByteArray("h:600"));
        QVERIFY(RX[0].usb1_media_type.isEmpty());
    }

    void invalidUtf8TakenAsAscii() {
        // The bytes e9 and ff do not form valid UTF-8 here. The announcement is still taken, with
        // "?" in place of either byte, while the valid pair c3 a9 below becomes one letter.
        Read(Notify("192.168.1.100:1900", "Caf\xe9 \xff"));
        QCOMPARE(RX[0].ALIAS, QStringLiteral("Caf? ?"));
        Read(Notify("192.168.1.101:1900", "Caf\xc3\xa9"));
        QCOMPARE(RX[1].ALIAS, QStringLiteral("Café"));
    }

    void fullDatagramWithoutCR() {
        QByteArray datagram = "NOTIFY * HTTP/1.1\nST:" + kST14.toLatin1() + "\nLOCATION:1.2.3.4:1900\n";
        // Pads the datagram to 8192 bytes. With no CR it is one single line starting with NOTIFY:
        // it counts as an announcement, but its ST is never found, and the empty type is refused.
        datagram.append(8192 - datagram.size(), 'x');
        const AnnouncementResult r = Read(datagram);
        QVERIFY(r.notify);
        QCOMPARE(RXCount, 0);
        QCOMPARE(m_log.entries(), QStringList{QStringLiteral("SSDPUDPServerUDPRead: Unknown ST = ")});
    }

    void tenThousandHeaderLines() {
        QByteArray extra;
        for (int i = 0; i < 10000; ++i)
            extra += "USB2:x\r\n";
        RXIP = QStringLiteral("10.9.9.9"); // connected elsewhere: no parse log for the huge slot
        const AnnouncementResult r = Read(Notify("192.168.1.100:1900", "Room", kST14.toLatin1(), extra));
        QVERIFY(r.entered);
        // 10000 values of one character and 9999 separators make 19999 characters: the joined
        // field is not cut.
        QCOMPARE(RX[0].USB2.size(), 2 * 10000 - 1);
        QCOMPARE(m_log.entries(), QStringList());
    }

    // Fills the slots 0 to 99 and then shows that a further receiver is recognised as an
    // announcement but not entered, without a log line. Slot 100 is read to prove that nothing was
    // written past the last used entry.
    void hundredAndFirstReceiverDropped() {
        for (int i = 0; i < 100; ++i)
            QVERIFY(Read(Notify("10.0.0." + QByteArray::number(i) + ":1900", "Room")).entered);
        const AnnouncementResult r = Read(Notify("10.0.1.1:1900", "Room 101"));
        QVERIFY(r.notify);
        QVERIFY(!r.entered);
        QCOMPARE(RXCount, 100);
        QVERIFY(RX[100].LOCATION.isEmpty());
        QCOMPARE(RX[100].Alive, 0);
        QCOMPARE(m_log.entries(), QStringList());
        // A known one still refreshes with a full table.
        RX[5].Alive = 0;
        // The location is looked up before room for a new entry matters, so a full table does not
        // stop known receivers from being refreshed.
        Read(Notify("10.0.0.5:1900", "Room 5"));
        QCOMPARE(RX[5].Alive, 1);
        QCOMPARE(RX[5].ALIAS, QStringLiteral("Room 5"));
    }

    // What an announcement changes on the room list: "before" is read first (empty: nothing),
    // then "alive" is set on the room's entry, then "after" is read.
    void listChangedOnlyForWhatTheListShows_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("alive");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<bool>("changed");
        const QByteArray a = Notify("192.168.1.100:1900", "Room A", kST14.toLatin1(), "MAC:00:11\r\nMODEL:M1\r\n");
        QTest::newRow("new room") << QByteArray() << 1 << a << true;
        QTest::newRow("the same again") << a << 1 << a << false;
        QTest::newRow("other name")
            << a << 1 << Notify("192.168.1.100:1900", "Room A2", kST14.toLatin1(), "MAC:00:11\r\nMODEL:M1\r\n")
            << true;
        QTest::newRow("other MAC address")
            << a << 1 << Notify("192.168.1.100:1900", "Room A", kST14.toLatin1(), "MAC:00:12\r\nMODEL:M1\r\n")
            << true;
        // With Alive 0 the room was no longer on the list, so the same announcement brings it back
        // and the list changes although no field differs.
        QTest::newRow("back after a search emptied the list") << a << 0 << a << true;
        QTest::newRow("answer to a probe") << a << 2 << a << false; // listed all along
        // MODEL is refreshed in the table but not displayed, so redrawing the list for it would be
        // wasted.
        QTest::newRow("a field the list does not show")
            << a << 1 << Notify("192.168.1.100:1900", "Room A", kST14.toLatin1(), "MAC:00:11\r\nMODEL:M2\r\n")
            << false;
        // The new name arrives with a type that is refused, so it never reaches the entry and the
        // list stays as it is.
        QTest::newRow("not a room") << a << 1 << Notify("192.168.1.100:1900", "Room B", "urn:other:1") << false;
    }

    void listChangedOnlyForWhatTheListShows() {
        QFETCH(QByteArray, before);
        QFETCH(int, alive);
        QFETCH(QByteArray, after);
        QFETCH(bool, changed);
        if (!before.isEmpty()) {
            QVERIFY(Read(before).listChanged);
            // Set only after the first read, because that read itself puts Alive to 1.
            RX[0].Alive = alive;
        }
        QCOMPARE(Read(after).listChanged, changed);
    }

    // Fills up to RXMaxCount, so the test holds for whatever the limit is. A receiver that finds
    // no slot must not cause a redraw.
    void fullTableChangesNoList() {
        for (int i = 0; i < RXMaxCount; ++i)
            Read(Notify("10.0.0." + QByteArray::number(i) + ":1900", "Room"));
        QVERIFY(!Read(Notify("10.0.1.1:1900", "Room 101")).listChanged);
    }

    void connectedReceiverChangesDevice() {
        const QByteArray loc = "192.168.1.100:1900";
        Read(Notify(loc, "Room", kST14.toLatin1(), "USB1:Video@H264/1280x720x30 rtsp://h/v\r\n"));
        {
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            // Sets up a connection by hand: RXData is the connection's own copy of the entry and
            // RXIP the host without its port. Both change under one lock, so a reader cannot meet
            // one without the other.
            CopyNotifyRec(RX[0], RXData);
            RXIP = QStringLiteral("192.168.1.100");
        }
        AnnouncementResult r =
            Read(Notify(loc, "Room", kST14.toLatin1(), "USB1:Video@H264/1280x720x30 rtsp://h/v\r\n"));
        QVERIFY(!r.changeDevice);
        QVERIFY(!m_doChange);

        // Only the resolution differs. The new description is copied into RXData, and the change
        // is reported both in the result and in m_doChange.
        r = Read(Notify(loc, "Room", kST14.toLatin1(), "USB1:Video@H264/1920x1080x30 rtsp://h/v\r\n"));
        QVERIFY(r.changeDevice);
        QVERIFY(m_doChange);
        QCOMPARE(RXData.USB1, QStringLiteral("Video@H264/1920x1080x30 rtsp://h/v"));
        // The connection's copy carries Alive 0 after the change, unlike the table entry, which
        // the read sets to 1.
        QCOMPARE(RXData.Alive, 0);

        m_doChange = false; // the device change has taken it
        // The comparison is against RXData, which already holds the new description, so repeating
        // the announcement does not ask for a second device change.
        r = Read(Notify(loc, "Room", kST14.toLatin1(), "USB1:Video@H264/1920x1080x30 rtsp://h/v\r\n"));
        QVERIFY(!r.changeDevice);
        QVERIFY(!m_doChange);

        // Another receiver's description never touches the connection.
        r = Read(Notify("192.168.1.101:1900", "Other", kST14.toLatin1(), "USB1:Audio x\r\n"));
        QVERIFY(!r.changeDevice);
        QCOMPARE(RXData.USB1, QStringLiteral("Video@H264/1920x1080x30 rtsp://h/v"));
    }

    // RXData describes the same receiver, but RXIP names no connected room. The table entry takes
    // the new description, while the copy in RXData keeps its empty USB1.
    void notConnectedNoDeviceChange() {
        const QByteArray loc = "192.168.1.100:1900";
        Read(Notify(loc, "Room"));
        CopyNotifyRec(RX[0], RXData);
        const AnnouncementResult r = Read(Notify(loc, "Room", kST14.toLatin1(), "USB1:Audio x\r\n"));
        QVERIFY(!r.changeDevice);
        QVERIFY(RXData.USB1.isEmpty());
    }

    void markUnpairedReceivers() {
        const QStringList bindings{"192.168.1.20", "10.0.0.5", "192.168.1.20", "0.0.0.0", ""};
        const QList<int> alive{1, 2, 0, 1, 1};
        for (int i = 0; i < bindings.size(); ++i) {
            RX[i].BindingIP = bindings[i];
            RX[i].Alive = alive[i];
        }
        RXCount = bindings.size();
        QVERIFY(MarkUnpairedReceivers(Pairs({{"192.168.1.20", 1}})));
        QList<int> after;
        for (int i = 0; i < RXCount; ++i)
            after << RX[i].Alive;
        QCOMPARE(after, (QList<int>{1, 0, 0, 0, 0}));
    }

    // The result says that some entry has no pair, not that a value was changed: an entry already
    // at 0 still gives true. With RXCount at 0 the leftover slot 0 is not looked at.
    void markUnpairedReportsAlreadyGoneToo() {
        RX[0].BindingIP = QStringLiteral("10.0.0.5");
        RX[0].Alive = 0;
        RXCount = 1;
        QVERIFY(MarkUnpairedReceivers(Pairs({})));
        RX[0].Alive = 1;
        QVERIFY(!MarkUnpairedReceivers(Pairs({{"10.0.0.5", 2}})));
        RXCount = 0;
        QVERIFY(!MarkUnpairedReceivers(Pairs({})));
    }

    // The table holds one receiver, so index 0 is the only valid one. "pair" is what the lookup
    // returns for the entry's binding, with -1 for none.
    void probeListedRoom_data() {
        QTest::addColumn<bool>("search2");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("rxip");
        QTest::addColumn<int>("idx");
        QTest::addColumn<QString>("binding");
        QTest::addColumn<int>("pair");
        QTest::addColumn<bool>("probed");
        QTest::newRow("Search2 on") << true << "192.168.1.100"
                                    << "" << 0 << "192.168.1.20" << 1 << true;
        QTest::newRow("Search2 off, not connected") << false << "192.168.1.100"
                                                    << "" << 0 << "192.168.1.20" << 1 << false;
        // Without Search2 only the connected room is probed, recognised by its host being equal to
        // RXIP. The pair is 2 here to show that the number from the lookup reaches the send.
        QTest::newRow("Search2 off, connected room") << false << "192.168.1.100"
                                                     << "192.168.1.100" << 0 << "192.168.1.20" << 2 << true;
        QTest::newRow("Search2 off, another room connected")
            << false << "192.168.1.100"
            << "192.168.1.99" << 0 << "192.168.1.20" << 1 << false;
        // A receiver that announced no LOCATION lists with an empty host: still not the connected room.
        QTest::newRow("Search2 off, not connected, empty host") << false << ""
                                                                << "" << 0 << "192.168.1.20" << 1 << false;
        QTest::newRow("index beyond the table") << true << "192.168.1.100"
                                                << "" << 1 << "192.168.1.20" << 1 << false;
        QTest::newRow("negative index") << true << "192.168.1.100"
                                        << "" << -1 << "192.168.1.20" << 1 << false;
        // The lookup would return pair 1 for the empty binding, so the refusal has to come from
        // the empty address itself, before or apart from the lookup.
        QTest::newRow("loaded from the cache") << true << "192.168.1.100"
                                               << "" << 0 << "" << 1 << false;
        QTest::newRow("heard on pair 0") << true << "192.168.1.100"
                                         << "" << 0 << "0.0.0.0" << -1 << false;
        QTest::newRow("address no longer paired") << true << "192.168.1.100"
                                                  << "" << 0 << "192.168.1.20" << -1 << false;
    }

    void probeListedRoom() {
        QFETCH(bool, search2);
        QFETCH(QString, host);
        QFETCH(QString, rxip);
        QFETCH(int, idx);
        QFETCH(QString, binding);
        QFETCH(int, pair);
        QFETCH(bool, probed);
        RX[0].LOCATION = QStringLiteral("192.168.1.100:1900");
        RX[0].BindingIP = binding;
        RX[0].Alive = 1;
        RXCount = 1;
        RXIP = rxip;
        QList<Sent> sent;
        // Stays false when nothing is sent, which is why it can be compared with "probed" below.
        bool tableFreeWhileSending = false;
        const bool result = ProbeListedRoom(host, idx, search2, Pairs({{binding, pair}}),
                                            [&](int j, const QString& to, const QByteArray& request) {
                                                sent.append(Sent{j, to, request});
                                                // A send may block; a listener must still reach the table.
                                                std::thread listener([&] {
                                                    // The attempt is made from a second thread because
                                                    // RXLock is recursive: the probing thread could take
                                                    // it again even while still holding it.
                                                    if (RXLock.try_lock()) {
                                                        tableFreeWhileSending = true;
                                                        RXLock.unlock();
                                                    }
                                                });
                                                // Joined inside the callback, so the attempt falls
                                                // within the send, and the flag is written before
                                                // the test reads it.
                                                listener.join();
                                            });
        QCOMPARE(result, probed);
        QCOMPARE(tableFreeWhileSending, probed);
        QCOMPARE(RX[0].Alive, probed ? 2 : 1);
        QCOMPARE(sent.size(), probed ? 1 : 0);
        if (probed) {
            QCOMPARE(sent[0].pair, pair);
            QCOMPARE(sent[0].host, host);
            // The request names the local address of the entry's binding, the one the probe leaves
            // from.
            QCOMPARE(sent[0].request, BuildSearchRequest(binding));
        }
    }

    // The reader enters an announcement only under the table's lock: while another thread holds
    // it, the read waits, and goes on once it is released.
    void readWaitsForTheTableLock() {
        // Atomic, since the listener writes it while this thread reads it. The listener also has
        // its own doChange, so m_doChange is not shared between the threads.
        std::atomic<bool> done{false};
        std::unique_lock<std::recursive_mutex> held(RXLock);
        std::thread listener([&] {
            bool doChange = false;
            ReadAnnouncement(Notify("192.168.1.100:1900", "Room A"), QStringLiteral("0.0.0.0"),
                             QStringLiteral("192.168.1.100"), QString(), doChange);
            done = true;
        });
        // A reader that skipped the lock would be done long before this.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        QVERIFY(!done.load());
        // Can be read here because this thread still holds RXLock.
        QCOMPARE(RXCount, 0);
        // Released before the join: the listener needs the lock to finish, so joining first would
        // wait forever.
        held.unlock();
        listener.join();
        QVERIFY(done.load());
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        QCOMPARE(RXCount, 1);
    }

    void probesFollowRoomListRowsAndConfirm() {
        const QStringList bindings{"192.168.1.20", "10.0.0.2", ""};
        for (int i = 0; i < 3; ++i) {
            RX[i].LOCATION = QStringLiteral("192.168.1.%1:1900").arg(100 + i);
            RX[i].BindingIP = bindings[i];
            RX[i].Alive = 1;
        }
        RXCount = 3;
        // The rows are in another order than the table, and Tag leads from a row to its entry. The
        // first row points to slot 2, which has no binding and is passed over; the second leads to
        // slot 0, the only one probed.
        const Row rows[] = {{"192.168.1.102", 2}, {"192.168.1.100", 0}};
        QStringList hosts;
        bool probed = false;
        ProbeListedRooms(
            rows, 2, true, Pairs({{"192.168.1.20", 1}, {"10.0.0.2", 2}}),
            [&](int, const QString& host, const QByteArray&) { hosts << host; }, probed);
        QVERIFY(probed);
        QCOMPARE(hosts, QStringList{"192.168.1.100"});
        QCOMPARE(RX[0].Alive, 2);
        QCOMPARE(RX[1].Alive, 1); // not listed: not probed
        // With a count of 0 the rows are not read, and the flag keeps the false it was given.
        bool none = false;
        ProbeListedRooms(
            rows, 0, true, Pairs({}), [](int, const QString&, const QByteArray&) {}, none);
        QVERIFY(!none);

        // An answer in the meantime sets it back to 1; otherwise the confirmation marks it gone.
        RX[1].Alive = 2;
        // Slot 1 was waiting for an answer and gets one, which puts it back to 1. Slot 0 gets
        // none, so ConfirmProbes sets it to 0 and returns true. The second call finds no entry at
        // 2 and returns false.
        Read(Notify("192.168.1.101:1900", "answered"), QStringLiteral("10.0.0.2"));
        QVERIFY(ConfirmProbes());
        QCOMPARE(RX[0].Alive, 0);
        QCOMPARE(RX[1].Alive, 1);
        QVERIFY(!ConfirmProbes());
    }

    // The send callback may throw, and the exception passes through to the caller. "probed" is
    // therefore an output argument: a return value would be lost, and the caller would not know
    // that the first room still needs ConfirmProbes.
    void probeSendFailureReachesCaller() {
        for (int i = 0; i < 2; ++i) {
            RX[i].LOCATION = QStringLiteral("192.168.1.%1:1900").arg(100 + i);
            RX[i].BindingIP = QStringLiteral("192.168.1.20");
            RX[i].Alive = 1;
        }
        RXCount = 2;
        const Row rows[] = {{"192.168.1.100", 0}, {"192.168.1.101", 1}};
        bool probed = false;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ProbeListedRooms(
                                                         rows, 2, true, Pairs({{"192.168.1.20", 1}}),
                                                         [](int, const QString& host, const QByteArray&) {
                                                             // The first room is sent normally, so the failure
                                                             // comes when one probe is already under way.
                                                             if (host == QLatin1String("192.168.1.101"))
                                                                 throw std::runtime_error("send failed");
                                                         },
                                                         probed));
        // The room probed before the failure still awaits its confirmation.
        QVERIFY(probed);
        QCOMPARE(RX[0].Alive, 2);
        // The lock was released on the way out.
        std::thread other([] { std::lock_guard<std::recursive_mutex> guard(RXLock); });
        // A second thread has to do this, since the recursive lock would let this thread in again
        // even if it were still held. Were it held, the join would not return.
        other.join();
    }

    void searchRequests_data() {
        QTest::addColumn<bool>("broadcast");
        QTest::addColumn<bool>("wifiOnly");
        QTest::addColumn<QString>("wifi");
        QTest::addColumn<QStringList>("expected"); // "pair destination broadcast HOST"

        // Per interface the gateway is asked first, then the multicast goes out. en1 has no
        // gateway, so it contributes the multicast alone. The last part is the HOST of the
        // request, which is the address of the sending pair.
        QTest::newRow("full search") << true << false << ""
                                     << QStringList{"1 192.168.1.1 0 192.168.1.20",
                                                    "1 239.255.255.250 1 192.168.1.20",
                                                    "2 239.255.255.250 1 10.0.0.5"};
        QTest::newRow("unicast only") << false << false << "" << QStringList{"1 192.168.1.1 0 192.168.1.20"};
        // The restriction leaves en1 alone, which has no gateway, and multicast is off, so nothing
        // is sent.
        QTest::newRow("Wi-Fi only on en1 without gateway") << false << true << "en1" << QStringList{};
        QTest::newRow("Wi-Fi only on en0")
            << false << true << "en0" << QStringList{"1 192.168.1.1 0 192.168.1.20"};
        // An empty Wi-Fi name matches no interface; it does not mean that the restriction is
        // lifted.
        QTest::newRow("Wi-Fi only without a Wi-Fi device") << false << true << "" << QStringList{};
    }

    void searchRequests() {
        QFETCH(bool, broadcast);
        QFETCH(bool, wifiOnly);
        QFETCH(QString, wifi);
        using platform::LocalAddress;
        // Only en0 and en1 may send. lo0, bridge0, the IPv6 entry and the public en2 do not
        // qualify, and en3 gets -1 from the lookup. utun0 has a gateway in the map below, so its
        // absence shows that the interface is ruled out, not merely without a gateway.
        const QList<LocalAddress> addresses{
            {"lo0", "127.0.0.1", true},       {"en0", "192.168.1.20", true}, {"en0", "fe80::1", false},
            {"bridge0", "192.168.2.1", true}, {"en1", "10.0.0.5", true},     {"en2", "8.8.8.8", true},
            {"en3", "192.168.9.9", true}, // qualifies, but its pair was not built
            {"utun0", "10.8.0.1", true}};
        const QMap<QString, QString> gateways{{"en0", "192.168.1.1"}, {"utun0", "10.8.0.254"}};
        QStringList sent;
        SendSearchRequests(
            addresses, broadcast, wifiOnly, [&] { return wifi; },
            [&](const QString& name) { return gateways.value(name); },
            Pairs({{"192.168.1.20", 1}, {"10.0.0.5", 2}}),
            [&](const SearchDatagram& d) {
                const QByteArray host = d.request.split('\n')[1].mid(5).chopped(6);
                QCOMPARE(d.request, BuildSearchRequest(QString::fromLatin1(host)));
                sent << QStringLiteral("%1 %2 %3 %4")
                            .arg(d.pair)
                            .arg(d.destination)
                            .arg(int(d.broadcast))
                            .arg(host);
            });
        QTEST(sent, "expected");
    }

    // No gateway is known, so the first send is the multicast on en0. Its exception ends the
    // search, and the count of 1 shows that en1 was not tried afterwards.
    void searchStopsAtFailedSend() {
        const QList<platform::LocalAddress> addresses{{"en0", "192.168.1.20", true},
                                                      {"en1", "10.0.0.5", true}};
        int sends = 0;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, SendSearchRequests(
                                                         addresses, true, false, [] { return QString(); },
                                                         [](const QString&) { return QString(); },
                                                         Pairs({{"192.168.1.20", 1}, {"10.0.0.5", 2}}),
                                                         [&](const SearchDatagram&) {
                                                             ++sends;
                                                             throw std::runtime_error("unreachable");
                                                         }));
        QCOMPARE(sends, 1);
    }
};

QTEST_GUILESS_MAIN(TestSsdp)
#include "tst_ssdp.moc"
