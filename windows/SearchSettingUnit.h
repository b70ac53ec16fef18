// The auto search settings dialog (keys Search1 and Search2).
#pragma once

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

private:
    QStringList ST;
    QString FN;
    bool FCheck1 = false;
    bool FCheck2 = false;
};

extern TSearchSettingForm* SearchSettingForm;
