#include "windows/ConfirmUnit.h"

TConfirmForm* ConfirmForm = nullptr;

TConfirmForm::TConfirmForm(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral(""));
    resize(372, 167);
}

void TConfirmForm::SetMsg(const QString&) {}
void TConfirmForm::SetOKOnly(bool) {}
