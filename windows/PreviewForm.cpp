/*
 * Shows the live picture of one named capture device, or a panel saying that it was not found.
 * Showing the window looks the device up, installs a frame handler and starts the capture; hiding
 * it removes the handler. The handler may run on a capture thread, so it passes each notice to the
 * window's thread, where the newest frame is copied into Image1. The source index and VideoCamera
 * outlive a hide, so a later show can use them again.
 */
#include "windows/PreviewForm.h"

#include "utils/Log.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QShowEvent>
#include <QThread>

TPreviewForm::TPreviewForm(const QString& caption, const QString& deviceName, bool mirrorFrames,
                           bool waitForCopy, const QString& formName, const QString& deviceLabel,
                           QWidget* parent)
    : QWidget(parent), m_deviceName(deviceName), m_waitForCopy(waitForCopy), m_formName(formName),
      m_deviceLabel(deviceLabel) {
    // Makes this a window of its own even when it has a parent.
    setWindowFlags(Qt::Window);
    setWindowTitle(caption);
    resize(1280, 720);

    BackRect = new TRectangle(this);
    BackRect->setGeometry(rect());
    BackRect->setFill(0xFF000000);
    BackRect->setHitTest(false);
    Image1 = new TImage(BackRect);
    Image1->setGeometry(rect());
    Image1->setAttribute(Qt::WA_TransparentForMouseEvents);

    DelayShowTimer.setInterval(300);
    connect(&DelayShowTimer, &QTimer::timeout, this, &TPreviewForm::DelayShowTimerTimer);

    mirror = mirrorFrames;
    FormCreate();
}

TPreviewForm::~TPreviewForm() {
    // The handler captures this window, so it must be gone before the window is.
    if (VideoCamera)
        VideoCamera->setFrameHandler({});
}

void TPreviewForm::FormCreate() {
    // -1 means that the device has not been looked up yet; StartFrameCopy searches by name only
    // while this holds.
    source = -1;
    VideoCamera.reset();
    capture::Devices().requestPermission();
}

void TPreviewForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example on minimising and restoring;
    // they must not start the copy again.
    if (!event->spontaneous())
        FormShow();
}

void TPreviewForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        FormHide();
}

namespace {
constexpr int kAreaWidth = 500;
constexpr int kAreaHeight = 560;
constexpr int kPictureHeight = 377;
constexpr int kDescriptionHeight = 60;
constexpr int kTitleHeight = 30;
} // namespace

// Builds a hidden panel that covers the whole window, with its contents in a fixed-size area in
// the middle. The widgets belong to this window through their parents. The returned struct and the
// one in m_panels point to the same widgets, and the list lets resizeEvent reach them.
TSignalPanel TPreviewForm::BuildSignalPanel(std::function<QPixmap()> picture, const QString& title,
                                            const QString& description) {
    TSignalPanel p;
    p.rect = new TRectangle(this);
    p.rect->setGeometry(rect());
    p.rect->setFill(0xFF393D5D);
    p.area = new QWidget(p.rect);
    p.area->setAttribute(Qt::WA_TransparentForMouseEvents);
    p.area->resize(kAreaWidth, kAreaHeight);

    p.image = new TImage(p.area);
    p.image->setGeometry(0, 0, kAreaWidth, kPictureHeight);
    p.image->setPicture(std::move(picture));
    // The description ends 48 above the area's bottom; the title ends 10 above the description.
    p.description = new TLabel(p.area);
    // The top is 560 - 48 - 60 = 452. The title's top then becomes 452 - 10 - 30 = 412, which
    // leaves it clear of the picture ending at 377.
    p.description->setGeometry(0, kAreaHeight - 48 - kDescriptionHeight, kAreaWidth, kDescriptionHeight);
    p.description->setText(description);
    p.description->setFontSize(17);
    p.description->setTextColor(0xFFFFFFFF);
    p.description->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    p.description->setWordWrap(true);
    p.title = new TLabel(p.area);
    p.title->setGeometry(0, p.description->y() - 10 - kTitleHeight, kAreaWidth, kTitleHeight);
    p.title->setText(title);
    p.title->setFontSize(20);
    p.title->setTextColor(0xFFFFFFFF);
    p.title->setAlignment(Qt::AlignCenter);
    // At the initial 1280 x 720 this puts the area at (390, 80).
    p.area->move((width() - kAreaWidth) / 2, (height() - kAreaHeight) / 2);
    p.rect->hide();
    m_panels.append(p);
    return p;
}

