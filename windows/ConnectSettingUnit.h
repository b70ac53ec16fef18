// The auto connect settings dialog (keys Connect1 and Connect2).
#pragma once

#include <QWidget>

class TConnectSettingForm : public QWidget {
    Q_OBJECT
public:
    explicit TConnectSettingForm(QWidget* parent = nullptr);
};

extern TConnectSettingForm* ConnectSettingForm;
