// The administrator batch and the host utilities' start-up, run under a temporary system root
// with fake script runners.
#include "FakeTools.h"
#include "platform/AdminRunner.h"
#include "platform/Exceptions.h"
#include "platform/HostForm.h"
#include "utils/AdminBatch.h"
#include "utils/CommandRunner.h"
#include "utils/UtilsUnit.h"

#include <QtTest>

using platform::HostForm;

namespace {
// The order within both lists is the order of the commands in the batch, which batch_data spells
// out. install() also uses this list to tell which folder a bundle belongs to.
const QStringList kCameraBundles{"zeqvirtualcam.plugin", "zeqvirtualdisp.plugin"};
const QStringList kAudioBundles{"zeqmic.driver", "zeqspk.driver"};
// Relative to the system root and without a leading slash, so that the same text fits the
// temporary root and the real one.
const QString kDal = "Library/CoreMediaIO/Plug-Ins/DAL";
const QString kHal = "Library/Audio/Plug-Ins/HAL";

// The bundle's one file contains the path where it was made. A copy keeps that text, so a test can
// tell from an installed bundle which folder it came from.
void makeBundle(const QString& path) {
    QVERIFY(QDir().mkpath(path + "/Contents"));
    QFile f(path + "/Contents/Info.plist");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(path.toUtf8());
}

// A file that cannot be opened reads as empty text, so a missing bundle shows up as a failed
// comparison.
QString readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

// Runs the start-up against a throw-away system root and looks at the traces it leaves: calls
// recorded by the fake tools, the log and config.txt. Some tests check the text pieces on their
// own (quoting, a single bundle, the whole batch), others go through UtilsUnitInitializeWith. The
// fakes just record the batch unless setExecutes is used, so the root stays unchanged after most
// start-ups.
class TestAdminBatch : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeTools> m_fakes;
    QString m_root; // the system root
    QString m_exe;  // the executable's folder, ending with "/"
    QString m_data; // XDG_DATA_HOME
    // Saved by init() and put back by cleanup(), since the environment belongs to the whole
    // process.
    QByteArray m_oldDataHome;

    // The four bundles that ship beside the executable.
    void shipBundles() {
        for (const QString& b : kCameraBundles + kAudioBundles)
            makeBundle(m_exe + b);
    }
    // Also creates the plug-in folder the bundle lies in. That shapes the expected batch: with one
    // audio driver installed, the HAL folder exists and no mkdir for it appears.
    void install(const QStringList& bundles) {
        for (const QString& b : bundles)
            makeBundle(m_root + "/" + (kCameraBundles.contains(b) ? kDal : kHal) + "/" + b);
    }
    QString configText() const { return readFile(m_data + "/ZEQ/config.txt"); }
    // Has to run before the start-up that should read it. The byte order mark is added here, so
    // the text passed in must come without one.
    void writeConfig(const QByteArray& text) {
        QDir().mkpath(m_data + "/ZEQ");
        QFile f(m_data + "/ZEQ/config.txt");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("\xEF\xBB\xBF" + text);
    }
    // The leading true asks for the plug-in check whatever the host form is, which lets Linux
    // tests drive the batch through pkexec. Version 13 lies below 14, so camera plug-ins and audio
    // drivers are both covered.
    PluginSetup setup(int osMajor = 13) const { return PluginSetup{true, m_root, m_exe, osMajor}; }
    // The batch text with {R} and {E} standing for the system root and the executable's folder.
    QString expand(QString batch) const {
        // Works on a copy because replace() changes the string in place. The folder's single quote
        // is written the way the shell needs it inside quotes, so "it's here" becomes "it'\''s
        // here"; the root contains no quote and goes in unchanged.
        QString exe = m_exe;
        return batch.replace("{R}/", m_root + "/").replace("{E}/", exe.replace("'", "'\\''"));
    }

private slots:
    // The fakes come first because all other paths lie in their temporary folder and vanish with
    // it.
    void init() {
        m_fakes = std::make_unique<FakeTools>();
        m_root = m_fakes->path() + "/root";
        // The blank and the single quote are there to make any missing quoting in the batch
        // visible.
        m_exe = m_fakes->path() + "/app dir/it's here/bin/";
        m_data = m_fakes->path() + "/data home";
        // The system's parents of the plug-in folders exist; the plug-in folders may not.
        QDir().mkpath(m_root + "/Library/CoreMediaIO/Plug-Ins");
        QDir().mkpath(m_root + "/Library/Audio/Plug-Ins");
        QDir().mkpath(m_exe);
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        // The configuration is looked up below this folder, so the test does not touch the user's
        // own file.
        qputenv("XDG_DATA_HOME", m_data.toUtf8());
        // A global that the start-up sets; without this reset, the value of the previous test
        // would still be there for tests that do not run a start-up.
        forceDriverUpdate = false;
    }
    void cleanup() {
        qputenv("XDG_DATA_HOME", m_oldDataHome);
        platform::SetHostFormOverride(std::nullopt);
        // Deletes the temporary folder and puts PATH back, also after a failed test.
        m_fakes.reset();
    }

