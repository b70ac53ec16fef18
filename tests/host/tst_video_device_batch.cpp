// Linux start-up: loading the video loopback module for the virtual camera and display, under a
// temporary system root with the fake pkexec.
#include "FakeTools.h"
#include "platform/HostForm.h"
#include "utils/AdminBatch.h"
#include "utils/UtilsUnit.h"

#include <QtTest>

using platform::HostForm;

namespace {
// Plays the start-up on a small system root made of plain files, then compares the command built,
// the calls the fake tools recorded and the log lines. An installed module is a modules.dep with a
// .ko beside it, a loaded one is a folder under sys/module, and a device node is a name file under
// video4linux. The tree has to be laid out before the call under test, which reads it as it
// stands. init() points the root and the data folder at those of a new FakeTools for each row, and
// cleanup() takes the overrides back.
const QString kKernel = "6.1.0-test-amd64";
// modprobe itself with one argument per word: the label with its blanks and comma is one.
const QStringList kCommand{"/sbin/modprobe", "v4l2loopback", "devices=2", "exclusive_caps=1,1",
                           "card_label=Lumiroom Camera,Lumiroom Display"};
// The log form of kCommand. The label is quoted because of its blanks; the comma in
// exclusive_caps=1,1 alone brings no quotes.
const QString kShown =
    "/sbin/modprobe v4l2loopback devices=2 exclusive_caps=1,1 'card_label=Lumiroom Camera,Lumiroom Display'";
const QString kRefused =
    "UtilsUnit: loading v4l2loopback was refused or failed; camera and display run without virtual devices";

// Makes missing parent folders, and truncates, so a second call for the same path replaces the
// content. The rebuilt module relies on that.
void writeFile(const QString& path, const QByteArray& bytes) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
} // namespace

// Qt Test calls init() and cleanup() around each data row, not once per function, so the members
// hold the state of a single row.
class TestVideoDeviceBatch : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeTools> m_fakes;
    QString m_root;
    // The value from before the row, kept because the environment outlives the fixture.
    QByteArray m_oldDataHome;

    // The name ends in a line feed, as sysfs writes it, so the reader has to cope with that when
    // it compares the name with a label.
    void videoNode(int n, const QByteArray& name) {
        writeFile(m_root + QStringLiteral("/sys/class/video4linux/video%1/name").arg(n), name + "\n");
    }
    // Has to agree with the v4l2loopback entry that installModule() writes to modules.dep, which
    // is relative to the kernel's folder.
    QString modulePath(const QString& kernel = kKernel) const {
        return m_root + "/lib/modules/" + kernel + "/updates/dkms/v4l2loopback.ko";
    }
    // Lists an unrelated module first, so the lookup has to go past the first line of modules.dep.
    // The module is plain text; passing other bytes plays a rebuild.
    void installModule(const QString& kernel = kKernel, const QByteArray& module = "ELF v0.12.7") {
        writeFile(m_root + "/lib/modules/" + kernel + "/modules.dep",
                  "kernel/drivers/media/usb/uvc/uvcvideo.ko: kernel/drivers/media/common/uvc.ko\n"
                  "updates/dkms/v4l2loopback.ko: kernel/drivers/media/v4l2-core/videodev.ko\n");
        writeFile(modulePath(kernel), module);
    }
    // Can be called repeatedly within one row to play several starts over the same root and data
    // folder. Another kernel argument plays a boot into that kernel.
    void startUp(const QString& kernel = kKernel) {
        UtilsUnitInitializeWith(PluginSetup{false, m_root, m_fakes->path() + "/bin/", 0},
                                VideoDeviceSetup{true, m_root, kernel});
    }
    // The folder alone means loaded. It says nothing about devices, so videoNode() has to add
    // those separately.
    void loadModule() { QVERIFY(QDir().mkpath(m_root + "/sys/module/v4l2loopback")); }
    // Needs both patterns: "virtual video devices present" does not mention v4l2loopback and would
    // be missed by the first one.
    QStringList videoLines() const {
        QStringList lines;
        for (const QString& l : FakeTools::logLines())
            if (l.contains("v4l2loopback") || l.contains("video devices"))
                lines << l;
        return lines;
    }

