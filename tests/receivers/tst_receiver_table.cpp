/*
 * Tests the global receiver table RX with its counter RXCount, and the CSV cache that carries it
 * from one run to the next. Most tests fill RX by hand or write a file by hand, call
 * SaveRXToCsvFile or LoadRXFromCsvFile, and compare bytes or fields. RXCount has to be set
 * together with the entries, since it tells the writer how many to look at. The cache is not
 * symmetrical: some fields are never stored, some come back in another form, and USB2 and USB3 are
 * written but not read back. Table, cache file and path are shared, so init clears the table and
 * deletes the file before each test and data row.
 */
#include "LogCapture.h"
#include "platform/Exceptions.h"
#include "receivers/ReceiverTable.h"
#include "utils/UtilsUnit.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The expected header byte for byte, odd spellings included, as a literal so that a changed column
// name in the writer fails the comparison. The loader does not look at these names: it skips the
// first line and goes by column position.
const QByteArray kHeader =
    "dataType,conn_addr,max_age,localtion,resource,local,panovidDeviceType,name,model,sn,mac,version,"
    "usb1_existed,usb1_media_type,usb1_video_type,usb1_video_resotuion,usb1_video_url,usb1_audio_url,"
    "usb1_speaker_url,usb2_existed,usb2_media_type,usb2_video_type,usb2_video_resotuion,usb2_video_url,"
    "usb2_audio_url,usb2_speaker_url,usb3_existed,usb3_media_type,usb3_video_type,usb3_video_resotuion,"
    "usb3_video_url,usb3_audio_url,usb3_speaker_url,seed,searchKeyword\n";

// Every field in declaration order, written out here rather than taken from the code under test.
QStringList AllFields(const TNotifyRec& r) {
    // Alive has to stay first, because copyNotifyRec patches index 0 of this list. A field added
    // to TNotifyRec must be added here and in Distinct, and the expected count of 39 raised;
    // otherwise the copy test cannot notice that it is not copied.
    return {QString::number(r.Alive),
            QString::number(r.dataType),
            r.BindingIP,
            r.HOST,
            r.CACHE_CONTROL,
            r.LOCATION,
            r.ALIAS,
            r.SERVER,
            r.RESOURCE,
            r.ST,
            r.USN,
            r.MODEL,
            r.SN,
            r.MAC,
            r.VERSION,
            r.BUILDTIME,
            r.SEED,
            r.USB1,
            r.USB2,
            r.USB3,
            QString::fromUtf8(r.usb1_media_type),
            QString::fromUtf8(r.usb1_video_type),
            QString::fromUtf8(r.usb1_video_resotuion),
            QString::fromUtf8(r.usb1_video_url),
            QString::fromUtf8(r.usb1_audio_url),
            QString::fromUtf8(r.usb1_speaker_url),
            QString::fromUtf8(r.usb2_media_type),
            QString::fromUtf8(r.usb2_video_type),
            QString::fromUtf8(r.usb2_video_resotuion),
            QString::fromUtf8(r.usb2_video_url),
            QString::fromUtf8(r.usb2_audio_url),
            QString::fromUtf8(r.usb2_speaker_url),
            QString::fromUtf8(r.usb3_media_type),
            QString::fromUtf8(r.usb3_video_type),
            QString::fromUtf8(r.usb3_video_resotuion),
            QString::fromUtf8(r.usb3_video_url),
            QString::fromUtf8(r.usb3_audio_url),
            QString::fromUtf8(r.usb3_speaker_url),
            r.Keyword};
}

