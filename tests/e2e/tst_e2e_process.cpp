// The built application as a person starts it, with two emulated rooms in the network sandbox:
// its pairs on en0 and en1, the search at the first showing, and the cache written when a quit
// request closes it.
#include "E2eSupport.h"
#include "session/ReceiverTable.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QTest>
#include <csignal>

class TestE2eProcess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
    }

    void findsBothRoomsAndCachesThemAtClose() {
        e2e::EmulatorProcess emulator;
        QVERIFY(emulator.start({"--interval", "0", "--room", "--bind", "192.168.50.10", "--alias", "Room A",
                                "--room", "--bind", "10.20.0.10", "--alias", "Room B", "--type", "8"}));

        QTemporaryDir home;
        testsupport::UseDataFolder(home.path());
        QProcess app;
        testsupport::StartApplication(app, home.path());
        QVERIFY(app.waitForStarted());

        QTRY_VERIFY_WITH_TIMEOUT(testsupport::LogTexts().contains("MainForm.FormShow: Done"), 20000);
        const QStringList texts = testsupport::LogTexts();
        QVERIFY2(texts.contains("UpdateUDPServer add 1 = 192.168.50.2"), qPrintable(texts.join('\n')));
        QVERIFY(texts.contains("UpdateUDPServer add 2 = 10.20.0.2"));
        QCOMPARE(texts.count("UpdateUDPServer End"), 1);
        // The first showing's full search reached both rooms, each through its own interface.
        QTRY_VERIFY(emulator.said("NOTIFY room=1 to=192.168.50.2:1900"));
        QTRY_VERIFY(emulator.said("NOTIFY room=2 to=10.20.0.2:1900"));

        // The discovery tick after the search writes the cache: proof that both are in the table.
        const QString csv = home.path() + QStringLiteral("/ZEQ/device_list.csv");
        QTRY_COMPARE_WITH_TIMEOUT(testsupport::FileLines(csv).size(), 3, 15000);
        QVERIFY(QFile::remove(csv));

        // A quit request closes the main window, which writes the cache again.
        ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        const QStringList lines = testsupport::FileLines(csv);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QString::fromLatin1(DeviceListHeader));
        QStringList rooms;
        for (const QString& row : lines.mid(1))
            rooms << row.section(QLatin1Char(','), 3, 3) + QLatin1Char(' ') +
                         row.section(QLatin1Char(','), 7, 7);
        rooms.sort();
        QCOMPARE(rooms, (QStringList{"10.20.0.10:1900 Room B", "192.168.50.10:1900 Room A"}));
    }
};

QTEST_GUILESS_MAIN(TestE2eProcess)
#include "tst_e2e_process.moc"
