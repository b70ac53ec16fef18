// The auto connect settings dialog (keys Connect1 and Connect2).
#pragma once

#include "platform/Controls.h"

#include <QWidget>

class TConnectSettingForm : public QWidget {
    Q_OBJECT
public:
    explicit TConnectSettingForm(QWidget* parent = nullptr);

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
};

extern TConnectSettingForm* ConnectSettingForm;