// Gives each text field a value of its own, so that a copy which swaps two fields is caught as
// well as one that skips a field.
TNotifyRec Distinct() {
    TNotifyRec r;
    r.Alive = 2;
    r.dataType = 7;
    QString* texts[] = {&r.BindingIP, &r.HOST,      &r.CACHE_CONTROL, &r.LOCATION, &r.ALIAS, &r.SERVER,
                        &r.RESOURCE,  &r.ST,        &r.USN,           &r.MODEL,    &r.SN,    &r.MAC,
                        &r.VERSION,   &r.BUILDTIME, &r.SEED,          &r.USB1,     &r.USB2,  &r.USB3,
                        &r.Keyword};
    // One counter runs through both loops, so no number repeats: the texts become t0 to t18 and
    // the byte arrays b19 to b36.
    int n = 0;
    for (QString* t : texts)
        *t = QStringLiteral("t%1").arg(n++);
    QByteArray* bytes[] = {&r.usb1_media_type, &r.usb1_video_type, &r.usb1_video_resotuion,
                           &r.usb1_video_url,  &r.usb1_audio_url,  &r.usb1_speaker_url,
                           &r.usb2_media_type, &r.usb2_video_type, &r.usb2_video_resotuion,
                           &r.usb2_video_url,  &r.usb2_audio_url,  &r.usb2_speaker_url,
                           &r.usb3_media_type, &r.usb3_video_type, &r.usb3_video_resotuion,
                           &r.usb3_video_url,  &r.usb3_audio_url,  &r.usb3_speaker_url};
    for (QByteArray* b : bytes)
        *b = "b" + QByteArray::number(n++);
    return r;
}

// A receiver as the table holds it, with each USB description both as one string and as its split
// parts. The two forms have to agree, so a test that changes USB1 also changes the usb1 parts.
// usb1_media_type is left unset on purpose of the comparison: the "Video" in the saved row does
// not come from it.
TNotifyRec FullReceiver() {
    TNotifyRec r;
    r.Alive = 1;
    r.dataType = 1;
    r.BindingIP = QStringLiteral("192.168.1.20");
    r.HOST = QStringLiteral("239.255.255.250:1900");
    r.LOCATION = QStringLiteral("192.168.1.100:1900");
    r.CACHE_CONTROL = QStringLiteral("max-age=1800");
    r.RESOURCE = QStringLiteral("192.168.1.100:7000");
    r.ST = QStringLiteral("urn:schemas-upnp-org:device:PanovidDevice:14");
    r.ALIAS = QStringLiteral("Room A");
    r.MODEL = QStringLiteral("RX-100");
    r.SN = QStringLiteral("SN0001");
    r.MAC = QStringLiteral("00:11:22:33:44:55");
    r.VERSION = QStringLiteral("1.2.3");
    r.USB1 = QStringLiteral("Video@H264/1280x720x30 rtsp://h:554/v+Audio rtsp://h:554/a+Speaker h:600");
    r.usb1_video_type = "H264";
    r.usb1_video_resotuion = "1280x720x30";
    r.usb1_video_url = "rtsp://h:554/v";
    r.usb1_audio_url = "rtsp://h:554/a";
    r.usb1_speaker_url = "h:600";
    // A part without its USB2 string: the saved row must mark usb2 as absent and leave its columns
    // blank, which shows that the string decides and not the parts.
    r.usb2_video_type = "ignored while USB2 is empty";
    r.USB3 = QStringLiteral("Audio rtsp://h/a3");
    r.usb3_audio_url = "rtsp://h/a3";
    return r;
}

// Keeps the data rows short. An unset QString compares equal to S(""), so the same value also
// serves for fields the loader never touched.
QString S(const char* text) {
    return QString::fromUtf8(text);
}

// Opened without text mode, so line ends are compared as they are on disk. A file that cannot be
// opened reads as empty, which fails against the expected header.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Writes raw bytes, without text mode, so that the CR LF rows reach the loader unchanged. The file
// is closed when f goes out of scope, and the data is therefore on disk before the test loads it.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// One temporary folder serves all tests of the class and is removed with the object at the end.
class TestReceiverTable : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Not cleared by init, so a test that counts entries has to clear it right before the call it
    // examines.
    LogCapture m_log;
    // The file name must match the one DeviceListPath produces, which cacheLivesInDataFolder
    // compares with this path.
    QString path() const { return m_dir.path() + QStringLiteral("/device_list.csv"); }

