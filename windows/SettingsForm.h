// The family of the three check-box settings dialogs (room list view, auto search, auto connect):
// a title bar, two check rows and No and Yes. Each dialog keeps its own copy of the lines of
// config.txt (ST), takes its two switches from it, appends missing keys with their defaults, and
// on Yes rewrites the file as it is at that moment with its two lines set, so that what another
// writer stored meanwhile stays. The members differ only through the hooks below.
#pragma once

#include "platform/Controls.h"

#include <QStringList>
#include <QWidget>

class TSettingsForm : public QWidget {
    Q_OBJECT
public:
    // Reads the file into ST and sets the switches; appends a missing key with its default and
    // then saves ST. Does not redraw the check images. File errors reach the caller.
    void Reload();
    // Shows the switches: image 2 for on, 0 for off.
    void Refresh();

    void FormShow();
    void Image1MouseDown();
    void Image1MouseUp();
    void Image1MouseEnter();
    void Image1MouseLeave();
    void Image2MouseDown();
    void Image2MouseUp();
    void Image2MouseEnter();
    void Image2MouseLeave();
    // Saves the switches into the file's current lines, lets them take effect and hides the
    // dialog. A file that cannot be read or written is logged and told in the message dialog; the
    // dialog stays open with the switches as chosen, nothing takes effect and the file keeps what
    // it held.
    void YesBtnClick();
    void NoBtnClick();

    // Controls of the layout.
    TRectangle* TitlePanel = nullptr;
    TLabel* TitleLabel = nullptr;
    TRectangle* MainRect = nullptr;
    TImage* Image1 = nullptr;
    TLabel* Label1 = nullptr;
    TImage* Image2 = nullptr;
    TLabel* Label2 = nullptr;
    TCornerButton* NoBtn = nullptr;
    TCornerButton* YesBtn = nullptr;
    // 0 off, 1 off while pressed, 2 on, 3 on while pressed.
    TImageList ImageList1;

protected:
    struct Keys {
        QString key1, default1, key2, default2;
    };
    TSettingsForm(const QString& title, const QString& label1, const QString& label2, const Keys& keys,
                  bool image1Hover, QWidget* parent);

    // What a member does besides the family's steps.
    virtual void Reloaded() {}    // after the switches were read
    virtual void Saved() {}       // on Yes, once the file holds the switches
    virtual void Declined() {}    // on No, before the dialog hides
    virtual void RefreshMore() {} // after the images were drawn

    void showEvent(QShowEvent* event) override;
    void LogFailure(const char* handler, const std::exception& e) const;

    QStringList ST;
    QString FN;
    bool FCheck1 = false;
    bool FCheck2 = false;

private:
    void Press(TImage* image, bool on);
    Keys m_keys;
};
