// The four-digit pin-code dialog. Shown modally while a room asks for its pin code; the modal
// result is 6 (Connect) or 7 (Back), and FPCode holds the digits entered.
#pragma once

#include "platform/Controls.h"

#include <QByteArray>
#include <QDialog>

class QKeyEvent;
class QMouseEvent;
class QShowEvent;

class TPCodeForm : public QDialog {
    Q_OBJECT
public:
    explicit TPCodeForm(QWidget* parent = nullptr);

    // Modal results.
    static constexpr int ResultConnect = 6; // Yes
    static constexpr int ResultBack = 7;    // No

    // Key codes as the framework reports them; a character key comes as code 0 with its
    // character in KeyChar.
    static constexpr int vkBack = 8;
    static constexpr int vkReturn = 13;
    static constexpr int vkEscape = 27;
    static constexpr int vkDelete = 46;

    // Turns a Qt key press into the framework's key code and character.
    static void FrameworkKey(const QKeyEvent& event, int& Key, QChar& KeyChar);

    void FormShow();
    void FormKeyDown(int Key, QChar KeyChar, Qt::KeyboardModifiers Shift);
    // (X, Y) in the window's client coordinates.
    void FormMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, float X, float Y);
    void Refresh();
    void ConnectBtnClick();
    void BackBtnClick();

    QByteArray FPCode;   // the digits entered so far, in box order
    int SelectedPos = 0; // 0: append; 1..4: the box selected for overwriting

    // Controls of the layout.
    QWidget* TitlePanel = nullptr;
    TRectangle* TitleRect = nullptr;
    TLabel* TitleLabel = nullptr;
    TRectangle* MainRect = nullptr;
    TRectangle* Rectangle1 = nullptr;
    TRectangle* Rectangle2 = nullptr;
    TRectangle* Rectangle3 = nullptr;
    TRectangle* Rectangle4 = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    TLabel* Label3 = nullptr;
    TLabel* Label4 = nullptr;
    TLabel* Label5 = nullptr; // the room line, "Connect to [room name]"
    TCornerButton* BackBtn = nullptr;
    TCornerButton* ConnectBtn = nullptr;

public slots:
    // Escape and a close request from the window system count as Back.
    void reject() override;
    void done(int r) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    TLabel* digitLabel(int k) const; // k = 1..4
    bool m_showing = false;
};

extern TPCodeForm* PCodeForm;
