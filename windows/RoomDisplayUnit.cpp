#include "windows/RoomDisplayUnit.h"

#include "windows/Pictures.h"

TRoomDisplayForm* RoomDisplayForm = nullptr;

// The display's frames are copied without holding up the capture thread: copies may queue and
// each runs in turn.
TRoomDisplayForm::TRoomDisplayForm(QWidget* parent)
    : TPreviewForm(QStringLiteral("Lumiroom Display"), QStringLiteral("Lumiroom Display"), false, false,
                   QStringLiteral("TRoomDisplayForm"), QStringLiteral("RoomDisplay"), parent) {
    // No language file has texts for this panel, so it reads in English in every language.
    const TSignalPanel panel =
        BuildSignalPanel(pictures::NoDisplay, QStringLiteral("No Room display signal"),
                         QStringLiteral("The Lumiroom Display video device was not found. Please make sure "
                                        "it is installed and working properly"));
    NoDeviceRect = panel.rect;
    NoDeviceLabel1 = panel.title;
    NoDeviceLabel2 = panel.description;
}
