/*
 * Gives TSettingsForm the texts and keys of this dialog, and uses its hooks to switch the main
 * window's timer and to grey the retry row.
 */
#include "windows/ConnectSettingUnit.h"

#include "mainwindow/MainForm.h"

TConnectSettingForm* ConnectSettingForm = nullptr;

TConnectSettingForm::TConnectSettingForm(QWidget* parent)
    : TSettingsForm(
          QStringLiteral("Auto Connect Settings"),
          QStringLiteral("Start auto connect when plug in Button each time"), QStringLiteral("Enable Retry"),
          {QStringLiteral("Connect1"), QStringLiteral("1"), QStringLiteral("Connect2"), QStringLiteral("1")},
          false, parent) {}

// Does nothing while there is no main window.
void TConnectSettingForm::Saved() {
    if (MainForm)
        FCheck1 ? MainForm->AutoConnectTimer.start() : MainForm->AutoConnectTimer.stop();
}

void TConnectSettingForm::RefreshMore() {
    // The retry switch belongs to the automatic connection: greyed and still while it is off.
    Label2->setTextColor(FCheck1 ? 0xFFFFFFFF : 0xFFD3D3D3);
    // FCheck2 is not changed here, so the retry choice survives while it is greyed.
    Image2->setEnabled(FCheck1);
}
