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
    if (VideoCamera)
        VideoCamera->setFrameHandler({});
}

void TPreviewForm::FormCreate() {
    source = -1;
    VideoCamera.reset();
    capture::Devices().requestPermission();
}

void TPreviewForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TPreviewForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        FormHide();
}

void TPreviewForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    BackRect->setGeometry(rect());
    Image1->setGeometry(rect());
}

void TPreviewForm::FormShow() {
    Image1->hide();
    StartFrameCopy();
}

void TPreviewForm::StartFrameCopy() {
    capture::Service& devices = capture::Devices();
    const QList<capture::DeviceInfo> list = devices.devices();
    if (source < 0) {
        for (int i = 0; i < list.size(); ++i) {
            if (list.at(i).video && list.at(i).name == m_deviceName) {
                source = i;
                VideoCamera = devices.take(i);
                break;
            }
        }
    }
    if (source >= 0 && source < list.size()) {
        if (!VideoCamera)
            VideoCamera = devices.take(source);
        if (VideoCamera) {
            SampleBufferSyncing = false;
            VideoCamera->setFrameHandler([this] { SampleBufferReady(); });
            VideoCamera->start();
        } else {
            Log(m_formName + QStringLiteral(".FormShow: ") + m_deviceLabel +
                QStringLiteral(" video device creation failed."));
        }
    } else {
        Log(m_formName + QStringLiteral(".FormShow: Device source not found."));
    }
    DelayShowTimer.start();
}

void TPreviewForm::FormHide() {
    DelayShowTimer.stop();
    if (VideoCamera)
        VideoCamera->setFrameHandler({});
}

void TPreviewForm::DelayShowTimerTimer() {
    DelayShowTimer.stop();
    Image1->show();
}

void TPreviewForm::SampleBufferReady() {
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
    if (SampleBufferSyncing)
        return;
    SampleBufferSyncing = true;
    if (VideoCamera && VideoCamera->capturing()) {
        QImage frame = VideoCamera->newestFrame();
        if (mirror)
            frame = frame.mirrored(true, false);
        Image1->setPicture(QPixmap::fromImage(frame));
    }
    SampleBufferSyncing = false;
}
