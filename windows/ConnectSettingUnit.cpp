#include "windows/ConnectSettingUnit.h"

#include "windows/SettingsLayout.h"

TConnectSettingForm* ConnectSettingForm = nullptr;

TConnectSettingForm::TConnectSettingForm(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Auto Connect Settings"));
    resize(316, 224);
    const TSettingsControls c =
        BuildSettingsLayout(this, QStringLiteral("Auto Connect Settings"),
                            QStringLiteral("Start auto connect when plug in Button each time"),
                            QStringLiteral("Enable Retry"), ImageList1);
    TitlePanel = c.TitlePanel;
    TitleLabel = c.TitleLabel;
    MainRect = c.MainRect;
    Image1 = c.Image1;
    Label1 = c.Label1;
    Image2 = c.Image2;
    Label2 = c.Label2;
    NoBtn = c.NoBtn;
    YesBtn = c.YesBtn;
}
