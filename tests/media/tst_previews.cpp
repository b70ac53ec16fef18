// The room camera and room display previews over a capture-device list of the test's own: the
// search by exact name, the no-signal panel, the delayed picture, mirrored and synchronous camera
// frames against plain queued display frames, and the main window's tiles opening them.
#include "FakeCapture.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/Program.h"
#include "platform/Application.h"
#include "receivers/ReceiverTable.h"
#include "support/BuiltLanguages.h"
#include "support/TestSupport.h"
#include "windows/RoomCameraUnit.h"
#include "windows/RoomDisplayUnit.h"

#include <QTest>
#include <algorithm>
#include <memory>

namespace {

// Left half red, right half blue: mirroring swaps them.
QImage twoColourFrame() {
    QImage frame(4, 2, QImage::Format_ARGB32);
    for (int y = 0; y < 2; ++y) {
        frame.setPixel(0, y, qRgb(255, 0, 0));
        frame.setPixel(1, y, qRgb(255, 0, 0));
        frame.setPixel(2, y, qRgb(0, 0, 255));
        frame.setPixel(3, y, qRgb(0, 0, 255));
    }
    return frame;
}

QRgb leftPixel(const TImage* image) {
    return image->picture().toImage().pixel(0, 0);
}

TPreviewForm* preview(bool camera) {
    return camera ? static_cast<TPreviewForm*>(RoomCameraForm) : static_cast<TPreviewForm*>(RoomDisplayForm);
}

// The panel that says the preview's own video device was not found.
TRectangle* devicePanelOf(bool camera) {
    return camera ? RoomCameraForm->NoDeviceRect : RoomDisplayForm->NoDeviceRect;
}

} // namespace

