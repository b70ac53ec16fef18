// The message dialog (OK, or Yes and No).
#pragma once

#include <QDialog>

class TConfirmForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfirmForm(QWidget* parent = nullptr);
};

extern TConfirmForm* ConfirmForm;
