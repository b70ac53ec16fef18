/*
 * Checks two parsers of receiver descriptions, strings whose video, audio and speaker items are
 * joined by "+". ParseUSBStr returns the pieces as text, while ParseDevice also turns the
 * resolution and the speaker port into integers and throws EConvertError for a bad resolution
 * number. The table-driven tests fill the outputs with marker values before the call, so the
 * comparison shows which ones are cleared, set or left alone. Other tests read the log through one
 * LogCapture shared by the class, with RXIP deciding whether ParseUSBStr logs. Qt Test runs init
 * before every test and data row, which keeps these shared globals from leaking between them.
 */
#include "LogCapture.h"
#include "platform/Exceptions.h"
#include "receivers/DeviceDescription.h"
#include "receivers/ReceiverTable.h"

#include <QTest>

namespace {
// The locations hold ":" and "/" themselves, so this one string also shows that the type ends at
// the "/" after "@" and that a URL's port is not mistaken for the speaker's.
const QByteArray kFull = "Video@H264/1280x720x30 rtsp://h:554/v+Audio rtsp://h:554/a+Speaker h:600";
}

class TestDeviceDescription : public QObject {
    Q_OBJECT
    LogCapture m_log;

private slots:
    void init() {
        ClearReceiverTable();
        m_log.clear();
    }

    // Items are split at "+" and recognised by their first word. In a video item the type lies
    // between "@" and the next "/", the location starts at "rtsp", and the resolution is what
    // stands between the two.
    void parseUSBStr_data() {
        QTest::addColumn<QByteArray>("description");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("resolution");
        QTest::addColumn<QByteArray>("video");
        QTest::addColumn<QByteArray>("audio");
        QTest::addColumn<QByteArray>("speaker");

        QTest::newRow("full") << kFull << QByteArray("H264") << QByteArray("1280x720x30")
                              << QByteArray("rtsp://h:554/v") << QByteArray("rtsp://h:554/a")
                              << QByteArray("h:600");
        QTest::newRow("other order, blanks around +")
            << QByteArray(" Speaker h:600 +\tAudio rtsp://h:554/a +  Video@H264/1280x720x30 rtsp://h:554/v ")
            << QByteArray("H264") << QByteArray("1280x720x30") << QByteArray("rtsp://h:554/v")
            << QByteArray("rtsp://h:554/a") << QByteArray("h:600");
        // With no "@" and no "/" before the location, the resolution starts at the beginning of
        // the item, so the word "Video" itself comes back as the resolution.
        QTest::newRow("video without type and resolution")
            << QByteArray("Video rtsp://h:554/v") << QByteArray() << QByteArray("Video")
            << QByteArray("rtsp://h:554/v") << QByteArray() << QByteArray();
        // The first "/" after "@" splits, even when it belongs to the location.
        QTest::newRow("@ without a / of its own")
            << QByteArray("Video@H264 rtsp://v") << QByteArray("H264 rtsp:") << QByteArray() << QByteArray()
            << QByteArray() << QByteArray();
        // No "/" means no type. The text from "@" up to "rtsp" then becomes the resolution, here
        // "H264".
        QTest::newRow("@ and no / at all")
            << QByteArray("Video@H264 rtsp:cam") << QByteArray() << QByteArray("H264")
            << QByteArray("rtsp:cam") << QByteArray() << QByteArray();
        // Only the resolution is trimmed: " 1920x1080 " loses its blanks, while the type keeps the
        // ones between "@" and "/".
        QTest::newRow("type kept untrimmed")
            << QByteArray("Video@ H264 / 1920x1080 rtsp://v") << QByteArray(" H264 ")
            << QByteArray("1920x1080") << QByteArray("rtsp://v") << QByteArray() << QByteArray();
        // The end of the resolution is found by the start of the location, so without "rtsp" the
        // resolution stays empty even though "1280x720x30" is in the text. The type does not
        // depend on it.
        QTest::newRow("no rtsp location") << QByteArray("Video@H264/1280x720x30") << QByteArray("H264")
                                          << QByteArray() << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("words in other case are ignored")
            << QByteArray("video@H264/1x2x3 rtsp://v+AUDIO rtsp://a+Speaker h:1") << QByteArray()
            << QByteArray() << QByteArray() << QByteArray() << QByteArray("h:1");
        QTest::newRow("Audio with nothing after it")
            << QByteArray("Audio+Speaker s") << QByteArray() << QByteArray() << QByteArray() << QByteArray()
            << QByteArray("s");
        // Each video item overwrites type, resolution and location, so the last one wins.
        QTest::newRow("second video item counts")
            << QByteArray("Video@A/1x1x1 rtsp://one+Video@B/2x2x2 rtsp://two") << QByteArray("B")
            << QByteArray("2x2x2") << QByteArray("rtsp://two") << QByteArray() << QByteArray();
        // "++" produces empty items and "Camera" is no known word; both are passed over without
        // disturbing the audio item between them.
        QTest::newRow("empty and unknown items")
            << QByteArray("++Camera x+Audio  a ++") << QByteArray() << QByteArray() << QByteArray()
            << QByteArray("a") << QByteArray();
    }

