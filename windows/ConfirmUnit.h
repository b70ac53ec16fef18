// The message dialog (OK, or Yes and No). Modal results: 1 OK, 6 Yes, 7 No.
#pragma once

#include "platform/Controls.h"
#include "rules/LanguageDefaults.h"

#include <QDialog>
#include <QString>

class TConfirmForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfirmForm(QWidget* parent = nullptr);
    ~TConfirmForm() override;

    void SetMsg(const QString& s);
    void SetOKOnly(bool b);

    // Shows the dialog modally; returns 1 OK, 6 Yes or 7 No. A message asked for while the dialog
    // is already open (a timer or a hand-off during its modal showing) gets a dialog of its own
    // over it: the open message keeps its text and buttons, and each caller gets its own answer.
    int exec() override;

    void FormShow();
    void FormHide();
    void OKRectClick();
    void YesRectClick();
    void NoRectClick();

    // Language texts that callers read when they build a message; English until a language file
    // sets them.
    QString Msg4007 = EnglishDefaultText(4007);
    QString Msg4008 = EnglishDefaultText(4008);
    QString Msg4009 = EnglishDefaultText(4009);
    QString Msg4010 = EnglishDefaultText(4010);
    QString Msg4011 = EnglishDefaultText(4011);

    // Yes and No wide enough for their texts: each grows leftwards from its place in the layout,
    // never narrower than there. Run when a language sets their texts.
    void LayoutAnswers();

    TRectangle* MainRect = nullptr;
    TLabel* Label1 = nullptr;
    TRectangle* OKRect = nullptr;
    TLabel* OKLabel = nullptr;
    TRectangle* NoRect = nullptr;
    TLabel* NoLabel = nullptr;
    TRectangle* YesRect = nullptr;
    TLabel* YesLabel = nullptr;

public slots:
    // The dialog has no close box: Escape and the window manager's close leave it open.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The message and button choice of the latest request; while the dialog is open they wait
    // for the dialog that shows the next request.
    QString FMsg;
    bool FOKOnly = false;
    bool m_open = false;
};

extern TConfirmForm* ConfirmForm;

// Shows `text` in the message dialog with OK alone and waits until the user has read it.
void ShowMessageDialog(const QString& text);
