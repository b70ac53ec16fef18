#include "windows/SearchSettingUnit.h"

#include "utils/Config.h"

TSearchSettingForm* SearchSettingForm = nullptr;

TSearchSettingForm::TSearchSettingForm(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Auto Search Settings"));
    resize(316, 224);
    FN = ConfigFilePath();
}

void TSearchSettingForm::Reload() {
    ST = config::ReadLines(FN);
    const config::Switches s = config::ReadSwitches(ST, QStringLiteral("Search1"), QStringLiteral("1"),
                                                    QStringLiteral("Search2"), QStringLiteral("1"));
    FCheck1 = s.check1;
    FCheck2 = s.check2;
    if (s.appended)
        config::WriteLines(FN, ST);
}
