// The previews' capture devices come from a module loaded at their first use: the module built
// beside the application hands out Qt Multimedia's service, and without the module the previews
// find no devices and the log says why.
#include "../receivers/LogCapture.h"
#include "platform/DynamicLibrary.h"
#include "media/CaptureDevices.h"

#include <QApplication>
#include <QtTest>

class TstCaptureModule : public QObject {
    Q_OBJECT
private slots:
    void builtModuleHandsOutTheService() {
        platform::LibraryHandle module = platform::LoadLibrary(QStringLiteral(ZEQ_CAPTURE_MODULE));
        QVERIFY2(module, qPrintable(platform::LastLoadError()));
        using Entry = capture::Service* (*)();
        auto entry = reinterpret_cast<Entry>(platform::GetProcAddress(module, "zeq_capture_service"));
        QVERIFY(entry);
        capture::Service* service = entry();
        QVERIFY(service);
        QCOMPARE(entry(), service); // one service for the process
        const QList<capture::DeviceInfo> devices = service->devices();
        for (const capture::DeviceInfo& d : devices)
            QVERIFY(d.video);
        QVERIFY(!service->take(-1));
        QVERIFY(!service->take(int(devices.size())));
    }

    // This test program has no module beside it, as an installation that lost it would not.
    void withoutTheModuleThereAreNoDevices() {
        LogCapture log;
        capture::Devices().requestPermission(); // a window's creation asks; nothing is loaded yet
        QVERIFY(log.entries().isEmpty());
        QVERIFY(capture::Devices().devices().isEmpty());
        QVERIFY(!capture::Devices().take(0));
        capture::Devices().requestPermission();
        const QStringList entries = log.entries();
        QCOMPARE(entries.size(), 1); // looked for once, not at every call
        QVERIFY2(entries.first().startsWith(QStringLiteral("CaptureDevices: no capture module (")),
                 qPrintable(entries.first()));
    }
};

QTEST_MAIN(TstCaptureModule)
#include "tst_capture_module.moc"
