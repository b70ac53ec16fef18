// The room list view settings dialog (keys RoomList1 and RoomList2).
#pragma once

#include <QWidget>

class TRoomListSettingForm : public QWidget {
    Q_OBJECT
public:
    explicit TRoomListSettingForm(QWidget* parent = nullptr);
};

extern TRoomListSettingForm* RoomListSettingForm;
