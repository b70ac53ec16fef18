// The four-digit pin-code dialog.
#pragma once

#include <QDialog>

class TPCodeForm : public QDialog {
    Q_OBJECT
public:
    explicit TPCodeForm(QWidget* parent = nullptr);
};

extern TPCodeForm* PCodeForm;
