/*
 * Defines the global preview pointer, null at start, and builds an empty frameless tool window.
 */
#include "session/RoomDisplayUnit.h"

TRoomDisplayForm* RoomDisplayForm = nullptr;

TRoomDisplayForm::TRoomDisplayForm(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Lumiroom Display Sharing"));
    resize(640, 400);
}
