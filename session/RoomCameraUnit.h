// The room camera preview window.
#pragma once

#include <QWidget>

class TRoomCameraForm : public QWidget {
    Q_OBJECT
public:
    explicit TRoomCameraForm(QWidget* parent = nullptr);
};

extern TRoomCameraForm* RoomCameraForm;
