#include "windows/ConfirmCheckUnit.h"

TConfirmCheckForm* ConfirmCheckForm = nullptr;

TConfirmCheckForm::TConfirmCheckForm(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Auto Connect"));
    resize(316, 224);
}

void TConfirmCheckForm::Reload() {}