    void parseUSBStr() {
        QFETCH(QByteArray, description);
        // Starting from "old" proves that an output whose item is missing gets emptied and does
        // not keep a value from an earlier call.
        QByteArray type = "old", res = "old", video = "old", audio = "old", speaker = "old";
        ParseUSBStr("USB1", description, type, res, video, audio, speaker);
        QTEST(type, "type");
        QTEST(res, "resolution");
        QTEST(video, "video");
        QTEST(audio, "audio");
        QTEST(speaker, "speaker");
    }

    // RXIP is what tells connected from not connected: while it is empty a parse leaves one log
    // entry, once it is set none. The parsing itself is the same in both cases.
    void parseUSBStrLogsOneEntryWhileNotConnected() {
        QByteArray t, r, v, a, s;
        ParseUSBStr("USB2", "Video@H264/1280x720x30 rtsp://h/v+Speaker h:1", t, r, v, a, s);
        // The whole report is a single entry in which the line breaks appear as a backslash
        // followed by "n". Video shows the complete item, Audio and Speaker only what follows the
        // word, and a missing item leaves its value blank.
        QCOMPARE(m_log.entries(), QStringList{QStringLiteral(
                                      "ParseUSBStr: USB2 = Video@H264/1280x720x30 rtsp://h/v+Speaker h:1\\n"
                                      "  Video = Video@H264/1280x720x30 rtsp://h/v\\n"
                                      "  Audio = \\n"
                                      "  Speaker = h:1\\n"
                                      "  rtsp location = rtsp://h/v")});
        m_log.clear();
        RXIP = QStringLiteral("192.168.1.100");
        ParseUSBStr("USB1", kFull, t, r, v, a, s);
        QCOMPARE(m_log.entries(), QStringList());
        QCOMPARE(t, QByteArray("H264")); // parsed all the same
    }

    // An empty description returns before the outputs are emptied, unlike a description that
    // merely lacks an item. A caller that reuses its variables therefore still holds the previous
    // values afterwards.
    void parseUSBStrEmptyDescriptionDoesNothing() {
        QByteArray t = "t", r = "r", v = "v", a = "a", s = "s";
        ParseUSBStr("USB1", QByteArray(), t, r, v, a, s);
        QCOMPARE(t + r + v + a + s, QByteArray("trvas"));
        QCOMPARE(m_log.entries(), QStringList());
    }

