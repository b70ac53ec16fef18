#include "windows/RoomListSettingUnit.h"

#include "utils/Config.h"
#include "windows/SettingsLayout.h"

TRoomListSettingForm* RoomListSettingForm = nullptr;

TRoomListSettingForm::TRoomListSettingForm(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Room List View Settings"));
    resize(316, 224);
    const TSettingsControls c = BuildSettingsLayout(
        this, QStringLiteral("Room List View Settings"), QStringLiteral("Show IP Address"),
        QStringLiteral("Show PIN Code Requirement Indication"), ImageList1);
    TitlePanel = c.TitlePanel;
    TitleLabel = c.TitleLabel;
    MainRect = c.MainRect;
    Image1 = c.Image1;
    Label1 = c.Label1;
    Image2 = c.Image2;
    Label2 = c.Label2;
    NoBtn = c.NoBtn;
    YesBtn = c.YesBtn;
    // The pin-code row is not offered: RoomList2 changes only in the file.
    Image2->hide();
    Label2->hide();
    FN = ConfigFilePath();
}

void TRoomListSettingForm::Reload() {
    ST = config::ReadLines(FN);
    const config::Switches s = config::ReadSwitches(ST, QStringLiteral("RoomList1"), QStringLiteral("1"),
                                                    QStringLiteral("RoomList2"), QStringLiteral("0"));
    FCheck1 = s.check1;
    FOrgCheck1 = FCheck1;
    FCheck2 = s.check2;
    if (s.appended)
        config::WriteLines(FN, ST);
}
