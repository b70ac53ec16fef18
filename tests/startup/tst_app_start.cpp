// The built application, started as a user starts it: the log of its first start and the
// settings file it leaves behind.
#include "support/TestSupport.h"
#include "utils/UtilsUnit.h"

#include <QProcess>
#include <QTest>

class TestAppStart : public QObject {
    Q_OBJECT

private slots:
    void firstStart() {
        QTemporaryDir home;
        QProcess app;
        testsupport::StartApplication(app, home.path());
        QVERIFY(app.waitForStarted());

        testsupport::UseDataFolder(home.path());
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::LogTexts().contains("MainForm.FormShow: Done"), 20000);
        app.terminate();
        QVERIFY(app.waitForFinished());

        const QStringList expected{"UtilsUnit: init",
                                   "MainUnit: init",
                                   "MainUnit: loading libtarnic...",
                                   "MainUnit: libtarnic loaded. ",
                                   "MainUnit: audio init",
                                   "MainUnit: virtualcam start for macOS < 14",
                                   "MainUnit: virtualcam start done",
                                   "MainUnit: init done",
                                   "MainForm.FormCreate: Start",
                                   "MainForm.FormCreate: Done",
                                   "MainForm.FormShow: Start0222",
                                   "MainForm.FormShow: Done"};
        // Other lines (devices, sockets) may stand between them; these stand in this order.
        const QStringList texts = testsupport::LogTexts();
        qsizetype at = -1;
        for (const QString& line : expected) {
            const qsizetype found = texts.indexOf(line, at + 1);
            QVERIFY2(found > at, qPrintable("missing or out of order: " + line + "\n" + texts.join('\n')));
            at = found;
        }

        QFile config(ConfigFilePath());
        QVERIFY(config.open(QIODevice::ReadOnly));
        QVERIFY(config.readAll().startsWith("\xEF\xBB\xBF"));
    }

    void failedHostStartEndsBeforeAnyWindow() {
        // config.txt that cannot be read (a folder in its place): the host utilities' start-up
        // fails, the error goes to standard error, the process ends with status 1.
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(home.path() + "/ZEQ/config.txt"));
        QProcess app;
        testsupport::StartApplication(app, home.path(), true);
        QVERIFY(app.waitForFinished(20000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 1);
        QVERIFY2(app.readAllStandardError().contains("config.txt"), "the error names the file");

        testsupport::UseDataFolder(home.path());
        const QStringList texts = testsupport::LogTexts();
        QVERIFY(texts.contains("UtilsUnit: init"));
        QVERIFY(!texts.contains("UtilsUnit: init done"));
        QVERIFY(!texts.contains("MainUnit: init"));
    }
};

QTEST_GUILESS_MAIN(TestAppStart)
#include "tst_app_start.moc"
