#include "session/RoomCameraUnit.h"

TRoomCameraForm* RoomCameraForm = nullptr;

TRoomCameraForm::TRoomCameraForm(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Lumiroom Camera Perview"));
    resize(640, 400);
}
