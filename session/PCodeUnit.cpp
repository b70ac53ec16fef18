#include "session/PCodeUnit.h"

TPCodeForm* PCodeForm = nullptr;

TPCodeForm::TPCodeForm(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("PIN Code"));
    resize(316, 224);
}
