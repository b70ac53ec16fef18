#include "platform/UdpServer.h"
#include "support/TestSupport.h"
#include "utils/Log.h"

#include <QDeadlineTimer>
#include <QTest>
#include <atomic>
#include <thread>

namespace {
void writeWithTime(QFile& file, const QDateTime& modified) {
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[2024-06-18 09-00-00] old\n");
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();
}
} // namespace

class TestLog : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        QDir(m_dir.path()).removeRecursively();
        testsupport::UseDataFolder(m_dir.path());
        SetLogClockForTesting({}); // no room line is remembered from an earlier test
    }

    void weekdayFileNames_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("file");
        QTest::newRow("Sunday") << QDate(2024, 6, 23) << "zeqApp_0.log";
        QTest::newRow("Monday") << QDate(2024, 6, 24) << "zeqApp_1.log";
        QTest::newRow("Tuesday") << QDate(2024, 6, 25) << "zeqApp_2.log";
        QTest::newRow("Wednesday") << QDate(2024, 6, 26) << "zeqApp_3.log";
        QTest::newRow("Thursday") << QDate(2024, 6, 27) << "zeqApp_4.log";
        QTest::newRow("Friday") << QDate(2024, 6, 28) << "zeqApp_5.log";
        QTest::newRow("Saturday") << QDate(2024, 6, 29) << "zeqApp_6.log";
    }
    void weekdayFileNames() {
        QFETCH(QDate, date);
        QFETCH(QString, file);
        QCOMPARE(LogFileName(QDateTime(date, QTime(23, 59, 59))), logPath() + file);
    }

    void lineFormat_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("plain") << "UtilsUnit: init" << QByteArray("[2024-06-25 14-03-07] UtilsUnit: init\n");
        QTest::newRow("empty") << "" << QByteArray("[2024-06-25 14-03-07] \n");
        // Text from outside cannot start a line of its own, nor hide what it wrote: control
        // characters and line separators are escaped, every call stays one line.
        QTest::newRow("line break") << "a\nb" << QByteArray("[2024-06-25 14-03-07] a\\nb\n");
        QTest::newRow("forged line")
            << "LoginUDPServerUDPRead: Login Msg = x\r\n[2024-06-25 14-03-08] DoLogin: OK."
            << QByteArray("[2024-06-25 14-03-07] LoginUDPServerUDPRead: Login Msg = x\\r\\n[2024-06-25 "
                          "14-03-08] DoLogin: OK.\n");
        QTest::newRow("tab, escape, delete, NUL")
            << QString("a\tb\x1b[2Jc\x7f") + QChar(0) + "d"
            << QByteArray("[2024-06-25 14-03-07] a\\tb\\x1b[2Jc\\x7f\\x00d\n");
        QTest::newRow("next line, line and paragraph separators")
            << QString("a") + QChar(0x85) + "b" + QChar(0x2028) + "c" + QChar(0x2029)
            << QByteArray("[2024-06-25 14-03-07] a\\x85b\\u2028c\\u2029\n");
        // A backslash from outside is doubled: a room name holding the two characters "\n"
        // cannot pass for an escaped line break.
        QTest::newRow("backslash") << QString::fromUtf8("ALIAS = Room\\n[2024-06-25 14-03-08] C:\\x")
                                   << QByteArray("[2024-06-25 14-03-07] ALIAS = Room\\\\n[2024-06-25 14-03-08] "
                                                 "C:\\\\x\n");
        // Bidirectional controls would show the line's text in another order than it is written.
        QTest::newRow("bidirectional controls")
            << QString("a") + QChar(0x202A) + QChar(0x202B) + QChar(0x202C) + QChar(0x202D) + QChar(0x202E) +
                   "b" + QChar(0x2066) + QChar(0x2067) + QChar(0x2068) + QChar(0x2069) + "c" + QChar(0x200E) +
                   QChar(0x200F) + QChar(0x061C)
            << QByteArray("[2024-06-25 14-03-07] a\\u202a\\u202b\\u202c\\u202d\\u202eb\\u2066\\u2067\\u2068"
                          "\\u2069c\\u200e\\u200f\\u061c\n");
        // A surrogate without its partner is escaped: written as it is, each would become the same
        // replacement character, and two different texts would log the same bytes.
        QTest::newRow("surrogates without their partner")
            << QString("a") + QChar(0xD800) + "b" + QChar(0xDFFF) + "c" + QChar(0xDE00) + QChar(0xD83D)
            << QByteArray("[2024-06-25 14-03-07] a\\ud800b\\udfffc\\ude00\\ud83d\n");
        QTest::newRow("high surrogate at the end")
            << QString("a") + QChar(0xDBFF) << QByteArray("[2024-06-25 14-03-07] a\\udbff\n");
        // Everything else is written as it stands, letters outside ASCII too.
        QTest::newRow("UTF-8") << QString::fromUtf8("K\xC3\xB6ln \xE4\xBC\x9A\xE8\xAE\xAE")
                               << QByteArray("[2024-06-25 14-03-07] K\xC3\xB6ln \xE4\xBC\x9A\xE8\xAE\xAE\n");
        QTest::newRow("outside the first plane, beside a line break")
            << QString::fromUtf8("\xF0\x9F\x93\xA6\n\xF0\xA0\x80\x80")
            << QByteArray("[2024-06-25 14-03-07] \xF0\x9F\x93\xA6\\n\xF0\xA0\x80\x80\n");
    }
    void lineFormat() {
        QFETCH(QString, text);
        QFETCH(QByteArray, line);
        QCOMPARE(LogLine(QDateTime(QDate(2024, 6, 25), QTime(14, 3, 7)), text), line);
    }

    void appendsToTodaysFile() {
        Log(QStringLiteral("first"));
        Log(QStringLiteral("second"));
        QCOMPARE(testsupport::LogTexts(), QStringList({"first", "second"}));
    }

    void recreatesRemovedFolder() {
        Log(QStringLiteral("before"));
        QVERIFY(QDir(logPath()).removeRecursively());
        Log(QStringLiteral("after"));
        QCOMPARE(testsupport::LogTexts(), QStringList({"after"}));
    }

    void unwritableFolderIsSilent() {
        // A file where the log folder should be: the folder cannot be created.
        QFile blocker(m_dir.path() + QStringLiteral("/blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        SetLogPath(blocker.fileName() + QStringLiteral("/log/"));
        Log(QStringLiteral("lost"));
        QCOMPARE(QFileInfo(blocker.fileName()).size(), 0);
    }

    // Before the host start-up names the log folder nothing is written, not even into the
    // current folder.
    void nothingIsLoggedWithoutAFolder() {
        QTemporaryDir cwd;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(cwd.path()));
        {
            const ScopedLogPath none{QString()};
            Log(QStringLiteral("too early"));
            CleanLog();
        }
        QDir::setCurrent(previous);
        QCOMPARE(QDir(cwd.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QVERIFY(!logPath().isEmpty()); // the scope gave the folder back
    }

    // A flood of datagrams cannot grow the day's file without bound: the listeners' lines stop
    // at the first limit with one notice, the application's own lines go on up to the second.
    void floodedListenerIsCapped() {
        const qint64 listenerLimit = 16 * 1024;
        const qint64 fileLimit = 32 * 1024;
        SetLogLimitsForTesting(listenerLimit, fileLimit);
        Log(QStringLiteral("UtilsUnit: init"));

        std::atomic<int> handled{0};
        platform::UdpServer listener(QStringLiteral("127.0.0.1"), 0);
        listener.setOnRead([&](const platform::UdpDatagram& d) {
            Log(QStringLiteral("SSDPUDPServerUDPRead: Unknown ST = ") + QString::fromLatin1(d.data));
            ++handled;
        });
        listener.start();
        platform::UdpServer sender(QStringLiteral("127.0.0.1"), 0);
        sender.start();
        const QByteArray payload(100, 'x');
        for (int i = 0; i < 1000; ++i) {
            sender.send(payload, QStringLiteral("127.0.0.1"), listener.bindingPort());
            QDeadlineTimer deadline(5000); // one at a time, so that none is lost on the way
            while (handled.load() <= i && !deadline.hasExpired())
                std::this_thread::yield();
            QCOMPARE(handled.load(), i + 1);
        }
        const QString file = LogFileName(QDateTime::currentDateTime());
        const qint64 afterFlood = QFileInfo(file).size();
        QVERIFY2(afterFlood <= listenerLimit + 200, qPrintable(QString::number(afterFlood)));
        const QString listenerNotice =
            QStringLiteral("Log: today's log has reached 16384 bytes; further lines about received datagrams "
                           "are dropped");
        QCOMPARE(testsupport::LogTexts().count(listenerNotice), 1);
        QCOMPARE(testsupport::LogTexts().first(), QStringLiteral("UtilsUnit: init"));

        // The application's own lines are still written.
        Log(QStringLiteral("DoLogin: OK."));
        QCOMPARE(testsupport::LogTexts().last(), QStringLiteral("DoLogin: OK."));
        for (int i = 0; i < 1000; ++i)
            Log(QStringLiteral("MainForm: line ") + QString(100, QLatin1Char('y')));
        QVERIFY(QFileInfo(file).size() <= fileLimit + 200);
        QCOMPARE(testsupport::LogTexts().count(
                     QStringLiteral("Log: today's log has reached 32768 bytes; further lines are dropped")),
                 1);
        QCOMPARE(testsupport::LogTexts().count(listenerNotice), 1);
        sender.stop();
        listener.stop();
        SetLogLimitsForTesting(0, 0);
    }

    // The connection's lines pass the day's limits: once the other lines have filled the file,
    // its login, keep-alive and logout lines are still written, a listener's among them; only a
    // bound of their own stops them, with one notice.
    void connectionLinesPassTheLimits() {
        SetLogLimitsForTesting(4096, 8192, 16384);
        for (int i = 0; i < 200; ++i)
            Log(QStringLiteral("MainForm: line ") + QString(100, QLatin1Char('y')));
        std::thread listener([] {
            Log(QStringLiteral("SSDPUDPServerUDPRead: Unknown ST = x"));
            LogConnection(QStringLiteral("LoginUDPServerUDPRead: Received 3399(LOGIN) msg from 192.168.50.10"));
        });
        listener.join();
        LogConnection(QStringLiteral("Logout: DONE."));
        QStringList texts = testsupport::LogTexts();
        QCOMPARE(texts.mid(texts.size() - 3),
                 (QStringList{"Log: today's log has reached 8192 bytes; further lines are dropped",
                              "LoginUDPServerUDPRead: Received 3399(LOGIN) msg from 192.168.50.10",
                              "Logout: DONE."}));

        for (int i = 0; i < 200; ++i)
            LogConnection(QStringLiteral("KeepAliveTimerTimer: ") + QString(100, QLatin1Char('z')));
        const QString file = LogFileName(QDateTime::currentDateTime());
        QVERIFY(QFileInfo(file).size() <= 16384 + 200);
        texts = testsupport::LogTexts();
        QCOMPARE(texts.last(), QStringLiteral("Log: today's log has reached 16384 bytes; further lines about the "
                                              "connection are dropped"));
        QCOMPARE(texts.count(texts.last()), 1);
        SetLogLimitsForTesting(0, 0);
    }

    // Every announcement of every room brings its device description: a line already written
    // for the same room that day is counted instead, and the count is written when another line
    // for that room comes and at the end of the run.
    void repeatedRoomLinesAreCounted() {
        const QString a = QStringLiteral("192.168.50.10:1900");
        const QString b = QStringLiteral("10.20.0.10:1900");
        const QString description = QStringLiteral("ParseUSBStr: USB1 = Video@x/1280x720x30 rtsp://a\n  Video = x");
        const QString escaped = QStringLiteral("ParseUSBStr: USB1 = Video@x/1280x720x30 rtsp://a\\n  Video = x");
        for (int i = 0; i < 5; ++i)
            LogRoomLine(a, description);
        for (int i = 0; i < 3; ++i)
            LogRoomLine(b, description);
        Log(QStringLiteral("DoLogin: OK."));
        QCOMPARE(testsupport::LogTexts(), (QStringList{escaped, escaped, "DoLogin: OK."}));

        LogRoomLine(a, QStringLiteral("ParseUSBStr: USB1 = changed"));
        LogRoomLine(a, description); // written earlier today: counted again
        FlushLogRepeats();
        FlushLogRepeats(); // nothing came since
        QCOMPARE(testsupport::LogTexts(),
                 (QStringList{escaped, escaped, "DoLogin: OK.",
                              "Log: 4 more identical lines today for " + a + ": " + escaped,
                              "ParseUSBStr: USB1 = changed",
                              "Log: 1 more identical line today for " + a + ": " + escaped,
                              "Log: 2 more identical lines today for " + b + ": " + escaped}));
    }

    // A day's counts end up in that day's file, and the next day writes each line once again.
    void roomLineCountsAtTheDaysEnd() {
        QDateTime clock(QDate(2024, 6, 25), QTime(23, 59, 0)); // a Tuesday
        SetLogClockForTesting([&clock] { return clock; });
        const QString room = QStringLiteral("192.168.50.10:1900");
        for (int i = 0; i < 3; ++i)
            LogRoomLine(room, QStringLiteral("ParseUSBStr: USB1 = a"));
        clock = QDateTime(QDate(2024, 6, 26), QTime(0, 0, 5));
        Log(QStringLiteral("KeepAliveTimerTimer: tick"));
        LogRoomLine(room, QStringLiteral("ParseUSBStr: USB1 = a"));
        SetLogClockForTesting({});
        QCOMPARE(testsupport::FileLines(logPath() + QStringLiteral("zeqApp_2.log")),
                 (QStringList{"[2024-06-25 23-59-00] ParseUSBStr: USB1 = a",
                              "[2024-06-25 23-59-59] Log: 2 more identical lines today for " + room +
                                  ": ParseUSBStr: USB1 = a"}));
        QCOMPARE(testsupport::FileLines(logPath() + QStringLiteral("zeqApp_3.log")),
                 (QStringList{"[2024-06-26 00-00-05] KeepAliveTimerTimer: tick",
                              "[2024-06-26 00-00-05] ParseUSBStr: USB1 = a"}));
    }

    // What the counts remember is bounded, whatever the network sends: a room beyond the rooms
    // remembered, a line beyond a room's lines and a room with an overlong name are written each
    // time they come; a count quotes only the start of its line.
    void roomLineMemoryIsBounded_data() {
        QTest::addColumn<int>("otherRooms"); // rooms with a line of their own before
        QTest::addColumn<int>("otherLines"); // lines of the same room before
        QTest::addColumn<int>("nameLength");
        QTest::addColumn<bool>("counted");
        QTest::newRow("the last room remembered") << LogRoomsRemembered - 1 << 0 << 18 << true;
        QTest::newRow("a room more") << LogRoomsRemembered << 0 << 18 << false;
        QTest::newRow("the last line remembered") << 0 << LogLinesPerRoom - 1 << 18 << true;
        QTest::newRow("a line more") << 0 << LogLinesPerRoom << 18 << false;
        QTest::newRow("the longest name remembered") << 0 << 0 << LogMostRoomName << true;
        QTest::newRow("a longer name") << 0 << 0 << LogMostRoomName + 1 << false;
    }
    void roomLineMemoryIsBounded() {
        QFETCH(int, otherRooms);
        QFETCH(int, otherLines);
        QFETCH(int, nameLength);
        QFETCH(bool, counted);
        for (int r = 0; r < otherRooms; ++r)
            LogRoomLine(QStringLiteral("10.20.%1.%2:1900").arg(r / 256).arg(r % 256),
                        QStringLiteral("ParseUSBStr: USB1 = other room"));
        const QString room = QString(nameLength, QLatin1Char('r'));
        for (int l = 0; l < otherLines; ++l)
            LogRoomLine(room, QStringLiteral("ParseUSBStr: USB2 = line %1").arg(l));
        // Its character outside the first plane straddles the quoted start: the quote ends before it.
        const QString start = QStringLiteral("ParseUSBStr: USB1 = ");
        const QString line = start + QString(LogRoomExcerptLength - start.size() - 1, QLatin1Char('y')) +
                             QString::fromUtf8("\xF0\x9F\x93\xA6") + QString(100, QLatin1Char('z'));
        LogRoomLine(room, line);
        LogRoomLine(room, line);
        FlushLogRepeats();
        const QStringList texts = testsupport::LogTexts();
        QCOMPARE(texts.count(line), counted ? 1 : 2);
        const QStringList counts =
            texts.filter(QStringLiteral("Log: 1 more identical line today for ") + room);
        QCOMPARE(counts, counted ? QStringList{"Log: 1 more identical line today for " + room + ": " +
                                               line.left(LogRoomExcerptLength - 1) + "..."}
                                 : QStringList());
    }

    void cleanLogAge_data() {
        QTest::addColumn<qint64>("ageSeconds");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("a week old") << qint64(7 * 86400) << true;
        QTest::newRow("one second over a day") << qint64(86401) << true;
        QTest::newRow("exactly a day") << qint64(86400) << false;
        QTest::newRow("just under a day") << qint64(86399) << false;
        QTest::newRow("written just now") << qint64(0) << false;
        QTest::newRow("a day in the future") << qint64(-86401) << true;
        QTest::newRow("exactly a day in the future") << qint64(-86400) << false;
    }
    void cleanLogAge() {
        QFETCH(qint64, ageSeconds);
        QFETCH(bool, deleted);
        const QDateTime now(QDate(2024, 6, 25), QTime(9, 0, 0));
        QFile file(LogFileName(now));
        writeWithTime(file, now.addSecs(-ageSeconds));
        QFile other(logPath() + QStringLiteral("zeqApp_1.log"));
        writeWithTime(other, now.addDays(-30));

        CleanLogAt(now);
        QCOMPARE(!QFile::exists(file.fileName()), deleted);
        QVERIFY(QFile::exists(other.fileName())); // only today's file is ever touched
    }

    void cleanLogWithoutFile() {
        CleanLog();
        QVERIFY(!QFile::exists(LogFileName(QDateTime::currentDateTime())));
    }

    void twoThreadsCreateTheFileTogether() {
        // Many rounds, each starting without a file, so both threads race for its creation.
        for (int round = 0; round < 50; ++round) {
            QFile::remove(LogFileName(QDateTime::currentDateTime()));
            std::thread a([] { Log(QStringLiteral("thread A ") + QString(200, QLatin1Char('a'))); });
            std::thread b([] { Log(QStringLiteral("thread B ") + QString(200, QLatin1Char('b'))); });
            a.join();
            b.join();
            QStringList texts = testsupport::LogTexts();
            texts.sort();
            QCOMPARE(texts, QStringList({"thread A " + QString(200, 'a'), "thread B " + QString(200, 'b')}));
        }
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
