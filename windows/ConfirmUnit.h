// The message dialog (OK, or Yes and No). Modal results: 1 OK, 6 Yes, 7 No.
#pragma once

#include <QDialog>
#include <QString>

class TConfirmForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfirmForm(QWidget* parent = nullptr);

    void SetMsg(const QString& s);
    void SetOKOnly(bool b);

    // Language texts that callers read when they build a message.
    QString Msg4007, Msg4008, Msg4009, Msg4010, Msg4011;
};

extern TConfirmForm* ConfirmForm;
