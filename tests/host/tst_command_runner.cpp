// The command runner: line splitting over read boundaries, arguments without a shell, PATH.
#include "FakeTools.h"
#include "utils/CommandRunner.h"

#include <QtTest>

class TestCommandRunner : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // A command that prints exactly these bytes.
    QStringList printing(const QByteArray& bytes) {
        // Every call rewrites the same file, so a returned command must run before the next call.
        // Leaving the function closes the file, which flushes the bytes before cat can read them.
        const QString file = m_dir.filePath(QStringLiteral("out.bin"));
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return {QStringLiteral("cat"), file};
    }

private slots:
    void splitsLines_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("expected");
        const QString e = QStringLiteral("\u00e9");
        const QString euro = QStringLiteral("\u20ac");
        QTest::newRow("two lines") << QByteArray("a\nb\n") << QStringList{"a", "b"};
        QTest::newRow("unterminated last line") << QByteArray("a\nb") << QStringList{"a", "b"};
        QTest::newRow("CR kept") << QByteArray("a\r\nb\r\n") << QStringList{"a\r", "b\r"};
        QTest::newRow("blanks kept") << QByteArray("  a \n") << QStringList{"  a "};
        QTest::newRow("nothing") << QByteArray() << QStringList{};
        // A lone LF ends one empty line, whereas no output at all gives no line.
        QTest::newRow("only LF") << QByteArray("\n") << QStringList{""};
        QTest::newRow("empty line between") << QByteArray("a\n\nb\n") << QStringList{"a", "", "b"};
        QTest::newRow("line longer than a read")
            << QByteArray(2500, 'x') + "\ny" << QStringList{QString(2500, QLatin1Char('x')), "y"};
        // The character's two bytes lie at offsets 999 and 1000, so a read of 1000 bytes ends
        // between them. Decoding each read by itself would give replacement characters instead.
        QTest::newRow("two-byte character across reads") << QByteArray(999, 'x') + e.toUtf8() + "\n"
                                                         << QStringList{QString(999, QLatin1Char('x')) + e};
        QTest::newRow("three-byte character across reads")
            << QByteArray(998, 'x') + euro.toUtf8() + "z"
            << QStringList{QString(998, QLatin1Char('x')) + euro + "z"};
        // The LF is byte 1000, and the unterminated second line ends at byte 2000, again with
        // nothing left over to announce the end.
        QTest::newRow("LF exactly at a read's end")
            << QByteArray(999, 'x') + "\n" + QByteArray(1000, 'y')
            << QStringList{QString(999, QLatin1Char('x')), QString(1000, QLatin1Char('y'))};
        // The literal is in two pieces because a hex escape takes in all hex digits that follow,
        // and "ab" would become part of it. The byte 0xff is never valid in UTF-8 and becomes
        // U+FFFD.
        QTest::newRow("not UTF-8") << QByteArray("\xff"
                                                 "ab\nc\n")
                                   << QStringList{QStringLiteral("\ufffdab"), "c"};
    }
    void splitsLines() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, expected);
        QStringList lines;
        system(printing(bytes), lines);
        QCOMPARE(lines, expected);
    }

    void appendsToCallersList() {
        QStringList lines{"before"};
        system(printing("one\n"), lines);
        // The last line has no LF and must still be added, after what the list already held.
        system(printing("two"), lines);
        QCOMPARE(lines, (QStringList{"before", "one", "two"}));
    }

    void standardErrorIsNotRead() {
        QStringList lines;
        // The exit status 3 must not discard the line already printed.
        system({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, lines);
        QCOMPARE(lines, QStringList{"out"});
    }

    void programThatCannotStartAddsNothing_data() {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("absolute path") << QStringList{"/nonexistent/tool", "-x"};
        QTest::newRow("not on PATH") << QStringList{"zeq-no-such-tool"};
        QTest::newRow("empty command") << QStringList{};
    }
    void programThatCannotStartAddsNothing() {
        QFETCH(QStringList, command);
        QStringList lines{"kept"};
        system(command, lines);
        QCOMPARE(lines, QStringList{"kept"});
    }

    void argumentReachesProgramUnchanged_data() {
        QTest::addColumn<QString>("argument");
        QTest::newRow("blanks") << QStringLiteral("Room 5 Wi-Fi");
        QTest::newRow("quotes") << QStringLiteral("it's \"here\"");
        // A shell would end the command at the semicolon and run touch, creating the file checked
        // for below. Such a file left by anything else fails every row.
        QTest::newRow("semicolon and substitution") << QStringLiteral("a;touch /tmp/zeq-pwned;$(id) `id`");
        QTest::newRow("leading dash") << QStringLiteral("-n");
        QTest::newRow("non-ASCII") << QStringLiteral("Caf\u00e9 \u5ba4");
        QTest::newRow("backslash and glob") << QStringLiteral("a\\b *");
    }
    void argumentReachesProgramUnchanged() {
        QFETCH(QString, argument);
        FakeTools fakes;
        QStringList lines;
        system({"networksetup", "-setairportnetwork", "en0", argument}, lines);
        const auto calls = fakes.callsOf("networksetup");
        QCOMPARE(calls.size(), 1);
        // Compares the arguments as a list, so splitting shows: "Room 5 Wi-Fi" cut at its blanks
        // would give five entries instead of three.
        QCOMPARE(calls.first(), (QStringList{"-setairportnetwork", "en0", argument}));
        QVERIFY(!QFile::exists("/tmp/zeq-pwned"));
    }

    void findsToolsThroughPath() {
        FakeTools fakes;
        fakes.setOutput("netstat", "from the fake\n");
        QStringList lines;
        system({"netstat", "-nr"}, lines);
        QCOMPARE(lines, QStringList{"from the fake"});
    }

    void runAndWaitWaitsForTheEnd() {
        const QString marker = m_dir.filePath(QStringLiteral("done"));
        // The shell takes the first argument after the script as $0, so the path needs no quoting
        // inside the script. The sleep makes a call that returns too early miss the file.
        RunAndWait({"/bin/sh", "-c", "sleep 0.2; echo x > \"$0\"", marker});
        QVERIFY(QFile::exists(marker));
    }
};

QTEST_GUILESS_MAIN(TestCommandRunner)
#include "tst_command_runner.moc"
