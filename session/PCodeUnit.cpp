/*
 * Defines the global dialog pointer, null until code elsewhere sets it, and builds a frameless
 * dialog with placeholder room text.
 */
#include "session/PCodeUnit.h"

TPCodeForm* PCodeForm = nullptr;

TPCodeForm::TPCodeForm(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("PIN Code"));
    resize(316, 251);
    Label5 = new TLabel(this);
    Label5->setGeometry(38, 32 + 120, 242, 25);
    Label5->setText(QStringLiteral("Connect to [Room name]"));
}
