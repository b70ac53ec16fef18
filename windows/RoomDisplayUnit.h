// The room display preview window: the virtual video source "Lumiroom Display", not mirrored.
#pragma once

#include "windows/PreviewForm.h"

class TRoomDisplayForm : public TPreviewForm {
    Q_OBJECT
public:
    explicit TRoomDisplayForm(QWidget* parent = nullptr);
};

extern TRoomDisplayForm* RoomDisplayForm;
