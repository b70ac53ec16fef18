// The room camera preview window.
#pragma once

#include "platform/Controls.h"

#include <QWidget>

class TRoomCameraForm : public QWidget {
    Q_OBJECT
public:
    explicit TRoomCameraForm(QWidget* parent = nullptr);

    // The no-signal panel: over the whole window, with a centred area of 500 x 560 holding the
    // picture of a disconnected camera, the title and the description.
    TRectangle* Rectangle1 = nullptr;
    TLabel* Label1 = nullptr; // title
    TLabel* Label2 = nullptr; // description
};

extern TRoomCameraForm* RoomCameraForm;
