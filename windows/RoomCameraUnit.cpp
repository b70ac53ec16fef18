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
    // Wanted from the start.
    Rectangle1->show();
}

void TRoomCameraForm::FormShow() {
    if (FShowNoCameraRect) {
        Rectangle1->show();
        return;
    }
    Image1->hide();
    Rectangle1->hide();
    StartFrameCopy();
}

void TRoomCameraForm::SetShowNoCameraRect(bool flag) {
    FShowNoCameraRect = flag;
    if (!isVisible())
        return;
    if (flag) {
        Rectangle1->show();
        FormHide();
    } else {
        FormShow();
    }
}
