#include "windows/SearchSettingUnit.h"

TSearchSettingForm* SearchSettingForm = nullptr;

TSearchSettingForm::TSearchSettingForm(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Auto Search Settings"));
    resize(316, 224);
}
