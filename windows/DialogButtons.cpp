/*
 * Builds one answer button at the given x; the parent owns it through Qt's object tree.
 */
#include "windows/DialogButtons.h"

TCornerButton* DialogAnswerButton(QWidget* parent, int x, const QString& text) {
    TCornerButton* b = new TCornerButton(parent);
    b->setGeometry(x, 138, 130, 30);
    b->setCornerRadius(15);
    b->setObjectName(QStringLiteral("CornerButton1Style1"));
    b->setText(text);
    return b;
}
