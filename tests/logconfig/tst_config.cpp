/*
 * Tests reading and changing the key=value lines of the configuration file, both one key at a time
 * and as a pair of switches. Most cases write exact bytes to the file, make one call, then compare
 * the returned value and the whole file byte for byte, so byte-order mark, line ends, blanks and
 * line order all count. The single-key calls work on the file directly; the switch calls work on a
 * list of lines that the caller reads and writes back. The fixture empties the shared data folder
 * before each test and data row, so no case depends on another.
 */
#include "platform/Exceptions.h"
#include "support/TestSupport.h"
#include "utils/Config.h"
#include "utils/UtilsUnit.h"

#include <QFileInfo>
#include <QTest>

namespace {
// The UTF-8 byte-order mark. Expected files carry it wherever the application has written, even if
// the input had none; a file that was only read stays without it.
const QByteArray kBom("\xEF\xBB\xBF");

// A file that cannot be opened gives an empty array, the same as an empty file, so an expected
// result must hold some bytes to prove that the file exists.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY returns from this helper only: if opening fails, the test is marked as failed but its
// caller still runs on. The file is closed on return, so the bytes are on disk before the code
// under test reads them.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
} // namespace

class TestConfig : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void init() {
        // Removes the folder itself along with its contents, so the path has to be set up again
        // before a test uses it.
        QDir(m_dir.path()).removeRecursively();
        testsupport::UseDataFolder(m_dir.path());
    }

    void getWithoutFileAppendsDefault() {
        // The call that finds no key returns an empty string although it appends the default; only
        // the next call reads 6001 back. The second file check shows that the default is not
        // appended twice.
        QCOMPARE(GetStrFromIni(QStringLiteral("Lang"), QStringLiteral("6001")), QString());
        QCOMPARE(readAll(ConfigFilePath()), kBom + "Lang=6001\n");
        QCOMPARE(GetStrFromIni(QStringLiteral("Lang"), QStringLiteral("6001")), QStringLiteral("6001"));
        QCOMPARE(readAll(ConfigFilePath()), kBom + "Lang=6001\n");
    }

    // What GetStrFromIni returns for a key, and the file afterwards.
    void get_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("blanks around key and value") << kBom + "Lang = 6005 \n"
                                                     << "Lang"
                                                     << "6005" << kBom + "Lang = 6005 \n";
        QTest::newRow("other letter case") << kBom + "LANG=6002\n"
                                           << "Lang"
                                           << "6002" << kBom + "LANG=6002\n";
        QTest::newRow("first of two lines") << kBom + "Lang=6004\nLang=6009\n"
                                            << "lang"
                                            << "6004" << kBom + "Lang=6004\nLang=6009\n";
        // A key with an empty value counts as present. The returned string is empty for a missing
        // key too, so only the unchanged file tells the two apart.
        QTest::newRow("empty value appends nothing") << kBom + "Lang=\n"
                                                     << "Lang"
                                                     << "" << kBom + "Lang=\n";
        // The line is split at its first equals sign: a=b=c gives key a and value b=c.
        QTest::newRow("value holding =") << kBom + "a=b=c\n"
                                         << "a"
                                         << "b=c" << kBom + "a=b=c\n";
        QTest::newRow("tab and control characters trimmed") << kBom + "\tver\x01=\x02 1.0\t\n"
                                                            << "ver"
                                                            << "1.0" << kBom + "\tver\x01=\x02 1.0\t\n";
        QTest::newRow("no byte-order mark, CR LF") << QByteArray("x=1\r\nLang=6003\r\n") << "Lang"
                                                   << "6003" << QByteArray("x=1\r\nLang=6003\r\n");
        QTest::newRow("lone CR line ends") << QByteArray("x=1\rLang=6007\r") << "Lang"
                                           << "6007" << QByteArray("x=1\rLang=6007\r");
        // Appending rewrites the whole file: the mark is added, CR LF becomes LF, and the
        // unfinished last line x=1 gets its line end before ver=DEFAULT follows.
        QTest::newRow("missing key appended after remark") << QByteArray("# remark\r\nx=1") << "ver"
                                                           << "" << kBom + "# remark\nx=1\nver=DEFAULT\n";
        QTest::newRow("UTF-8 value") << kBom + "name=K\xC3\xB6ln\n"
                                     << "name" << QString::fromUtf8("K\xC3\xB6ln")
                                     << kBom + "name=K\xC3\xB6ln\n";
    }
    void get() {
        QFETCH(QByteArray, file);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        writeAll(ConfigFilePath(), file);
        QCOMPARE(GetStrFromIni(key, QStringLiteral("DEFAULT")), value);
        QCOMPARE(readAll(ConfigFilePath()), after);
    }

    void set_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        // The key is found whatever its letter case, but the line is written anew with the
        // caller's spelling: LANG=6002 becomes Lang=6003 between its unchanged neighbours.
        QTest::newRow("replaces in place, caller's key case") << kBom + "a=1\nLANG=6002\nb=2\n"
                                                              << "6003" << kBom + "a=1\nLang=6003\nb=2\n";
        QTest::newRow("first of two lines") << kBom + "Lang=6004\nLang=6009\n"
                                            << "6003" << kBom + "Lang=6003\nLang=6009\n";
        QTest::newRow("appends a missing key") << kBom + "x=1\n"
                                               << "6003" << kBom + "x=1\nLang=6003\n";
        QTest::newRow("remark keeps its place, CR LF becomes LF")
            << QByteArray("x=1\r\n; remark\r\nLang=6001\r\n") << "6010"
            << kBom + "x=1\n; remark\nLang=6010\n";
        QTest::newRow("value trimmed when written") << kBom + "Lang=1\n"
                                                    << " 6005 " << kBom + "Lang=6005\n";
    }
    // Lines the application does not change go back byte for byte, whatever their bytes.
    void untouchedLinesKeepTheirBytes_data() {
        QTest::addColumn<QByteArray>("others");
        QTest::newRow("a lone byte 0xBB") << QByteArray("note=\xBB\n");
        QTest::newRow("Latin-1 value") << QByteArray("Title=\xe9t\xe9\n");
        QTest::newRow("truncated sequence at the end of a line") << QByteArray("x=caf\xC3\n");
        // ED A0 80 would encode the surrogate U+D800 and C0 AF is a two-byte form of the slash;
        // both are invalid UTF-8. Decoding to text and encoding again would put replacement
        // characters in their place.
        QTest::newRow("encoded surrogate and overlong slash") << QByteArray("y=\xED\xA0\x80\xC0\xAF\n");
        QTest::newRow("valid text around invalid bytes")
            << QByteArray("z=\xE6\x97\xA5\xFF\xF0\x9F\x98\x80\xFE\n");
    }
    void untouchedLinesKeepTheirBytes() {
        QFETCH(QByteArray, others);
        writeAll(ConfigFilePath(), kBom + others + "Lang=6001\n");
        // Covers both ways of changing the file with the same foreign bytes in it: replacing a
        // line here, then appending one through the missing key ver.
        SetStrFromIni(QStringLiteral("Lang"), QStringLiteral("6002"));
        QCOMPARE(readAll(ConfigFilePath()), kBom + others + "Lang=6002\n");
        QCOMPARE(GetStrFromIni(QStringLiteral("ver"), QStringLiteral("1.0.0")), QString());
        QCOMPARE(readAll(ConfigFilePath()), kBom + others + "Lang=6002\nver=1.0.0\n");
    }

    void set() {
        QFETCH(QByteArray, file);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        writeAll(ConfigFilePath(), file);
        SetStrFromIni(QStringLiteral("Lang"), value);
        QCOMPARE(readAll(ConfigFilePath()), after);
    }

    void setSameValueDoesNotWrite() {
        // Blanks, CR LF and the absent mark would all be normalised by a rewrite, so the bytes
        // reveal a write as well as the time does.
        writeAll(ConfigFilePath(), "Lang = 6003\r\n");
        const QDateTime old = QDateTime::currentDateTime().addDays(-3);
        {
            QFile f(ConfigFilePath());
            // ReadWrite keeps the content, where WriteOnly alone would truncate it. Setting the
            // time needs an open file, and the block closes it before the call under test.
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
        }
        SetStrFromIni(QStringLiteral("lang"), QStringLiteral("6003"));
        // Compared in whole seconds, since a file system may store times more coarsely than
        // QDateTime holds them.
        QCOMPARE(QFileInfo(ConfigFilePath()).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
        QCOMPARE(readAll(ConfigFilePath()), QByteArray("Lang = 6003\r\n"));
    }

    void unreadableOrUnwritableFileFails() {
        // A folder in the file's place: neither read nor written; the caller gets the error.
        QVERIFY(QDir().mkpath(ConfigFilePath()));
        QVERIFY_THROWS_EXCEPTION(EInOutError, GetStrFromIni(QStringLiteral("Lang"), QStringLiteral("6001")));
        QVERIFY_THROWS_EXCEPTION(EInOutError, SetStrFromIni(QStringLiteral("Lang"), QStringLiteral("6001")));
        QVERIFY_THROWS_EXCEPTION(EInOutError, config::WriteLines(ConfigFilePath(), {QStringLiteral("a=1")}));
    }

    // The dialogs' exact-key reading: which states they see and what they append.
    void readSwitches_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("check1");
        QTest::addColumn<bool>("check2");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("both present") << QStringList{"Search1=0", "Search2=1"} << false << true
                                      << QStringList{"Search1=0", "Search2=1"};
        QTest::newRow("both missing, defaults in order")
            << QStringList{"Lang=6001"} << true << true << QStringList{"Lang=6001", "Search1=1", "Search2=1"};
        // Unlike GetStrFromIni, this lookup respects letter case: search1=0 is left alone and
        // Search1 is appended with its default.
        QTest::newRow("other letter case is another key")
            << QStringList{"search1=0"} << true << true << QStringList{"search1=0", "Search1=1", "Search2=1"};
        // Reading stops once both keys have been seen. Search1 goes from 1 to 0, Search2=1 ends
        // the scan, and the last Search1=1 is ignored, which leaves false and true.
        QTest::newRow("later duplicate before both seen overrides")
            << QStringList{"Search1=1", "Search1=0", "Search2=1", "Search1=1"} << false << true
            << QStringList{"Search1=1", "Search1=0", "Search2=1", "Search1=1"};
        QTest::newRow("blanks trimmed, anything but 1 is off")
            << QStringList{" Search1 = 1 ", "Search2=yes"} << true << false
            << QStringList{" Search1 = 1 ", "Search2=yes"};
    }
    void readSwitches() {
        QFETCH(QStringList, lines);
        QFETCH(bool, check1);
        QFETCH(bool, check2);
        QFETCH(QStringList, after);
        // ReadSwitches appends to the list it is given, so a copy is needed to check that the
        // appended flag is set exactly when the list changed.
        const QStringList before = lines;
        const config::Switches s = config::ReadSwitches(lines, QStringLiteral("Search1"), QStringLiteral("1"),
                                                        QStringLiteral("Search2"), QStringLiteral("1"));
        QCOMPARE(s.check1, check1);
        QCOMPARE(s.check2, check2);
        QCOMPARE(lines, after);
        QCOMPARE(s.appended, before != after);
    }

    void writeSwitchesKeepsOtherWritersLines() {
        // A dialog saves from the file as it is now: a language chosen meanwhile survives.
        writeAll(ConfigFilePath(), kBom + "Lang=6001\nSearch1=1\n# note\nSearch2 = 1\nSearch1=1\n");
        SetStrFromIni(QStringLiteral("Lang"), QStringLiteral("6004"));
        // Has to come after the language change: lines read earlier would put Lang=6001 back when
        // written.
        QStringList lines = config::ReadLines(ConfigFilePath());
        // Only the first Search1 line is replaced. The later duplicate keeps its 1 but does no
        // harm, because ReadSwitches has met both keys before reaching it.
        config::WriteSwitches(lines, QStringLiteral("Search1"), false, QStringLiteral("1"),
                              QStringLiteral("Search2"), false, QStringLiteral("1"));
        config::WriteLines(ConfigFilePath(), lines);
        QCOMPARE(readAll(ConfigFilePath()), kBom + "Lang=6004\nSearch1=0\n# note\nSearch2=0\nSearch1=1\n");
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
