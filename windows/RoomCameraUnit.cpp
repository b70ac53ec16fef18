#include "windows/RoomCameraUnit.h"

#include "windows/Pictures.h"

#include <QResizeEvent>

TRoomCameraForm* RoomCameraForm = nullptr;

namespace {
constexpr int kAreaWidth = 500;
constexpr int kAreaHeight = 560;
constexpr int kPictureHeight = 377;
constexpr int kDescriptionHeight = 60;
constexpr int kTitleHeight = 30;
} // namespace

TRoomCameraForm::TRoomCameraForm(QWidget* parent)
    : TPreviewForm(QStringLiteral("Lumiroom Camera"), QStringLiteral("Lumiroom Camera"), true, true,
                   QStringLiteral("TRoomCameraForm"), QStringLiteral("RoomCamera"), parent) {
    Rectangle1 = new TRectangle(this);
    Rectangle1->setGeometry(rect());
    Rectangle1->setFill(0xFF393D5D);
    m_area = new QWidget(Rectangle1);
    m_area->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_area->resize(kAreaWidth, kAreaHeight);

    NoCameraImage = new TImage(m_area);
    NoCameraImage->setGeometry(0, 0, kAreaWidth, kPictureHeight);
    NoCameraImage->setPicture(pictures::NoCamera);
    // The description ends 48 above the area's bottom; the title ends 10 above the description.
    Label2 = new TLabel(m_area);
    Label2->setGeometry(0, kAreaHeight - 48 - kDescriptionHeight, kAreaWidth, kDescriptionHeight);
    Label2->setText(
        QStringLiteral("Please connect to the Room camera and make sure the camera is working properly"));
    Label2->setFontSize(17);
    Label2->setTextColor(0xFFFFFFFF);
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label2->setWordWrap(true);
    Label1 = new TLabel(m_area);
    Label1->setGeometry(0, Label2->y() - 10 - kTitleHeight, kAreaWidth, kTitleHeight);
    Label1->setText(QStringLiteral("No Room camera signal"));
    Label1->setFontSize(20);
    Label1->setTextColor(0xFFFFFFFF);
    Label1->setAlignment(Qt::AlignCenter);
    m_area->move((width() - kAreaWidth) / 2, (height() - kAreaHeight) / 2);
}

void TRoomCameraForm::resizeEvent(QResizeEvent* event) {
    TPreviewForm::resizeEvent(event);
    Rectangle1->setGeometry(rect());
    m_area->move((width() - kAreaWidth) / 2, (height() - kAreaHeight) / 2);
}

void TRoomCameraForm::FormShow() {
    if (FShowNoCameraRect) {
        Rectangle1->show();
        return;
    }
    Image1->hide();
    Rectangle1->hide();
    StartFrameCopy();
}

void TRoomCameraForm::SetShowNoCameraRect(bool flag) {
    FShowNoCameraRect = flag;
    if (!isVisible())
        return;
    if (flag) {
        Rectangle1->show();
        FormHide();
    } else {
        FormShow();
    }
}
