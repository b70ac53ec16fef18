// The room display preview window.
#pragma once

#include <QWidget>

class TRoomDisplayForm : public QWidget {
    Q_OBJECT
public:
    explicit TRoomDisplayForm(QWidget* parent = nullptr);
};

extern TRoomDisplayForm* RoomDisplayForm;
