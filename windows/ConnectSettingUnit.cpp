#include "windows/ConnectSettingUnit.h"

TConnectSettingForm* ConnectSettingForm = nullptr;

TConnectSettingForm::TConnectSettingForm(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Auto Connect Settings"));
    resize(316, 224);
}
