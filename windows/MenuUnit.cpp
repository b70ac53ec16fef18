#include "windows/MenuUnit.h"

TMenuForm* MenuForm = nullptr;

namespace MenuUnit {
QString AppPath;
}
QString YesText;
QString NoText;
QString ConfirmText;
QString CancelText;
QString DisconnectLabel4001Text;
QString DisconnectLabel4003Text;
QString DisconnectLabel4012Text;

void MenuUnitInitialize() {}
void MenuUnitFinalize() {}

TMenuForm::TMenuForm(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral(""));
    resize(220, 200);
}

void TMenuForm::SetLanguage(int) {}
