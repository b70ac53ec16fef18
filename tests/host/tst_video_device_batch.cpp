// Linux start-up: loading the video loopback module for the virtual camera and display, under a
// temporary system root with the fake pkexec.
#include "FakeTools.h"
#include "platform/HostForm.h"
#include "utils/AdminBatch.h"
#include "utils/UtilsUnit.h"

#include <QtTest>

using platform::HostForm;

namespace {
const QString kKernel = "6.1.0-test-amd64";
const QString kBatch =
    "/sbin/modprobe v4l2loopback devices=2 exclusive_caps=1,1 'card_label=Lumiroom Camera,Lumiroom Display'";

void writeFile(const QString& path, const QByteArray& bytes) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
} // namespace

class TestVideoDeviceBatch : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeTools> m_fakes;
    QString m_root;
    QByteArray m_oldDataHome;

    void videoNode(int n, const QByteArray& name) {
        writeFile(m_root + QStringLiteral("/sys/class/video4linux/video%1/name").arg(n), name + "\n");
    }
    void installModule() {
        writeFile(m_root + "/lib/modules/" + kKernel + "/modules.dep",
                  "kernel/drivers/media/usb/uvc/uvcvideo.ko: kernel/drivers/media/common/uvc.ko\n"
                  "updates/dkms/v4l2loopback.ko: kernel/drivers/media/v4l2-core/videodev.ko\n");
    }
    void loadModule() { QVERIFY(QDir().mkpath(m_root + "/sys/module/v4l2loopback")); }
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
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QList<QByteArray>>("nodes");
        QTest::addColumn<QString>("batch");
        QTest::addColumn<QString>("logged");

        const QList<QByteArray> ours{"Lumiroom Camera", "Lumiroom Display"};
        QTest::newRow("installed, nothing loaded")
            << true << false << QList<QByteArray>{} << kBatch << QString();
        QTest::newRow("another program's loopback devices only")
            << true << false << QList<QByteArray>{"OBS Virtual Camera"} << kBatch << QString();
        QTest::newRow("our devices present")
            << true << true << ours << QString() << "UtilsUnit: virtual video devices present";
        QTest::newRow("our devices, numbered after a real camera")
            << true << true << QList<QByteArray>{"Integrated Camera", "Lumiroom Display", "Lumiroom Camera"}
            << QString() << "UtilsUnit: virtual video devices present";
        QTest::newRow("loaded by someone else, without ours")
            << true << true << QList<QByteArray>{"OBS Virtual Camera"} << QString()
            << "UtilsUnit: v4l2loopback is loaded without the devices \"Lumiroom Camera\" and \"Lumiroom "
               "Display\"; "
               "camera and display run without virtual devices until it is reloaded (sudo modprobe -r "
               "v4l2loopback, then restart)";
        QTest::newRow("only one of ours")
            << true << true << QList<QByteArray>{"Lumiroom Camera"} << QString()
            << "UtilsUnit: v4l2loopback is loaded without the devices \"Lumiroom "
               "Camera\" and \"Lumiroom Display\"; camera and display run without "
               "virtual devices until it is reloaded (sudo modprobe -r v4l2loopback, "
               "then restart)";
        QTest::newRow("module not installed")
            << false << false << QList<QByteArray>{} << QString()
            << "UtilsUnit: no v4l2loopback module for this kernel; camera and display run without virtual "
               "devices "
               "(install v4l2loopback-dkms for the devices \"Lumiroom Camera\" and \"Lumiroom Display\")";
    }
    void batchFollowsTheSystem() {
        QFETCH(bool, installed);
        QFETCH(bool, loaded);
        QFETCH(QList<QByteArray>, nodes);
        QFETCH(QString, batch);
        QFETCH(QString, logged);
        if (installed)
            installModule();
        if (loaded)
            loadModule();
        for (int i = 0; i < nodes.size(); ++i)
            videoNode(i, nodes[i]);
        QCOMPARE(BuildVideoDeviceBatch(m_root, kKernel), batch);
        QCOMPARE(videoLines(), logged.isEmpty() ? QStringList{} : QStringList{logged});
        QVERIFY(m_fakes->calls().isEmpty());
    }

    void moduleOfAnotherKernelDoesNotCount() {
        installModule();
        QCOMPARE(BuildVideoDeviceBatch(m_root, "5.10.0-other"), QString());
        QCOMPARE(BuildVideoDeviceBatch(m_root, QString()), QString());
    }

    // The start-up runs the one batch through pkexec and carries on whatever the answer.
    void startUpLoadsTheModuleOnce_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("allowed") << 0 << "UtilsUnit: v4l2loopback loaded";
        QTest::newRow("prompt dismissed")
            << 126
            << "UtilsUnit: loading v4l2loopback was refused or failed; camera and "
               "display run without virtual devices";
        QTest::newRow("not authorized")
            << 127
            << "UtilsUnit: loading v4l2loopback was refused or failed; camera and "
               "display run without virtual devices";
    }
    void startUpLoadsTheModuleOnce() {
        QFETCH(int, status);
        QFETCH(QString, outcome);
        installModule();
        m_fakes->setStatus("pkexec", status);
        UtilsUnitInitializeWith(PluginSetup{false, m_root, m_fakes->path() + "/bin/", 0},
                                VideoDeviceSetup{true, m_root, kKernel});
        QCOMPARE(m_fakes->callsOf("pkexec"), (QList<QStringList>{{"/bin/sh", "-c", kBatch}}));
        QVERIFY(m_fakes->callsOf("osascript").isEmpty());
        const QStringList lines = FakeTools::logLines();
        const qsizetype noPlugins = lines.indexOf("UtilsUnit: no system plug-ins to install on this system");
        QVERIFY(noPlugins >= 0);
        QCOMPARE(lines.mid(noPlugins + 1),
                 (QStringList{"UtilsUnit: load v4l2loopback: " + kBatch, outcome, "UtilsUnit: init done"}));
    }

    // The product's own setup asks for the module on Linux only, for the running kernel.
    void hostSetupMakesDevicesOnLinuxOnly() {
        QVERIFY(HostVideoDeviceSetup().makesDevices);
        QCOMPARE(HostVideoDeviceSetup().systemRoot, "/");
        QCOMPARE(HostVideoDeviceSetup().kernelRelease, QSysInfo::kernelVersion());
        platform::SetHostFormOverride(HostForm::MacOS);
        QVERIFY(!HostVideoDeviceSetup().makesDevices);
    }
};

QTEST_GUILESS_MAIN(TestVideoDeviceBatch)
#include "tst_video_device_batch.moc"
