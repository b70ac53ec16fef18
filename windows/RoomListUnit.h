// The room list window: the rooms found, a search box and Connect.
#pragma once

#include <QWidget>

class TRoomListForm : public QWidget {
    Q_OBJECT
public:
    explicit TRoomListForm(QWidget* parent = nullptr);
};

extern TRoomListForm* RoomListForm;
