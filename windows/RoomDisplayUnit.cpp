#include "windows/RoomDisplayUnit.h"

TRoomDisplayForm* RoomDisplayForm = nullptr;

// The display's frames are copied without holding up the capture thread: copies may queue and
// each runs in turn.
TRoomDisplayForm::TRoomDisplayForm(QWidget* parent)
    : TPreviewForm(QStringLiteral("Lumiroom Display"), QStringLiteral("Lumiroom Display"), false, false,
                   QStringLiteral("TRoomDisplayForm"), QStringLiteral("RoomDisplay"), parent) {}
