#include "windows/RoomListSettingUnit.h"

TRoomListSettingForm* RoomListSettingForm = nullptr;

TRoomListSettingForm::TRoomListSettingForm(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Room List View Settings"));
    resize(316, 224);
}
