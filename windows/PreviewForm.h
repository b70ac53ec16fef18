// What the room camera and room display previews share: a window that finds its capture device
// by name, starts it and copies every frame into a picture that fills the window, shown 300 ms
// after the capture starts.
#pragma once

#include "media/CaptureDevices.h"
#include "platform/Controls.h"

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

// A panel over the whole preview that tells why there is no picture: a centred area of 500 x 560
// holding, from the top, a picture of 500 x 377, a title and a description.
struct TSignalPanel {
    TRectangle* rect = nullptr;
    QWidget* area = nullptr;
    TImage* image = nullptr;
    TLabel* title = nullptr;
    TLabel* description = nullptr;
};

class TPreviewForm : public QWidget {
    Q_OBJECT
public:
    TRectangle* BackRect = nullptr; // black, fills the window
    TImage* Image1 = nullptr;       // the frame picture, fills the window
    QTimer DelayShowTimer;          // 300 ms, off in the layout
    ~TPreviewForm() override;

    int source = -1; // index of the found device in the platform's list; -1 = not found yet
    bool mirror = false;
    bool SampleBufferSyncing = false;
    std::shared_ptr<capture::Device> VideoCamera;

    void FormCreate();
    virtual void FormShow();
    void FormHide();
    void DelayShowTimerTimer();
    // On the capture device's thread: hands the copy to the user-interface thread, waiting for it
    // when the preview copies synchronously.
    void SampleBufferReady();
    // On the user-interface thread.
    void SampleBufferSync();

protected:
    // `formName` is the class name the log lines carry, `deviceLabel` the word they use for the
    // device ("RoomCamera", "RoomDisplay").
    TPreviewForm(const QString& caption, const QString& deviceName, bool mirrorFrames, bool waitForCopy,
                 const QString& formName, const QString& deviceLabel, QWidget* parent);
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // The showing's steps after the camera preview's own first ones. Without a device to show,
    // the device panel is put up, so that the window tells why it stays black.
    void StartFrameCopy();

    // Builds a panel of the window, hidden; it follows the window's size.
    TSignalPanel BuildSignalPanel(std::function<QPixmap()> picture, const QString& title,
                                  const QString& description);
    // The panel that says the preview's video device was not found.
    TSignalPanel BuildDevicePanel(std::function<QPixmap()> picture, const QString& title);
    TSignalPanel m_devicePanel;

private:
    QList<TSignalPanel> m_panels;
    QString m_deviceName;
    bool m_waitForCopy;
    QString m_formName;
    QString m_deviceLabel;
};