    // Texts and integers follow different rules: a text without a matching item is emptied, an
    // integer without a usable value keeps what the caller put in. The rows pin down which
    // integers change in each case.
    void parseDevice_data() {
        QTest::addColumn<QByteArray>("description");
        QTest::addColumn<QByteArray>("video");
        QTest::addColumn<QByteArray>("audio");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("fails");

        // The integers start as 11, 22, 33, 44: a value left alone keeps them.
        QTest::newRow("full") << kFull << QByteArray("rtsp://h:554/v") << QByteArray("rtsp://h:554/a")
                              << QByteArray("h") << 1280 << 720 << 30 << 600 << false;
        QTest::newRow("other order, blanks around +")
            << QByteArray("Speaker h:600 + Audio rtsp://h:554/a + Video@H264/1280x720x30 rtsp://h:554/v")
            << QByteArray("rtsp://h:554/v") << QByteArray("rtsp://h:554/a") << QByteArray("h") << 1280 << 720
            << 30 << 600 << false;
        // A "/" exists but none comes before the location, so no resolution is read and the
        // defaults 1280, 720 and 30 are used.
        QTest::newRow("no type and resolution: the location's / does not count")
            << QByteArray("Video rtsp://h:554/v") << QByteArray("rtsp://h:554/v") << QByteArray()
            << QByteArray() << 1280 << 720 << 30 << 44 << false;
        // Without any "/" the resolution runs from the item's start, the word "Video" included.
        QTest::newRow("no / anywhere") << QByteArray("Video rtsp:cam") << QByteArray("rtsp:cam")
                                       << QByteArray() << QByteArray() << 11 << 22 << 30 << 44 << false;
        // The resolution is "Video 640x480" here. Split at "x" its first part is "Video 640",
        // which is no integer, so the call throws before any of the three numbers is stored.
        QTest::newRow("no / anywhere, resolution after the word")
            << QByteArray("Video 640x480 rtsp:cam") << QByteArray("rtsp:cam") << QByteArray() << QByteArray()
            << 11 << 22 << 33 << 44 << true;
        // Two parts give width and height; the missing third part makes the rate 30.
        QTest::newRow("two-part resolution")
            << QByteArray("Video@H264/1920x1080 rtsp://v") << QByteArray("rtsp://v") << QByteArray()
            << QByteArray() << 1920 << 1080 << 30 << 44 << false;
        // "4K" contains no "x" and so is a single part. It is never converted, hence no exception:
        // width and height stay at 11 and 22, and only the rate becomes 30.
        QTest::newRow("one-part resolution") << QByteArray("Video@H264/4K rtsp://v") << QByteArray("rtsp://v")
                                             << QByteArray() << QByteArray() << 11 << 22 << 30 << 44 << false;
        QTest::newRow("blanks around x")
            << QByteArray("Video@H/ 640 x 480 x 15 rtsp://v") << QByteArray("rtsp://v") << QByteArray()
            << QByteArray() << 640 << 480 << 15 << 44 << false;
        QTest::newRow("upper-case X does not split")
            << QByteArray("Video@H/640X480 rtsp://v") << QByteArray("rtsp://v") << QByteArray()
            << QByteArray() << 11 << 22 << 30 << 44 << false;
        // A bad speaker port is tolerated where a bad resolution is not: host is emptied, port
        // keeps 44, and the video item after it is still parsed.
        QTest::newRow("speaker port not a number")
            << QByteArray("Audio rtsp://a+Speaker h:abc+Video@H/1x2x3 rtsp://v") << QByteArray("rtsp://v")
            << QByteArray("rtsp://a") << QByteArray() << 1 << 2 << 3 << 44 << false;
        // The speaker text must split at ":" into exactly two parts; three parts are treated like
        // none, leaving host empty and port untouched.
        QTest::newRow("speaker with two colons")
            << QByteArray("Speaker h:600:700") << QByteArray() << QByteArray() << QByteArray() << 11 << 22
            << 33 << 44 << false;
        QTest::newRow("speaker without colon") << QByteArray("Speaker h") << QByteArray() << QByteArray()
                                               << QByteArray() << 11 << 22 << 33 << 44 << false;
        QTest::newRow("no video item")
            << QByteArray("Audio rtsp://a+Speaker h:1") << QByteArray() << QByteArray("rtsp://a")
            << QByteArray("h") << 11 << 22 << 33 << 1 << false;
        QTest::newRow("words in other case are ignored")
            << QByteArray("video@H/1x2x3 rtsp://v+AUDIO rtsp://a+speaker h:1") << QByteArray() << QByteArray()
            << QByteArray() << 11 << 22 << 33 << 44 << false;
        QTest::newRow("second video item counts")
            << QByteArray("Video@A/1x1x1 rtsp://one+Video@B/2x2x2 rtsp://two") << QByteArray("rtsp://two")
            << QByteArray() << QByteArray() << 2 << 2 << 2 << 44 << false;
        // Location, audio, host and port are all filled in although the call throws, so a caller
        // that catches the exception finds a partly updated result.
        QTest::newRow("width not a number")
            << QByteArray("Audio rtsp://a+Speaker h:600+Video@H264/WIDEx720x30 rtsp://v")
            << QByteArray("rtsp://v") << QByteArray("rtsp://a") << QByteArray("h") << 11 << 22 << 33 << 600
            << true;
        // Numbers are stored one at a time in the order width, height, rate. The failure at "ABC"
        // comes after 1920 was stored, so width is new while height and rate are old.
        QTest::newRow("height not a number")
            << QByteArray("Video@H/1920xABCx30 rtsp://v") << QByteArray("rtsp://v") << QByteArray()
            << QByteArray() << 1920 << 22 << 33 << 44 << true;
        QTest::newRow("frame rate not a number")
            << QByteArray("Video@H/1920x1080xfast rtsp://v") << QByteArray("rtsp://v") << QByteArray()
            << QByteArray() << 1920 << 1080 << 33 << 44 << true;
        // An empty part counts as a failed conversion, not as zero. The rate stays 33, which shows
        // that its default of 30 is set only after width and height have converted.
        QTest::newRow("empty resolution part")
            << QByteArray("Video@H/x720 rtsp://v") << QByteArray("rtsp://v") << QByteArray() << QByteArray()
            << 11 << 22 << 33 << 44 << true;
    }

