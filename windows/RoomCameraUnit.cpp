/*
 * Switches the camera preview between two states by one flag: either the no-signal panel is up, or
 * both panels are hidden and the base class copies frames. SetShowNoCameraRect stores the flag and
 * acts at once only on a visible window. FormShow reads the stored flag whenever it runs.
 */
#include "windows/RoomCameraUnit.h"

#include "windows/Pictures.h"

TRoomCameraForm* RoomCameraForm = nullptr;

TRoomCameraForm::TRoomCameraForm(QWidget* parent)
    : TPreviewForm(QStringLiteral("Lumiroom Camera"), QStringLiteral("Lumiroom Camera"), true, true,
                   QStringLiteral("TRoomCameraForm"), QStringLiteral("RoomCamera"), parent) {
    const TSignalPanel panel = BuildSignalPanel(
        pictures::NoCamera, QStringLiteral("No Room camera signal"),
        QStringLiteral("Please connect to the Room camera and make sure the camera is working properly"));
    Rectangle1 = panel.rect;
    NoCameraImage = panel.image;
    Label1 = panel.title;
    Label2 = panel.description;
    // Without the laptop's own video device the room is not to blame: that panel says so.
    const TSignalPanel device = BuildDevicePanel(pictures::NoCamera, QStringLiteral("No Room camera signal"));
    NoDeviceRect = device.rect;
    NoDeviceLabel1 = device.title;
    NoDeviceLabel2 = device.description;
    // Wanted from the start.
    Rectangle1->show();
}

void TRoomCameraForm::FormShow() {
    if (FShowNoCameraRect) {
        ShowNoSignalPanel();
        return;
    }
    // Both panels are hidden before StartFrameCopy, not after: without a device it puts the device
    // panel up again.
    Image1->hide();
    Rectangle1->hide();
    NoDeviceRect->hide();
    StartFrameCopy();
}

void TRoomCameraForm::ShowNoSignalPanel() {
    NoDeviceRect->hide();
    Rectangle1->show();
}

void TRoomCameraForm::SetShowNoCameraRect(bool flag) {
    FShowNoCameraRect = flag;
    // With the window hidden the flag is only remembered, so no capture is started for it here.
    if (!isVisible())
        return;
    if (flag) {
        ShowNoSignalPanel();
        FormHide();
    } else {
        FormShow();
    }
}
