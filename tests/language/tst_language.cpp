/*
 * Tests the language support from the tables up to the shipped translations. The first tests pin
 * the language table, the id table and the line and file readers with made-up input. The later
 * ones run the real files from the source tree through the same reader and check their form, ids,
 * placeholders and wording. parsedTexts joins the two halves: it passes what ReadLanguageLines
 * returns through ParseLanguageLine, so a change in either function also shows up in the tests of
 * the shipped files. The tests share no state, and those that need input files write them to a
 * temporary folder.
 */
#include "platform/Exceptions.h"
#include "rules/LanguageDefaults.h"
#include "rules/LanguageFile.h"
#include "utils/Address.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <set>

namespace {

// The placeholder stays in its escaped form because ParseLanguageLine leaves \" undecoded. It is
// six characters long, a number that filledMessages relies on when it works out the length of a
// filled text.
const QString kPlaceholder = QStringLiteral("\\\"%s\\\""); // backslash, quote, %s, backslash, quote

// ZEQ_SOURCE_DIR has to be defined by the build as a string literal, since it is joined to the
// path by literal concatenation. The trailing slash matters too: shipped() appends the bare file
// name.
QString sourceLanguageDir() {
    return QStringLiteral(ZEQ_SOURCE_DIR "/resources/Resources/Language/");
}

QString shipped(const QString& name) {
    return sourceLanguageDir() + name;
}

// A file that can't be opened and an empty file both give an empty array. Callers therefore have
// to rule out a missing file themselves before they compare or search the bytes.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE leave the enclosing function with a plain return on failure, so this helper
// has to return void. The return ends only the helper: the failure is recorded, but the calling
// test runs on. The file is closed when f goes out of scope, so the bytes are written out before
// the caller reads them back.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Id -> text as the loader sees a file; fails the test on a line it would not expect in ours.
QMap<QString, QString> parsedTexts(const QString& path, QStringList* keysInOrder = nullptr) {
    QMap<QString, QString> texts;
    for (const QString& line : ReadLanguageLines(path)) {
        QString key, value;
        // Lines without a colon, such as the braces around the members, are refused by the parser
        // and skipped here.
        if (!ParseLanguageLine(line, key, value))
            continue;
        // The list is filled beside the map because the map loses two things: it sorts its keys as
        // text, so "1008" comes before "2", and it keeps one entry for a repeated key. Order and
        // duplicates can be seen only in this list.
        if (keysInOrder)
            *keysInOrder << key;
        // A repeated id replaces the earlier text, so the last one in the file wins.
        texts.insert(key, value);
    }
    return texts;
}

QString idText(int32_t id) {
    return QString::number(id);
}

qsizetype quotedPlaceholders(const QString& text) {
    return text.count(kPlaceholder);
}
// Each quoted placeholder also contains a %s, so the quoted ones are taken off the total. A text
// with one \"%s\" and one bare %s counts two, less one, which leaves one plain placeholder.
qsizetype plainPlaceholders(const QString& text) {
    return text.count(QLatin1String("%s")) - quotedPlaceholders(text);
}

// Nothing of a placeholder is left in a filled message.
bool fullyFilled(const QString& message) {
    // The backslash test catches a filler that replaced just the %s and left the escaped quotes
    // around it.
    return !message.contains(QLatin1Char('\\')) && !message.contains(QLatin1String("%s"));
}

// Gives one row per entry of LLangs, so a language added to the table is covered by the tests that
// use these rows without further work. The column is called "name" because those tests fetch it by
// that name.
void addLanguageRows() {
    QTest::addColumn<QString>("name");
    for (const TLangRec& lang : LLangs)
        QTest::newRow(qPrintable(lang.name)) << lang.name;
}

} // namespace

// Qt Test runs each private slot as a test of its own. Where a slot of the same name ending in
// _data exists, it fills a table first and the test then runs once per row, with QFETCH reading
// the columns by name and type. The two names and the column types have to be kept in step.
class TestLanguage : public QObject {
    Q_OBJECT

private slots:
    // ---- the language table and the id table