class TestPreviews : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<TApplication> m_app;
    std::unique_ptr<fakecapture::FakeService> m_devices;

    TMainForm* createWindows() {
        m_app = testsupport::CreateProgramWindows();
        return MainForm;
    }

    // Shows a preview so that it captures: the camera preview without its panel.
    void showCapturing(bool camera) {
        if (camera)
            RoomCameraForm->SetShowNoCameraRect(false);
        preview(camera)->show();
    }

    static void setConnected(bool connected) {
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        RXIP = connected ? QStringLiteral("10.1.1.9") : QString();
    }

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
    }
    void init() {
        QDir(m_dir.path()).removeRecursively();
        testsupport::UseDataFolder(m_dir.path());
        ClearReceiverTable();
        m_devices = std::make_unique<fakecapture::FakeService>();
    }
    void cleanup() {
        if (m_app)
            m_app->DestroyForms();
        m_app.reset();
        m_devices.reset();
        ClearReceiverTable();
    }

    void windows_data() {
        QTest::addColumn<bool>("camera");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("mirror");
        QTest::newRow("camera") << true << "Lumiroom Camera" << true;
        QTest::newRow("display") << false << "Lumiroom Display" << false;
    }
    void windows() {
        QFETCH(bool, camera);
        QFETCH(QString, caption);
        QFETCH(bool, mirror);
        m_devices->add("Lumiroom Camera");
        createWindows();
        TPreviewForm* form = preview(camera);
        QCOMPARE(form->windowTitle(), caption);
        QCOMPARE(form->size(), QSize(1280, 720));
        QVERIFY(!form->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(form->windowFlags() & Qt::WindowType_Mask, Qt::Window);
        QCOMPARE(form->mirror, mirror);
        QCOMPARE(form->source, -1);
        QVERIFY(!form->VideoCamera);
        QCOMPARE(form->DelayShowTimer.interval(), 300);
        QVERIFY(!form->DelayShowTimer.isActive());
        QCOMPARE(form->Image1->geometry(), QRect(0, 0, 1280, 720));
        QCOMPARE(m_devices->permissionRequests, 2); // once by each preview at its creation
        if (camera) {
            QVERIFY(RoomCameraForm->ShowNoCameraRect());
            QCOMPARE(RoomCameraForm->Rectangle1->fill(), 0xFF393D5Du);
            QCOMPARE(RoomCameraForm->Label1->text(), QStringLiteral("No Room camera signal"));
        }
    }

    // Devices: "V:" video, "A:" audio, "X:" video that cannot be taken; "%" is the preview's name.
    void deviceSearch_data() {
        QTest::addColumn<bool>("camera");
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("capturing");
        QTest::addColumn<QString>("logLine"); // after "TRoom...Form.FormShow: "
        for (bool camera : {true, false}) {
            const QByteArray of = camera ? " (camera)" : " (display)";
            const QString failed = camera ? "RoomCamera video device creation failed."
                                          : "RoomDisplay video device creation failed.";
            QTest::newRow("exact name, second in the list" + of)
                << camera << QStringList{"V:FaceTime HD Camera", "V:%"} << 1 << true << "";
            QTest::newRow("other letter case" + of)
                << camera << QStringList{"V:%lower"} << -1 << false << "Device source not found.";
            QTest::newRow("a trailing blank" + of)
                << camera << QStringList{"V:% "} << -1 << false << "Device source not found.";
            QTest::newRow("two alike: the first" + of)
                << camera << QStringList{"V:%", "V:%"} << 0 << true << "";
            QTest::newRow("an audio device of that name" + of)
                << camera << QStringList{"A:%", "V:%"} << 1 << true << "";
            QTest::newRow("no device" + of)
                << camera << QStringList() << -1 << false << "Device source not found.";
            QTest::newRow("cannot be taken" + of) << camera << QStringList{"X:%"} << 0 << false << failed;
        }
    }
    void deviceSearch() {
        QFETCH(bool, camera);
        QFETCH(QStringList, devices);
        QFETCH(int, source);
        QFETCH(bool, capturing);
        QFETCH(QString, logLine);
        const QString name = camera ? "Lumiroom Camera" : "Lumiroom Display";
        std::vector<std::shared_ptr<fakecapture::FakeDevice>> added;
        for (const QString& d : devices) {
            QString deviceName = d.mid(2);
            deviceName.replace("%lower", name.toLower()).replace("%", name);
            added.push_back(m_devices->add(deviceName, !d.startsWith("A:"), !d.startsWith("X:")));
        }
        createWindows();
        const int first = testsupport::LogTexts().size();
        showCapturing(camera);
        TPreviewForm* form = preview(camera);
        QCOMPARE(form->source, source);
        QCOMPARE(form->VideoCamera && form->VideoCamera->capturing(), capturing);
        if (capturing)
            QCOMPARE(form->VideoCamera, std::static_pointer_cast<capture::Device>(added[source]));
        const QStringList lines = testsupport::LogTexts().mid(first);
        const QString prefix = camera ? "TRoomCameraForm.FormShow: " : "TRoomDisplayForm.FormShow: ";
        QCOMPARE(lines, logLine.isEmpty() ? QStringList() : QStringList{prefix + logLine});
        // Without a device the window says so instead of staying black, and does not blame the room.
        QCOMPARE(devicePanelOf(camera)->isVisible(), capturing == false);
        if (camera)
            QVERIFY(!RoomCameraForm->Rectangle1->isVisible());
        // The picture follows 300 ms after the showing, device or not, and stays under the panel.
        QVERIFY(!form->Image1->isVisible());
        QVERIFY(form->DelayShowTimer.isActive());
        form->DelayShowTimerTimer();
        QVERIFY(form->Image1->isVisible());
        QVERIFY(!form->DelayShowTimer.isActive());
        QCOMPARE(devicePanelOf(camera)->isVisible(), capturing == false);
        // Over the picture (children are stacked in their order).
        QVERIFY(form->children().indexOf(devicePanelOf(camera)) > form->children().indexOf(form->BackRect));
    }

    // With the panel wanted, the camera preview shows it and nothing else.
    void panelInsteadOfCapture() {
        m_devices->add("Lumiroom Camera");
        createWindows();
        RoomCameraForm->show();
        QVERIFY(RoomCameraForm->Rectangle1->isVisible());
        QCOMPARE(m_devices->listings, 0);
        QVERIFY(!RoomCameraForm->DelayShowTimer.isActive());
    }

    void switchingThePanel() {
        std::shared_ptr<fakecapture::FakeDevice> device = m_devices->add("Lumiroom Camera");
        createWindows();
        // Hidden: only the wish is kept.
        RoomCameraForm->SetShowNoCameraRect(false);
        QCOMPARE(m_devices->listings, 0);
        RoomCameraForm->SetShowNoCameraRect(true);
        RoomCameraForm->show();

        RoomCameraForm->SetShowNoCameraRect(false);
        QVERIFY(!RoomCameraForm->Rectangle1->isVisible());
        QVERIFY(!RoomCameraForm->Image1->isVisible());
        QVERIFY(device->hasHandler());
        QCOMPARE(device->starts.load(), 1);
        QVERIFY(RoomCameraForm->DelayShowTimer.isActive());
        RoomCameraForm->DelayShowTimerTimer();
        QVERIFY(RoomCameraForm->Image1->isVisible());

        RoomCameraForm->SetShowNoCameraRect(true);
        QVERIFY(RoomCameraForm->Rectangle1->isVisible());
        QVERIFY(!device->hasHandler());
        QVERIFY(device->capturing()); // capturing goes on, frames are no longer copied
        QVERIFY(!RoomCameraForm->DelayShowTimer.isActive());
    }

    void frames_data() {
        QTest::addColumn<bool>("camera");
        QTest::addColumn<QRgb>("left");
        QTest::addColumn<bool>("captureThreadWaits");
        QTest::newRow("camera: mirrored, the capture thread waits") << true << qRgb(0, 0, 255) << true;
        QTest::newRow("display: as it comes, queued") << false << qRgb(255, 0, 0) << false;
    }
    void frames() {
        QFETCH(bool, camera);
        QFETCH(QRgb, left);
        QFETCH(bool, captureThreadWaits);
        std::shared_ptr<fakecapture::FakeDevice> device =
            m_devices->add(camera ? "Lumiroom Camera" : "Lumiroom Display");
        createWindows();
        showCapturing(camera);
        TPreviewForm* form = preview(camera);

        std::thread capture = device->deliver(twoColourFrame());
        if (captureThreadWaits) {
            QTRY_VERIFY(device->reported); // while this thread serves its events
            capture.join();
            QCOMPARE(device->framesTakenWhenReported.load(), 1);
        } else {
            capture.join(); // returns without this thread's help
            QCOMPARE(device->framesTakenWhenReported.load(), 0);
            std::thread second = device->deliver(twoColourFrame());
            second.join();
            QTRY_COMPARE(device->framesTaken.load(), 2); // the queued copies run in turn
        }
        QCOMPARE(form->Image1->picture().size(), QSize(4, 2));
        QCOMPARE(leftPixel(form->Image1), left);
        QVERIFY(!form->SampleBufferSyncing);
    }

    // A copy under way makes the next frame be skipped.
    void frameSkippedWhileCopying() {
        std::shared_ptr<fakecapture::FakeDevice> device = m_devices->add("Lumiroom Display");
        createWindows();
        showCapturing(false);
        RoomDisplayForm->SampleBufferSyncing = true;
        RoomDisplayForm->SampleBufferSync();
        QCOMPARE(device->framesTaken.load(), 0);
    }

    // Hiding removes the frame handler and leaves the capture running; showing again reuses the
    // found device.
    void hideAndShowAgain() {
        std::shared_ptr<fakecapture::FakeDevice> device = m_devices->add("Lumiroom Display");
        createWindows();
        RoomDisplayForm->show();
        RoomDisplayForm->hide();
        QVERIFY(!device->hasHandler());
        QVERIFY(device->capturing());
        QVERIFY(!RoomDisplayForm->DelayShowTimer.isActive());
        RoomDisplayForm->show();
        QVERIFY(device->hasHandler());
        QCOMPARE(m_devices->takes, 1);
        QCOMPARE(RoomDisplayForm->source, 0);
    }

    // The camera tile's mouse-up opens the preview while a room is connected, whatever the tile's
    // look; the panel is on without a stream or after more than five ticks without a frame.
    void cameraTile_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("panel");
        QTest::newRow("not connected") << false << QByteArray("rtsp://h/v") << 0 << false << true;
        QTest::newRow("no camera stream") << true << QByteArray() << 0 << true << true;
        QTest::newRow("six ticks without a frame") << true << QByteArray("rtsp://h/v") << 6 << true << true;
        QTest::newRow("five ticks without a frame") << true << QByteArray("rtsp://h/v") << 5 << true << false;
    }
    void cameraTile() {
        QFETCH(bool, connected);
        QFETCH(QByteArray, stream);
        QFETCH(int, delay);
        QFETCH(bool, opens);
        QFETCH(bool, panel);
        std::shared_ptr<fakecapture::FakeDevice> device = m_devices->add("Lumiroom Camera");
        TMainForm* form = createWindows();
        form->show();
        setConnected(connected);
        form->vCamRtsp = stream;
        form->vCamDelay = delay;
        QVERIFY(form->CameraRect->opacity() < 1.0); // no media bridge: the off look
        QTest::mouseClick(form->CameraRect, Qt::LeftButton);
        QCOMPARE(RoomCameraForm->isVisible(), opens);
        QCOMPARE(RoomCameraForm->ShowNoCameraRect(), panel);
        if (opens) {
            QCOMPARE(RoomCameraForm->Rectangle1->isVisible(), panel);
            QCOMPARE(device->hasHandler(), !panel);
        }
    }

    // A fresh machine without the virtual video devices: a click on a tile while the room streams
    // opens the preview with a panel that says which of the laptop's devices is missing, as the
    // log does.
    void tileWithoutTheDevice_data() {
        QTest::addColumn<bool>("camera");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::newRow("camera") << true << "No Room camera signal"
                                << "The Lumiroom Camera video device was not found. Please make sure it is "
                                   "installed and working properly";
        QTest::newRow("display") << false << "No Room display signal"
                                 << "The Lumiroom Display video device was not found. Please make sure it is "
                                    "installed and working properly";
    }
    void tileWithoutTheDevice() {
        QFETCH(bool, camera);
        QFETCH(QString, title);
        QFETCH(QString, description);
        m_devices->add(camera ? "Lumiroom Display" : "Lumiroom Camera"); // only the other one
        TMainForm* form = createWindows();
        form->show();
        setConnected(true);
        form->vCamRtsp = "rtsp://h/v";
        form->displayRtsp = "rtsp://h:58554/stream";
        const int first = testsupport::LogTexts().size();
        QTest::mouseClick(camera ? form->CameraRect : form->DisplayRect, Qt::LeftButton);
        TPreviewForm* shown = preview(camera);
        QVERIFY(shown->isVisible());
        QVERIFY(devicePanelOf(camera)->isVisible());
        if (camera)
            QVERIFY(!RoomCameraForm->Rectangle1->isVisible()); // the room is not blamed
        QCOMPARE(devicePanelOf(camera)->geometry(), shown->rect());
        const QList<TLabel*> labels = devicePanelOf(camera)->findChildren<TLabel*>();
        for (const QString& text : {title, description})
            QVERIFY2(std::any_of(labels.begin(), labels.end(),
                                 [&](const TLabel* l) { return l->text() == text && l->isVisible(); }),
                     qPrintable(text));
        // Every text of the panel fits its label.
        for (const TLabel* l : labels) {
            const QRect needed = QFontMetrics(l->font()).boundingRect(
                QRect(QPoint(0, 0), l->size()), Qt::TextWordWrap | Qt::AlignLeft, l->text());
            QVERIFY2(needed.height() <= l->height() && needed.width() <= l->width(), qPrintable(l->text()));
        }
        QVERIFY(testsupport::LogTexts().mid(first).contains(
            camera ? "TRoomCameraForm.FormShow: Device source not found."
                   : "TRoomDisplayForm.FormShow: Device source not found."));

        // Hidden and shown again with the device still missing: the panel again.
        shown->hide();
        shown->show();
        QVERIFY(devicePanelOf(camera)->isVisible());
        if (!camera)
            return;
        // The watchdog's no-signal panel takes the window while it is wanted; without it the
        // missing device is told again.
        RoomCameraForm->SetShowNoCameraRect(true);
        QVERIFY(RoomCameraForm->Rectangle1->isVisible());
        QVERIFY(!RoomCameraForm->NoDeviceRect->isVisible());
        RoomCameraForm->SetShowNoCameraRect(false);
        QVERIFY(!RoomCameraForm->Rectangle1->isVisible());
        QVERIFY(RoomCameraForm->NoDeviceRect->isVisible());
    }

    void displayTile_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<bool>("opens");
        QTest::newRow("not connected") << false << QByteArray("rtsp://h:58554/stream") << false;
        QTest::newRow("no display stream") << true << QByteArray() << false;
        QTest::newRow("with a display stream") << true << QByteArray("rtsp://h:58554/stream") << true;
    }
    void displayTile() {
        QFETCH(bool, connected);
        QFETCH(QByteArray, stream);
        QFETCH(bool, opens);
        std::shared_ptr<fakecapture::FakeDevice> device = m_devices->add("Lumiroom Display");
        TMainForm* form = createWindows();
        form->show();
        setConnected(connected);
        form->displayRtsp = stream;
        QTest::mouseClick(form->DisplayRect, Qt::RightButton); // any button
        QCOMPARE(RoomDisplayForm->isVisible(), opens);
        QCOMPARE(device->hasHandler(), opens);
    }
};

QTEST_MAIN(TestPreviews)
#include "tst_previews.moc"
