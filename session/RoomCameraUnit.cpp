/*
 * Defines the global preview pointer, null at start, and lays out the no-signal panel at fixed
 * coordinates for a 1280 x 720 window.
 */
#include "session/RoomCameraUnit.h"

TRoomCameraForm* RoomCameraForm = nullptr;

namespace {
constexpr int kAreaWidth = 500;
constexpr int kAreaHeight = 560;
constexpr int kDescriptionHeight = 60;
constexpr int kTitleHeight = 30;
} // namespace

TRoomCameraForm::TRoomCameraForm(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Window);
    setWindowTitle(QStringLiteral("Lumiroom Camera"));
    resize(1280, 720);

    Rectangle1 = new TRectangle(this);
    Rectangle1->setGeometry(0, 0, 1280, 720);
    Rectangle1->setFill(0xFF393D5D);
    // The centred area starts at x = (1280 - 500) / 2 = 390 and ends at y = 80 + 560 = 640; both
    // labels are placed from these two values.
    const int areaX = (1280 - kAreaWidth) / 2;
    const int areaBottom = (720 - kAreaHeight) / 2 + kAreaHeight;

    // The description ends 48 above the area's bottom; the title ends 10 above the description.
    Label2 = new TLabel(Rectangle1);
    Label2->setGeometry(areaX, areaBottom - 48 - kDescriptionHeight, kAreaWidth, kDescriptionHeight);
    Label2->setText(
        QStringLiteral("Please connect to the Room camera and make sure the camera is working properly"));
    Label2->setFontSize(17);
    Label2->setTextColor(0xFFFFFFFF);
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label2->setWordWrap(true);
    Label1 = new TLabel(Rectangle1);
    // Takes its place from Label2, which must have its geometry by now: 640 - 48 - 60 = 532 there,
    // so 532 - 10 - 30 = 492 here.
    Label1->setGeometry(areaX, Label2->y() - 10 - kTitleHeight, kAreaWidth, kTitleHeight);
    Label1->setText(QStringLiteral("No Room camera signal"));
    Label1->setFontSize(20);
    Label1->setTextColor(0xFFFFFFFF);
    Label1->setAlignment(Qt::AlignCenter);
}