    void languageTable_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");
        // The rows stand in the order of the table, since both the index and the code are derived
        // from the position: row 0 is English with 6001, and row 17 is Dutch with 6018. A language
        // put in the middle would shift the codes of those after it.
        const char* rows[][2] = {
            {"English", "en_US.json"}, {"繁體中文", "zh_TW.json"}, {"简体中文", "zh_CN.json"},
            {"Česky", "cs.json"},      {"Dansk", "da.json"},       {"Deutsch", "de.json"},
            {"Español", "es.json"},    {"Suomi", "fi.json"},       {"Français", "fr.json"},
            {"Italiano", "it.json"},   {"日本語", "jp.json"},      {"Norsk", "nb.json"},
            {"Polski", "pl.json"},     {"Português", "pt.json"},   {"Русский", "ru.json"},
            {"Svenska", "sv.json"},    {"한국어", "ko.json"},      {"Nederlands", "nl.json"}};
        for (int i = 0; i < 18; ++i)
            QTest::addRow("%d", i) << i << QString::fromUtf8(rows[i][0]) << QString::fromUtf8(rows[i][1])
                                   << 6001 + i;
    }
    void languageTable() {
        QFETCH(int, index);
        QFETCH(QString, title);
        QFETCH(QString, name);
        QFETCH(int, code);
        // The size is compared before LLangs is indexed, so a shorter table fails here and is not
        // read past its end.
        QCOMPARE(LLangs.size(), size_t(18));
        QCOMPARE(LLangs[index].title, title);
        QCOMPARE(LLangs[index].name, name);
        QCOMPARE(LLangs[index].code, code);
        // The lookup by code has to lead back to the same position, which also shows that no
        // earlier entry carries the same code.
        QCOMPARE(FindLanguage(code), index);
    }

    void findLanguageOutsideTable_data() {
        // The table's codes run from 6001 to 6018, so 6000 and 6019 are the nearest values on
        // either side. The negative row makes sure that the sign is not ignored.
        QTest::addColumn<int>("code");
        QTest::newRow("below") << 6000;
        QTest::newRow("above") << 6019;
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -6001;
    }
    void findLanguageOutsideTable() {
        QFETCH(int, code);
        QCOMPARE(FindLanguage(code), -1);
    }

    void textIdsAreDistinct() {
        const std::set<int32_t> ids(LanguageTextIds.begin(), LanguageTextIds.end());
        QCOMPARE(ids.size(), LanguageTextIds.size());
        // is_sorted accepts equal neighbours, so it takes the set comparison above as well to show
        // that the ids rise strictly. The loop then checks that the text of each id leads back to
        // its own position.
        QVERIFY(std::is_sorted(LanguageTextIds.begin(), LanguageTextIds.end()));
        for (size_t i = 0; i < LanguageTextIds.size(); ++i)
            QCOMPARE(LanguageTextIdIndex(idText(LanguageTextIds[i])), int(i));
    }

    // Ids are compared as text: only the plain digits name an id.
    void textIdIndex_data() {
        // In the id column, -1 stands for a key that must not be found. The other rows give the id
        // itself and not its position, so adding an id to the table does not upset them.
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("id");
        QTest::newRow("first") << "2" << 2;
        QTest::newRow("plain digits") << "1008" << 1008;
        QTest::newRow("last") << "5014" << 5014;
        QTest::newRow("leading zero") << "01008" << -1;
        QTest::newRow("sign") << "+1008" << -1;
        QTest::newRow("inner blank") << "10 08" << -1;
        QTest::newRow("blank around") << " 1008" << -1;
        QTest::newRow("still quoted") << "\"1008\"" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("not in table") << "1009" << -1;
        QTest::newRow("language code") << "6001" << -1;
        QTest::newRow("no longer in use: 5012") << "5012" << -1;
    }
    void textIdIndex() {
        QFETCH(QString, key);
        QFETCH(int, id);
        const int index = LanguageTextIdIndex(key);
        // Zero is a valid position, the one of the smallest id, so only a negative index counts as
        // not found. The index is checked before it is used on the table.
        QCOMPARE(index < 0 ? -1 : LanguageTextIds[index], id);
    }

    // ---- line breaks

    void procNewLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("none") << "Connect"
                              << "Connect";
        QTest::newRow("inside") << "one\\ntwo"
                                << "one\ntwo";
        QTest::newRow("twice in a row") << "\\n\\n"
                                        << "\n\n";
        QTest::newRow("at both ends") << "\\na\\n"
                                      << "\na\n";
        // The text holds a, two backslashes, n and b. The second backslash and the n form the pair
        // that becomes a line feed, and the first backslash stays. A JSON reader would instead see
        // an escaped backslash followed by a plain n.
        QTest::newRow("backslash before the pair stays") << "a\\\\nb"
                                                         << "a\\\nb";
        QTest::newRow("lone trailing backslash") << "a\\"
                                                 << "a\\";
        // Only a backslash with a small n is converted. Tab, quote and carriage return escapes
        // stay as two characters, and so does a backslash with a capital N.
        QTest::newRow("other escapes stay") << "\\t\\\"\\r\\N"
                                            << "\\t\\\"\\r\\N";
        QTest::newRow("letter n alone") << "n\\"
                                        << "n\\";
        QTest::newRow("real line feed kept") << "a\nb"
                                             << "a\nb";
    }
    void procNewLine() {
        QFETCH(QString, text);
        QFETCH(QString, result);
        QCOMPARE(ProcNewLine(text), result);
    }

    // ---- one line

    void parseLine_data() {
        // The rows pin one simple rule, not JSON. The line is split at its first colon and both
        // halves are trimmed. A half that starts with a quote loses that quote and its last
        // character, whatever that is; a value that ends in a comma loses two characters there. A
        // half without an opening quote is left whole.
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("quoted, comma") << "  \"1008\": \"Connect\"," << true << "1008"
                                       << "Connect";
        QTest::newRow("quoted, last member") << "\"1008\": \"Connect\"" << true << "1008"
                                             << "Connect";
        QTest::newRow("unquoted") << "1008: Connect" << true << "1008"
                                  << "Connect";
        QTest::newRow("unquoted value keeps its comma") << "1008:Connect," << true << "1008"
                                                        << "Connect,";
        QTest::newRow("unquoted value keeps a closing quote") << "1008: Connect\"" << true << "1008"
                                                              << "Connect\"";
        // The value is "Connect" followed by a blank and a comma. The two characters cut from the
        // end are the comma and the blank, so the closing quote is left in the text.
        QTest::newRow("blank before the comma: quote stays") << "\"1008\": \"Connect\" ," << true << "1008"
                                                             << "Connect\"";
        QTest::newRow("placeholder kept escaped")
            << "\"4001\": \"Disconnect from \\\"%s\\\"?\"," << true << "4001"
            << "Disconnect from \\\"%s\\\"?";
        QTest::newRow("line break") << "\"1029\": \"Line one\\nLine two\"," << true << "1029"
                                    << "Line one\nLine two";
        QTest::newRow("doubled backslash not decoded") << "\"1029\": \"a\\\\nb\"" << true << "1029"
                                                       << "a\\\nb";
        QTest::newRow("unicode escape not decoded") << "\"5004\": \"\\u00e9\"" << true << "5004"
                                                    << "\\u00e9";
        // The line feed survives at the end because trimming comes before the pair is decoded. In
        // the other order it would be trimmed away as white space.
        QTest::newRow("line break at the end of an unquoted value") << "1029: end\\n"
                                                                    << true << "1029"
                                                                    << "end\n";
        QTest::newRow("control characters around") << "\t\x01\"2\"\x1f :\x02 \"Yes\",\r" << true << "2"
                                                   << "Yes";
        // QString::trimmed would drop U+00A0 as white space. Only blanks and control characters
        // may go, so that a non-breaking space at the end of a translation is kept.
        QTest::newRow("non-breaking space is not trimmed") << "\"2\": Yes\u00a0" << true << "2"
                                                           << "Yes\u00a0";
        QTest::newRow("first colon, value holds colons") << "\"1030\": \"Version: 1:2\"," << true << "1030"
                                                         << "Version: 1:2";
        // Quotes do not protect a colon. The key half is a quote and 10, which loses its quote and
        // its last character and becomes 1. The value half does not start with a quote, so it is
        // kept as it stands.
        QTest::newRow("first colon inside a quoted key") << "\"10:08\": x" << true << "1"
                                                         << "08\": x";
        QTest::newRow("empty key") << ": \"x\"," << true << ""
                                   << "x";
        QTest::newRow("key of quotes only") << "\"\": x" << true << ""
                                            << "x";
        QTest::newRow("empty quoted value") << "\"5011\": \"\"," << true << "5011"
                                            << "";
        QTest::newRow("nothing after the colon") << "\"5011\":   " << true << "5011"
                                                 << "";
        QTest::newRow("lone quote") << "5011: \"" << true << "5011"
                                    << "";
        QTest::newRow("quote and comma") << "5011: \"," << true << "5011"
                                         << "";
        // The last character is cut without a check that it is a quote, so the t of Connect is
        // lost. In the next row the comma and the t go together, with the same result.
        QTest::newRow("no closing quote") << "\"1008\": \"Connect" << true << "1008"
                                          << "Connec";
        QTest::newRow("no closing quote, comma") << "\"1008\": \"Connect," << true << "1008"
                                                 << "Connec";
        QTest::newRow("key with opening quote only") << "\"1008: x" << true << "100"
                                                     << "x";
        QTest::newRow("key with closing quote only") << "1008\": x" << true << "1008\""
                                                     << "x";
        QTest::newRow("leading zero stays") << "\"01008\": \"x\"" << true << "01008"
                                            << "x";
        QTest::newRow("blanks inside the key stay") << "\" 1008 \": \"x\"" << true << " 1008 "
                                                    << "x";
        QTest::newRow("two leading blanks in a quoted value")
            << "\"1023\": \"  Room Name\"," << true << "1023"
            << "  Room Name";
        // From here on no line has a colon, which is the one thing that makes the parser refuse a
        // line. The empty key and value only fill the columns; the test returns before it looks at
        // them.
        QTest::newRow("opening brace") << "{" << false << ""
                                       << "";
        QTest::newRow("closing brace") << "}" << false << ""
                                       << "";
        QTest::newRow("empty line") << "" << false << ""
                                    << "";
        QTest::newRow("text without colon") << "\"1008\" \"Connect\"" << false << ""
                                            << "";
    }
    void parseLine() {
        QFETCH(QString, line);
        QFETCH(bool, ok);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QString gotKey, gotValue;
        QCOMPARE(ParseLanguageLine(line, gotKey, gotValue), ok);
        if (!ok)
            return;
        QCOMPARE(gotKey, key);
        QCOMPARE(gotValue, value);
    }

    void parseLongValue() {
        const QString text(10000, QLatin1Char('x'));
        QString key, value;
        // arg puts the text in for both %1 marks at once, so the expected value is 10000
        // characters, a line feed and 10000 more. A length limit in the parser would show here.
        QVERIFY(ParseLanguageLine(QStringLiteral("\"1029\": \"%1\\n%1\",").arg(text), key, value));
        QCOMPARE(key, QStringLiteral("1029"));
        QCOMPARE(value, text + QLatin1Char('\n') + text);
    }

    // ---- reading a file

    void readLines_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        // LF, CR and CR LF each end one line, and a line end at the very end of the file does not
        // open another, empty line. One leading byte-order mark is skipped, so a file that holds
        // nothing else has no lines at all.
        const QByteArray bom("\xEF\xBB\xBF");
        QTest::newRow("empty file") << QByteArray() << QStringList();
        QTest::newRow("byte-order mark only") << bom << QStringList();
        QTest::newRow("no line end") << QByteArray("a") << QStringList{"a"};
        QTest::newRow("LF") << QByteArray("{\n\"2\": \"Yes\"\n}\n")
                            << QStringList{"{", "\"2\": \"Yes\"", "}"};
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
        QTest::newRow("CR") << QByteArray("a\rb\r") << QStringList{"a", "b"};
        QTest::newRow("mixed") << QByteArray("a\nb\r\nc\rd") << QStringList{"a", "b", "c", "d"};
        QTest::newRow("LF then CR LF is an empty line")
            << QByteArray("a\n\r\nb") << QStringList{"a", "", "b"};
        // The first CR ends the line with a, and the CR LF after it ends an empty one. Taking both
        // CRs together would lose that line.
        QTest::newRow("CR then CR LF is an empty line")
            << QByteArray("a\r\r\nb") << QStringList{"a", "", "b"};
        QTest::newRow("LF CR is two line ends") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
        // Four line feeds make four lines: two empty ones, the a, and one empty one after it.
        QTest::newRow("empty lines kept") << QByteArray("\n\na\n\n") << QStringList{"", "", "a", ""};
        QTest::newRow("byte-order mark skipped") << bom + "\"2\": \"Ja\"\n" << QStringList{"\"2\": \"Ja\""};
        QTest::newRow("second byte-order mark is text") << bom + bom + "x" << QStringList{"\ufeffx"};
        QTest::newRow("UTF-8 text") << QByteArray("\"5007\": \"\xE8\xAA\x9E\xE8\xA8\x80\"")
                                    << QStringList{QString::fromUtf8("\"5007\": \"語言\"")};
        // Each of the two bad bytes turns into one replacement character. The C3 would start a
        // two-byte sequence, but the quote after it must not be swallowed, and the next line has
        // to come through unharmed.
        QTest::newRow("invalid UTF-8 becomes replacement characters")
            << QByteArray("\"2\": \"\xFF\xC3\"\n\"3\": x")
            << QStringList{"\"2\": \"\ufffd\ufffd\"", "\"3\": x"};
    }
    void readLines() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lang.json"));
        writeBytes(path, bytes);
        QCOMPARE(ReadLanguageLines(path), lines);
    }

    void readNulBytes() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("nul.json"));
        // A NUL byte neither ends a line nor cuts the text short, so 4096 of them come back as one
        // line of 4096 characters. That line has no colon, and the parser refuses it like a brace.
        writeBytes(path, QByteArray(4096, '\0'));
        const QStringList lines = ReadLanguageLines(path);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.at(0), QString(4096, QChar(0)));
        QString key, value;
        QVERIFY(!ParseLanguageLine(lines.at(0), key, value));
    }

    void readManyLines() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.json"));
        QByteArray bytes("{\n");
        for (int i = 0; i < 100000; ++i)
            bytes += "  \"" + QByteArray::number(i) + "\": \"Text " + QByteArray::number(i) + "\",\r\n";
        bytes += "  \"1029\": \"" + QByteArray(10000, 'v') + "\"\n}";
        writeBytes(path, bytes);
        const QStringList lines = ReadLanguageLines(path);
        // The count is the opening brace, 100000 numbered lines, the long line and the closing
        // brace, which has no line end after it. Number i stands at index i + 1 because of the
        // brace, so 99999 is at 100000, the long value at 100001 and the brace last at 100002.
        QCOMPARE(lines.size(), 100003);
        QString key, value;
        QVERIFY(ParseLanguageLine(lines.at(99999 + 1), key, value));
        QCOMPARE(key, QStringLiteral("99999"));
        QCOMPARE(value, QStringLiteral("Text 99999"));
        QVERIFY(ParseLanguageLine(lines.at(100001), key, value));
        QCOMPARE(value, QString(10000, QLatin1Char('v')));
        QCOMPARE(lines.last(), QStringLiteral("}"));
    }

    void unreadableFileThrows_data() {
        QTest::addColumn<bool>("folder");
        QTest::newRow("missing file") << false;
        QTest::newRow("folder in the file's place") << true;
    }
    void unreadableFileThrows() {
        QFETCH(bool, folder);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fr.json"));
        if (folder)
            QVERIFY(QDir().mkpath(path));
        // Both cases have to surface as EInOutError with the path in double quotes in the message.
        // For a missing file the exception must also be the more specific EFOpenError, while for a
        // folder the base type is enough. QFAIL returns from the test if the read succeeds.
        try {
            ReadLanguageLines(path);
            QFAIL("no exception");
        } catch (const EInOutError& e) {
            QVERIFY2(e.message().contains(QLatin1Char('"') + path + QLatin1Char('"')),
                     qPrintable(e.message()));
            if (!folder)
                QVERIFY(dynamic_cast<const EFOpenError*>(&e) != nullptr);
        }
    }

    // ---- the shipped files

    // Byte shape: UTF-8 without byte-order mark, LF only, a flat object with one member per line,
    // a comma after every member but the last. Also valid JSON whose strings equal what the loader
    // reads, once the escaped quotes are read as quotes: no other escape is in use.
    void shippedFileShape_data() { addLanguageRows(); }
    void shippedFileShape() {
        QFETCH(QString, name);
        const QByteArray bytes = readBytes(shipped(name));
        QVERIFY2(!bytes.isEmpty(), qPrintable(shipped(name)));
        // These checks work on the raw bytes because ReadLanguageLines accepts a byte-order mark
        // and every kind of line end, so its result could not show them.
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(!bytes.contains('\r'));
        QVERIFY(bytes.endsWith("}\n"));
        // Decoding replaces bad bytes with U+FFFD, which encodes to other bytes than before, so
        // only valid input survives the round trip.
        QCOMPARE(QString::fromUtf8(bytes).toUtf8(), bytes); // valid UTF-8

        const QStringList lines = ReadLanguageLines(shipped(name));
        // One line per id, plus the two braces.
        QCOMPARE(lines.size(), int(LanguageTextIds.size()) + 2);
        QCOMPARE(lines.first(), QStringLiteral("{"));
        QCOMPARE(lines.last(), QStringLiteral("}"));
        for (int i = 1; i < lines.size() - 1; ++i) {
            const QString line = lines.at(i).trimmed();
            QVERIFY2(line.startsWith(QLatin1Char('"')), qPrintable(line));
            QCOMPARE(line.endsWith(QLatin1String("\",")), i < lines.size() - 2);
        }

        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        QVERIFY(doc.isObject());
        const QMap<QString, QString> texts = parsedTexts(shipped(name));
        const QJsonObject object = doc.object();
        // With equal sizes, finding every parsed text in the object below shows that neither
        // reader sees a member the other misses.
        QCOMPARE(object.size(), texts.size());
        for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
            // A copy is needed because replace changes the string in place. The JSON reader has
            // already turned \" into a quote, while the loader keeps the backslash, so the two are
            // brought to the same form before they are compared.
            QString asRead = it.value();
            QCOMPARE(object.value(it.key()).toString(),
                     asRead.replace(QLatin1String("\\\""), QLatin1String("\"")));
        }
    }

    void shippedFileHasEveryIdOnce_data() { addLanguageRows(); }
    void shippedFileHasEveryIdOnce() {
        QFETCH(QString, name);
        QStringList keys;
        parsedTexts(shipped(name), &keys);
        QStringList expected;
        for (int32_t id : LanguageTextIds)
            expected << idText(id);
        // Comparing the whole lists covers more than presence: a missing, repeated or unknown id
        // fails, and so does one out of the table's order.
        QCOMPARE(keys, expected);
    }

    // A backslash in a text is only ever part of a placeholder, and no text is empty.
    void shippedTextsHaveNoStrayEscapes_data() { addLanguageRows(); }
    void shippedTextsHaveNoStrayEscapes() {
        QFETCH(QString, name);
        const QMap<QString, QString> texts = parsedTexts(shipped(name));
        for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
            QString rest = it.value();
            // The quoted form has to go first. Removing %s first would break it up and leave its
            // backslashes and quotes behind, which the check below would then report.
            rest.remove(kPlaceholder);
            rest.remove(QLatin1String("%s"));
            QVERIFY2(!rest.trimmed().isEmpty(), qPrintable(name + QLatin1Char(' ') + it.key()));
            QVERIFY2(!rest.contains(QLatin1Char('\\')) && !rest.contains(QLatin1Char('"')) &&
                         !rest.contains(QLatin1Char('%')),
                     qPrintable(name + QLatin1Char(' ') + it.key() + QLatin1String(": ") + it.value()));
        }
    }

    // What each template's filler expects: StrWithVar's quoted placeholder for the room and
    // network names, two of them in the room-switch question, a bare %s for the version name.
    void englishPlaceholders_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("quoted");
        QTest::addColumn<int>("plain");
        QTest::newRow("4001 disconnect") << 4001 << 1 << 0;
        QTest::newRow("4003 room switch") << 4003 << 2 << 0;
        QTest::newRow("4004 new version") << 4004 << 0 << 1;
        QTest::newRow("4007 switch Wi-Fi on") << 4007 << 0 << 0;
        QTest::newRow("4008 room not found") << 4008 << 1 << 0;
        QTest::newRow("4009 connection lost") << 4009 << 1 << 0;
        QTest::newRow("4010 joining Wi-Fi failed") << 4010 << 1 << 0;
        QTest::newRow("4011 Wi-Fi not found") << 4011 << 0 << 0;
        QTest::newRow("4012 quit") << 4012 << 0 << 0;
    }
    void englishPlaceholders() {
        QFETCH(int, id);
        QFETCH(int, quoted);
        QFETCH(int, plain);
        // A missing id would give an empty text here, which has no placeholders either. That the
        // ids are there is left to shippedFileHasEveryIdOnce.
        const QString text = parsedTexts(shipped(QStringLiteral("en_US.json"))).value(idText(id));
        QCOMPARE(quotedPlaceholders(text), quoted);
        QCOMPARE(plainPlaceholders(text), plain);
    }

    void placeholdersMatchEnglish_data() { addLanguageRows(); }
    void placeholdersMatchEnglish() {
        QFETCH(QString, name);
        const QMap<QString, QString> english = parsedTexts(shipped(QStringLiteral("en_US.json")));
        const QMap<QString, QString> texts = parsedTexts(shipped(name));
        for (int32_t id : LanguageTextIds) {
            const QString en = english.value(idText(id));
            const QString text = texts.value(idText(id));
            // Quoted and plain placeholders are compared separately, because a translation that
            // swaps one form for the other keeps the number of %s but would be filled differently.
            // The text goes into the message last, so that no later arg call can alter it.
            QVERIFY2(quotedPlaceholders(text) == quotedPlaceholders(en) &&
                         plainPlaceholders(text) == plainPlaceholders(en),
                     qPrintable(QStringLiteral("%1 %2: %3").arg(name).arg(id).arg(text)));
        }
    }

    // A translation, not a copy of the English file; a few words are the same in both.
    void translated_data() {
        QTest::addColumn<QString>("name");
        for (const TLangRec& lang : LLangs) {
            // English is left out, as it would match itself in every text.
            if (lang.code != 6001)
                QTest::newRow(qPrintable(lang.name)) << lang.name;
        }
    }
    void translated() {
        QFETCH(QString, name);
        const QMap<QString, QString> english = parsedTexts(shipped(QStringLiteral("en_US.json")));
        const QMap<QString, QString> texts = parsedTexts(shipped(name));
        QStringList same;
        for (int32_t id : LanguageTextIds) {
            if (texts.value(idText(id)) == english.value(idText(id)))
                same << idText(id);
        }
        // The ids are collected first so that the message can list them all. Up to four equal
        // texts are accepted, for words that are spelt alike in both languages; the loop below
        // allows none for the longer questions and messages.
        QVERIFY2(same.size() <= 4, qPrintable(name + QLatin1String(" same as English: ") + same.join(' ')));
        // The question texts always differ.
        for (int id : {4001, 4003, 4007, 4008, 4009, 4010, 4011, 4012, 1054})
            QVERIFY(!same.contains(idText(id)));
    }

    // The English file keeps the layouts' texts; where two controls share an id with different
    // design texts, the visible one. The room list's description ends with 1039's text. Ids 2 and
    // 4 read OK and Cancel, which fit all their buttons, and 1033 is spelt right.
    void englishDesignTexts_data() {
        // The texts are compared exactly, so a change of wording in en_US.json needs the same
        // change here. The templates with placeholders are not in this table;
        // englishFilledMessages checks them in their filled form.
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("text");
        QTest::newRow("2") << 2 << "OK";
        QTest::newRow("3") << 3 << "Download Now";
        QTest::newRow("4") << 4 << "Cancel";
        QTest::newRow("1008") << 1008 << "Connect";
        QTest::newRow("1010") << 1010 << "Disconnect";
        // The two leading blanks belong to the text. They survive because the parser trims outside
        // the quotes only.
        QTest::newRow("1023") << 1023 << "  Room Name";
        QTest::newRow("1025") << 1025 << "Room List";
        QTest::newRow("1026") << 1026 << "No Room is Connected";
        QTest::newRow("1028") << 1028 << "No Room camera signal";
        QTest::newRow("1029")
            << 1029 << "Please connect to the Room camera and make sure the camera is working properly";
        QTest::newRow("1030") << 1030 << "Version:";
        QTest::newRow("1032") << 1032 << "License Information";
        QTest::newRow("1033") << 1033 << "Lumiroom Camera Preview";
        QTest::newRow("1034") << 1034 << "Lumiroom Display Sharing";
        QTest::newRow("1036") << 1036 << "Meeting Room";
        QTest::newRow("1037") << 1037 << "Check New Version";
        QTest::newRow("1039")
            << 1039 << "Please make sure the device is connected to the same internet with the meeting room.";
        QTest::newRow("1046") << 1046 << "Show IP Address";
        QTest::newRow("1047") << 1047 << "Show PIN Code Requirement Indication";
        QTest::newRow("1048") << 1048 << "Start Discovery when Launching Application";
        QTest::newRow("1049") << 1049 << "Periodically Send Discovery";
        QTest::newRow("1052") << 1052 << "Start auto connect when plug in Button each time";
        QTest::newRow("1053") << 1053 << "Enable Retry";
        QTest::newRow("1054")
            << 1054
            << "Would you like to start auto connection when plug in button?(This may change your "
               "current Wi-Fi settings)";
        QTest::newRow("1055") << 1055 << "Do not show this dialog next time";
        QTest::newRow("1057") << 1057 << "Yes";
        QTest::newRow("1058") << 1058 << "No";
        QTest::newRow("3001") << 3001 << "Room Name";
        QTest::newRow("3002") << 3002 << "IP address";
        QTest::newRow("4005") << 4005 << "No New Version Found";
        QTest::newRow("5003") << 5003 << "Advanced";
        QTest::newRow("5004") << 5004 << "Exit";
        QTest::newRow("5005") << 5005 << "Auto Search Settings";
        QTest::newRow("5006") << 5006 << "About";
        QTest::newRow("5007") << 5007 << "Language";
        QTest::newRow("5008") << 5008 << "View";
        QTest::newRow("5009") << 5009 << "Connected Room IP Address";
        QTest::newRow("5010") << 5010 << "Room List View Settings";
        QTest::newRow("5013") << 5013 << "Auto Connect Settings";
    }
    void englishDesignTexts() {
        QFETCH(int, id);
        QFETCH(QString, text);
        QCOMPARE(parsedTexts(shipped(QStringLiteral("en_US.json"))).value(idText(id)), text);
    }

    // The texts that no layout carries have English of their own until a language file is
    // applied, the same as the English file's.
    void englishDefaults_data() {
        QTest::addColumn<int>("id");
        for (int id : {4, 1031, 1042, 1057, 1058, 4001, 4003, 4004, 4005, 4007, 4008, 4009, 4010, 4011, 4012,
                       5011, 5014})
            QTest::newRow(qPrintable(idText(id))) << id;
    }
    void englishDefaults() {
        QFETCH(int, id);
        // Without this check, a default missing in the code and a text missing in the file would
        // both be empty and would pass as equal.
        QVERIFY(!EnglishDefaultText(id).isEmpty());
        QCOMPARE(EnglishDefaultText(id),
                 parsedTexts(shipped(QStringLiteral("en_US.json"))).value(idText(id)));
    }

    // Ids 2 and 4 name the OK and Cancel buttons of the About window, the dialogs and the quit
    // question: in no language do they read as the Yes and No of the questions.
    void answersOfTheSharedIds_data() { addLanguageRows(); }
    void answersOfTheSharedIds() {
        QFETCH(QString, name);
        const QMap<QString, QString> texts = parsedTexts(shipped(name));
        // In English these pairs are OK against Yes and Cancel against No. A translation that uses
        // one word for both members of a pair fails.
        QVERIFY2(texts.value("2") != texts.value("1057"), qPrintable(texts.value("2")));
        QVERIFY2(texts.value("4") != texts.value("1058"), qPrintable(texts.value("4")));
    }

    void englishFilledMessages_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("message");
        QTest::newRow("4001") << 4001 << QStringList{"Room 5"}
                              << "Do you really want to disconnect from \"Room 5\"?";
        QTest::newRow("4003") << 4003 << QStringList{"Room A", "Room B"}
                              << "You are connected to \"Room A\". Do you want to switch to \"Room B\"?";
        QTest::newRow("4004") << 4004 << QStringList{"2.1.0"} << "New version 2.1.0 is available.";
        QTest::newRow("4008") << 4008 << QStringList{"Room 5"} << "The room \"Room 5\" was not found.";
        QTest::newRow("4009") << 4009 << QStringList{"Room 5"} << "The connection to \"Room 5\" was lost.";
        QTest::newRow("4010") << 4010 << QStringList{"Office"}
                              << "Could not join the Wi-Fi network \"Office\".";
        QTest::newRow("4012") << 4012 << QStringList{"ignored"} << "Do you want to quit Lumiroom RQ Assist?";
    }
    void englishFilledMessages() {
        QFETCH(int, id);
        QFETCH(QStringList, values);
        QFETCH(QString, message);
        QString text = parsedTexts(shipped(QStringLiteral("en_US.json"))).value(idText(id));
        // Each call fills the first placeholder that is left, so the order of the values counts.
        // For 4003, the first call puts in "Room A" and leaves the second placeholder for "Room
        // B". The text of 4012 has none, and its value is dropped.
        for (const QString& value : values)
            text = StrWithVar(text, value);
        QCOMPARE(text, message);
    }

    // Every language's templates, filled the way their readers fill them: the names stand in
    // plain double quotes in their order, the version name bare, and nothing of a placeholder
    // is left; a text without placeholder comes back unchanged.
    void filledMessages_data() { addLanguageRows(); }
    void filledMessages() {
        QFETCH(QString, name);
        const QMap<QString, QString> texts = parsedTexts(shipped(name));
        const QString name5 = QStringLiteral("Room 5");
        for (int id : {4001, 4008, 4009, 4010}) {
            const QString tmpl = texts.value(idText(id));
            const QString filled = StrWithVar(tmpl, name5);
            QVERIFY2(fullyFilled(filled), qPrintable(name + QLatin1String(": ") + filled));
            QCOMPARE(filled.count(QLatin1Char('"') + name5 + QLatin1Char('"')), 1);
            // The six characters of the placeholder give way to the name and two quotes. "Room 5"
            // has six characters as well, so the filled text is two longer than the template.
            // Another difference in length means that something else in the text was changed.
            QCOMPARE(filled.size(), tmpl.size() - kPlaceholder.size() + name5.size() + 2);
        }
        {
            const QString tmpl = texts.value(QStringLiteral("4003"));
            const QString filled =
                StrWithVar(StrWithVar(tmpl, QStringLiteral("Room A")), QStringLiteral("Room B"));
            QVERIFY2(fullyFilled(filled), qPrintable(name + QLatin1String(": ") + filled));
            const qsizetype a = filled.indexOf(QLatin1String("\"Room A\""));
            const qsizetype b = filled.indexOf(QLatin1String("\"Room B\""));
            // indexOf gives -1 for a name that is not found, so both have to be present, and the
            // room being left has to come before the new one. A translation can't turn the two
            // round, as they are filled in by position.
            QVERIFY(a >= 0 && b > a);
        }
        {
            const QString tmpl = texts.value(QStringLiteral("4004"));
            const QString filled = StrWithVar(tmpl, QStringLiteral("2.1.0"));
            QVERIFY2(fullyFilled(filled), qPrintable(name + QLatin1String(": ") + filled));
            QCOMPARE(filled.count(QLatin1String("2.1.0")), 1);
            // The version name goes in for a bare %s, and StrWithVar must not add the quotes that
            // it puts around a room name.
            QVERIFY(!filled.contains(QLatin1String("\"2.1.0\"")));
            QCOMPARE(filled, QString(tmpl).replace(QLatin1String("%s"), QLatin1String("2.1.0")));
        }
        // These texts have no placeholder, so the value passed in must leave no trace.
        for (int id : {4005, 4007, 4011, 4012, 5011, 1042, 1031}) {
            const QString tmpl = texts.value(idText(id));
            QCOMPARE(StrWithVar(tmpl, name5), tmpl);
        }
    }

    // The new-version label is the 1031 text followed directly by the version name: a separator
    // belongs at the text's end (a blank, or a full-width colon).
    void newVersionPrefixEndsWithSeparator_data() { addLanguageRows(); }
    void newVersionPrefixEndsWithSeparator() {
        QFETCH(QString, name);
        const QString prefix = parsedTexts(shipped(name)).value(QStringLiteral("1031"));
        // The blank is part of the text inside the quotes, so the parser keeps it. U+FF1A is the
        // full-width colon, which is accepted without a blank after it.
        QVERIFY2(prefix.endsWith(QLatin1Char(' ')) || prefix.endsWith(QChar(0xFF1A)), qPrintable(prefix));
    }

    // The application finds the files at its executable's folder + "../Resources/Language/".
    void laidOutBesideTheExecutable_data() { addLanguageRows(); }
    void laidOutBesideTheExecutable() {
        QFETCH(QString, name);
        const QString laidOut = QStringLiteral(ZEQ_BIN_DIR "/../Resources/Language/") + name;
        // The file's existence is checked first because readBytes gives an empty array for a
        // missing file. The comparison byte by byte then catches a copy that is older than the
        // source file.
        QVERIFY2(QFile::exists(laidOut), qPrintable(laidOut));
        QCOMPARE(readBytes(laidOut), readBytes(shipped(name)));
    }
};

// Creates a QCoreApplication only, so the tests run without a display. The .moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLanguage)
#include "tst_language.moc"
