// The four-digit pin-code dialog. Shown modally while a room asks for its pin code; the modal
// result is 6 (Connect) or 7 (Back), and FPCode holds the digits entered.
#pragma once

#include "platform/Controls.h"

#include <QByteArray>
#include <QDialog>

class TPCodeForm : public QDialog {
    Q_OBJECT
public:
    explicit TPCodeForm(QWidget* parent = nullptr);

    QByteArray FPCode;        // the digits entered so far, in box order
    int SelectedPos = 0;      // 0: append; 1..4: the box selected for overwriting
    TLabel* Label5 = nullptr; // the room line, "Connect to [room name]"
};

extern TPCodeForm* PCodeForm;
