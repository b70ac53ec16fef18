// The update check's and the download's rules without a window or a network: the signature, the
// request, reading replies, which links are fetched, the progress, the installation settings and
// the file-name part of a link.
#include "rules/UpdateCheck.h"
#include "utils/HttpPost.h"
#include "utils/InstallSettings.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using update::Reply;
// Lets a table column hold the enumeration and QFETCH read it back. The macro specializes a Qt
// template and so stands at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Reply::Outcome)

namespace {
// Holds a port but no trailing "/", the form in which the settings keep an origin, so a link that
// begins with "/" can be put straight behind it.
const QString kOrigin = QStringLiteral("https://updates.test:8443");
// Seven capitals, an underscore and thirty letters or digits, the same shape that
// shippedInstallSettings asks of the shipped key. The expected signatures below were made with
// this text, so changing it invalidates them.
const QString kKey = QStringLiteral("TESTKEY_abcdefghijklmnopqrstuvwxyz0123");

// Takes the byte first and the count second, the reverse of the QByteArray constructor, so that
// the rows read like the published test cases.
QByteArray repeated(char c, int n) {
    return QByteArray(n, c);
}
} // namespace

// The tests call the rules directly and compare plain values, most through a table in the function
// of the same name ending in _data. Only installSettingsMissingFile touches shared state, the
// installed settings.
class TestUpdateRules : public QObject {
    Q_OBJECT

private slots:
    // RFC 2202, HMAC-SHA1 test cases 1 to 7.
    void hmacSha1KnownAnswers_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("digest");
        // Case 4 has a key of the 25 bytes 0x01 to 0x19, built in the loop.
        QByteArray key4;
        for (int i = 1; i <= 25; ++i)
            key4 += char(i);
        QTest::newRow("1") << repeated('\x0b', 20) << QByteArray("Hi There")
                           << QByteArray("b617318655057264e28bc0b6fb378c8ef146be00");
        QTest::newRow("2") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
                           << QByteArray("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
        QTest::newRow("3") << repeated('\xaa', 20) << repeated('\xdd', 50)
                           << QByteArray("125d7342b9ac11cd91a39af48aa17b4f63f175d3");
        QTest::newRow("4") << key4 << repeated('\xcd', 50)
                           << QByteArray("4c9007f4026250c6bc8414f9bf50c86c2d7235da");
        // Despite its text, this case expects the full digest of 20 bytes, 40 hexadecimal digits,
        // and not a shortened one.
        QTest::newRow("5") << repeated('\x0c', 20) << QByteArray("Test With Truncation")
                           << QByteArray("4c1a03424b55e07fe7f27be1d58bb9324a9a5a04");
        // A key of 80 bytes is longer than SHA-1's block of 64, so HMAC must hash the key before
        // using it. The shorter keys above do not reach that step.
        QTest::newRow("6") << repeated('\xaa', 80)
                           << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
                           << QByteArray("aa4ae5e15272d00e95705637ce8a3b55ed402112");
        // Here the data is longer than one block as well, so both the key's hashing and the
        // running over several blocks are exercised.
        QTest::newRow("7") << repeated('\xaa', 80)
                           << QByteArray(
                                  "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data")
                           << QByteArray("e8e99d0f45237d786d6bbaa7965c7808bbff1a91");
    }
    void hmacSha1KnownAnswers() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, digest);
        // toHex gives lower-case digits, so the expected digests have to be written in lower case.
        QCOMPARE(update::HmacSha1(key, data).toHex(), digest);
    }

    // The signature of the time's decimal text with the API key, in Base64 with padding.
    void signature_data() {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("signature");
        QTest::newRow("positive") << "1718000000"
                                  << "aidPeqwWgg2wJ/xSb5uiRdS/2NO=";
        // The minus sign belongs to the signed text. A time before the epoch is signed as it is
        // written, not as its absolute value.
        QTest::newRow("negative") << "-28800"
                                  << "sIygNT5+aM+Zq5ZZz3Ez8jhyPfc=";
        QTest::newRow("zero") << "0"
                              << "Cv+Oh383tRejiif/kMgItEHbcRQ=";
    }
    void signature() {
        QFETCH(QString, time);
        QFETCH(QString, signature);
        const QString s = update::Signature(time, kKey);
        QCOMPARE(s, signature);
        // A digest of 20 bytes makes seven groups of four Base64 characters, 28 in all; the last
        // group holds two bytes and so ends in one "=".
        QCOMPARE(s.size(), 28);
    }

    // The local date and time taken as UTC, minus the offset: on a UTC machine the Unix time minus
    // the offset; where the local time is ahead of UTC by the offset, the Unix time.
    void signatureTime_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("time");
        const qint64 epoch = 1718000000;
        // The wall clock shows UTC, so reading it as UTC changes nothing and the offset comes off
        // in full: 1718000000 - 28800 = 1717971200.
        QTest::newRow("UTC") << QDateTime::fromSecsSinceEpoch(epoch, QTimeZone::utc()) << qint64(28800)
                             << epoch - 28800;
        // The wall clock runs 28800 seconds ahead, so reading it as UTC gives 1718028800. Taking
        // off the same offset brings back the Unix time.
        QTest::newRow("ahead by the offset")
            << QDateTime::fromSecsSinceEpoch(epoch, QTimeZone(28800)) << qint64(28800) << epoch;
        // With no offset to take off, the zone's own shift stays in the result: 1718000000 - 18000
        // = 1717982000. The machine's zone therefore matters, not only the instant.
        QTest::newRow("behind UTC") << QDateTime::fromSecsSinceEpoch(epoch, QTimeZone(-18000)) << qint64(0)
                                    << epoch - 18000;
        // The result may be negative, so neither the number nor its text may be treated as
        // unsigned. The signature's row for "-28800" continues this case.
        QTest::newRow("negative at the epoch")
            << QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc()) << qint64(28800) << qint64(-28800);
    }
    void signatureTime() {
        QFETCH(QDateTime, now);
        QFETCH(qint64, offset);
        QFETCH(qint64, time);
        QCOMPARE(update::SignatureTime(now, offset), time);
    }

    // The order is part of the contract: the tests of HttpPost replace single lines by their
    // index, 2 for the signature and 4 for Accept. The signature is passed in finished, and its
    // own "=" is kept.
    void headerLinesInOrder() {
        QCOMPARE(update::HeaderLines("1718000000", "aidPeqwWgg2wJ/xSb5uiRdS/2NO="),
                 (QStringList{"Client-No=2", "Signature-Time=1718000000",
                              "Signature=aidPeqwWgg2wJ/xSb5uiRdS/2NO=", "Content-Type=application/json",
                              "Accept=application/json"}));
    }

    // Byte for byte: one blank after the first colon, one on each side of the second, a final LF.
    void requestBody_data() {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("identifier") << "com.halvex.lumiroom.rqassist"
                                    << QByteArray("{\"packageName\": \"com.halvex.lumiroom.rqassist\","
                                                  "\"versionCode\" : 104000000}\n");
        // The name a"b\c must come out with both characters escaped, or the quote would end the
        // JSON string early and the body could not be read.
        QTest::newRow("quote and backslash escaped")
            << "a\"b\\c" << QByteArray("{\"packageName\": \"a\\\"b\\\\c\",\"versionCode\" : 104000000}\n");
    }
    void requestBody() {
        QFETCH(QString, package);
        QFETCH(QByteArray, body);
        // Compared as UTF-8 bytes, since the spacing and the final line feed count as much as the
        // values do.
        QCOMPARE(update::RequestBody(package).toUtf8(), body);
    }

    // Status, result_code as text or number, the members of data in order, and the link's check.
    void readReply_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<Reply::Outcome>("outcome");
        QTest::addColumn<QString>("name"); // "-": not read
        QTest::addColumn<QString>("versionCode");
        QTest::addColumn<QString>("link");
        // A complete, good data object that rows put behind different result codes. When such a
        // row is still refused, the cause lies in the status or the code and not in the data.
        const QByteArray data = "\"data\":{\"versionName\":\"1.1.0\",\"versionCode\":\"101000000\","
                                "\"downloadLink\":\"/d/p.pkg\"}";
        QTest::newRow("new, code as text")
            << 200 << "{\"result_code\":\"200\"," + data + "}" << Reply::Outcome::NewVersion << "1.1.0"
            << "101000000"
            << "/d/p.pkg";
        // The number 200 and the text "200" mean the same, so a service that changes between them
        // is still understood.
        QTest::newRow("new, code as number")
            << 200 << "{\"result_code\":200," + data + "}" << Reply::Outcome::NewVersion << "1.1.0"
            << "101000000"
            << "/d/p.pkg";
        // A large number must be turned into plain digits: 101000000 and not a form with an
        // exponent. The version name 2 becomes "2" without a decimal point.
        QTest::newRow("numbers in data")
            << 200
            << QByteArray("{\"result_code\":200,\"data\":{\"versionName\":2,\"versionCode\":101000000,"
                          "\"downloadLink\":\"https://cdn.test/p.pkg\"}}")
            << Reply::Outcome::NewVersion << "2"
            << "101000000"
            << "https://cdn.test/p.pkg";
        // Another code is a valid answer, so it is not an error. The data is complete here yet
        // stays unread, which the three "-" show.
        QTest::newRow("other code") << 200 << "{\"result_code\":\"1001\"," + data + "}"
                                    << Reply::Outcome::NoNewVersion << "-"
                                    << "-"
                                    << "-";
        // The fraction must not be cut off. Taken as an integer this would be 200 and would go on
        // to look for data; as it stands it is merely a code other than 200.
        QTest::newRow("code 200.5") << 200 << QByteArray("{\"result_code\":200.5}")
                                    << Reply::Outcome::NoNewVersion << "-"
                                    << "-"
                                    << "-";
        // The HTTP status outranks the body: a result_code of 200 inside a 500 answer counts for
        // nothing.
        QTest::newRow("status 500") << 500 << "{\"result_code\":\"200\"," + data + "}"
                                    << Reply::Outcome::Unusable << "-"
                                    << "-"
                                    << "-";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>maintenance</html>")
                                  << Reply::Outcome::Unusable << "-"
                                  << "-"
                                  << "-";
        // The element inside would be a good start of a reply, but the outermost value has to be
        // an object.
        QTest::newRow("JSON array") << 200 << QByteArray("[{\"result_code\":\"200\"}]")
                                    << Reply::Outcome::Unusable << "-"
                                    << "-"
                                    << "-";
        // A code that is neither text nor number makes the reply unusable, unlike a readable code
        // with another value, which means no new version.
        QTest::newRow("result_code object")
            << 200 << "{\"result_code\":{\"v\":\"200\"}," + data + "}" << Reply::Outcome::Unusable << "-"
            << "-"
            << "-";
        QTest::newRow("result_code missing") << 200 << "{" + data + "}" << Reply::Outcome::Unusable << "-"
                                             << "-"
                                             << "-";
        // The array does hold an object with a version name, but data itself must be the object;
        // nothing is looked for inside the array.
        QTest::newRow("data array") << 200
                                    << QByteArray(
                                           "{\"result_code\":\"200\",\"data\":[{\"versionName\":\"1\"}]}")
                                    << Reply::Outcome::Unusable << "-"
                                    << "-"
                                    << "-";
        // The members are read in the order name, version code, link, and reading stops at the
        // first that is missing. The name is therefore kept while the link, though present in the
        // reply, is not.
        QTest::newRow("no versionCode") << 200
                                        << QByteArray("{\"result_code\":\"200\",\"data\":{\"versionName\":"
                                                      "\"1.1.0\",\"downloadLink\":\"/d/p.pkg\"}}")
                                        << Reply::Outcome::Unusable << "1.1.0"
                                        << "-"
                                        << "-";
        // Both earlier members are read before the missing link ends it, so the caller gets them
        // along with an unusable outcome.
        QTest::newRow("no link")
            << 200
            << QByteArray(
                   "{\"result_code\":\"200\",\"data\":{\"versionName\":\"1.1\",\"versionCode\":\"7\"}}")
            << Reply::Outcome::Unusable << "1.1"
            << "7"
            << "-";
        // A link that is present but may not be fetched has its own outcome. The reply was
        // understood, so all three members are kept and no problem text is given.
        QTest::newRow("javascript link")
            << 200
            << QByteArray("{\"result_code\":\"200\",\"data\":{\"versionName\":\"1\",\"versionCode\":\"1\","
                          "\"downloadLink\":\"javascript:alert(1)\"}}")
            << Reply::Outcome::RefusedLink << "1"
            << "1"
            << "javascript:alert(1)";
        // Neither byte can occur in UTF-8, so each becomes one U+FFFD. The reply remains valid
        // JSON and is accepted with the replacement characters in the name.
        QTest::newRow("invalid UTF-8 in the name")
            << 200
            << QByteArray(
                   "{\"result_code\":\"200\",\"data\":{\"versionName\":\"1.\xff\xfe\",\"versionCode\":\"1\","
                   "\"downloadLink\":\"/p.pkg\"}}")
            << Reply::Outcome::NewVersion << QString("1.\uFFFD\uFFFD") << "1"
            << "/p.pkg";
        // Shown in a label and a sentence: nothing in it breaks or steers their lines, and a long
        // one is cut.
        QTest::newRow("a name that steers")
            << 200
            << QByteArray("{\"result_code\":\"200\",\"data\":{\"versionName\":\" 1.2\\n\\u202Eexe \","
                          "\"versionCode\":\"1\",\"downloadLink\":\"/p.pkg\"}}")
            << Reply::Outcome::NewVersion << "1.2  exe"
            << "1"
            << "/p.pkg";
        // The two escaped pairs are U+E0001 and U+E007F. Each becomes one blank, not two, which
        // shows that they are handled as characters; the line separator U+2028 becomes another,
        // giving "1.2  x y".
        QTest::newRow("a name with tag characters")
            << 200
            << QByteArray(
                   "{\"result_code\":\"200\",\"data\":{\"versionName\":\"1.2\\uDB40\\uDC01\\uDB40\\uDC7Fx"
                   "\\u2028y\",\"versionCode\":\"1\",\"downloadLink\":\"/p.pkg\"}}")
            << Reply::Outcome::NewVersion << "1.2  x y"
            << "1"
            << "/p.pkg";
        // A hundred digits are cut to 63 with an ellipsis behind them, 64 units in all. The
        // ellipsis counts towards the limit.
        QTest::newRow("a long name")
            << 200
            << "{\"result_code\":\"200\",\"data\":{\"versionName\":\"" + QByteArray(100, '9') +
                   "\",\"versionCode\":\"1\",\"downloadLink\":\"/p.pkg\"}}"
            << Reply::Outcome::NewVersion << QString(63, '9') + QChar(0x2026) << "1"
            << "/p.pkg";
    }
    void readReply() {
        QFETCH(int, code);
        QFETCH(QByteArray, reply);
        QFETCH(Reply::Outcome, outcome);
        QFETCH(QString, name);
        QFETCH(QString, versionCode);
        QFETCH(QString, link);
        // As HttpPost hands it over: decoded from UTF-8.
        const Reply r = update::ReadReply(code, QStringLiteral("Reason"), QString::fromUtf8(reply), kOrigin);
        QCOMPARE(r.outcome, outcome);
        // An answer the check cannot use says why; every other says nothing.
        QCOMPARE(r.problem.isEmpty(), outcome != Reply::Outcome::Unusable);
        // A member that was not read has no value, and "-" stands in for it. This tells it apart
        // from a member that was read as empty text.
        QCOMPARE(r.versionName.value_or("-"), name);
        QCOMPARE(r.versionCode.value_or("-"), versionCode);
        QCOMPARE(r.downloadLink.value_or("-"), link);
    }

    // What the panel says of a failed check: one sentence, the client's own sentence after a
    // colon in lower case unless its first word is in capitals, and a long detail cut.
    void checkFailedMessage_data() {
        QTest::addColumn<QString>("error"); // empty: `reason` is given as it is
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("message");
        const QString failed = QStringLiteral("The check for a new version failed: ");
        // The first letter is lowered because the text moves into brackets within a longer
        // sentence.
        QTest::newRow("refused") << "Connection refused" << ""
                                 << failed + "no answer from the update service (connection refused).";
        // The client's own full stop is dropped so that the sentence ends in just one, behind the
        // bracket.
        QTest::newRow("capitals kept") << "SSL handshake failed." << ""
                                       << failed + "no answer from the update service (SSL handshake failed).";
        // The error is a single blank and not empty, because an empty one would select the reason
        // column. Blank text adds no brackets at all.
        QTest::newRow("no error text") << " " << "" << failed + "no answer from the update service.";
        // A reason is used as it stands, without brackets and with its capitals; only the full
        // stop is added.
        QTest::newRow("plain reason") << "" << "the update service answered 500 Internal Server Error"
                                      << failed + "the update service answered 500 Internal Server Error.";
        // The bell character U+0007 and the override U+202E each become a blank, so the words
        // around them do not run together.
        QTest::newRow("control characters")
            << "" << QString("the update service answered 500 A") + QChar(0x07) + "B" + QChar(0x202E) + "C"
            << failed + "the update service answered 500 A B C.";
        // The reason is cut to 159 characters and an ellipsis, 160 in all. The full stop comes
        // after the cut, so the message still ends as a sentence.
        QTest::newRow("long") << "" << QString(200, 'x') << failed + QString(159, 'x') + QChar(0x2026) + ".";
        // The status phrase comes from the service as well, so it goes through the same cleaning:
        // U+E0001 and U+2028 give the two blanks between the words.
        QTest::newRow("status with tag characters and a line separator")
            << "" << update::AnsweredReason(503, QString::fromUtf8("Busy\xF3\xA0\x80\x81\xE2\x80\xA8Retry"))
            << failed + "the update service answered 503 Busy  Retry.";
    }
    void checkFailedMessage() {
        QFETCH(QString, error);
        QFETCH(QString, reason);
        QFETCH(QString, message);
        // An empty error selects the reason itself. Otherwise NoAnswerReason first makes a reason
        // of the client's error, so the table covers both ways into the message.
        QCOMPARE(update::CheckFailedMessage(error.isEmpty() ? reason : update::NoAnswerReason(error)), message);
    }

    // Text of the update service's as the panels show it: one line, nothing hidden or steering in
    // it, checked by character (a format character above U+FFFF is two surrogates), and cut
    // between characters.
    void panelText_data() {
        QTest::addColumn<QString>("text");
        // The limit counts UTF-16 units, the size of a QString, and includes the ellipsis of a cut
        // text.
        QTest::addColumn<int>("most");
        QTest::addColumn<QString>("shown");
        const QString emoji = QString::fromUtf8("\xF0\x9F\x93\xA6"); // U+1F4E6, two units
        QTest::newRow("plain") << " Version 2.0 " << 64 << "Version 2.0";
        // The bytes are U+E0001 and U+E0073, each shown as one blank. The literal is split before
        // "beta" because b and e are hexadecimal digits and would otherwise be read as part of the
        // escape \xB3.
        QTest::newRow("tag characters") << QString::fromUtf8("2.0\xF3\xA0\x80\x81\xF3\xA0\x81\xB3"
                                                             "beta")
                                        << 64 << "2.0  beta";
        // Both U+2028 and U+2029 start a new line in a text layout, so they become blanks to keep
        // the text on one line.
        QTest::newRow("line and paragraph separators") << QString::fromUtf8("a\xE2\x80\xA8"
                                                                            "b\xE2\x80\xA9"
                                                                            "c")
                                                       << 64 << "a b c";
        // A high or low surrogate alone is no character, so it is replaced by a blank and does not
        // reach the label.
        QTest::newRow("surrogates without their partner")
            << QString("a") + QChar(0xD800) + "b" + QChar(0xDC00) + "c" << 64 << "a b c";
        // A pair must not be replaced merely because it lies above U+FFFF; only what is hidden or
        // steering goes.
        QTest::newRow("letters outside the first plane stay") << "v2 " + emoji << 64 << "v2 " + emoji;
        // With 5 units allowed, 4 are left beside the ellipsis. The fourth would be the first half
        // of the pair, so the cut moves back and the result is only 4 units long.
        QTest::newRow("cut before a pair") << "abc" + emoji + "defg" << 5 << QString("abc") + QChar(0x2026);
        // One unit more makes room for the whole pair: three letters, two units and the ellipsis
        // come to exactly 6.
        QTest::newRow("cut after a pair") << "abc" + emoji + "defg" << 6 << "abc" + emoji + QChar(0x2026);
        // A text of exactly the permitted length is left whole; the ellipsis appears only if
        // something is cut.
        QTest::newRow("fits") << "abc" + emoji << 5 << "abc" + emoji;
    }
    void panelText() {
        QFETCH(QString, text);
        QFETCH(int, most);
        QFETCH(QString, shown);
        QCOMPARE(update::PanelText(text, most), shown);
    }

    // Only https addresses with a host are fetched; a link beginning with "/" follows the origin.
    void downloadAddress_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("address"); // empty: not fetched
        QTest::newRow("relative") << "/download/p.pkg" << kOrigin + "/download/p.pkg";
        // The query is part of what is fetched and stays, unlike in the proposed file name below.
        QTest::newRow("relative with query") << "/d/p.pkg?x=1" << kOrigin + "/d/p.pkg?x=1";
        QTest::newRow("full https") << "https://cdn.test/p.pkg"
                                    << "https://cdn.test/p.pkg";
        // The scheme is compared without regard to case, and the address is returned as it was
        // written rather than put into a normal form.
        QTest::newRow("HTTPS upper case") << "HTTPS://cdn.test/p.pkg"
                                          << "HTTPS://cdn.test/p.pkg";
        QTest::newRow("http") << "http://cdn.test/p.pkg"
                              << "";
        QTest::newRow("javascript") << "javascript:alert(document.cookie)"
                                    << "";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "";
        QTest::newRow("relative climbing") << "/download/../../etc/passwd"
                                           << "";
        // This path would still end up on the same host, but any ".." segment is enough to refuse
        // a link, whether it is full or relative.
        QTest::newRow("full climbing") << "https://cdn.test/a/../p.pkg"
                                       << "";
        // %2e%2e is ".." once decoded, so the check cannot be made on the raw text alone.
        QTest::newRow("encoded climbing") << "/download/%2e%2e/p.pkg"
                                          << "";
        // A link without a leading "/" has neither a scheme nor a place below the origin. It is
        // refused rather than completed by guessing.
        QTest::newRow("no slash") << "p.pkg"
                                  << "";
        // The scheme is right, but without "//" the rest is a path and there is no host to ask.
        QTest::newRow("no host") << "https:p.pkg"
                                 << "";
        // A name before "@" is not the host, though it stands where a reader expects one, so such
        // addresses are not fetched.
        QTest::newRow("user information") << "https://user@cdn.test/p.pkg"
                                          << "";
        QTest::newRow("blank") << "/download/p q.pkg"
                               << "";
        // The line feed must be refused and not trimmed or encoded, since what follows it would no
        // longer belong to the address.
        QTest::newRow("line feed") << "/download/p.pkg\nX: y"
                                   << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void downloadAddress() {
        QFETCH(QString, link);
        QFETCH(QString, address);
        QCOMPARE(update::DownloadAddress(kOrigin, link), address);
    }

    void newVersionMessage_data() {
        QTest::addColumn<QString>("found");
        QTest::addColumn<QString>("message");
        QTest::newRow("once") << "New version %s is available."
                              << "New version 1.1.0 is available.";
        // Only the first "%s" is replaced. The text is not used as a format string, so a second
        // one is shown as it is and asks for no further argument.
        QTest::newRow("first only") << "%s / %s"
                                    << "1.1.0 / %s";
        // "%S" is no placeholder; it remains in the message just as it was.
        QTest::newRow("case-sensitive") << "Version %S"
                                        << "Version %S";
        QTest::newRow("none") << "Found."
                              << "Found.";
    }
    void newVersionMessage() {
        QFETCH(QString, found);
        QFETCH(QString, message);
        QCOMPARE(update::NewVersionMessage(found, "1.1.0"), message);
    }

    // Exact rounding with halves to the even neighbour, not limited to 100.
    void downloadPercent_data() {
        QTest::addColumn<qint64>("read");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<int>("percent");
        QTest::addColumn<float>("width");
        // 995 of 1000 is 99.5, halfway between 99 and 100, and goes to the even 100. The bar is
        // then at its full width of 268.
        QTest::newRow("99.5") << qint64(995) << qint64(1000) << 100 << 268.0f;
        // 98.5 goes down to 98, where rounding halves upwards would give 99. The width follows as
        // 98 x 2.68 = 262.64.
        QTest::newRow("98.5") << qint64(985) << qint64(1000) << 98 << 262.64f;
        // The half goes to 0, the even neighbour, so the bar is still empty here; 1.5 in the next
        // row goes up to 2.
        QTest::newRow("0.5") << qint64(5) << qint64(1000) << 0 << 0.0f;
        QTest::newRow("1.5") << qint64(15) << qint64(1000) << 2 << 5.36f;
        QTest::newRow("33.3") << qint64(1) << qint64(3) << 33 << 88.44f;
        QTest::newRow("66.7") << qint64(2) << qint64(3) << 67 << 179.56f;
        QTest::newRow("whole") << qint64(1000) << qint64(1000) << 100 << 268.0f;
        // The percentage may pass 100 when more arrives than was announced, but the width stays at
        // 268 so that the bar does not leave its track.
        QTest::newRow("more than announced") << qint64(1500) << qint64(1000) << 150 << 268.0f;
        // 6 GiB of 8 GiB: neither number fits into 32 bits, so the arithmetic has to be done in a
        // wider type throughout.
        QTest::newRow("beyond 32 bits") << qint64(6442450944) << qint64(8589934592) << 75 << 201.0f;
    }
    void downloadPercent() {
        QFETCH(qint64, read);
        QFETCH(qint64, length);
        QFETCH(int, percent);
        QFETCH(float, width);
        QCOMPARE(update::DownloadPercent(read, length), percent);
        // The width is worked out from the rounded percentage and not from the bytes: a third
        // gives 33 and so 88.44, where the exact ratio would give about 89.33.
        QCOMPARE(update::ProgressWidth(percent), width);
    }

    void extractUrlFileName_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("link") << "/download/setup.pkg"
                              << "setup.pkg";
        QTest::newRow("full") << "https://cdn.test/a/setup.pkg"
                              << "setup.pkg";
        // Everything after the last "/" is kept, the query included. The name proposed for saving
        // comes from ProposedFileName instead, which drops the query.
        QTest::newRow("query stays") << "/d/setup.pkg?v=2"
                                     << "setup.pkg?v=2";
        QTest::newRow("no slash") << "setup.pkg"
                                  << "setup.pkg";
        // Nothing follows the last slash, so the name is empty; the folder before it is not used
        // in its place.
        QTest::newRow("ends with slash") << "https://cdn.test/a/"
                                         << "";
    }
    void extractUrlFileName() {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QCOMPARE(ExtractUrlFileName(url), name);
    }

    // The name the save dialog proposes comes from the link's path alone, decoded, and is never a
    // way out of the folder.
    void proposedFileName_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("name");
        QTest::newRow("link") << "/download/setup.pkg"
                              << "setup.pkg";
        QTest::newRow("full") << "https://cdn.test/a/setup.pkg"
                              << "setup.pkg";
        // Looking for the last "/" in the whole link would find the one in the query and give
        // "..". The query has to go before the path is divided.
        QTest::newRow("query with a path") << "https://host/p.pkg?x=/.."
                                           << "p.pkg";
        // The same holds for a link without a host: the slash inside the query would otherwise
        // make the name "x.pkg".
        QTest::newRow("relative link, query") << "/d/setup.pkg?v=2/x.pkg"
                                              << "setup.pkg";
        // A fragment is cut off like a query; if it were not, the name here would be "x".
        QTest::newRow("fragment with a path") << "https://host/p.pkg#/../x"
                                              << "p.pkg";
        QTest::newRow("encoded blank") << "https://host/a%20b.pkg"
                                       << "a b.pkg";
        QTest::newRow("ends with slash") << "https://cdn.test/a/"
                                         << "";
        QTest::newRow("no path") << "https://cdn.test"
                                 << "";
        // The segment decodes to "..", which names the parent folder. Testing before decoding
        // would let it through.
        QTest::newRow("encoded dots") << "https://host/a/%2e%2e"
                                      << "";
        // The encoded slashes do not divide the path, so the last segment decodes to
        // "../../etc/passwd". A name that holds a slash after decoding is dropped entirely, not
        // shortened to its last part.
        QTest::newRow("encoded slash") << "https://host/..%2F..%2Fetc%2Fpasswd"
                                       << "";
        // %0A decodes to a line feed. One control character is enough to leave the proposal empty;
        // it is not replaced by a blank as in panel text.
        QTest::newRow("encoded control") << "https://host/a%0Ab.pkg"
                                         << "";
        // U+202E turns the display direction, so "gpj.exe" would be read as "exe.jpg" and hide the
        // real ending.
        QTest::newRow("right-to-left override") << "https://host/%E2%80%AEgpj.exe" << "";
        // U+2067 and, in the next row, U+200F are invisible and affect the order in which the
        // letters around them are shown, so they are refused like the override.
        QTest::newRow("right-to-left isolate") << "https://host/a%E2%81%A7b.pkg" << "";
        QTest::newRow("right-to-left mark") << "https://host/a%E2%80%8Fb.pkg" << "";
        // Characters above U+FFFF are checked as characters, not as their two surrogates.
        QTest::newRow("tag character") << "https://host/setup%F3%A0%80%81.exe"
                                       << "";
        // U+E0073 and U+E007F are invisible, so the name would look like "setup.exe" while being a
        // different one.
        QTest::newRow("tag letters") << "https://host/setup%F3%A0%81%B3%F3%A0%81%BF.exe"
                                     << "";
        // U+E0100 lies above U+FFFF and U+FE0F in the next row below it. Both select a variant of
        // a character and show nothing themselves, so both ranges need to be covered.
        QTest::newRow("variation selector above the first plane") << "https://host/setup%F3%A0%84%80.exe"
                                                                  << "";
        QTest::newRow("variation selector") << "https://host/setup%EF%B8%8F.exe"
                                            << "";
        QTest::newRow("line separator") << "https://host/a%E2%80%A8b.pkg"
                                        << "";
        // U+1F4E6 is stored as two surrogates just as the tag characters are, but it is visible
        // and therefore stays.
        QTest::newRow("letter outside the first plane")
            << "https://host/setup-%F0%9F%93%A6.pkg" << QString::fromUtf8("setup-\xF0\x9F\x93\xA6.pkg");
        // The refusal is meant for characters that steer the direction, not for a script that runs
        // from right to left. These Hebrew letters must come through unchanged.
        QTest::newRow("letters of a right-to-left script")
            << "https://host/%D7%A2%D7%93%D7%9B%D7%95%D7%9F.pkg" << QString::fromUtf8("\xD7\xA2\xD7\x93\xD7\x9B\xD7\x95\xD7\x9F.pkg");
    }
    void proposedFileName() {
        QFETCH(QString, link);
        QFETCH(QString, name);
        QCOMPARE(update::ProposedFileName(link), name);
    }

    // The installation settings file: its form, and what the update check needs of it.
    void installSettings() {
        // Mixes what the parser must bear in one file: a byte order mark, a comment, blanks around
        // "=", both LF and CR LF, an empty line and a key it does not know.
        const QByteArray file = "\xEF\xBB\xBF# comment\n"
                                "UpdateOrigin = https://updates.test:8443/ \r\n"
                                "\n"
                                "UpdateApiKey=" +
                                kKey.toUtf8() +
                                "\n"
                                "UpdateTimeOffset=-3600\n"
                                "UpdatePackageName=com.halvex.x=y\n"
                                "UpdateCaFile=certs/ca.pem\n"
                                "UpdateTimeout=4\n"
                                "UpdateDownloadLimitMiB=5\n"
                                "ArchivePassword=Ab12Cd34Ef56\n"
                                "Unknown=1\n";
        QStringList problems;
        const InstallSettings s = ParseInstallSettings(file, "/opt/zeq/Resources", &problems);
        // The unknown key passes without a problem, so a settings file may hold keys that this
        // parser does not use.
        QCOMPARE(problems, QStringList());
        QCOMPARE(s.UpdateOrigin, kOrigin);
        QCOMPARE(s.UpdateApiKey, kKey);
        QCOMPARE(s.UpdateTimeOffset, qint64(-3600));
        // A separate flag is needed because 0 is a valid offset; the number alone could not tell a
        // given 0 from a missing line.
        QVERIFY(s.UpdateTimeOffsetSet);
        // The value runs from the first "=" to the end of the line, so a further "=" belongs to
        // it.
        QCOMPARE(s.UpdatePackageName, QStringLiteral("com.halvex.x=y"));
        // A relative path is taken from the folder handed to the parser, not from the directory
        // the program happens to run in.
        QCOMPARE(s.UpdateCaFile, QStringLiteral("/opt/zeq/Resources/certs/ca.pem"));
        QCOMPARE(s.UpdateTimeout, 4);
        // The file gives MiB and the field holds bytes: 5 becomes 5242880.
        QCOMPARE(s.UpdateDownloadLimit, qint64(5) * 1024 * 1024);
        QCOMPARE(s.ArchivePassword, QStringLiteral("Ab12Cd34Ef56"));
        QCOMPARE(UpdateServiceProblem(s), QString());
        // An empty file gives the default limit of 1024 MiB, 1 GiB in bytes. The multiplication
        // starts with a 64-bit number so that larger limits do not overflow an int.
        QCOMPARE(ParseInstallSettings("", "/").UpdateDownloadLimit, qint64(1024) * 1024 * 1024);
    }

    // Line ends of every kind, as config.txt takes them: each line is read on its own.
    void installSettingsLineEnds_data() {
        QTest::addColumn<QByteArray>("end");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("CR") << QByteArray("\r");
    }
    void installSettingsLineEnds() {
        QFETCH(QByteArray, end);
        // The comment comes first on purpose: if a lone CR did not end a line, the whole file
        // would be one comment and no key would be read.
        const QByteArray file = "# comment" + end + "UpdateOrigin=https://u.test" + end +
                                "UpdateApiKey=" + kKey.toUtf8() + end + "UpdateTimeOffset=0" + end + end +
                                "UpdatePackageName=p" + end + "ArchivePassword=Ab12Cd34Ef56" + end;
        QStringList problems;
        const InstallSettings s = ParseInstallSettings(file, "/", &problems);
        QCOMPARE(problems, QStringList());
        QCOMPARE(s.UpdateOrigin, QStringLiteral("https://u.test"));
        QCOMPARE(s.UpdateApiKey, kKey);
        QCOMPARE(s.UpdatePackageName, QStringLiteral("p"));
        QCOMPARE(s.ArchivePassword, QStringLiteral("Ab12Cd34Ef56"));
        // The offset in this file is 0, so an empty answer here also shows that a given 0 counts
        // as set.
        QCOMPARE(UpdateServiceProblem(s), QString());
    }

    // A value holding a control character is not taken; the problem names its key, and the
    // update check says so rather than that the key is missing.
    void installSettingsControlCharacters_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("checkProblem"); // empty: the check can still be asked
        QTest::newRow("tab in the key")
            << QByteArray("UpdateApiKey=TESTKEY\tabc") << "UpdateApiKey holds a control character"
            << "UpdateApiKey holds a control character";
        QTest::newRow("escape in the origin")
            << QByteArray("UpdateOrigin=https://u.test\x1b[2J") << "UpdateOrigin holds a control character"
            << "UpdateOrigin holds a control character";
        // The length is passed because a NUL ends a C string, and the part after it would
        // otherwise be missing.
        QTest::newRow("NUL in the package")
            << QByteArray("UpdatePackageName=p\0q", 22) << "UpdatePackageName holds a control character"
            << "UpdatePackageName holds a control character";
        // The update check does not use the archive password, so the problem is recorded but does
        // not stop the check.
        QTest::newRow("DEL in the password")
            << QByteArray("ArchivePassword=Ab12\x7f") << "ArchivePassword holds a control character"
            << "";
        // The bytes C2 85 are the single character U+0085. A test of the bytes for values below
        // 0x20 would miss it.
        QTest::newRow("C1 control in the CA file")
            << QByteArray("UpdateCaFile=/x\xc2\x85y.pem") << "UpdateCaFile holds a control character"
            << "";
        // The value of an unknown key is not used, so what it holds is no problem either.
        QTest::newRow("unknown key") << QByteArray("Other=a\tb") << ""
                                     << "";
    }
    void installSettingsControlCharacters() {
        QFETCH(QByteArray, line);
        QFETCH(QString, problem);
        QFETCH(QString, checkProblem);
        // A complete file in which the row's key is given by the row's line alone.
        QByteArray file;
        const QList<QByteArray> good{"UpdateOrigin=https://u.test",  "UpdateApiKey=" + kKey.toUtf8(),
                                     "UpdateTimeOffset=0",           "UpdatePackageName=p",
                                     "ArchivePassword=Ab12Cd34Ef56", "UpdateCaFile=/ca.pem"};
        const QByteArray key = line.left(line.indexOf('='));
        for (const QByteArray& g : good) {
            // The "=" is part of the comparison, so only the line with exactly this key is left
            // out and not one whose key merely begins the same way.
            if (!g.startsWith(key + "="))
                file += g + "\n";
        }
        // Ending in CR LF checks that the CR of the line end is not itself taken for a control
        // character in the value.
        file += line + "\r\n";
        QStringList problems;
        const InstallSettings s = ParseInstallSettings(file, "/", &problems);
        QCOMPARE(problems, problem.isEmpty() ? QStringList() : QStringList{problem});
        // The problems are given twice, through the optional pointer and in the settings, and both
        // lists must agree.
        QCOMPARE(s.Problems, problems);
        QCOMPARE(UpdateServiceProblem(s), checkProblem);
        // A refused value leaves its field empty; neither the part before the control character
        // nor a cleaned text is stored.
        if (key == "ArchivePassword")
            QCOMPARE(s.ArchivePassword, QString());
        if (key == "UpdateCaFile")
            QCOMPARE(s.UpdateCaFile, QString());
    }

    // Values that do not fit are named by key, never with the value, and the check is refused.
    void installSettingsProblems_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("problem");
        // The three other keys the check needs, so that a row built on this can fail only because
        // of its origin.
        const QByteArray rest = "UpdateApiKey=K\nUpdateTimeOffset=0\nUpdatePackageName=p\n";
        QTest::newRow("no origin") << rest << "UpdateOrigin is not set";
        QTest::newRow("http origin") << "UpdateOrigin=http://u.test\n" + rest
                                     << "UpdateOrigin is not an https origin";
        // An origin is a scheme, a host and perhaps a port. With a path in it, the addresses
        // formed by appending to it would be wrong.
        QTest::newRow("origin with path")
            << "UpdateOrigin=https://u.test/api\n" + rest << "UpdateOrigin is not an https origin";
        QTest::newRow("no key")
            << QByteArray("UpdateOrigin=https://u.test\nUpdateTimeOffset=0\nUpdatePackageName=p\n")
            << "UpdateApiKey is not set";
        // A limit that does not fit falls back to the default, so the update service can still be
        // asked. The problem is found in the settings' own list instead.
        QTest::newRow("download limit 0")
            << QByteArray("UpdateOrigin=https://u.test\nUpdateApiKey=K\nUpdateTimeOffset=0\n"
                          "UpdatePackageName=p\nUpdateDownloadLimitMiB=0\n")
            << "";
        // "8h" must not be read as 8. Text that is not wholly a number counts as if the line were
        // missing.
        QTest::newRow("bad offset")
            << QByteArray("UpdateOrigin=https://u.test\nUpdateApiKey=K\nUpdateTimeOffset=8h\n"
                          "UpdatePackageName=p\n")
            << "UpdateTimeOffset is not set";
    }
    void installSettingsProblems() {
        QFETCH(QByteArray, file);
        QFETCH(QString, problem);
        const InstallSettings s = ParseInstallSettings(file, "/");
        QCOMPARE(UpdateServiceProblem(s), problem);
        if (file.contains("UpdateDownloadLimitMiB")) {
            QCOMPARE(s.Problems,
                     QStringList{"UpdateDownloadLimitMiB is not a number of MiB from 1 to 1048576"});
            // 0 is below the permitted range of 1 to 1048576, so the default of 1 GiB stays in
            // force and 0 does not come to mean no limit.
            QCOMPARE(s.UpdateDownloadLimit, qint64(1024) * 1024 * 1024);
        }
    }

    // The origin as the file gives it: the trailing "/" goes with the blanks beside it; a blank
    // that stays inside is named.
    void installSettingsOrigin_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("problem");
        QTest::newRow("plain") << "https://u.test"
                               << "https://u.test"
                               << "";
        QTest::newRow("trailing slash") << "https://u.test/"
                                        << "https://u.test"
                                        << "";
        // Removing the slash uncovers a blank that stood before it, so one trim ahead of the slash
        // is not enough.
        QTest::newRow("blank before the slash") << "https://u.test /"
                                                << "https://u.test"
                                                << "";
        // Slashes and blanks alternate here and all of them go, so the removal has to continue
        // until neither is left at the end.
        QTest::newRow("blanks and slashes") << "https://u.test:8443 / / "
                                            << "https://u.test:8443"
                                            << "";
        // U+00A0 counts as a blank too, although it is not an ASCII space and is two bytes in the
        // file.
        QTest::newRow("no-break space before the slash")
            << QString::fromUtf8("https://u.test\xC2\xA0/") << "https://u.test"
            << "";
        // This blank cannot be trimmed off without changing what was written, so the value is kept
        // and the problem says what is wrong, more exactly than "not an https origin" would.
        QTest::newRow("blank after the scheme") << "https:// u.test"
                                                << "https:// u.test"
                                                << "UpdateOrigin holds a blank";
        QTest::newRow("blank in the host") << "https://u .test/"
                                           << "https://u .test"
                                           << "UpdateOrigin holds a blank";
        // Only the end is tidied. The path itself stays in the value and leads to the refusal.
        QTest::newRow("path") << "https://u.test/api /"
                              << "https://u.test/api"
                              << "UpdateOrigin is not an https origin";
    }
    void installSettingsOrigin() {
        QFETCH(QString, value);
        QFETCH(QString, origin);
        QFETCH(QString, problem);
        const QByteArray file = "UpdateOrigin=" + value.toUtf8() + "\nUpdateApiKey=" + kKey.toUtf8() +
                                "\nUpdateTimeOffset=0\nUpdatePackageName=p\n";
        const InstallSettings s = ParseInstallSettings(file, "/");
        // The tidied value is stored even when it is refused, so the field alone does not show
        // whether the origin can be used; UpdateServiceProblem has to be asked.
        QCOMPARE(s.UpdateOrigin, origin);
        QCOMPARE(UpdateServiceProblem(s), problem);
    }

    void installSettingsMissingFile() {
        // The folder is new and empty, so the file named below cannot exist.
        QTemporaryDir dir;
        const QStringList problems = LoadInstallation(dir.filePath("installation.conf"));
        QCOMPARE(problems.size(), 1);
        // A failed load leaves empty settings in place, and the check then reports the first thing
        // it lacks, the origin, instead of failing in some other way.
        QCOMPARE(Installation().UpdateOrigin, QString());
        QCOMPARE(UpdateServiceProblem(Installation()), QStringLiteral("UpdateOrigin is not set"));
    }

    // The file shipped in the bundle holds every key, and the update service can be asked with it.
    void shippedInstallSettings() {
        // ZEQ_SOURCE_DIR has to be a string literal from the build, since it is joined to the rest
        // of the path at compile time. The test therefore reads the source tree's file and not an
        // installed copy.
        const QString path = QStringLiteral(ZEQ_SOURCE_DIR "/resources/Resources/installation.conf");
        QStringList problems;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const InstallSettings s = ParseInstallSettings(file.readAll(), "/", &problems);
        QCOMPARE(problems, QStringList());
        QCOMPARE(UpdateServiceProblem(s), QString());
        // The pattern is anchored at both ends: seven capitals, an underscore and thirty letters
        // or digits. A key that is cut short or has something appended fails here, though
        // UpdateServiceProblem would accept it.
        QVERIFY(s.UpdateApiKey.contains(QRegularExpression("^[A-Z]{7}_[A-Za-z0-9]{30}$")));
        // The password needs its own check, because UpdateServiceProblem does not report on it:
        // twelve letters or digits, nothing else.
        QVERIFY(s.ArchivePassword.contains(QRegularExpression("^[A-Za-z0-9]{12}$")));
    }
};

// No window or display is needed for these rules, so a core application is enough. The moc output
// is included after it because the test class exists only in this source file.
QTEST_GUILESS_MAIN(TestUpdateRules)
#include "tst_update_rules.moc"
