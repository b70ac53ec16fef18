#include "windows/RoomDisplayUnit.h"

#include "windows/Pictures.h"

TRoomDisplayForm* RoomDisplayForm = nullptr;

// The display's frames are copied without holding up the capture thread: copies may queue and
// each runs in turn.
TRoomDisplayForm::TRoomDisplayForm(QWidget* parent)
    : TPreviewForm(QStringLiteral("Lumiroom Display"), QStringLiteral("Lumiroom Display"), false, false,
                   QStringLiteral("TRoomDisplayForm"), QStringLiteral("RoomDisplay"), parent) {
    const TSignalPanel panel =
        BuildDevicePanel(pictures::NoDisplay, QStringLiteral("No Room display signal"));
    NoDeviceRect = panel.rect;
    NoDeviceLabel1 = panel.title;
    NoDeviceLabel2 = panel.description;
}
