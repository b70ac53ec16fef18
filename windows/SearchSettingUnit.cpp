#include "windows/SearchSettingUnit.h"

#include "utils/Config.h"
#include "windows/SettingsLayout.h"

TSearchSettingForm* SearchSettingForm = nullptr;

TSearchSettingForm::TSearchSettingForm(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Auto Search Settings"));
    resize(316, 224);
    const TSettingsControls c =
        BuildSettingsLayout(this, QStringLiteral("Auto Search Settings"),
                            QStringLiteral("Start Discovery when Launching Application"),
                            QStringLiteral("Periodically Send Discovery"), ImageList1);
    TitlePanel = c.TitlePanel;
    TitleLabel = c.TitleLabel;
    MainRect = c.MainRect;
    Image1 = c.Image1;
    Label1 = c.Label1;
    Image2 = c.Image2;
    Label2 = c.Label2;
    NoBtn = c.NoBtn;
    YesBtn = c.YesBtn;
    FN = ConfigFilePath();
}

void TSearchSettingForm::Reload() {
    ST = config::ReadLines(FN);
    const config::Switches s = config::ReadSwitches(ST, QStringLiteral("Search1"), QStringLiteral("1"),
                                                    QStringLiteral("Search2"), QStringLiteral("1"));
    FCheck1 = s.check1;
    FCheck2 = s.check2;
    if (s.appended)
        config::WriteLines(FN, ST);
}
