// The auto-connect confirmation with its do-not-ask-again box (settings key Confirm). Modal
// results: 6 Yes, 7 No.
#pragma once

#include "platform/Controls.h"

#include <QDialog>
#include <QStringList>

class TConfirmCheckForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfirmCheckForm(QWidget* parent = nullptr);
    ~TConfirmCheckForm() override;

    // Reads config.txt into ST and sets the box, appending "Confirm=0" when the key is missing.
    // File errors reach the caller.
    void Reload();
    // Writes the box into the file's current lines: the first Confirm line, or a new last line.
    void SaveConfig();
    // Shows the box image of the current state.
    void Refresh();

    bool Check2() const { return FCheck2; }
    // Sets the box, redraws it and saves the file; file errors reach the caller.
    void SetCheck2(bool value);

    // Reloads the box and shows the confirmation modally; returns 6 Yes or 7 No. A file error of
    // the reload reaches the caller and nothing is shown. Asked for again while it is open
    // (the same question raised during its own modal showing), it answers No at once without a
    // second window: the open question decides.
    int exec() override;

    void FormShow();
    void FormHide();
    void YesBtnClick();
    void NoBtnClick();
    void Image2MouseDown();
    void Image2MouseUp();
    void Image2MouseEnter();
    void Image2MouseLeave();

    TRectangle* TitlePanel = nullptr;
    TRectangle* Rectangle2 = nullptr;
    TLabel* TitleLabel = nullptr;
    TRectangle* MainRect = nullptr;
    TLabel* Label1 = nullptr;
    TImage* Image2 = nullptr;
    TLabel* Label2 = nullptr;
    TCornerButton* NoBtn = nullptr;
    TCornerButton* YesBtn = nullptr;
    // 0 empty box, 1 empty box pressed, 2 ticked box, 3 ticked box pressed.
    TImageList ImageList1;

public slots:
    // The dialog has no close box: Escape and the window manager's close leave it open.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Yes and No: the answer stands even when the box cannot be saved; the failure is logged.
    void Answer(int result, const char* handler);

    QStringList ST;
    QString FN;
    bool FCheck2 = false;
    bool m_open = false;
};

extern TConfirmCheckForm* ConfirmCheckForm;