    void parseDevice() {
        QFETCH(QByteArray, description);
        QFETCH(bool, fails);
        QByteArray video = "old", audio = "old", host = "old";
        int32_t width = 11, height = 22, rate = 33, port = 44;
        bool threw = false;
        // Only EConvertError counts as the expected failure; an exception of another type passes
        // this handler and fails the test. The outputs are compared after a throw as well.
        try {
            ParseDevice(description, video, audio, host, width, height, rate, port);
        } catch (const EConvertError&) {
            threw = true;
        }
        QCOMPARE(threw, fails);
        QTEST(video, "video");
        QTEST(audio, "audio");
        QTEST(host, "host");
        // QTEST looks up the column by the exact type of its first argument, so the int32_t values
        // are cast to the int the columns were declared with.
        QTEST(int(width), "width");
        QTEST(int(height), "height");
        QTEST(int(rate), "rate");
        QTEST(int(port), "port");
    }

    // Unlike ParseUSBStr, this parser logs even while RXIP is set, and it writes one entry per
    // line instead of a combined one.
    void parseDeviceAlwaysLogs() {
        RXIP = QStringLiteral("192.168.1.100");
        QByteArray v, a, h;
        int32_t w = 0, ht = 0, f = 0, p = 0;
        ParseDevice(kFull, v, a, h, w, ht, f, p);
        QCOMPARE(m_log.entries(),
                 (QStringList{QStringLiteral("ParseDevice: ") + QString::fromLatin1(kFull),
                              QStringLiteral("ParseDevice: Video = Video@H264/1280x720x30 rtsp://h:554/v"),
                              QStringLiteral("ParseDevice: Audio = rtsp://h:554/a"),
                              QStringLiteral("ParseDevice: Speaker = h:600"),
                              QStringLiteral("ParseDevice: rtsp location = rtsp://h:554/v")}));
        m_log.clear();
        // Without a video location the fifth entry is dropped; the description, Video, Audio and
        // Speaker entries are written even when their values are empty.
        ParseDevice("Audio x", v, a, h, w, ht, f, p);
        QCOMPARE(m_log.entries().size(), 4); // no location entry without a video location
    }

    // Catching by the base class checks that the thrown object still reports its own class name,
    // and that the message quotes just the failing part: "abc" out of "abcx1".
    void conversionFailureNamesItsClass() {
        QByteArray v, a, h;
        int32_t w = 0, ht = 0, f = 0, p = 0;
        try {
            ParseDevice("Video@H/abcx1 rtsp://v", v, a, h, w, ht, f, p);
            QFAIL("no failure");
        } catch (const Exception& e) {
            QCOMPARE(e.className(), QStringLiteral("EConvertError"));
            QCOMPARE(e.message(), QStringLiteral("'abc' is not a valid integer value"));
        }
    }
};

// Runs on QCoreApplication, so no display is needed. The .moc include below it is required because
// a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDeviceDescription)
#include "tst_device_description.moc"
