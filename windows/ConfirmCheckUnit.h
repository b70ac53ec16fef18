// The auto-connect confirmation with its do-not-ask-again box.
#pragma once

#include <QDialog>

class TConfirmCheckForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfirmCheckForm(QWidget* parent = nullptr);
};

extern TConfirmCheckForm* ConfirmCheckForm;
