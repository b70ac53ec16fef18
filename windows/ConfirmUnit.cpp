#include "windows/ConfirmUnit.h"

TConfirmForm* ConfirmForm = nullptr;

TConfirmForm::TConfirmForm(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral(""));
    resize(316, 224);
}