    // The batch becomes a string literal in AppleScript, so a double quote and a backslash each
    // get a backslash in front. Single quotes belong to the shell and pass unchanged.
    void appleScriptSource_data() {
        QTest::addColumn<QString>("batch");
        QTest::addColumn<QString>("script");
        QTest::newRow("plain")
            << "mkdir /x;cp -R '/a' '/b';"
            << "do shell script \"mkdir /x;cp -R '/a' '/b';\" with administrator privileges";
        // Expects exactly one backslash before the quote. Escaping the quotes first and the
        // backslashes afterwards would double the one just added and fail here.
        QTest::newRow("double quote")
            << "cp -R '/a\"b' '/c';"
            << "do shell script \"cp -R '/a\\\"b' '/c';\" with administrator privileges";
        QTest::newRow("backslash")
            << "cp -R '/a\\b' '/c';"
            << "do shell script \"cp -R '/a\\\\b' '/c';\" with administrator privileges";
    }
    void appleScriptSource() {
        QFETCH(QString, batch);
        QFETCH(QString, script);
        QCOMPARE(AppleScriptSource(batch), script);
    }

    void shellQuote_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "/Applications/ZEQ.app/"
                               << "'/Applications/ZEQ.app/'";
        QTest::newRow("blank") << "/My Apps/"
                               << "'/My Apps/'";
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped quote is
        // added and a new one is opened: Bob's becomes 'Bob'\''s'.
        QTest::newRow("single quote") << "/Bob's/"
                                      << "'/Bob'\\''s/'";
    }
    void shellQuote() {
        QFETCH(QString, path);
        QFETCH(QString, quoted);
        QCOMPARE(ShellQuote(path), quoted);
        QStringList echoed;
        // Lets a real shell read the word back. Were the path split at its blank, printf would use
        // its format once per piece and print "/MyApps/" instead of "/My Apps/".
        system({"/bin/sh", "-c", "printf '%s' " + quoted}, echoed);
        QCOMPARE(echoed, QStringList{path}); // one literal word for the shell
    }

    void checkDalPlugin_data() {
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("target"); // what lies at the target: none, dir, link to dir, dangling link
        QTest::addColumn<QString>("fragment");
        const QString cp = "cp -R '{E}/b.plugin' '{R}/b.plugin';";
        const QString rm = "rm -rf '{R}/b.plugin';";
        QTest::newRow("missing") << false << "none" << cp;
        // Forcing adds no rm when there is nothing to remove.
        QTest::newRow("missing, forced") << true << "none" << cp;
        QTest::newRow("installed") << false << "dir"
                                   << "";
        // The old bundle has to go first: cp -R onto an existing folder would put the new one
        // inside it.
        QTest::newRow("installed, forced") << true << "dir" << rm + cp;
        // A link in place of the bundle is replaced even without force. The path has no trailing
        // slash, so rm takes away the link and not the folder it points to.
        QTest::newRow("link to a folder") << false << "link" << rm + cp;
        // A link whose target is gone counts as nothing there, so the fragment holds the copy
        // alone.
        QTest::newRow("dangling link") << false << "dangling" << cp;
    }
    void checkDalPlugin() {
        QFETCH(bool, force);
        QFETCH(QString, target);
        QFETCH(QString, fragment);
        const QString at = m_root + "/b.plugin";
        if (target == "dir")
            makeBundle(at);
        if (target == "link") {
            makeBundle(m_root + "/elsewhere.plugin");
            QVERIFY(QFile::link(m_root + "/elsewhere.plugin", at));
        }
        if (target == "dangling")
            QVERIFY(QFile::link(m_root + "/gone.plugin", at));
        // Compares command text; no command is run, so the target is still as the test laid it
        // out.
        QCOMPARE(check_dal_plugin(force, m_root + "/", "b.plugin", m_exe), expand(fragment));
    }

    // Each row gives the state of the root and the exact commands expected from it. A mkdir
    // appears only for a missing folder, a copy only for a bundle that is missing or forced, and
    // coreaudiod is restarted only when an audio driver is copied.
    void batch_data() {
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("os");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("batch");
        QTest::addColumn<QStringList>("log");
        // %1 is the bundle and %2 its folder. Both are passed in a single arg() call, which fills
        // the two places of %1 together.
        const QString cp = "cp -R '{E}/%1' '{R}/%2/%1';";
        const QString rm = "rm -rf '{R}/%2/%1';";
        const QString cam = cp.arg("zeqvirtualcam.plugin", kDal),
                      disp = cp.arg("zeqvirtualdisp.plugin", kDal);
        const QString mic = cp.arg("zeqmic.driver", kHal), spk = cp.arg("zeqspk.driver", kHal);
        const QString below14 = "UtilsUnit: call check_dal_plugin for macOS < 14";
        const QString all = "all";
        // Nothing is installed, so each folder is created before the copies into it. Plain mkdir
        // is enough because init() has made the parents.
        QTest::newRow("first start below 14") << true << 13 << QStringList{}
                                              << "mkdir {R}/" + kDal + ";" + cam + disp + "mkdir {R}/" +
                                                     kHal + ";" + mic + spk + "killall -9 coreaudiod"
                                              << QStringList{below14};
        // Both folders exist, so no mkdir appears, and each bundle is removed and copied again in
        // turn.
        QTest::newRow("version change, all present")
            << true << 12 << QStringList{all}
            << rm.arg("zeqvirtualcam.plugin", kDal) + cam + rm.arg("zeqvirtualdisp.plugin", kDal) + disp +
                   rm.arg("zeqmic.driver", kHal) + mic + rm.arg("zeqspk.driver", kHal) + spk +
                   "killall -9 coreaudiod"
            << QStringList{below14};
        // Nothing to do gives an empty batch, without even the restart of coreaudiod.
        QTest::newRow("same version, all present")
            << false << 13 << QStringList{all} << "" << QStringList{below14};
        QTest::newRow("speaker driver deleted")
            << false << 13 << QStringList{"zeqvirtualcam.plugin", "zeqvirtualdisp.plugin", "zeqmic.driver"}
            << spk + "killall -9 coreaudiod" << QStringList{below14};
        // Camera plug-ins do not concern the audio service, so the batch is one copy and no
        // killall.
        QTest::newRow("camera plug-in deleted")
            << false << 13 << QStringList{"zeqvirtualdisp.plugin", "zeqmic.driver", "zeqspk.driver"} << cam
            << QStringList{below14};
        // From 14 on the camera plug-ins are left out, even when an update is forced.
        QTest::newRow("14, first start")
            << true << 14 << QStringList{} << "mkdir {R}/" + kHal + ";" + mic + spk + "killall -9 coreaudiod"
            << QStringList{"UtilsUnit: macOS >= 14"};
        QTest::newRow("15, camera plug-ins missing, audio present")
            << false << 15 << QStringList{"zeqmic.driver", "zeqspk.driver"} << ""
            << QStringList{"UtilsUnit: macOS >= 14"};
    }
    void batch() {
        QFETCH(bool, force);
        QFETCH(int, os);
        QFETCH(QStringList, installed);
        QFETCH(QString, batch);
        QFETCH(QStringList, log);
        // Must come before BuildDriverBatch, which decides by what it finds in the root. The word
        // "all" is a shorthand for the four bundles.
        install(installed == QStringList{"all"} ? kCameraBundles + kAudioBundles : installed);
        QCOMPARE(BuildDriverBatch(m_root, m_exe, force, os), expand(batch));
        QCOMPARE(FakeTools::logLines(), log);
        if (os >= 14)
            QVERIFY(!QFileInfo::exists(m_root + "/" + kDal)); // never created nor tested
    }

    // The product's root gives the folders in their plain form.
    void productRootBatch() {
        // The batch is built from the state of the real system here, though it is never run. An
        // existing folder would remove the mkdir from the expected text.
        if (QFileInfo::exists("/Library/Audio/Plug-Ins/HAL"))
            QSKIP("this machine has a HAL folder");
        // The root "/" must not double the slash in front of Library. No update is forced, and the
        // drivers are still copied because they are missing.
        const QString batch = BuildDriverBatch("/", "/Applications/ZEQ.app/Contents/MacOS/", false, 14);
        QCOMPARE(batch, QString("mkdir /Library/Audio/Plug-Ins/HAL;"
                                "cp -R '/Applications/ZEQ.app/Contents/MacOS/zeqmic.driver' "
                                "'/Library/Audio/Plug-Ins/HAL/zeqmic.driver';"
                                "cp -R '/Applications/ZEQ.app/Contents/MacOS/zeqspk.driver' "
                                "'/Library/Audio/Plug-Ins/HAL/zeqspk.driver';"
                                "killall -9 coreaudiod"));
    }

    void firstStartAsksOnceAndRecordsVersion() {
        platform::SetHostFormOverride(HostForm::MacOS);
        UtilsUnitInitializeWith(setup(13));
        QVERIFY(forceDriverUpdate);
        const auto prompts = m_fakes->callsOf("osascript");
        QCOMPARE(prompts.size(), 1);
        // Read before the next line builds the batch again, because BuildDriverBatch writes a log
        // line of its own.
        const QStringList log = FakeTools::logLines();
        // Gives the same text as the batch in the prompt because the fake osascript did not run
        // it, so the root is still empty.
        const QString batch = BuildDriverBatch(m_root, m_exe, true, 13);
        QCOMPARE(prompts.first(), (QStringList{"-e", AppleScriptSource(batch)}));
        QCOMPARE(configText(), "\xEF\xBB\xBFver=" + AppVersionStr + "\n");
        QCOMPARE(AppDataPath, m_data + "/ZEQ/");
        QCOMPARE(log, (QStringList{"UtilsUnit: init", "GetWiFiInterface: WiFi = NULL",
                                   "GetWiFiInterface: LAN = NULL", "UtilsUnit: forceDriverUpdate = TRUE",
                                   "UtilsUnit: call check_dal_plugin for macOS < 14",
                                   // the log doubles the backslashes of the batch's quoting
                                   "UtilsUnit: call AppleScript: " +
                                       QString(batch).replace(QStringLiteral("\\"), QStringLiteral("\\\\")),
                                   "UtilsUnit: init done"}));
    }

    void secondStartRunsNothing() {
        platform::SetHostFormOverride(HostForm::MacOS);
        install(kCameraBundles + kAudioBundles);
        // The current version together with four installed bundles is what makes this a start with
        // nothing to do. The second key shows that a file with other settings is left alone too.
        writeConfig("ver=" + QByteArray(ZEQ_VERSION_STR) + "\nLang=6001\n");
        // Kept to show below that the file is not written again when the version has not changed.
        const QDateTime written = QFileInfo(m_data + "/ZEQ/config.txt").lastModified();
        m_fakes->setOutput("networksetup", "Hardware Port: Wi-Fi\nDevice: en0\n");
        UtilsUnitInitializeWith(setup(13));
        QVERIFY(!forceDriverUpdate);
        QVERIFY(m_fakes->callsOf("osascript").isEmpty());
        QCOMPARE(QFileInfo(m_data + "/ZEQ/config.txt").lastModified(), written);
        QCOMPARE(FakeTools::logLines(),
                 (QStringList{"UtilsUnit: init", "GetWiFiInterface: WiFi = en0",
                              "GetWiFiInterface: LAN = NULL", "UtilsUnit: forceDriverUpdate = FALSE",
                              "UtilsUnit: call check_dal_plugin for macOS < 14", "UtilsUnit: init done"}));
    }

    // The two kinds of start differ in what stays recorded after a cancelled prompt. A first start
    // has already stored the current version; a version change keeps the old one, so that the next
    // start forces the update again.
    void cancelledPrompt_data() {
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("runner");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("configBefore");
        QTest::addColumn<QString>("verAfter");
        const QString current = ZEQ_VERSION_STR;
        QTest::newRow("first start, osascript cancelled")
            << int(HostForm::MacOS) << "osascript" << 1 << QByteArray() << current;
        QTest::newRow("version change, osascript cancelled")
            << int(HostForm::MacOS) << "osascript" << 1 << QByteArray("ver=0.9.0\n") << "0.9.0";
        // pkexec ends with 126 when the user dismisses its dialog and with 127 when authorisation
        // is not obtained.
        QTest::newRow("first start, pkexec dismissed")
            << int(HostForm::Linux) << "pkexec" << 126 << QByteArray() << current;
        QTest::newRow("version change, pkexec not authorised")
            << int(HostForm::Linux) << "pkexec" << 127 << QByteArray("ver=0.9.0\n") << "0.9.0";
    }
    void cancelledPrompt() {
        QFETCH(int, form);
        QFETCH(QString, runner);
        QFETCH(int, status);
        QFETCH(QByteArray, configBefore);
        QFETCH(QString, verAfter);
        platform::SetHostFormOverride(HostForm(form));
        // An empty text means that there is no file at all, which is a first start.
        if (!configBefore.isEmpty())
            writeConfig(configBefore);
        m_fakes->setStatus(runner, status);
        try {
            UtilsUnitInitializeWith(setup(13));
            // Reached only when nothing was thrown.
            QFAIL("the start-up went on after a cancelled prompt");
        } catch (const EOSError& e) {
            // The message is the same for both runners, so it speaks of AppleScript after a failed
            // pkexec as well.
            QCOMPARE(e.message(), QString("AppleScript macro failed"));
        }
        QCOMPARE(configText(), "\xEF\xBB\xBFver=" + verAfter + "\n");
        // The exception leaves the start-up before its last log line.
        QVERIFY(!FakeTools::logText().contains("UtilsUnit: init done"));
        QCOMPARE(m_fakes->callsOf(runner).size(), 1);

        // The next start asks again; after a first start it is no longer forced.
        m_fakes->setStatus(runner, 0);
        UtilsUnitInitializeWith(setup(13));
        // After a first start the version on file is already current, so nothing is forced; after
        // a version change 0.9.0 is still on file and the update is forced again.
        QCOMPARE(forceDriverUpdate, !configBefore.isEmpty());
        // The calls add up over both starts. The second prompt comes even without force, because
        // the bundles are still missing from the root.
        QCOMPARE(m_fakes->callsOf(runner).size(), 2);
        QCOMPARE(configText(), "\xEF\xBB\xBFver=" + QString(ZEQ_VERSION_STR) + "\n");
    }

    // The batch really runs (as this user, below the temporary root): the bundles are copied from
    // an executable folder whose path holds a blank and a single quote.
    void batchInstallsFromAwkwardFolder() {
        platform::SetHostFormOverride(HostForm::Linux);
        // Makes the fake pkexec run its arguments as a command, so the shell really executes the
        // batch. killall is a fake as well and just gets recorded.
        m_fakes->setExecutes("pkexec");
        shipBundles();
        // One older driver is already there. With the version change it must be removed before the
        // copy, or the new bundle would end up inside it.
        install({"zeqmic.driver"});
        writeConfig("ver=0.9.0\n");
        UtilsUnitInitializeWith(setup(13));
        QVERIFY(forceDriverUpdate);
        const auto runs = m_fakes->callsOf("pkexec");
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().mid(0, 2), (QStringList{"/bin/sh", "-c"}));
        // The file names the folder its bundle was made in, so this proves a copy from the
        // executable's folder, also for the driver that was installed before.
        for (const QString& b : kCameraBundles)
            QCOMPARE(readFile(m_root + "/" + kDal + "/" + b + "/Contents/Info.plist"), m_exe + b);
        for (const QString& b : kAudioBundles)
            QCOMPARE(readFile(m_root + "/" + kHal + "/" + b + "/Contents/Info.plist"), m_exe + b);
        QVERIFY(
            !QFileInfo::exists(m_root + "/" + kHal + "/zeqmic.driver/zeqmic.driver")); // replaced, not nested
        QCOMPARE(m_fakes->callsOf("killall"), (QList<QStringList>{{"-9", "coreaudiod"}}));
        QCOMPARE(configText(), "\xEF\xBB\xBFver=" + QString(ZEQ_VERSION_STR) + "\n");
    }

    // A batch whose last command fails is a failed batch.
    void failingLastCommandFails() {
        platform::SetHostFormOverride(HostForm::Linux);
        m_fakes->setExecutes("pkexec");
        shipBundles();
        install(kCameraBundles + kAudioBundles);
        // The current version keeps the update from being forced, so the bundles still in place
        // add no commands. A forced batch would end with killall, and the shell reports the status
        // of its last command.
        writeConfig("ver=" + QByteArray(ZEQ_VERSION_STR) + "\n");
        QFile::remove(m_exe + "zeqspk.driver/Contents/Info.plist");
        QDir(m_exe + "zeqvirtualcam.plugin").removeRecursively();
        QDir(m_root + "/" + kDal + "/zeqvirtualcam.plugin").removeRecursively();
        // Only the camera plug-in is missing, and its source is gone: cp -R is the last command.
        QVERIFY_THROWS_EXCEPTION(EOSError, UtilsUnitInitializeWith(setup(13)));
    }

    // The start-up trims today's file of the weekly ring before its first line.
    void startUpTrimsTheLogRing_data() {
        QTest::addColumn<int>("ageSeconds"); // how long ago today's file was last written
        QTest::addColumn<bool>("kept");
        // Seven days are 604800 seconds: the file has today's name in the ring, but its lines are
        // from the same weekday a week ago.
        QTest::newRow("last week's file") << 7 * 86400 << false;
        QTest::newRow("written an hour ago") << 3600 << true;
        QTest::newRow("written in the future (clock set back)") << -2 * 86400 << false;
    }
    void startUpTrimsTheLogRing() {
        QFETCH(int, ageSeconds);
        QFETCH(bool, kept);
        platform::SetHostFormOverride(HostForm::Linux);
        // Set before the old file is made, since LogFileName() and the start-up must agree on the
        // folder.
        SetLogPath(m_data + "/ZEQ/log/");
        QVERIFY(QDir().mkpath(logPath()));
        const QDateTime now = QDateTime::currentDateTime();
        QFile old(LogFileName(now));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The first old line reads like the one the start-up writes, so the first line alone does
        // not tell a kept file from a fresh one.
        old.write("[2024-06-18 09-00-00] UtilsUnit: init\n[2024-06-18 09-00-01] old line\n");
        // Writes the buffered text out before the time is set; otherwise close() would write it
        // later and make the file look new again.
        QVERIFY(old.flush());
        QVERIFY(old.setFileTime(now.addSecs(-ageSeconds), QFileDevice::FileModificationTime));
        old.close();

        UtilsUnitInitializeWith(PluginSetup{false, m_root, m_exe, 0});

        const QStringList kept3{"UtilsUnit: init", "old line", "UtilsUnit: init"};
        const QStringList fresh{"UtilsUnit: init", "GetWiFiInterface: WiFi = NULL"};
        // A kept file shows both old lines and then the new one; a trimmed file starts with the
        // new line and goes straight on to the next step.
        QCOMPARE(FakeTools::logLines().mid(0, kept ? 3 : 2), kept ? kept3 : fresh);
    }

    // This system's own start-up: nothing to install, no prompt, one line saying so.
    void linuxStartRunsNoBatch() {
        platform::SetHostFormOverride(HostForm::Linux);
        UtilsUnitInitializeWith(PluginSetup{false, m_root, m_exe, 0});
        // The first start has recorded the version, so this one no longer reports a forced update.
        // Both write to the same log, which is compared as a whole below.
        UtilsUnitInitializeWith(PluginSetup{false, m_root, m_exe, 0});
        QVERIFY(m_fakes->callsOf("pkexec").isEmpty());
        QVERIFY(m_fakes->callsOf("osascript").isEmpty());
        const QStringList once{"UtilsUnit: init", "GetWiFiInterface: WiFi = NULL",
                               "GetWiFiInterface: LAN = NULL"};
        QCOMPARE(
            FakeTools::logLines(),
            (once +
             QStringList{"UtilsUnit: forceDriverUpdate = TRUE",
                         "UtilsUnit: no system plug-ins to install on this system", "UtilsUnit: init done"} +
             once +
             QStringList{"UtilsUnit: forceDriverUpdate = FALSE",
                         "UtilsUnit: no system plug-ins to install on this system", "UtilsUnit: init done"}));
    }
};

QTEST_GUILESS_MAIN(TestAdminBatch)
#include "tst_admin_batch.moc"
