// The main window draws its own frame: dragging by its surface, close and minimise in the title
// bar, the menu bar's gear and About pictures, the room list button and the two tiles.
#include "platform/WindowDrag.h"
#include "platform/WindowHints.h"
#include "mainwindow/MainForm.h"

#include "receivers/ReceiverTable.h"
#include "windows/RoomCameraUnit.h"
#include "windows/RoomDisplayUnit.h"
#include "windows/AboutUnit.h"
#include "windows/ConnectSettingUnit.h"
#include "windows/MenuUnit.h"
#include "windows/Placement.h"
#include "windows/RoomListSettingUnit.h"
#include "windows/RoomListUnit.h"
#include "windows/SearchSettingUnit.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <array>
#include <cmath>
#include <utility>

namespace {
bool RoomConnected() {
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    return !RXIP.isEmpty();
}

// The tiles react only in their on look; the off look is drawn at a lower opacity.
bool TileOn(const TRectangle* tile) {
    return tile->opacity() == 1.0;
}
} // namespace

void TMainForm::ConnectFrameHandlers() {
    connect(CloseImage, &TImage::mouseUp, this, &TMainForm::CloseImageMouseUp);
    connect(MinImage, &TImage::mouseUp, this, &TMainForm::MinImageMouseUp);
    connect(&RestoreTimer, &QTimer::timeout, this, &TMainForm::RestoreTimerTimer);
    connect(RoomListBtn, &TCornerButton::mouseUp, this, &TMainForm::RoomListBtnMouseUp);
    connect(DisconnectBtn, &TCornerButton::mouseUp, this, &TMainForm::DisconnectBtnMouseUp);

    connect(MenuImg, &TImage::mouseDown, this, &TMainForm::MenuImgMouseDown);
    connect(MenuImg, &TImage::mouseEnter, this, &TMainForm::MenuImgMouseEnter);
    connect(MenuImg, &TImage::mouseLeave, this, &TMainForm::MenuImgMouseLeave);
    connect(MenuImg, &TImage::mouseUp, this, &TMainForm::MenuImgMouseUp);
    connect(AboutImg, &TImage::mouseDown, this, &TMainForm::AboutImgMouseDown);
    connect(AboutImg, &TImage::mouseEnter, this, &TMainForm::AboutImgMouseEnter);
    connect(AboutImg, &TImage::mouseLeave, this, &TMainForm::AboutImgMouseLeave);
    connect(AboutImg, &TImage::mouseUp, this, &TMainForm::AboutImgMouseUp);

    connect(CameraRect, &TRectangle::mouseDown, this, &TMainForm::CameraRectMouseDown);
    connect(CameraRect, &TRectangle::mouseLeave, this, &TMainForm::CameraRectMouseLeave);
    connect(CameraRect, &TRectangle::mouseUp, this, &TMainForm::CameraRectMouseUp);
    connect(DisplayRect, &TRectangle::mouseDown, this, &TMainForm::DisplayRectMouseDown);
    connect(DisplayRect, &TRectangle::mouseLeave, this, &TMainForm::DisplayRectMouseLeave);
    connect(DisplayRect, &TRectangle::mouseUp, this, &TMainForm::DisplayRectMouseUp);
}

// The window's own mouse events arrive wherever no control takes the mouse.
void TMainForm::mousePressEvent(QMouseEvent* event) {
    FormMouseDown(event->buttons(), event->modifiers(), event->globalPosition());
}

void TMainForm::mouseMoveEvent(QMouseEvent* event) {
    FormMouseMove(event->buttons(), event->globalPosition());
}

void TMainForm::mouseReleaseEvent(QMouseEvent*) {
    FormMouseUp();
}

void TMainForm::FormMouseDown(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                              const QPointF& screenPos) {
    if (buttons != Qt::LeftButton || modifiers != Qt::NoModifier)
        return;
    platform::BeginWindowDrag(DragX, DragY, screenPos);
}

void TMainForm::FormMouseMove(Qt::MouseButtons buttons, const QPointF& screenPos) {
    if (buttons != Qt::LeftButton)
        return;
    platform::MoveDraggedWindow(this, DragX, DragY, screenPos);
}

void TMainForm::FormMouseUp() {
    DragX = 0;
    DragY = 0;
}

void TMainForm::CloseImageMouseUp() {
    DisconnectLabel->Tag = 3;
    Disconnect();
}

void TMainForm::DisconnectBtnMouseUp() {
    DisconnectLabel->Tag = 1;
    Disconnect();
}

namespace {
// The companion windows that minimise and restore with the main window, in their order, each with
// the flag that remembers whether it was visible.
std::array<std::pair<QWidget*, bool*>, 7> Companions(TMainForm& form) {
    return {{{AboutForm, &form.RestoreAbout},
             {ConnectSettingForm, &form.RestoreConnectSetting},
             {RoomCameraForm, &form.RestoreRoomCamera},
             {RoomDisplayForm, &form.RestoreRoomDisplay},
             {RoomListSettingForm, &form.RestoreRoomListSetting},
             {RoomListForm, &form.RestoreRoomList},
             {SearchSettingForm, &form.RestoreSearchSetting}}};
}
} // namespace

