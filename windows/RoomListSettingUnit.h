// The room list view settings dialog (keys RoomList1 and RoomList2).
#pragma once

#include "windows/SettingsForm.h"

class TRoomListSettingForm : public TSettingsForm {
    Q_OBJECT
public:
    explicit TRoomListSettingForm(QWidget* parent = nullptr);

    // RoomList1 as last read or saved: the room list shows the IP address column. A toggle that
    // was not saved does not count.
    bool Check1() const { return FOrgCheck1; }
    // RoomList2: the room list shows the pin-code column. It has no row in the dialog; Yes
    // writes it back as read.
    bool Check2() const { return FCheck2; }

protected:
    void Reloaded() override;
    void Saved() override;
    void Declined() override;

private:
    bool FOrgCheck1 = false;
};

extern TRoomListSettingForm* RoomListSettingForm;
