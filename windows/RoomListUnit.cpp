#include "windows/RoomListUnit.h"

TRoomListForm* RoomListForm = nullptr;

TRoomListForm::TRoomListForm(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Room List"));
    resize(360, 628);
}
