// The room camera preview window: the virtual camera "Lumiroom Camera", mirrored, with the
// no-signal panel that the camera watchdog and the camera tile switch, and a panel that says so
// when that device is missing.
#pragma once

#include "windows/PreviewForm.h"

class TRoomCameraForm : public TPreviewForm {
    Q_OBJECT
public:
    explicit TRoomCameraForm(QWidget* parent = nullptr);

    // The no-signal panel: over the whole window, with a centred area of 500 x 560 holding the
    // picture of a disconnected camera, the title and the description.
    TRectangle* Rectangle1 = nullptr;
    TImage* NoCameraImage = nullptr;
    TLabel* Label1 = nullptr; // title
    TLabel* Label2 = nullptr; // description

    // Shown instead while the laptop's video device "Lumiroom Camera" is not found.
    TRectangle* NoDeviceRect = nullptr;
    TLabel* NoDeviceLabel1 = nullptr; // title
    TLabel* NoDeviceLabel2 = nullptr; // description

    bool FShowNoCameraRect = true; // the panel is wanted
    bool ShowNoCameraRect() const { return FShowNoCameraRect; }
    void SetShowNoCameraRect(bool flag);

    void FormShow() override;

private:
    void ShowNoSignalPanel();
};

extern TRoomCameraForm* RoomCameraForm;