private slots:
    void init() {
        ClearReceiverTable();
        QFile::remove(path());
    }

    // Alive is the one field that is not copied. Source has 2, dest starts with 1 and 0 is
    // expected, so neither copying it nor leaving it alone would pass.
    void copyNotifyRec() {
        const TNotifyRec source = Distinct();
        TNotifyRec dest;
        dest.Alive = 1;
        CopyNotifyRec(source, dest);
        QStringList expected = AllFields(source);
        expected[0] = QStringLiteral("0");
        QCOMPARE(AllFields(dest), expected);
        QCOMPARE(AllFields(source).size(), 39);
    }

    // Pins the file format with three entries: one complete, one to be left out, and one whose
    // values do not have the usual form.
    void writesExactBytes() {
        RX[0] = FullReceiver();
        RX[1] = FullReceiver();
        RX[1].Alive = 0; // gone: not cached
        RX[1].LOCATION = QStringLiteral("192.168.1.101:1900");
        RX[2].Alive = 2; // probe pending: still cached
        RX[2].LOCATION = QStringLiteral("10.0.0.9");
        RX[2].CACHE_CONTROL = QStringLiteral("no-cache");
        RX[2].ST = QStringLiteral("other");
        // USB1 is empty in this entry, so the value must not show up in the file.
        RX[2].usb1_video_type = "stale";
        RXCount = 3;

        SaveRXToCsvFile(path());

        // Several columns are derived: conn_addr is LOCATION up to the colon, max_age is what
        // follows "max-age=", and the device type 14 is taken from the end of ST. For USB3 only
        // the audio column is filled and the media type stays blank, since it has no video.
        const QByteArray row0 =
            "1,192.168.1.100,1800,192.168.1.100:1900,192.168.1.100:7000,1,14,Room A,RX-100,SN0001,"
            "00:11:22:33:44:55,1.2.3,"
            "1,Video,H264,1280x720x30,rtsp://h:554/v,rtsp://h:554/a,h:600,"
            "0,,,,,,,"
            "1,,,,,rtsp://h/a3,,\n";
        // Fallbacks for unusual values: "no-cache" is stored whole because it has no "max-age=" to
        // strip, a LOCATION without a port is its own conn_addr, and an ST of "other" yields an
        // empty device type. The 1 in the sixth column is the same in both rows.
        const QByteArray row2 = "0,10.0.0.9,no-cache,10.0.0.9,,1,,,,,,,"
                                "0,,,,,,,"
                                "0,,,,,,,"
                                "0,,,,,,,\n";
        // row2 follows row0 directly: the skipped entry leaves no blank line, which would
        // otherwise load as a receiver of its own.
        QCOMPARE(ReadFile(path()), kHeader + row0 + row2);
    }

    // A file with nothing but the header has to load as zero receivers.
    void emptyTableWritesHeaderAlone() {
        SaveRXToCsvFile(path());
        QCOMPARE(ReadFile(path()), kHeader);
        LoadRXFromCsvFile(path());
        QCOMPARE(RXCount, 0);
    }

    // Characters that have a meaning in CSV, placed in a text field and in a URL. Each must come
    // back unchanged and must not split a field or a row.
    void roundTrip_data() {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QByteArray>("audio");
        QTest::newRow("plain") << QStringLiteral("Room A") << QByteArray("rtsp://h:554/a");
        QTest::newRow("comma") << QStringLiteral("Room 1, 2nd floor") << QByteArray("rtsp://h/a,b");
        QTest::newRow("double quote") << QStringLiteral("The \"Big\" Room") << QByteArray("rtsp://h/\"a\"");
        QTest::newRow("starts with quote") << QStringLiteral("\"Quoted\"") << QByteArray("rtsp://h/a");
        QTest::newRow("line feed") << QStringLiteral("Room\nB") << QByteArray("rtsp://h/a");
        QTest::newRow("CR LF") << QStringLiteral("Room\r\nB") << QByteArray("rtsp://h/a");
        QTest::newRow("ends with CR") << QStringLiteral("Room B\r") << QByteArray("rtsp://h/a");
        QTest::newRow("all of them") << QStringLiteral(",\"\r\n,\"\"") << QByteArray("rtsp://h/a,\"x\"");
        QTest::newRow("not ASCII") << QStringLiteral("Sitzungsraum Größe ü 会議室")
                                   << QByteArray("rtsp://h/a");
    }

    // Saves two receivers and loads them again. The second one is plain and serves as a guard: if
    // a line feed or quote in the first were misread, the count or its LOCATION would be wrong.
    void roundTrip() {
        QFETCH(QString, alias);
        QFETCH(QByteArray, audio);
        TNotifyRec r = FullReceiver();
        r.ALIAS = alias;
        r.MODEL = alias;
        // The suffix puts the special characters in front of ordinary text, whereas ALIAS and
        // MODEL also end with them.
        r.RESOURCE = alias + QStringLiteral(":7000");
        r.USB1 = QStringLiteral("Video@H264/1280x720x30 rtsp://h:554/v+Audio ") + QString::fromUtf8(audio) +
                 QStringLiteral("+Speaker h:600");
        r.usb1_audio_url = audio;
        RX[0] = r;
        RX[1] = FullReceiver();
        RX[1].LOCATION = QStringLiteral("next");
        RXCount = 2;
        SaveRXToCsvFile(path());

        // Without this the comparisons could pass on the entries still in memory, whatever the
        // loader did.
        ClearReceiverTable();
        LoadRXFromCsvFile(path());
        QCOMPARE(RXCount, 2);
        QCOMPARE(RX[0].ALIAS, alias);
        QCOMPARE(RX[0].MODEL, alias);
        QCOMPARE(RX[0].RESOURCE, alias + QStringLiteral(":7000"));
        // USB1 is not compared with a stored copy: the file holds only the split columns, and the
        // loader joins them into this string again.
        QCOMPARE(RX[0].USB1, r.USB1);
        QCOMPARE(RX[0].usb1_audio_url, audio);
        QCOMPARE(RX[0].usb1_video_url, QByteArray("rtsp://h:554/v"));
        QCOMPARE(RX[1].LOCATION, QStringLiteral("next"));
    }

    // What the cache keeps, and what it deliberately gives back differently.
    void roundTripFields() {
        RX[0] = FullReceiver();
        RX[0].USB2 = QStringLiteral("Audio rtsp://h/a2");
        RX[0].usb2_audio_url = "rtsp://h/a2";
        RX[1].Alive = 1;
        RX[1].LOCATION = QStringLiteral("10.0.0.9:1900");
        RX[1].CACHE_CONTROL = QStringLiteral("no-cache");
        RX[1].USB1 = QStringLiteral("Audio rtsp://h/a+Speaker h:600");
        RX[1].usb1_audio_url = "rtsp://h/a";
        RX[1].usb1_speaker_url = "h:600";
        RXCount = 2;
        SaveRXToCsvFile(path());
        ClearReceiverTable();
        LoadRXFromCsvFile(path());

        QCOMPARE(RXCount, 2);
        const TNotifyRec& a = RX[0];
        QCOMPARE(a.Alive, 1);
        QCOMPARE(a.dataType, 1);
        QCOMPARE(a.CACHE_CONTROL, QStringLiteral("max-age=1800"));
        // Only the type number is stored, so the loader builds ST from "PanovidDevice:" and that
        // number; the leading "urn:schemas-upnp-org:device:" is lost.
        QCOMPARE(a.ST, QStringLiteral("PanovidDevice:14"));
        QCOMPARE(a.LOCATION, QStringLiteral("192.168.1.100:1900"));
        QCOMPARE(a.MAC, QStringLiteral("00:11:22:33:44:55"));
        QCOMPARE(a.VERSION, QStringLiteral("1.2.3"));
        QCOMPARE(a.USB1, FullReceiver().USB1);
        QCOMPARE(a.usb1_video_type, QByteArray("H264"));
        QCOMPARE(a.usb1_video_resotuion, QByteArray("1280x720x30"));
        QCOMPARE(a.usb1_speaker_url, QByteArray("h:600"));
        // These fields stay empty for different reasons: BindingIP and HOST have no column of
        // their own, while USB2 and USB3 were written to the file but are not taken from it.
        QVERIFY(a.usb1_media_type.isEmpty());
        QVERIFY(a.BindingIP.isEmpty());
        QVERIFY(a.HOST.isEmpty());
        QVERIFY(a.USB2.isEmpty());
        QVERIFY(a.USB3.isEmpty());
        QVERIFY(a.usb2_audio_url.isEmpty());
        QVERIFY(a.usb3_audio_url.isEmpty());

        // The loader puts "max-age=" in front of whatever the column holds, so a value saved
        // without that prefix gains it. In the same way an empty device type still gives
        // "PanovidDevice:".
        QCOMPARE(RX[1].CACHE_CONTROL, QStringLiteral("max-age=no-cache"));
        QCOMPARE(RX[1].ST, QStringLiteral("PanovidDevice:"));
        QCOMPARE(RX[1].USB1, QStringLiteral("Audio rtsp://h/a+Speaker h:600"));
    }

    // Hand-written files show what the loader accepts. Expected values are those of RX[0]; count
    // is the number of rows taken.
    void load_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("dataType");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("usb1");

        const QByteArray row =
            "1,h,1800,10.0.0.9:1900,10.0.0.9:7000,1,8,Room,M,S,AA,1.0,0,,,,,,,0,,,,,,,0,,,,,,,\n";
        QTest::newRow("empty file") << QByteArray() << 0 << 0 << S("") << S("") << S("") << S("");
        QTest::newRow("header without line end")
            << kHeader.chopped(1) << 0 << 0 << S("") << S("") << S("") << S("");
        QTest::newRow("header only") << kHeader << 0 << 0 << S("") << S("") << S("") << S("");
        QTest::newRow("one row") << kHeader + row << 1 << 1 << S("10.0.0.9:1900") << S("Room") << S("1.0")
                                 << S("");
        // The opening quote in the first line must not swallow the row after it, so that line ends
        // at its line feed without regard to quotes.
        QTest::newRow("first line skipped whatever it holds")
            << QByteArray("\"anything,\n") + row << 1 << 1 << S("10.0.0.9:1900") << S("Room") << S("1.0")
            << S("");
        QTest::newRow("no final line feed")
            << kHeader + row.chopped(1) << 1 << 1 << S("10.0.0.9:1900") << S("Room") << S("1.0") << S("");
        // The header is copied first because replace changes the array in place. Version is the
        // last field of this row, so a CR left at the end of the line would show up in it.
        QTest::newRow("CR LF") << QByteArray(kHeader).replace("\n", "\r\n") +
                                      "5,h,1,loc,res,1,8,Room,M,S,AA,1.0\r\n"
                               << 1 << 5 << S("loc") << S("Room") << S("1.0") << S("");
        // A row may stop early; its missing columns load as empty text.
        QTest::newRow("short row") << kHeader + "3,h\n" << 1 << 3 << S("") << S("") << S("") << S("");
        // An empty line is a row with one empty field. It becomes a receiver without LOCATION
        // whose dataType is 0.
        QTest::newRow("single field") << kHeader + "\n" << 1 << 0 << S("") << S("") << S("") << S("");
        QTest::newRow("non-numeric dataType") << kHeader + "x1,h,1,loc,res,1,8,Room\n"
                                              << 1 << 0 << S("loc") << S("Room") << S("") << S("");
        // 4294967297 is 2 to the power of 32, plus 1. Cut to 32 bits it would become 1, so the
        // expected 0 shows that a number out of range is rejected and not wrapped.
        QTest::newRow("dataType beyond 32 bits") << kHeader + "4294967297,h,1,loc\n"
                                                 << 1 << 0 << S("loc") << S("") << S("") << S("");
        QTest::newRow("fields not trimmed") << kHeader + "0,h,1,loc,res,1,8, Room ,M,S,AA, 1.0 \n"
                                            << 1 << 0 << S("loc") << S(" Room ") << S(" 1.0 ") << S("");
        // Only the value 1 marks the description as present. With 2 the filled columns after it
        // are ignored.
        QTest::newRow("usb1_existed other than 1")
            << kHeader + "0,h,1,loc,res,1,8,Room,M,S,AA,1.0,2,Video,H264,1x2x3,rtsp://v,rtsp://a,h:1,\n"
            << 1 << 0 << S("loc") << S("Room") << S("1.0") << S("");
        // The usb2 and usb3 columns are filled here as well, so the checks in load that USB2 and
        // USB3 stay empty mean something for this row.
        QTest::newRow("usb1 full")
            << kHeader +
                   "0,h,1,loc,res,1,8,Room,M,S,AA,1.0,1,Video,H264,1280x720x30,rtsp://h:554/v,rtsp://h:554/a,"
                   "h:600,1,Video,X,1x1x1,rtsp://x,,,1,,,,,rtsp://y,,\n"
            << 1 << 0 << S("loc") << S("Room") << S("1.0")
            << S("Video@H264/1280x720x30 rtsp://h:554/v+Audio rtsp://h:554/a+Speaker h:600");
        // Without video columns no video item is built, and the joined string starts with Audio.
        // The blanks around the URL and the speaker are removed, unlike those around the name.
        QTest::newRow("usb1 without video type")
            << kHeader + "0,h,1,loc,res,1,8,Room,M,S,AA,1.0,1,,,,, rtsp://h/a ,h:600 ,\n"
            << 1 << 0 << S("loc") << S("Room") << S("1.0") << S("Audio rtsp://h/a+Speaker h:600");
        QTest::newRow("usb1 present but all empty")
            << kHeader + "0,h,1,loc,res,1,8,Room,M,S,AA,1.0,1,,,,,,,\n"
            << 1 << 0 << S("loc") << S("Room") << S("1.0") << S("");
        // A quote without a partner is taken as an ordinary character. The comma after it still
        // separates, so location is "loc with the quote in front, and the rest of the file is not
        // drawn into the field.
        QTest::newRow("quote that never closes") << kHeader + "0,h,1,\"loc,res\n"
                                                 << 1 << 0 << S("\"loc") << S("") << S("") << S("");
        QTest::newRow("quoted field with CR LF inside")
            << kHeader + "0,h,1,loc,res,1,8,\"Room\r\nB\",M\r\n"
            << 1 << 0 << S("loc") << S("Room\r\nB") << S("") << S("");
        // A quote opens a quoted field only as its first character.
        QTest::newRow("quote in the middle is literal")
            << kHeader + "0,h,1,loc,res,1,8,Ro\"om,M\n"
            << 1 << 0 << S("loc") << S("Ro\"om") << S("") << S("");
        // The empty line takes RX[0], which is why the expected values are blank although a
        // complete row follows.
        QTest::newRow("empty line counts as a row")
            << kHeader + "\n" + row << 2 << 0 << S("") << S("") << S("") << S("");
    }

    void load() {
        QFETCH(QByteArray, content);
        QFETCH(int, count);
        WriteFile(path(), content);
        LoadRXFromCsvFile(path());
        QCOMPARE(RXCount, count);
        // With no rows there is nothing more to compare; the check confirms that the first entry
        // was not filled while the count stayed at 0.
        if (count == 0) {
            QVERIFY(RX[0].LOCATION.isEmpty());
            return;
        }
        QFETCH(int, dataType);
        QFETCH(QString, location);
        QFETCH(QString, alias);
        QFETCH(QString, version);
        QFETCH(QString, usb1);
        // The file has no column for Alive: a loaded receiver starts with 1.
        QCOMPARE(RX[0].Alive, 1);
        QCOMPARE(RX[0].dataType, dataType);
        QCOMPARE(RX[0].LOCATION, location);
        QCOMPARE(RX[0].ALIAS, alias);
        QCOMPARE(RX[0].VERSION, version);
        QCOMPARE(RX[0].USB1, usb1);
        QVERIFY(RX[0].BindingIP.isEmpty());
        QVERIFY(RX[0].USB2.isEmpty());
        QVERIFY(RX[0].USB3.isEmpty());
        QVERIFY(RX[0].usb2_video_type.isEmpty());
    }

    void loadParsesUsb1() {
        WriteFile(path(), kHeader + "0,h,1,loc,res,1,8,Room,M,S,AA,1.0,1,Video,,4K,rtsp://h/v,,,\n");
        LoadRXFromCsvFile(path());
        QCOMPARE(RX[0].USB1, QStringLiteral("Video@/4K rtsp://h/v"));
        QCOMPARE(RX[0].usb1_video_type, QByteArray());
        QCOMPARE(RX[0].usb1_video_resotuion, QByteArray("4K"));
        QCOMPARE(RX[0].usb1_video_url, QByteArray("rtsp://h/v"));
        QVERIFY(RX[0].usb1_audio_url.isEmpty());
    }

    // Rows beyond the hundredth are dropped without an error. 150 rows fill RX[0] to RX[99], and
    // RX[100] must still be untouched.
    void loadTakesFirstHundredRows() {
        QByteArray content = kHeader;
        for (int i = 0; i < 150; ++i)
            content += "0,h,1,row" + QByteArray::number(i) + ",res,1,8,Room,M,S,AA,1.0,0,,,,,,,\n";
        WriteFile(path(), content);
        LoadRXFromCsvFile(path());
        QCOMPARE(RXCount, 100);
        QCOMPARE(RX[0].LOCATION, QStringLiteral("row0"));
        QCOMPARE(RX[99].LOCATION, QStringLiteral("row99"));
        QVERIFY(RX[100].LOCATION.isEmpty());
        QCOMPARE(RX[100].Alive, 0);
    }

    // A missing cache file is not an error for the loader: it returns without an exception and
    // with no receivers.
    void missingFileLeavesTableEmpty() {
        LoadRXFromCsvFile(m_dir.path() + QStringLiteral("/nothing.csv"));
        QCOMPARE(RXCount, 0);
    }

    // The file name is appended to AppDataPath as it stands, so that path has to end with a slash.
    void cacheLivesInDataFolder() {
        AppDataPath = m_dir.path() + QStringLiteral("/");
        QCOMPARE(DeviceListPath(), path());
        WriteFile(path(), kHeader + "0,h,1,loc\n");
        LoadRXFromCsv();
        QCOMPARE(RXCount, 1);
        AppDataPath.clear();
    }

    // The folder "missing" does not exist, so the file cannot be created. The exception reaches
    // the caller, and the table in memory stays as it was.
    void writeFailureReachesCaller() {
        RX[0] = FullReceiver();
        RXCount = 1;
        QVERIFY_THROWS_EXCEPTION(EFCreateError,
                                 SaveRXToCsvFile(m_dir.path() + QStringLiteral("/missing/x.csv")));
        QCOMPARE(RXCount, 1);
        QCOMPARE(RX[0].Alive, 1);
    }

    // The cache reader parses USB1 through the logging reader: quiet while connected.
    void loadLogsParseOnlyWhileNotConnected() {
        WriteFile(path(), kHeader + "0,h,1,loc,res,1,8,Room,M,S,AA,1.0,1,Video,T,1x2x3,rtsp://v,,,\n");
        m_log.clear();
        LoadRXFromCsvFile(path());
        // A single entry for the whole load: of the three descriptions only USB1 is parsed.
        QCOMPARE(m_log.entries().size(), 1);
        QVERIFY(m_log.entries().constFirst().startsWith(
            QStringLiteral("ParseUSBStr: USB1 = Video@T/1x2x3 rtsp://v\\n")));
        // RXIP is set after the table is cleared, so it holds during the second load whatever the
        // clearing resets.
        ClearReceiverTable();
        RXIP = QStringLiteral("10.0.0.1");
        m_log.clear();
        LoadRXFromCsvFile(path());
        QCOMPARE(m_log.entries(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestReceiverTable)
#include "tst_receiver_table.moc"
