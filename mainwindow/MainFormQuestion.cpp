// The question panel over the main window: disconnect (purpose 1), switch room (2) and quit (3),
// and the lost-connection notice that waits for OK; AfterLogout, which ends every logout and
// performs a pending room switch.
#include "mainwindow/MainForm.h"

#include "receivers/ReceiverTable.h"
#include "utils/Address.h"
#include "windows/ConfirmUnit.h"
#include "windows/MenuUnit.h"
#include "windows/RoomListUnit.h"

#include <QCoreApplication>

namespace {
QString ConnectedRoomName() {
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    return RXData.ALIAS;
}

void SetVerticalAlignment(TLabel* label, Qt::Alignment vertical) {
    label->setAlignment((label->alignment() & Qt::AlignHorizontal_Mask) | vertical);
}
} // namespace

void TMainForm::ConnectQuestionHandlers() {
    connect(DisconnectYesLabel, &TLabel::clicked, this, &TMainForm::DisconnectYesLabelClick);
    connect(DisconnectNoLabel, &TLabel::clicked, this, &TMainForm::DisconnectNoLabelClick);
    connect(OKRect, &TRectangle::clicked, this, &TMainForm::OKRectClick);
}

void TMainForm::Disconnect() {
    ShowDialog(1);
}

void TMainForm::ShowDialog(int mode) {
    if (mode == 1) {
        Locked = false; // a question replaces a waiting notice
        OKRect->hide();
        DisconnectYesLabel->show();
        DisconnectNoLabel->show();
        SetVerticalAlignment(DisconnectLabel, Qt::AlignTop);
        const int purpose = DisconnectLabel->Tag;
        if (purpose == 1)
            DisconnectLabel->setText(StrWithVar(DisconnectLabel4001Text, ConnectedRoomName()));
        else if (purpose == 3)
            DisconnectLabel->setText(DisconnectLabel4012Text);
        // Purpose 2 keeps the text the room list wrote.
        DisconnectYesLabel->setText(purpose == 3 ? ConfirmText : YesText);
        DisconnectNoLabel->setText(purpose == 3 ? CancelText : NoText);
        DisconnectYesLabel->adjustSize();
        DisconnectNoLabel->adjustSize();
        const int yesX = DisconnectRect->width() - 16 - DisconnectYesLabel->width();
        DisconnectYesLabel->move(yesX, DisconnectYesLabel->y());
        DisconnectNoLabel->move(yesX - 16 - DisconnectNoLabel->width(), DisconnectNoLabel->y());
        DisconnectYesLabel->setTextColor(0xFFFFFFFF);
        DisconnectNoLabel->setTextColor(0xFFFFFFFF);
    } else if (mode == 2) {
        Locked = true;
        OKRect->show();
        DisconnectYesLabel->hide();
        DisconnectNoLabel->hide();
        SetVerticalAlignment(DisconnectLabel, Qt::AlignVCenter);
        DisconnectLabel->setText(StrWithVar(ConfirmForm->Msg4009, ConnectedRoomName()));
    } else {
        return;
    }
    CoverRect->raise();
    DisconnectRect->raise();
    DisconnectRect->show();
    CoverRect->show();
    activateWindow();
}

void TMainForm::HideDialog() {
    if (Locked)
        return;
    DisconnectRect->hide();
    CoverRect->hide();
    if (DisconnectLabel->Tag == 2)
        RoomListForm->ShowLoading(false);
}

void TMainForm::DisconnectYesLabelClick() {
    // The panel stays as it is until AfterLogout hides it.
    if (DisconnectLabel->Tag == 3)
        close();
    else
        Logout();
}

void TMainForm::DisconnectNoLabelClick() {
    HideDialog();
    ForgetRoomSwitch();
}

void TMainForm::OKRectClick() {
    Locked = false;
    HideDialog();
}

void TMainForm::ForgetRoomSwitch() {
    if (DisconnectLabel->Tag == 2)
        DisconnectLabel->Tag = 0;
    RoomListForm->RXFilteredTag = -1;
}

void TMainForm::AfterLogout() {
    if (Closing)
        return;
    const bool roomSwitch = DisconnectLabel->Tag == 2;
    if (roomSwitch) {
        RoomListForm->DoRefresh();
        const int target = RoomListForm->RXFilteredTag;
        if (target >= 0) {
            RoomListForm->ShowLoading(true);
            QCoreApplication::processEvents(); // draws the indicator before the login starts
            Login(target);
            RoomListForm->DoRefresh();
        }
        RoomListForm->ShowLoading(false);
    }
    HideDialog();
    // Carried out: losing the new room later ends in a logout of its own, not in this switch.
    if (roomSwitch)
        ForgetRoomSwitch();
}
