// The room list view settings dialog (keys RoomList1 and RoomList2).
#pragma once

#include "platform/Controls.h"

#include <QStringList>
#include <QWidget>

class TRoomListSettingForm : public QWidget {
    Q_OBJECT
public:
    explicit TRoomListSettingForm(QWidget* parent = nullptr);

    // Reads config.txt into ST and sets the switches, appending missing keys with their defaults.
    void Reload();

    // RoomList1 as last read or saved: the room list shows the IP address column. A toggle that
    // was not saved does not count.
    bool Check1() const { return FOrgCheck1; }
    // RoomList2: the room list shows the pin-code column.
    bool Check2() const { return FCheck2; }

    // Controls of the layout.
    TRectangle* TitlePanel = nullptr;
    TLabel* TitleLabel = nullptr;
    TRectangle* MainRect = nullptr;
    TImage* Image1 = nullptr;
    TLabel* Label1 = nullptr;
    TImage* Image2 = nullptr;
    TLabel* Label2 = nullptr;
    TCornerButton* NoBtn = nullptr;
    TCornerButton* YesBtn = nullptr;
    TImageList ImageList1;

private:
    QStringList ST;
    QString FN;
    bool FOrgCheck1 = false;
    bool FCheck1 = false;
    bool FCheck2 = false;
};

extern TRoomListSettingForm* RoomListSettingForm;
