#include "windows/MenuUnit.h"

TMenuForm* MenuForm = nullptr;

TMenuForm::TMenuForm(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral(""));
    resize(220, 200);
}
