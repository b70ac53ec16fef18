// The auto connect settings dialog (keys Connect1 and Connect2). Its menu item is hidden, so it is
// not shown; its Yes switches the main window's watch of the transmitter volume.
#pragma once

#include "windows/SettingsForm.h"

class TConnectSettingForm : public TSettingsForm {
    Q_OBJECT
public:
    explicit TConnectSettingForm(QWidget* parent = nullptr);

    bool Check1() const { return FCheck1; } // Connect1: join a transmitter's room when it is plugged in
    bool Check2() const { return FCheck2; } // Connect2: "Enable Retry"; nothing acts on it

protected:
    void Saved() override;
    void RefreshMore() override;
};

extern TConnectSettingForm* ConnectSettingForm;