void TMainForm::MinImageMouseUp() {
    for (auto& [window, restore] : Companions(*this)) {
        *restore = window && window->isVisible();
        if (window)
            window->hide();
    }
    // Minimising goes through the system, which wants a border; Qt hides a window whose flags
    // change, and showing it again is not one of the window's showings.
    m_changingBorder = true;
    setWindowFlag(Qt::FramelessWindowHint, false);
    showMinimized();
    m_changingBorder = false;
    RestoreTimer.start();
}

void TMainForm::RestoreTimerTimer() {
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    // The window manager has put the window back on the screen: the border goes where it stands.
    platform::SetFramelessInPlace(this, true);
    RestoreTimer.stop();
    for (auto& [window, restore] : Companions(*this)) {
        if (window)
            window->setVisible(*restore);
    }
}

void TMainForm::RoomListBtnMouseUp() {
    if (RoomListForm->isVisible()) {
        RoomListForm->hide();
        return;
    }
    // Beside the window on its right, or where the screen leaves room for it.
    placement::PlaceBeside(RoomListForm, this, placement::Side::Right, 2);
    RoomListForm->show();
}

void TMainForm::AboutImgMouseDown() {
    AboutImg->setPicture(BtnImageList.at(3));
}

void TMainForm::AboutImgMouseEnter() {
    AboutImg->setPicture(BtnImageList.at(2));
}

void TMainForm::AboutImgMouseLeave() {
    AboutImg->setPicture(BtnImageList.at(2));
}

void TMainForm::AboutImgMouseUp() {
    AboutImg->setPicture(BtnImageList.at(2));
    if (AboutForm->isVisible()) {
        AboutForm->hide();
        return;
    }
    placement::PlaceBeside(AboutForm, this, placement::Side::Left, 2);
    AboutForm->show();
}

void TMainForm::MenuImgMouseDown() {
    MenuImg->setPicture(BtnImageList.at(1));
}

void TMainForm::MenuImgMouseEnter() {
    MenuImg->setPicture(BtnImageList.at(0));
}

void TMainForm::MenuImgMouseLeave() {
    MenuImg->setPicture(BtnImageList.at(0));
}

void TMainForm::MenuImgMouseUp() {
    MenuImg->setPicture(BtnImageList.at(0));
    // Under the menu bar, its top-left corner on the bar's bottom-left one, as far as the screen
    // leaves room for it.
    const QPointF corner = mapToGlobal(QPointF(0, 78));
    const QRect menuBar(int(std::trunc(corner.x())), int(std::trunc(corner.y())) - 46, width(), 46);
    placement::PlaceBeside(MenuForm, menuBar, this, placement::Side::Below, 0);
    // It stays open while the settings dialogs it opens come and go; a click on the main window
    // must not bury it half under the main window.
    platform::KeepAboveOwner(MenuForm, this);
    MenuForm->show();
}

void TMainForm::CameraRectMouseDown() {
    if (TileOn(CameraRect))
        CameraImg->setPicture(RoomImageList.at(1));
}

void TMainForm::CameraRectMouseLeave() {
    if (TileOn(CameraRect))
        CameraImg->setPicture(RoomImageList.at(0));
}

void TMainForm::CameraRectMouseUp() {
    if (TileOn(CameraRect))
        CameraImg->setPicture(RoomImageList.at(0));
    if (RoomConnected()) {
        // No stream, or the watchdog has seen no new frame for more than five ticks.
        RoomCameraForm->SetShowNoCameraRect(vCamRtsp.isEmpty() || vCamDelay > 5);
        ShowPreview(RoomCameraForm);
    }
}

void TMainForm::DisplayRectMouseDown() {
    if (TileOn(DisplayRect))
        DisplayImg->setPicture(RoomImageList.at(5));
}

void TMainForm::DisplayRectMouseLeave() {
    if (TileOn(DisplayRect))
        DisplayImg->setPicture(RoomImageList.at(4));
}

void TMainForm::DisplayRectMouseUp() {
    if (TileOn(DisplayRect))
        DisplayImg->setPicture(RoomImageList.at(4));
    if (RoomConnected() && !displayRtsp.isEmpty())
        ShowPreview(RoomDisplayForm);
}

// A preview opens over the main window, made smaller where the screen is smaller than the
// preview; one already open stays where the user has it.
void TMainForm::ShowPreview(QWidget* preview) {
    if (preview->isVisible())
        return;
    placement::PlaceBeside(preview, this, placement::Side::Centre, 0, true);
    preview->show();
    // The frame's size is known once the window has been shown the first time.
    placement::PlaceBeside(preview, this, placement::Side::Centre, 0, true);
}
