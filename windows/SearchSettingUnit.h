// The auto search settings dialog (keys Search1 and Search2).
#pragma once

#include "platform/Controls.h"

#include <QStringList>
#include <QWidget>

class TSearchSettingForm : public QWidget {
    Q_OBJECT
public:
    explicit TSearchSettingForm(QWidget* parent = nullptr);

    // Reads config.txt into ST and sets the switches, appending missing keys with their defaults.
    void Reload();

    bool Check1() const { return FCheck1; } // Search1: search when the application starts
    bool Check2() const { return FCheck2; } // Search2: probe every listed room periodically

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
    bool FCheck1 = false;
    bool FCheck2 = false;
};

extern TSearchSettingForm* SearchSettingForm;
