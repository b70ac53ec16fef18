// The auto search settings dialog (keys Search1 and Search2).
#pragma once

#include "windows/SettingsForm.h"

class TSearchSettingForm : public TSettingsForm {
    Q_OBJECT
public:
    explicit TSearchSettingForm(QWidget* parent = nullptr);

    // Both follow the boxes as toggled, also when No was pressed, until the next Reload.
    bool Check1() const { return FCheck1; } // Search1: search when the application starts
    bool Check2() const { return FCheck2; } // Search2: probe every listed room periodically
};

extern TSearchSettingForm* SearchSettingForm;
