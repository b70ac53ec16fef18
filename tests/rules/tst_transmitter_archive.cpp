// The transmitter archive: reading a member's first line, what the structure check lets through to
// the unpacking tools, the tools' command lines as they run and as the log shows them, and
// unpacking real archives with the bundled unar and the system's unzip. The archive password and
// the Wi-Fi key never reach the log.
#include "platform/HostForm.h"
#include "platform/TransmitterVolume.h"
#include "platform/WebPageOpener.h"
#include "rules/TransmitterArchive.h"
#include "support/ZipWriter.h"
#include "utils/Log.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using platform::HostForm;

namespace {
// Builds transmitter archives of many kinds in a temporary tree and follows them through the
// structure check, the copy beside the unpacking folder, the external tools and the reading of the
// three members. Most of the unpacking tests go through UnpackTransmitterArchive and judge it by
// the returned values, by what is left on disk and by the log. The tree and the log are set up
// afresh before each test, and the log is searched for the password and the key after each one.
// Tools are swapped by placing links or scripts in the application folder.
const QString kPassword = QStringLiteral("Pw4Tx9Arch1v");
const QByteArray kKey = "wifi-K3y-secret";

// Returns the log's messages without the first 22 characters of each line, so that they can be
// compared with fixed texts. A log file that does not exist gives an empty list, which is the
// right answer for a test that logged nothing.
QStringList logTexts() {
    QFile f(LogFileName(QDateTime::currentDateTime()));
    QStringList texts;
    if (!f.open(QIODevice::ReadOnly))
        return texts;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        texts << line.mid(22);
    return texts;
}

// Every path below `root`, links included, except what lies below `skip`.
QStringList tree(const QString& root, const QString& skip) {
    // The unpacking folder is passed as `skip` with its trailing slash. Paths below it start with
    // that text, but the folder's own path has no slash at its end and so stays in the list.
    QStringList paths;
    // System entries are asked for because dangling links, pipes and the like would otherwise be
    // left out. The iterator lists links but does not enter them, since following links has to be
    // requested separately.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.startsWith(skip))
            paths << path;
    }
    // The iterator gives no fixed order, so two lists of the same tree can be compared only after
    // sorting.
    paths.sort();
    return paths;
}
} // namespace

