// The room display preview window: the virtual video source "Lumiroom Display", not mirrored,
// with a panel that says so when that device is missing.
#pragma once

#include "windows/PreviewForm.h"

class TRoomDisplayForm : public TPreviewForm {
    Q_OBJECT
public:
    explicit TRoomDisplayForm(QWidget* parent = nullptr);

    // Shown instead of the black picture while the device is not found.
    TRectangle* NoDeviceRect = nullptr;
    TLabel* NoDeviceLabel1 = nullptr; // title
    TLabel* NoDeviceLabel2 = nullptr; // description
};

extern TRoomDisplayForm* RoomDisplayForm;