private slots:
    void init() {
        m_fakes = std::make_unique<FakeTools>();
        m_root = m_fakes->path() + "/root";
        QDir().mkpath(m_root);
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        // The note about a refused load is kept under the data home, so without this a test would
        // read and write the note of the user running it.
        qputenv("XDG_DATA_HOME", (m_fakes->path() + "/data").toUtf8());
        platform::SetHostFormOverride(HostForm::Linux);
    }
    void cleanup() {
        platform::SetHostFormOverride(std::nullopt);
        qputenv("XDG_DATA_HOME", m_oldDataHome);
        m_fakes.reset();
    }

    // Which state of the system leads to a batch, and what the log says when none is run.
    void batchFollowsTheSystem_data() {
        // An empty command means that no batch is due, and an empty logged text means that no line
        // about video may appear.
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QList<QByteArray>>("nodes");
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("logged");

        const QList<QByteArray> ours{"Lumiroom Camera", "Lumiroom Display"};
        QTest::newRow("installed, nothing loaded")
            << true << false << QList<QByteArray>{} << kCommand << QString();
        // A foreign node does not hold the batch back as long as sys/module shows no loaded
        // v4l2loopback.
        QTest::newRow("another program's loopback devices only")
            << true << false << QList<QByteArray>{"OBS Virtual Camera"} << kCommand << QString();
        QTest::newRow("our devices present")
            << true << true << ours << QStringList() << "UtilsUnit: virtual video devices present";
        // Devices are found by name, not by number or order: here the display is video1 and the
        // camera video2, behind a real camera at video0.
        QTest::newRow("our devices, numbered after a real camera")
            << true << true << QList<QByteArray>{"Integrated Camera", "Lumiroom Display", "Lumiroom Camera"}
            << QStringList() << "UtilsUnit: virtual video devices present";
        // modprobe leaves a module that is already loaded as it is, so new options would have no
        // effect. Hence no command, but advice to unload it first.
        QTest::newRow("loaded by someone else, without ours")
            << true << true << QList<QByteArray>{"OBS Virtual Camera"} << QStringList()
            << "UtilsUnit: v4l2loopback is loaded without the devices \"Lumiroom Camera\" and \"Lumiroom "
               "Display\"; "
               "camera and display run without virtual devices until it is reloaded (sudo modprobe -r "
               "v4l2loopback, then restart)";
        // Both labels are required; having one of them gives the same result as having none.
        QTest::newRow("only one of ours")
            << true << true << QList<QByteArray>{"Lumiroom Camera"} << QStringList()
            << "UtilsUnit: v4l2loopback is loaded without the devices \"Lumiroom "
               "Camera\" and \"Lumiroom Display\"; camera and display run without "
               "virtual devices until it is reloaded (sudo modprobe -r v4l2loopback, "
               "then restart)";
        QTest::newRow("module not installed")
            << false << false << QList<QByteArray>{} << QStringList()
            << "UtilsUnit: no v4l2loopback module for this kernel; camera and display run without virtual "
               "devices "
               "(install v4l2loopback-dkms for the devices \"Lumiroom Camera\" and \"Lumiroom Display\")";
    }
    void batchFollowsTheSystem() {
        QFETCH(bool, installed);
        QFETCH(bool, loaded);
        QFETCH(QList<QByteArray>, nodes);
        QFETCH(QStringList, command);
        QFETCH(QString, logged);
        if (installed)
            installModule();
        if (loaded)
            loadModule();
        for (int i = 0; i < nodes.size(); ++i)
            videoNode(i, nodes[i]);
        QCOMPARE(BuildVideoDeviceCommand(m_root, kKernel), command);
        QCOMPARE(videoLines(), logged.isEmpty() ? QStringList{} : QStringList{logged});
        // Building the command only decides. Even in the rows that return one, no tool has been
        // started.
        QVERIFY(m_fakes->calls().isEmpty());
    }

    // The module lies under kKernel alone, so another release finds none, and an unknown release
    // gives no command either.
    void moduleOfAnotherKernelDoesNotCount() {
        installModule();
        QCOMPARE(BuildVideoDeviceCommand(m_root, "5.10.0-other"), QStringList());
        QCOMPARE(BuildVideoDeviceCommand(m_root, QString()), QStringList());
    }

    // The start-up runs modprobe itself through pkexec and carries on whatever the answer.
    void startUpLoadsTheModuleOnce_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("allowed") << 0 << "UtilsUnit: v4l2loopback loaded";
        // 126 and 127 come from pkexec itself, while 1 is the exit status of modprobe after
        // permission was given. All three end in the same log line.
        QTest::newRow("prompt dismissed") << 126 << kRefused;
        QTest::newRow("not authorized") << 127 << kRefused;
        QTest::newRow("module rejected (Secure Boot)") << 1 << kRefused;
    }
    void startUpLoadsTheModuleOnce() {
        QFETCH(int, status);
        QFETCH(QString, outcome);
        installModule();
        m_fakes->setStatus("pkexec", status);
        startUp();
        // One call with exactly these words: modprobe directly after pkexec, with no shell in
        // between that could split the label.
        QCOMPARE(m_fakes->callsOf("pkexec"), QList<QStringList>{kCommand});
        QVERIFY(m_fakes->callsOf("osascript").isEmpty());
        const QStringList lines = FakeTools::logLines();
        // Anchors the comparison, since earlier start-up steps log lines too. From here to the end
        // exactly three lines are allowed, so an extra one fails the test.
        const qsizetype noPlugins = lines.indexOf("UtilsUnit: no system plug-ins to install on this system");
        QVERIFY(noPlugins >= 0);
        QCOMPARE(lines.mid(noPlugins + 1),
                 (QStringList{"UtilsUnit: load v4l2loopback: " + kShown, outcome, "UtilsUnit: init done"}));
    }

    // After a refused or failed load the next starts ask nothing for the same kernel and module;
    // a new kernel or a rebuilt module is asked for again, and a load that then works is not
    // remembered as refused.
    void refusedLoadWaitsForANewKernelOrModule_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("kernel");
        QTest::newRow("module rebuilt") << "rebuild" << kKernel;
        QTest::newRow("module file touched") << "touch" << kKernel;
        QTest::newRow("another kernel") << "kernel"
                                        << "6.1.0-next-amd64";
    }
    void refusedLoadWaitsForANewKernelOrModule() {
        QFETCH(QString, change);
        QFETCH(QString, kernel);
        installModule();
        m_fakes->setStatus("pkexec", 126);
        startUp();
        // The first start is refused and leaves the note; this one and the next find it and do not
        // call pkexec, which keeps the count at 1.
        startUp();
        startUp();
        QCOMPARE(m_fakes->callsOf("pkexec").size(), 1);
        QVERIFY(FakeTools::logLines().contains(
            "UtilsUnit: loading v4l2loopback was refused or failed before for this kernel and module; camera "
            "and display run without virtual devices (delete " +
            m_fakes->path() + "/data/ZEQ/v4l2loopback-refused.txt to be asked again)"));

        // Each branch changes one thing the note is tied to: the module's bytes, its modification
        // time alone, or the kernel release, where the old module stays in place.
        if (change == "rebuild") {
            installModule(kKernel, "ELF v0.12.7 rebuilt for the signing key");
        } else if (change == "touch") {
            QFile module(modulePath());
            QVERIFY(module.open(QIODevice::ReadWrite));
            QVERIFY(module.setFileTime(QFileInfo(module).lastModified().addSecs(60),
                                       QFileDevice::FileModificationTime));
        } else {
            installModule(kernel);
        }
        m_fakes->setStatus("pkexec", 0);
        startUp(kernel);
        // The calls add up over all starts: one refused at first, one after the change. The
        // successful load also removes the note.
        QCOMPARE(m_fakes->callsOf("pkexec"), (QList<QStringList>{kCommand, kCommand}));
        QVERIFY(!QFile::exists(m_fakes->path() + "/data/ZEQ/v4l2loopback-refused.txt"));
    }

    // The product's own setup asks for the module on Linux only, for the running kernel.
    void hostSetupMakesDevicesOnLinuxOnly() {
        QVERIFY(HostVideoDeviceSetup().makesDevices);
        QCOMPARE(HostVideoDeviceSetup().systemRoot, "/");
        QCOMPARE(HostVideoDeviceSetup().kernelRelease, QSysInfo::kernelVersion());
        // The answer follows the form override rather than the build platform, so both forms can
        // be checked on one machine.
        platform::SetHostFormOverride(HostForm::MacOS);
        QVERIFY(!HostVideoDeviceSetup().makesDevices);
    }
};

QTEST_GUILESS_MAIN(TestVideoDeviceBatch)
#include "tst_video_device_batch.moc"
