/*
 * Keeps two values for the IP address row: FCheck1, which an unsaved toggle may have changed, and
 * FOrgCheck1, the last one read or saved. Reloaded and Saved copy the first into the second, and
 * Declined copies it back.
 */
#include "windows/RoomListSettingUnit.h"

#include "windows/RoomListUnit.h"

TRoomListSettingForm* RoomListSettingForm = nullptr;

TRoomListSettingForm::TRoomListSettingForm(QWidget* parent)
    : TSettingsForm(QStringLiteral("Room List View Settings"), QStringLiteral("Show IP Address"),
                    QStringLiteral("Show PIN Code Requirement Indication"),
                    {QStringLiteral("RoomList1"), QStringLiteral("1"), QStringLiteral("RoomList2"),
                     QStringLiteral("0")},
                    true, parent) {
    // The pin-code row is not offered: RoomList2 changes only in the file.
    Image2->hide();
    Label2->hide();
}

void TRoomListSettingForm::Reloaded() {
    FOrgCheck1 = FCheck1;
}

void TRoomListSettingForm::Saved() {
    FOrgCheck1 = FCheck1;
    // Refreshing comes after the copy because the list reads FOrgCheck1 through Check1.
    if (RoomListForm && RoomListForm->isVisible())
        RoomListForm->DoRefresh();
}

void TRoomListSettingForm::Declined() {
    FCheck1 = FOrgCheck1;
}