// The tests share no files: init() rebuilds the tree below m_root before each test function and
// each data row, so a test may damage, link or rename parts of it without affecting the next one.
class TestTransmitterArchive : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Held by pointer because the log path must be set anew in init() and given up in cleanup(),
    // while the test object itself lives through the whole run.
    std::unique_ptr<ScopedLogPath> m_log;
    QString m_root;

    QString root() const { return m_root; }
    // Ends in a slash so that member names can be appended. Tests that put a link or a file in the
    // folder's place cut the slash off with chopped(1), since it cannot be part of such a name.
    QString folder() const { return m_root + QStringLiteral("/tmp/zeq/config/"); }
    QString archive() const { return m_root + QStringLiteral("/volume/Lumiroom/config.zip"); }
    QString appDir() const { return m_root + QStringLiteral("/app/bin/"); }
    // Where the checked bytes of the archive lie while a tool runs. Several tests require that it
    // is gone again after unpacking.
    QString copy() const { return m_root + QStringLiteral("/tmp/zeq/config.zip"); }

    // The usual setup of a test; what is not set here, such as the time limit, keeps the value
    // UnpackSetup starts with. Tests that need another unzip or a shorter limit change their own
    // copy.
    UnpackSetup setup() const {
        UnpackSetup s;
        s.unarPath = appDir() + QStringLiteral("unar");
        s.unzipPath = QStringLiteral("/usr/bin/unzip");
        s.folder = folder();
        s.password = kPassword;
        return s;
    }

    // The bundled unar: the system's, a tool that fails without unpacking, or none.
    void placeUnar(const QString& kind) {
        // The old tool goes first, because a link cannot be made over an existing file. Any kind
        // other than "system" or "failing" ends here, which is how "missing" leaves no unar at
        // all.
        QFile::remove(appDir() + QStringLiteral("unar"));
        if (kind == QLatin1String("system"))
            QVERIFY(QFile::link(QStringLiteral("/usr/bin/unar"), appDir() + QStringLiteral("unar")));
        else if (kind == QLatin1String("failing")) {
            QVERIFY(ziptest::WriteFile(appDir() + QStringLiteral("unar"), "#!/bin/sh\nexit 1\n"));
            QFile::setPermissions(appDir() + QStringLiteral("unar"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

    QString work() const { return m_root + QStringLiteral("/work"); }

    // A shell script in the executable's folder that stands in for a tool.
    void placeScript(const QString& name, const QString& body) {
        const QString path = appDir() + name;
        // An earlier link to the system's tool must be removed before writing; opening it for
        // writing would follow the link to the real program.
        QFile::remove(path);
        QVERIFY(ziptest::WriteFile(path, "#!/bin/sh\n" + body.toUtf8()));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Whether the process is there and not only waiting to be collected.
    static bool running(int pid) {
        // The kernel's stat line for a process reads like "412 (sleep) S 1 ...". If it cannot be
        // opened, the process is gone; the pid test also covers text that did not convert to a
        // number.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        // The program name in parentheses may itself contain blanks or parentheses, so the state
        // is looked up from the last ')'. In "412 (sleep) S" that is index 10, and the state
        // letter stands at 12.
        const qsizetype state = text.lastIndexOf(')') + 2;
        // Z is a process that has ended but was not yet collected by its parent, X a dead one.
        // Both still have an entry in /proc, so finding the file alone would not mean that the
        // process runs.
        return state < text.size() && text[state] != 'Z' && text[state] != 'X';
    }

private slots:
    void initTestCase() {
        // A failure here ends the run before the first test, with a message naming what to
        // install, instead of many failures further on.
        QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/unar")), "scripts/setup installs unar");
        QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/unzip")), "scripts/setup installs unzip");
    }

    void init() {
        m_root = m_dir.path() + QStringLiteral("/t");
        // Starts from nothing even if the previous test left links, scripts or folders with
        // changed permissions behind.
        QDir(m_root).removeRecursively();
        QDir().mkpath(appDir());
        QDir().mkpath(folder());
        QDir().mkpath(m_root + QStringLiteral("/volume/Lumiroom"));
        // The log lies outside the tree whose every file the tests account for.
        QDir(m_dir.path() + QStringLiteral("/log")).removeRecursively();
        m_log = std::make_unique<ScopedLogPath>(m_dir.path() + QStringLiteral("/log/"));
        // logPath() is asked after the new path was set, so that the folder made is the one this
        // test logs to.
        QDir().mkpath(logPath());
    }

    void cleanup() {
        // The log is read while the test's path is still in force; after m_log.reset() the file
        // name would no longer point to it. Since cleanup() runs after each test and data row, the
        // two secrets are searched for in whatever any of them logged.
        const QString log = logTexts().join(QLatin1Char('\n'));
        QVERIFY2(!log.contains(kPassword), "the archive password reached the log");
        QVERIFY2(!log.contains(QString::fromLatin1(kKey)), "the Wi-Fi key reached the log");
        m_log.reset();
        // Takes back the archive path that volumePlaces() sets, so that it does not reach into
        // later tests.
        platform::SetTransmitterArchiveForTesting({});
    }

    void firstLine_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("value");
        QTest::newRow("one line") << QByteArray("Room A\n") << "Room A";
        QTest::newRow("no line end") << QByteArray("Room A") << "Room A";
        QTest::newRow("first of two") << QByteArray("Room A\nRoom B\n") << "Room A";
        QTest::newRow("CR LF") << QByteArray("Room A\r\nRoom B\r\n") << "Room A";
        QTest::newRow("lone CR") << QByteArray("Room A\rRoom B") << "Room A";
        // Blanks and control characters up to the space are cut from both ends. The 0x7f is not
        // one of them, so trimming from the right stops there and the blank before it stays.
        QTest::newRow("blanks and controls around") << QByteArray(" \t\x01Room A \x7f\t \n") << "Room A \x7f";
        QTest::newRow("blanks inside stay") << QByteArray("  Room   A  \n") << "Room   A";
        QTest::newRow("UTF-8") << QByteArray("Besprechung Ü 会议室\n") << "Besprechung Ü 会议室";
        QTest::newRow("empty file") << QByteArray("") << "";
        // The first line counts even when it is empty; reading does not go on to the next line
        // that has text.
        QTest::newRow("empty first line") << QByteArray("\nRoom A\n") << "";
        QTest::newRow("only blanks") << QByteArray("   \n") << "";
        QTest::newRow("long line") << QByteArray(1000, 'r') + "\nx" << QString(1000, QLatin1Char('r'));
        // There is no line end within the limit, so the value is cut at TXLineLimit and the last
        // 10 bytes are dropped without an error.
        QTest::newRow("line beyond the limit")
            << QByteArray(TXLineLimit + 10, 'r') << QString(TXLineLimit, QLatin1Char('r'));
    }
    void firstLine() {
        QFETCH(QByteArray, content);
        QFETCH(QString, value);
        const QString path = root() + QStringLiteral("/member");
        QVERIFY(ziptest::WriteFile(path, content));
        QCOMPARE(readFileContent(path), value);
    }

    // What is not a plain file reads as empty: a missing file, a folder, a link (also to a plain
    // file), a pipe that would never end.
    void notAPlainFile() {
        const QString target = root() + QStringLiteral("/target");
        // The target has text of its own, so a reader that followed the link would return it and
        // the comparison with an empty string would fail.
        QVERIFY(ziptest::WriteFile(target, "secret of another file\n"));
        QCOMPARE(readFileContent(root() + QStringLiteral("/missing")), QString());
        QCOMPARE(readFileContent(folder()), QString());
        QVERIFY(QFile::link(target, root() + QStringLiteral("/link")));
        QCOMPARE(readFileContent(root() + QStringLiteral("/link")), QString());
        // Opening a pipe for reading normally waits for a writer, and there is none here. A reader
        // that did not look at the file type first would hang the test.
        QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {root() + QStringLiteral("/fifo")}), 0);
        QCOMPARE(readFileContent(root() + QStringLiteral("/fifo")), QString());
    }

    // The structure check, with archives of every kind that reaches a transmitter volume.
    void structure_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason"); // empty: safe
        using ziptest::Member;
        // A sound archive that several rows cut short or extend, so that the change made in a row
        // is the sole reason for its refusal.
        const QByteArray three =
            ziptest::Build({{"rq_roomname", "Room A\n"}, {"rq_ssid", "Net\n"}, {"rq_psk", kKey + "\n"}});
        QTest::newRow("three members") << three << "";
        // The third value of a member is its Unix mode in octal, whose leading digits give the
        // type: 040000 a folder, 0120000 a link, 010000 a pipe. The rows below use the last two.
        QTest::newRow("members in a folder")
            << ziptest::Build({{"cfg/", "", 040755}, {"cfg/rq_roomname", "Room A\n"}}) << "";
        // An archive without members passes the structure check. That it yields no values shows
        // only after unpacking.
        QTest::newRow("no members") << ziptest::Build({}) << "";
        QTest::newRow("text file") << QByteArray("RoomName=Room A\n") << "not a ZIP archive";
        QTest::newRow("empty file") << QByteArray() << "not a ZIP archive";
        // A ZIP archive keeps its member list and end record at the end, so either cut, at half or
        // by the last 5 bytes, leaves no complete end record to start from.
        QTest::newRow("cut short") << three.left(three.size() / 2) << "not a ZIP archive";
        QTest::newRow("end record cut") << three.left(three.size() - 5) << "not a ZIP archive";
        QTest::newRow("climbs out") << ziptest::Build(
                                           {{"rq_roomname", "Room A\n"}, {"../rq_roomname", "x\n"}})
                                    << "a member name that climbs out of the folder";
        // The name starts inside the folder, returns to it and then leaves: a goes one level down,
        // the first .. back to the top, and the second one above it. Looking just at the start of
        // the name would miss this.
        QTest::newRow("climbs out from a folder")
            << ziptest::Build({{"a/../../x", "x\n"}}) << "a member name that climbs out of the folder";
        QTest::newRow("absolute name")
            << ziptest::Build({{"/tmp/x", "x\n"}}) << "a member with an absolute name";
        // The backslash alone is the reason for the refusal, before the question whether the name
        // climbs out on a system that treats it as a separator.
        QTest::newRow("backslash") << ziptest::Build({{"..\\x", "x\n"}})
                                   << "a member name with a control character or a backslash";
        // The content of a link member is the link's target. Unpacked, a later read of rq_roomname
        // would lead to that target instead of to data from the archive.
        QTest::newRow("link member") << ziptest::Build({{"rq_roomname", "/etc/passwd", 0120777}})
                                     << "a member that is not a plain file or folder";
        QTest::newRow("pipe member") << ziptest::Build({{"rq_roomname", "", 010644}})
                                     << "a member that is not a plain file or folder";
        // A ZIP archive names each member twice, in the member list and in the local header before
        // its data. Tools differ in which one they use, so the two have to agree.
        Member renamed{"rq_roomname", "Room A\n"};
        renamed.localName = "../rq_room";
        QTest::newRow("local header names another member")
            << ziptest::Build({renamed}) << "a member whose local name differs from its entry";
        Member hidden{"rq_roomname", "Room A\n"};
        // These bytes are the start of another archive, placed where no listed member claims them.
        // A tool that walks the file from the front could meet a member that the list does not
        // mention.
        hidden.gapBefore = ziptest::Build({{"../hidden", "x\n"}}).left(40);
        QTest::newRow("bytes before the first member")
            << ziptest::Build({hidden}) << "data outside the listed members";
        QTest::newRow("an end record in the comment of the end record")
            << QByteArray::fromHex("504b0506000000000000000000000000000000000800"
                                   "00504b0506000000")
            << "another end record after the archive's own";
        QTest::newRow("a member list hidden in the comment")
            << ziptest::WithHiddenList({{"rq_roomname", "Room A\n"}}, {{"../x", "x\n"}})
            << "another end record after the archive's own";
        // A comment by itself is no reason for refusal, only one that holds something a tool could
        // take for a second end record.
        QTest::newRow("a comment") << ziptest::WithComment(three, "made by the transmitter's tool") << "";
        Member unicodeOut{"rq_x", "x\n"};
        // The Unicode Path field carries a second name for the member. It also stores a checksum
        // of the plain name, which is why rq_x is passed along, and a tool that honours the field
        // uses the second name for the file.
        unicodeOut.extra = ziptest::UnicodePathField("rq_x", "../x");
        QTest::newRow("Unicode Path that climbs out")
            << ziptest::Build({unicodeOut}) << "a member name that climbs out of the folder";
        Member unicodeAbsolute{"rq_x", "x\n"};
        unicodeAbsolute.extra = ziptest::UnicodePathField("rq_x", "/tmp/x");
        QTest::newRow("Unicode Path that is absolute")
            << ziptest::Build({unicodeAbsolute}) << "a member with an absolute name";
        Member unicodeInside{"rq_x", "x\n"};
        // The field itself is allowed, with letters outside ASCII too. Its name is held to the
        // same rules as a plain one, and this one stays inside the folder.
        unicodeInside.extra = ziptest::UnicodePathField("rq_x", "Räume/rq_roomname");
        QTest::newRow("Unicode Path inside the folder") << ziptest::Build({unicodeInside}) << "";
        // unar reads the name from the member list, a tool that reads from the front from the
        // local header: each place is checked on its own.
        Member unicodeEntryOnly{"rq_x", "x\n"};
        unicodeEntryOnly.centralExtra = ziptest::UnicodePathField("rq_x", "../x");
        QTest::newRow("Unicode Path that climbs out, in the entry only")
            << ziptest::Build({unicodeEntryOnly}) << "a member name that climbs out of the folder";
        Member unicodeLocalOnly{"rq_x", "x\n"};
        unicodeLocalOnly.localExtra = ziptest::UnicodePathField("rq_x", "/tmp/x");
        QTest::newRow("Unicode Path that is absolute, in the local header only")
            << ziptest::Build({unicodeLocalOnly}) << "a member with an absolute name";
        QTest::newRow("a ZIP64 locator in the last entry's comment")
            << ziptest::WithZip64Locator({{"room", "Room A\n"}, {"ssid", "Net\n"}},
                                         {{"rq_roomname", "Room H\n"}, {"rq_ssid", "Hidden Net\n"}})
            << "a ZIP64 end record or locator";
        // The four signature bytes and 52 zeros make 56 bytes, the fixed size of a ZIP64 end
        // record. Its fields are all zero, and it is still refused.
        QTest::newRow("a ZIP64 end record in the comment")
            << ziptest::WithComment(three, QByteArray("PK\x06\x06", 4) + QByteArray(52, '\0'))
            << "a ZIP64 end record or locator";
        QList<Member> lots;
        // Counting up to and including the limit gives TXMemberLimit + 1 members, the smallest
        // number that is too many.
        for (int i = 0; i <= TXMemberLimit; ++i)
            lots.append({"m" + QByteArray::number(i), "x"});
        QTest::newRow("too many members") << ziptest::Build(lots) << "too many members";
    }
    void structure() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const ArchiveCheck check = CheckTransmitterArchiveBytes(bytes);
        // The flag and the reason must agree: an archive that passes has an empty reason, and a
        // refused one names what was found.
        QCOMPARE(check.safe, reason.isEmpty());
        QCOMPARE(check.reason, reason);
    }

    // The ZIP64 case above is real: unzip lists the hidden member list, not the one checked.
    void zip64LocatorMisleadsUnzip() {
        QVERIFY(ziptest::WriteFile(archive(), ziptest::WithZip64Locator({{"room", "Room A\n"}, {"ssid", "Net\n"}},
                                                                        {{"rq_roomname", "Room H\n"},
                                                                         {"rq_ssid", "Hidden Net\n"}})));
        QProcess unzip;
        unzip.start(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-l"), archive()});
        QVERIFY(unzip.waitForFinished(30000));
        const QString listing = QString::fromUtf8(unzip.readAllStandardOutput());
        // The blank before and the line end after each name make them match as whole names.
        // Without them, a search could also succeed inside a longer name.
        QVERIFY2(listing.contains(QLatin1String(" rq_roomname\n")) && listing.contains(QLatin1String(" rq_ssid\n")) &&
                     !listing.contains(QLatin1String(" room\n")),
                 qPrintable(listing));
        QCOMPARE(CheckTransmitterArchive(archive()).reason, QStringLiteral("a ZIP64 end record or locator"));
    }

    // The system's zip, with and without a password, gives archives the check lets through; one
    // whose member would unpack to 100 MB is not a transmitter's.
    void archivesOfTheSystemsZip() {
        QVERIFY(ziptest::TransmitterZip(archive(), work(), "Room A\n", "Net\n", kKey + "\n", kPassword));
        QCOMPARE(CheckTransmitterArchive(archive()).reason, QString());
        // The archive of the same path is replaced, so each check in this test looks at the file
        // written just before it.
        QVERIFY(ziptest::TransmitterZip(archive(), work(), "Room A\n", "Net\n", kKey + "\n", QString()));
        QVERIFY(CheckTransmitterArchive(archive()).safe);

        QFile big(work() + QStringLiteral("/rq_roomname"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(100 * 1024 * 1024)); // sparse: no time spent writing it
        big.close();
        // Zeros shrink by about a thousand to one, so the archive itself stays small. The refusal
        // below therefore comes from the size declared for the member, not from the size of the
        // file.
        QVERIFY(ziptest::Zip(archive(), work(), {QStringLiteral("rq_roomname")}, kPassword));
        QCOMPARE(CheckTransmitterArchive(archive()).reason,
                 QStringLiteral("members larger than a transmitter's"));

        // The content is no ZIP archive either, but the reason given is the size. The size is thus
        // judged before the structure, and an oversized file is not searched for an end record.
        QVERIFY(ziptest::WriteFile(archive(), QByteArray(TXArchiveSizeLimit + 1, 'P')));
        QCOMPARE(CheckTransmitterArchive(archive()).reason,
                 QStringLiteral("larger than a transmitter's archive"));
        QCOMPARE(CheckTransmitterArchive(folder()).reason, QStringLiteral("not a plain file"));
    }

    void commandLines() {
        const QStringList unar = UnarCommand("/Applications/ZEQ.app/bin/unar", kPassword,
                                             "/Volumes/Lumiroom/config.zip", "/tmp/zeq/config/");
        // The extra parentheses keep the commas inside the braces from being taken as separate
        // macro arguments. Each argument is its own list element, so a path with blanks needs no
        // quoting when the tool is started.
        QCOMPARE(unar, (QStringList{"/Applications/ZEQ.app/bin/unar", "-f", "-D", "-p", kPassword,
                                    "/Volumes/Lumiroom/config.zip", "-o", "/tmp/zeq/config/"}));
        // The log text is made from the same list that is run, with the password replaced by the
        // mask. Paths are put in quotes, while options and the mask stay bare.
        QCOMPARE(CommandLogText(unar, kPassword, "********"),
                 QStringLiteral("\"/Applications/ZEQ.app/bin/unar\" -f -D -p ******** "
                                "\"/Volumes/Lumiroom/config.zip\" -o \"/tmp/zeq/config/\""));
        const QStringList unzip =
            UnzipCommand("/usr/bin/unzip", kPassword, "/Volumes/Lumiroom/config.zip", "/tmp/zeq/config/");
        QCOMPARE(unzip, (QStringList{"/usr/bin/unzip", "-P", kPassword, "/Volumes/Lumiroom/config.zip", "-d",
                                     "/tmp/zeq/config/"}));
        QCOMPARE(CommandLogText(unzip, kPassword, "********"),
                 QStringLiteral("\"/usr/bin/unzip\" -P ******** \"/Volumes/Lumiroom/config.zip\" -d "
                                "\"/tmp/zeq/config/\""));
    }

    // Unpacking with the real tools: which tool ran, the values, and that nothing was written
    // outside the unpacking folder, which is empty again afterwards.
    void unpack_data() {
        // `unar` chooses the tool that placeUnar() sets up and `kind` the archive that unpack()
        // builds. The values are what must be read, `unzipRuns` tells whether the second tool is
        // tried, and a `refusal` means that no tool may start.
        QTest::addColumn<QString>("unar");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("roomName");
        QTest::addColumn<QString>("ssid");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("unzipRuns");
        QTest::addColumn<QString>("refusal");
        const QString key = QString::fromLatin1(kKey);
        QTest::newRow("unar") << "system"
                              << "good"
                              << "Room A"
                              << "Net" << key << false << "";
        // Whether unar cannot be started or starts and fails without writing anything, the outcome
        // is the same: the members are not there, and unzip gets its turn.
        QTest::newRow("unar missing: unzip") << "missing"
                                             << "good"
                                             << "Room A"
                                             << "Net" << key << true << "";
        QTest::newRow("unar failing: unzip") << "failing"
                                             << "good"
                                             << "Room A"
                                             << "Net" << key << true << "";
        QTest::newRow("first lines only") << "system"
                                          << "two lines"
                                          << "Room A"
                                          << "Net" << key << false << "";
        // unar leaves empty members behind, so unzip does not run; it would fail the same way.
        QTest::newRow("wrong password") << "system"
                                        << "wrong password"
                                        << ""
                                        << ""
                                        << "" << false << "";
        // Both tools write a member whose checksum fails (what a wrong password deciphers when it
        // passes the archive's one-byte check), and say so only in their exit status.
        QTest::newRow("a member that fails its checksum") << "system"
                                                          << "wrong checksum"
                                                          << "Room A"
                                                          << "" << key << false << "";
        // A missing member is what brings in unzip, even though unar ran well. The second tool
        // finds no room name either, and the network name and key are still returned: one missing
        // value does not discard the others.
        QTest::newRow("room name missing") << "system"
                                           << "no room name"
                                           << ""
                                           << "Net" << key << true << "";
        // Members are looked for directly in the unpacking folder. Here the room name lands in
        // cfg/, so neither tool produces a file in the expected place and no value is read.
        QTest::newRow("members in a folder") << "system"
                                             << "nested"
                                             << ""
                                             << ""
                                             << "" << true << "";
        QTest::newRow("not an archive") << "system"
                                        << "text"
                                        << ""
                                        << ""
                                        << "" << false << "not a ZIP archive";
        QTest::newRow("cut short") << "system"
                                   << "truncated"
                                   << ""
                                   << ""
                                   << "" << false << "not a ZIP archive";
        QTest::newRow("100 MB member") << "system"
                                       << "big"
                                       << ""
                                       << ""
                                       << "" << false << "members larger than a transmitter's";
        QTest::newRow("climbing member") << "system"
                                         << "climbing"
                                         << ""
                                         << ""
                                         << "" << false << "a member name that climbs out of the folder";
        QTest::newRow("member list hidden in the comment")
            << "system"
            << "hidden list"
            << ""
            << ""
            << "" << false << "another end record after the archive's own";
        QTest::newRow("30-byte end record in a comment")
            << "system"
            << "30 bytes"
            << ""
            << ""
            << "" << false << "another end record after the archive's own";
        QTest::newRow("Unicode Path naming ../x")
            << "system"
            << "unicode path"
            << ""
            << ""
            << "" << false << "a member name that climbs out of the folder";
        QTest::newRow("link member") << "system"
                                     << "link"
                                     << ""
                                     << ""
                                     << "" << false << "a member that is not a plain file or folder";
    }
    void unpack() {
        QFETCH(QString, unar);
        QFETCH(QString, kind);
        QFETCH(QString, roomName);
        QFETCH(QString, ssid);
        QFETCH(QString, key);
        QFETCH(bool, unzipRuns);
        QFETCH(QString, refusal);
        placeUnar(unar);
        const QByteArray k = kKey + "\n";
        if (kind == "good")
            QVERIFY(ziptest::TransmitterZip(archive(), work(), "Room A\n", "Net\n", k, kPassword));
        else if (kind == "two lines")
            QVERIFY(ziptest::TransmitterZip(archive(), work(), "  Room A \nRoom B\n", "Net\r\nOther\r\n",
                                            k + "second\n", kPassword));
        else if (kind == "wrong password")
            QVERIFY(ziptest::TransmitterZip(archive(), work(), "Room A\n", "Net\n", k, "Other1Passwd"));
        else if (kind == "wrong checksum") {
            // This member keeps its content but records a checksum that does not fit. The other
            // two are intact, so the row shows that a mismatch empties just the value of its own
            // member.
            ziptest::Member ssid{"rq_ssid", "Net\n"};
            ssid.wrongChecksum = true;
            QVERIFY(ziptest::WriteFile(archive(), ziptest::Build({{"rq_roomname", "Room A\n"},
                                                                  ssid,
                                                                  {"rq_psk", k + "\n"}})));
        } else if (kind == "no room name")
            QVERIFY(ziptest::TransmitterZip(archive(), work(), QByteArray(), "Net\n", k, kPassword));
        else if (kind == "nested") {
            // Files that an earlier step left in the work folder must not get into this archive,
            // which is to hold nothing but cfg and the file in it.
            QDir(work()).removeRecursively();
            QVERIFY(ziptest::WriteFile(work() + "/cfg/rq_roomname", "Room A\n"));
            QVERIFY(ziptest::Zip(archive(), work(), {"cfg", "cfg/rq_roomname"}, kPassword));
        } else if (kind == "text")
            QVERIFY(ziptest::WriteFile(archive(), "rq_roomname=Room A\n"));
        else if (kind == "truncated") {
            QVERIFY(ziptest::TransmitterZip(archive(), work(), "Room A\n", "Net\n", k, kPassword));
            QFile f(archive());
            // Half of a real archive still starts like one, but has lost the member list at its
            // end.
            QVERIFY(f.resize(f.size() / 2));
        } else if (kind == "big") {
            QDir(work()).removeRecursively();
            QDir().mkpath(work());
            QFile big(work() + QStringLiteral("/rq_roomname"));
            QVERIFY(big.open(QIODevice::WriteOnly));
            // The file starts with a readable room name and only then grows with zeros. If the
            // archive were unpacked after all, the name would be read and the expected empty value
            // would not match.
            QVERIFY(big.write("Room A\n") == 7 && big.resize(100 * 1024 * 1024));
            big.close();
            QVERIFY(ziptest::Zip(archive(), work(), {QStringLiteral("rq_roomname")}, kPassword));
        } else if (kind == "climbing")
            QVERIFY(ziptest::WriteFile(archive(), ziptest::Build({{"rq_roomname", "Room A\n"},
                                                                  {"../escaped", "x\n"},
                                                                  {"../../escaped", "x\n"}})));
        else if (kind == "hidden list")
            QVERIFY(ziptest::WriteFile(archive(), ziptest::WithHiddenList({{"rq_roomname", "Room A\n"}},
                                                                          {{"rq_roomname", "Room H\n"},
                                                                           {"rq_ssid", "Hidden Net\n"}})));
        else if (kind == "30 bytes")
            QVERIFY(ziptest::WriteFile(archive(),
                                       QByteArray::fromHex("504b0506000000000000000000000000000000000800"
                                                           "00504b0506000000")));
        else if (kind == "unicode path") {
            ziptest::Member renamed{"rq_ssid", "Net\n"};
            renamed.extra = ziptest::UnicodePathField("rq_ssid", "../x");
            QVERIFY(ziptest::WriteFile(archive(), ziptest::Build({{"rq_roomname", "Room A\n"}, renamed})));
        } else if (kind == "link")
            QVERIFY(ziptest::WriteFile(archive(),
                                       ziptest::Build({{"rq_roomname", "Room A\n"},
                                                       {"rq_ssid", root().toUtf8() + "/outside", 0120777}})));
        // What an earlier transmitter left does not count for this one.
        QVERIFY(ziptest::WriteFile(folder() + TXSsidMember, "Earlier Net\n"));
        // If these older files were still there when the members are read, rows that expect an
        // empty value would return "Earlier Room" or "Earlier Net". Emptying the folder has to
        // come before the tools run.
        QVERIFY(ziptest::WriteFile(folder() + TXRoomNameMember, "Earlier Room\n"));
        // Taken after the archive and the tools are in place, so that any later difference comes
        // from the unpacking. A member that climbs out by one or two levels would land in tmp/zeq
        // or tmp, both inside the listed tree.
        const QStringList before = tree(root(), folder());

        const TransmitterConfig tx = UnpackTransmitterArchive(archive(), setup(), "Unpack: ");
        QCOMPARE(tx.roomName, roomName);
        QCOMPARE(tx.ssid, ssid);
        QCOMPARE(tx.key, key);
        // Equal lists mean that nothing was added outside the folder and nothing removed, and also
        // that the copy of the archive beside the folder was deleted.
        QCOMPARE(tree(root(), folder()), before);
        QVERIFY(QFileInfo(folder()).isDir());
        QCOMPARE(
            QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList());
        // The mask covers the read, write and execute bits of the group and of others. None may be
        // set, because the key lies in this folder in plain text for as long as unpacking takes.
        QCOMPARE(QFile::permissions(folder()) & 0x0077, QFile::Permissions()); // the owner's alone

        // The tools unpack the checked copy beside the folder, not the volume's file.
        const QString unarLine =
            QStringLiteral("Unpack: UnarCmd = \"%1unar\" -f -D -p ******** \"%2\" -o \"%3\"")
                .arg(appDir(), copy(), folder());
        const QString unzipLine =
            QStringLiteral("Unpack: UnzipCmd = \"/usr/bin/unzip\" -P ******** \"%1\" -d \"%2\"")
                .arg(copy(), folder());
        // The unar command is logged first in each row, also where the tool is missing or the
        // archive is then refused. The line tells what was intended, not that the tool ran.
        QStringList expected{unarLine};
        if (!refusal.isEmpty())
            expected << QStringLiteral("Unpack: Not unpacked: ") + refusal;
        if (unzipRuns)
            expected << unzipLine;
        // Members the tools wrote whose content is not what the archive records.
        const QMap<QString, QStringList> unread{{"wrong password", {"rq_roomname", "rq_ssid", "rq_psk"}},
                                                {"wrong checksum", {"rq_ssid"}}};
        // Kinds that are not in the map give an empty list and add nothing. For a wrong password
        // the three members are named in a fixed order: room name, network name, key.
        for (const QString& member : unread.value(kind))
            expected << QStringLiteral("Unpack: Not read: %1 does not hold what the archive records").arg(member);
        // The whole log is compared, so an extra line fails the test just as a missing one does.
        QCOMPARE(logTexts(), expected);
    }

    // A device that serves other bytes at the next read (played by a tool that changes the volume's
    // file before it runs): what is unpacked is what was checked.
    void changedAfterTheCheck() {
        QVERIFY(ziptest::TransmitterZip(archive(), work(), "Room A\n", "Net\n", kKey + "\n", kPassword));
        const QString later = root() + QStringLiteral("/later.zip");
        QVERIFY(ziptest::WriteFile(
            later, ziptest::WithHiddenList({{"rq_roomname", "Room A\n"}}, {{"rq_roomname", "Room H\n"}})));
        // The script replaces the volume's file and then hands its unchanged arguments to the real
        // unar. By then the check is over, so the replaced file matters only if the tool is
        // pointed at the volume.
        placeScript("unar",
                    QStringLiteral("cp '%1' '%2'\nexec /usr/bin/unar \"$@\"\n").arg(later, archive()));
        const TransmitterConfig tx = UnpackTransmitterArchive(archive(), setup(), "Unpack: ");
        // The later archive lists no network name and carries a second room name, so "Net"
        // together with "Room A" can come only from the bytes that were checked.
        QCOMPARE(tx.roomName, QStringLiteral("Room A"));
        QCOMPARE(tx.ssid, QStringLiteral("Net"));
        QVERIFY(!tx.refused);
        QVERIFY(!QFile::exists(copy()));
    }

    // A member that declares 7 bytes but inflates to 64 MiB of zeros passes the check of the
    // declared sizes; what either tool writes of it stays within the limit per file. The tool is
    // wrapped so that the sizes it left can be noted before the folder is emptied.
    void writtenBytesAreLimited_data() {
        QTest::addColumn<QString>("tool");
        QTest::newRow("unar") << "/usr/bin/unar";
        QTest::newRow("unzip") << "/usr/bin/unzip";
    }
    void writtenBytesAreLimited() {
        QFETCH(QString, tool);
        QDir(work()).removeRecursively();
        QDir().mkpath(work());
        QFile zeros(work() + QStringLiteral("/rq_roomname"));
        QVERIFY(zeros.open(QIODevice::WriteOnly) && zeros.resize(64 * 1024 * 1024));
        zeros.close();
        QVERIFY(ziptest::Zip(archive(), work(), {QStringLiteral("rq_roomname")}, kPassword));
        QFile zip(archive());
        QVERIFY(zip.open(QIODevice::ReadOnly));
        QByteArray bytes = zip.readAll();
        zip.close();
        // 64 MiB of zeros pack into less than 1 MiB, which keeps the file small and leaves the
        // declared size as the one thing to change.
        QVERIFY(bytes.size() < 1024 * 1024);
        // The unpacked size, in the local header and in the entry.
        const qsizetype entry = bytes.indexOf(QByteArrayView("PK\x01\x02", 4));
        // Makes sure that the file begins with a local header and that a list entry was found.
        // Without that, the offsets below would overwrite some other bytes.
        QVERIFY(bytes.startsWith("PK\x03\x04") && entry > 0);
        // The unpacked size is a four-byte number, lowest byte first, at offset 22 of a local
        // header and 24 of a list entry. Both places get 7, because a difference between them
        // could itself be a reason for refusal.
        for (const qsizetype at : {qsizetype(22), entry + 24})
            bytes.replace(at, 4, QByteArray("\x07\0\0\0", 4));
        QVERIFY(ziptest::WriteFile(archive(), bytes));
        QVERIFY(CheckTransmitterArchive(archive()).safe);

        const QString sizes = root() + QStringLiteral("/sizes");
        // After the tool has ended, the script appends the size of each plain file in the
        // unpacking folder, one per line. It must happen inside the tool's run, since the folder
        // is emptied before UnpackTransmitterArchive returns.
        const QString wrapper = QStringLiteral("'%1' \"$@\"\nfind '%2' -type f -printf '%s\\n' >> '%3'\n")
                                    .arg(tool, folder(), sizes);
        UnpackSetup s = setup();
        if (tool.endsWith(QLatin1String("unar"))) {
            placeScript("unar", wrapper);
        } else {
            // unzip gets its turn only when unar yields nothing, so unar is taken away and the
            // setup is pointed at the wrapped unzip.
            placeUnar("missing");
            placeScript("unzip", wrapper);
            s.unzipPath = appDir() + QStringLiteral("unzip");
        }
        UnpackTransmitterArchive(archive(), s, "Unpack: ");
        QFile noted(sizes);
        QVERIFY(noted.open(QIODevice::ReadOnly));
        const QList<QByteArray> written = noted.readAll().split('\n');
        // Splitting leaves an empty piece after the last line end, so more than one piece means
        // that at least one size was noted. Without this, a tool that wrote nothing would pass the
        // limit unnoticed. The empty piece adds 0 to the sum.
        QVERIFY(written.size() > 1);
        qint64 total = 0;
        for (const QByteArray& size : written)
            total += size.toLongLong();
        // The sum of all files is held against the limit for one file, which is stricter than
        // needed for several and exact for the single member here.
        QVERIFY2(total <= TXMemberFileLimit, QByteArray::number(total));
    }

    // A tool that does not end, and what it started, are stopped at the time limit; the other
    // tool runs next and is stopped the same way.
    void hangingToolsAreStopped() {
        QVERIFY(ziptest::TransmitterZip(archive(), work(), "Room A\n", "Net\n", kKey + "\n", kPassword));
        const QString pids = root() + QStringLiteral("/pids");
        // Each script starts a background process, notes its pid and its own, and then turns into
        // a sleep that keeps the script's pid. Stopping just the tool would leave the background
        // process running, so both pids are needed.
        const QString hang =
            QStringLiteral("sleep 100000 &\necho $! >> '%1'\necho $$ >> '%1'\nexec sleep 100000\n").arg(pids);
        placeScript("unar", hang);
        placeScript("unzip", hang);
        UnpackSetup s = setup();
        s.unzipPath = appDir() + QStringLiteral("unzip");
        // Short enough for a quick test; each of the two tools may use this time before it is
        // stopped.
        s.timeLimitMs = 300;
        const TransmitterConfig tx = UnpackTransmitterArchive(archive(), s, "Unpack: ");
        QCOMPARE(tx.roomName, QString());
        QVERIFY(!QFile::exists(copy()));
        QFile started(pids);
        QVERIFY(started.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = started.readAll().split('\n');
        // Two pids from unar, two from unzip and the empty piece after the last line end make 5.
        // The count also proves that unzip was started after unar had been stopped.
        QCOMPARE(lines.size(), 5); // two per tool, and the end
        // A process may take a moment to disappear after it was told to stop, so the question is
        // repeated for a while before the test fails.
        for (const QByteArray& pid : lines.mid(0, 4))
            QTRY_VERIFY2(!running(pid.toInt()), pid.constData());
    }

    // An unpacking folder that is a link to another folder, not a folder, or inside another user's
    // folder receives nothing.
    void folderThatIsNotOurs() {
        placeUnar("system");
        QVERIFY(ziptest::TransmitterZip(archive(), work(), "Room A\n", "Net\n", kKey + "\n", kPassword));
        const QString elsewhere = root() + QStringLiteral("/elsewhere");
        QDir().mkpath(elsewhere);
        QDir(folder()).removeRecursively();
        // The folder's name now leads to another folder. Accepting it would put the members there,
        // and emptying it would delete what that folder holds.
        QVERIFY(QFile::link(elsewhere, folder().chopped(1)));
        TransmitterConfig tx = UnpackTransmitterArchive(archive(), setup(), "Unpack: ");
        QCOMPARE(tx.roomName, QString());
        QCOMPARE(QDir(elsewhere).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        // Only the last line is compared, because the unar command is logged before the refusal
        // and earlier steps of this test have left their lines as well.
        QCOMPARE(logTexts().last(),
                 QStringLiteral("Unpack: Not unpacked: the unpacking folder is not a folder of its own"));

        // Inside a folder that is a link to another one.
        QFile::remove(folder().chopped(1));
        const QString zeq = root() + QStringLiteral("/tmp/zeq");
        QVERIFY(QDir().rename(zeq, root() + QStringLiteral("/tmp/real-zeq")));
        // This time the link is one level higher, at tmp/zeq. Looking at the last part of the path
        // alone would not notice it.
        QVERIFY(QFile::link(root() + QStringLiteral("/tmp/real-zeq"), zeq));
        tx = UnpackTransmitterArchive(archive(), setup(), "Unpack: ");
        QCOMPARE(tx.roomName, QString());
        QCOMPARE(logTexts().last(),
                 QStringLiteral("Unpack: Not unpacked: the unpacking folder is not a folder of its own"));
        QFile::remove(zeq);
        // The real folder goes back to its place, so that the remaining cases differ from a normal
        // setup only in what they change themselves.
        QVERIFY(QDir().rename(root() + QStringLiteral("/tmp/real-zeq"), zeq));

        // A plain file under the folder's name is refused with the same reason as a link, and is
        // not replaced by a folder.
        QVERIFY(ziptest::WriteFile(folder().chopped(1), "a file"));
        tx = UnpackTransmitterArchive(archive(), setup(), "Unpack: ");
        QCOMPARE(tx.roomName, QString());
        QCOMPARE(logTexts().last(),
                 QStringLiteral("Unpack: Not unpacked: the unpacking folder is not a folder of its own"));

        // Our own folder inside another user's, who could swap it for a link while the tools run.
        if (::geteuid() != 0)
            QSKIP("giving a folder to another user takes the administrator");
        QVERIFY(QFile::remove(folder().chopped(1)) && QDir().mkpath(folder()));
        // Only the parent folder changes hands; the unpacking folder inside still belongs to the
        // running user. Its own owner would therefore look right, and the refusal must come from
        // looking at the parent.
        QCOMPARE(::chown(QFile::encodeName(zeq).constData(), 65534, 65534), 0);
        tx = UnpackTransmitterArchive(archive(), setup(), "Unpack: ");
        QCOMPARE(tx.roomName, QString());
        QCOMPARE(logTexts().last(),
                 QStringLiteral("Unpack: Not unpacked: the unpacking folder belongs to another user"));
    }

    // Earlier members are removed without following links that an older unpacking left behind.
    void emptyingDoesNotFollowLinks() {
        const QString outside = root() + QStringLiteral("/outside");
        QVERIFY(ziptest::WriteFile(outside + "/keep", "keep\n"));
        // One link leads to a folder and the next to a file, since the two invite different
        // mistakes: descending into the folder, or deleting or changing the target instead of the
        // link.
        QVERIFY(QFile::link(outside, folder() + QStringLiteral("dirlink")));
        QVERIFY(QFile::link(outside + "/keep", folder() + QStringLiteral("filelink")));
        QVERIFY(ziptest::WriteFile(folder() + "sub/deeper/file", "x"));
        // Without the right to write and enter, the file below cannot be removed by an ordinary
        // user. Emptying has to restore the permissions of such a folder first.
        QFile::setPermissions(folder() + "sub/deeper", QFile::ReadOwner);
        QVERIFY(EmptyFolder(folder()));
        QCOMPARE(
            QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList());
        // The folder is empty at this point, so the links are gone, while the file that both of
        // them led to is still in place.
        QVERIFY(QFile::exists(outside + "/keep"));
    }

    // The volume's places: macOS's one, the two Linux mount folders of the user, none for a user
    // name that would climb out of them; a link counts as its target.
    void volumePlaces() {
        QCOMPARE(platform::TransmitterArchiveCandidates(HostForm::MacOS, "alice"),
                 QStringList{"/Volumes/Lumiroom/config.zip"});
        QCOMPARE(platform::TransmitterArchiveCandidates(HostForm::Linux, "alice"),
                 (QStringList{"/media/alice/Lumiroom/config.zip", "/run/media/alice/Lumiroom/config.zip"}));
        // The user name becomes one part of the path, so ".." would lead to /media/../Lumiroom and
        // "a/b" would add a level. Such names, and an empty one, give no candidates instead of a
        // corrected path.
        QCOMPARE(platform::TransmitterArchiveCandidates(HostForm::Linux, ".."), QStringList());
        QCOMPARE(platform::TransmitterArchiveCandidates(HostForm::Linux, "a/b"), QStringList());
        QCOMPARE(platform::TransmitterArchiveCandidates(HostForm::Linux, ""), QStringList());

        const QString link = root() + QStringLiteral("/volume/link.zip");
        // From here on the search looks at this one path, so the result does not depend on what is
        // mounted on the machine.
        platform::SetTransmitterArchiveForTesting(link);
        QCOMPARE(platform::FindTransmitterArchive(), QString());
        QVERIFY(QFile::link(archive(), link)); // dangling until the archive is there
        // A link whose target does not exist counts as no archive. The same holds again at the
        // end, after the target was removed.
        QCOMPARE(platform::FindTransmitterArchive(), QString());
        QVERIFY(ziptest::WriteFile(archive(), "x"));
        // The path returned is that of the link, not of the file it leads to, although the target
        // decides whether anything is found.
        QCOMPARE(platform::FindTransmitterArchive(), link);
        QFile::remove(archive());
        QCOMPARE(platform::FindTransmitterArchive(), QString());
    }

    void webPageOpener() {
        // The address is an argument of its own after the program's name, so no shell takes part
        // in reading it. The system given as a parameter chooses the program, which lets both be
        // checked on one machine.
        QCOMPARE(platform::WebPageOpenerCommand("http://192.168.50.10", HostForm::Linux),
                 (QStringList{"xdg-open", "http://192.168.50.10"}));
        QCOMPARE(platform::WebPageOpenerCommand("http://192.168.50.10", HostForm::MacOS),
                 (QStringList{"open", "http://192.168.50.10"}));
    }
};

// Runs with an event loop but without a display, which is enough for the processes started here.
QTEST_GUILESS_MAIN(TestTransmitterArchive)
#include "tst_transmitter_archive.moc"
