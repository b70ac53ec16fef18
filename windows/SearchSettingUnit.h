// The auto search settings dialog (keys Search1 and Search2).
#pragma once

#include <QWidget>

class TSearchSettingForm : public QWidget {
    Q_OBJECT
public:
    explicit TSearchSettingForm(QWidget* parent = nullptr);
};

extern TSearchSettingForm* SearchSettingForm;