// No language file has texts for this panel, so it reads in English in every language.
TSignalPanel TPreviewForm::BuildDevicePanel(std::function<QPixmap()> picture, const QString& title) {
    // Remembered as the panel that StartFrameCopy shows on failure and FormShow hides before a new
    // attempt.
    m_devicePanel = BuildSignalPanel(std::move(picture), title,
                                     QStringLiteral("The ") + m_deviceName +
                                         QStringLiteral(" video device was not found. Please make sure it is "
                                                        "installed and working properly"));
    return m_devicePanel;
}

void TPreviewForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    BackRect->setGeometry(rect());
    Image1->setGeometry(rect());
    for (const TSignalPanel& panel : m_panels) {
        panel.rect->setGeometry(rect());
        panel.area->move((width() - kAreaWidth) / 2, (height() - kAreaHeight) / 2);
    }
}

void TPreviewForm::FormShow() {
    // The picture stays hidden until DelayShowTimer fires, so what an earlier showing left in it
    // is not seen at once.
    Image1->hide();
    if (m_devicePanel.rect)
        m_devicePanel.rect->hide();
    StartFrameCopy();
}

void TPreviewForm::StartFrameCopy() {
    capture::Service& devices = capture::Devices();
    const QList<capture::DeviceInfo> list = devices.devices();
    // The first video device whose name matches exactly is taken, and its index is kept for later
    // shows.
    if (source < 0) {
        for (int i = 0; i < list.size(); ++i) {
            if (list.at(i).video && list.at(i).name == m_deviceName) {
                source = i;
                VideoCamera = devices.take(i);
                break;
            }
        }
    }
    // The list is read anew on each call, so a remembered index may now lie past its end: index 2
    // in a list of two counts as not found.
    if (source >= 0 && source < list.size()) {
        // Covers a known index without a device object, as after an earlier take that returned
        // nothing.
        if (!VideoCamera)
            VideoCamera = devices.take(source);
        if (VideoCamera) {
            SampleBufferSyncing = false;
            // Installed before the start, so that the first frame already finds its handler.
            VideoCamera->setFrameHandler([this] { SampleBufferReady(); });
            VideoCamera->start();
        } else {
            Log(m_formName + QStringLiteral(".FormShow: ") + m_deviceLabel +
                QStringLiteral(" video device creation failed."));
            if (m_devicePanel.rect)
                m_devicePanel.rect->show();
        }
    } else {
        Log(m_formName + QStringLiteral(".FormShow: Device source not found."));
        if (m_devicePanel.rect)
            m_devicePanel.rect->show();
    }
    DelayShowTimer.start();
}

void TPreviewForm::FormHide() {
    // Stopped so that a window hidden within the 300 ms does not show its picture afterwards.
    DelayShowTimer.stop();
    if (VideoCamera)
        VideoCamera->setFrameHandler({});
}

void TPreviewForm::DelayShowTimerTimer() {
    // The timer repeats by default, so it is stopped to act once for each showing.
    DelayShowTimer.stop();
    Image1->show();
}

void TPreviewForm::SampleBufferReady() {
    // Already on the window's thread the copy is called directly; a blocking queued call to one's
    // own thread would deadlock.
    if (QThread::currentThread() == thread()) {
        SampleBufferSync();
        return;
    }
    // A copy still waiting when the window goes is dropped with the window's posted events, which
    // also releases a capture thread that waits for it.
    QMetaObject::invokeMethod(this, &TPreviewForm::SampleBufferSync,
                              m_waitForCopy ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void TPreviewForm::SampleBufferSync() {
    // A call arriving while a copy is in progress is dropped instead of nested.
    if (SampleBufferSyncing)
        return;
    SampleBufferSyncing = true;
    if (VideoCamera && VideoCamera->capturing()) {
        // This fetches the newest frame, not the one that caused the call, so a delayed call still
        // shows current content.
        QImage frame = VideoCamera->newestFrame();
        if (mirror)
            frame = frame.mirrored(true, false);
        Image1->setPicture(QPixmap::fromImage(frame));
    }
    SampleBufferSyncing = false;
}
