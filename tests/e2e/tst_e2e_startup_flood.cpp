// Rooms that announce while the application creates its windows: the main window's listeners
// start before the room list window exists, and an announcement in that gap must not reach for
// the missing window.
#include "E2eSupport.h"
#include "platform/Application.h"
#include "platform/Paths.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/MainUnit.h"
#include "mainwindow/Program.h"
#include "support/BuiltLanguages.h"
#include "support/TestSupport.h"
#include "utils/UtilsUnit.h"
#include "windows/RoomListUnit.h"

#include <QTest>

class TestE2eStartupFlood : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
    }

    void announcementsWhileTheWindowsAreCreated() {
        QTemporaryDir dir;
        testsupport::UseDataFolder(dir.path());
        testsupport::MessageCapture boxes;
        const QString app = dir.path() + QStringLiteral("/app/bin/");
        testsupport::InstallLibrary(testsupport::BuiltLibrary(), app);
        platform::SetOSMajorVersionOverride(13);
        MainUnitInitialize(app);
        e2e::EmulatorProcess emulator;
        QVERIFY(emulator.start({"--quiet", "--interval", "1", "--room", "--bind", "192.168.50.10", "--room",
                                "--bind", "10.20.0.10"}));
        for (int round = 0; round < 20; ++round) {
            TApplication forms;
            testsupport::UseBuiltLanguageFiles();
            RegisterWindows(forms);
            forms.CreateForms(); // pair 0 hears the multicast announcements from here on
            QVERIFY(RoomListForm);
            QTRY_VERIFY(e2e::Count() >= 2);
            forms.DestroyForms();
        }
        emulator.stop();
        MainUnitFinalize();
        platform::SetOSMajorVersionOverride(-1);
        QCOMPARE(boxes.messages, QStringList());
    }
};

QTEST_MAIN(TestE2eStartupFlood)
#include "tst_e2e_startup_flood.moc"
