/*
 * Runs a modal entry of a four-digit code and ends with a connect or a back result. Key presses
 * are first translated to framework codes, and mouse presses are matched against the box
 * positions; both change FPCode and SelectedPos through the pin-code rules and then call Refresh,
 * which redraws the boxes and decides whether Connect is enabled. Both buttons, Escape and a close
 * request finish in done. FPCode keeps its digits after Connect and is emptied by Back, so a
 * caller reads it after the dialog has closed.
 */
#include "windows/PCodeUnit.h"

#include "rules/PinCodeEntry.h"
#include "windows/RoomListUnit.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

TPCodeForm* PCodeForm = nullptr;

namespace {
constexpr int BodyTop = 32; // the body starts below the title strip
constexpr int BoxTop = 48;  // the row of digit boxes, inside the body
constexpr int BoxSize = 50;
// Left edges 64 apart: 50 for the box and 14 for the gap. The constructor places the boxes from
// this table and FormMouseDown tests presses against it, so the two agree.
constexpr int BoxLeft[4] = {38, 102, 166, 230};
constexpr int MaxDigits = PinCodeDigits;
constexpr quint32 DigitColor = 0xFF000000;
constexpr quint32 SelectedDigitColor = 0xFFFF0000;

// The parent widget owns the new control and deletes it, so the pointers kept in the members are
// never deleted by hand.
template <class T> T* place(QWidget* parent, int x, int y, int w, int h) {
    T* control = new T(parent);
    control->setGeometry(x, y, w, h);
    return control;
}

TCornerButton* button(QWidget* parent, int x, int y, const QString& text) {
    auto* b = place<TCornerButton>(parent, x, y, 130, 30);
    b->setObjectName(QStringLiteral("CornerButton1Style1"));
    b->setCornerRadius(15);
    b->setTextColor(0xFFFFFFFF);
    b->setText(text);
    return b;
}

QFont digitFont() {
    QFont f(QStringLiteral("Arial"));
    // Where Arial is not installed, any sans-serif face stands in.
    f.setFamilies({QStringLiteral("Arial"), QStringLiteral("Helvetica"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("DejaVu Sans")});
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(40);
    f.setBold(true);
    return f;
}
} // namespace

TPCodeForm::TPCodeForm(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("PIN Code"));
    setFixedSize(316, 251);

    // Presses on the strips and the boxes reach the window, which tests the positions itself;
    // everything is placed on the window because a see-through parent hides its children from
    // the mouse as well.
    TitlePanel = place<QWidget>(this, 0, 0, 316, BodyTop);
    TitlePanel->setAttribute(Qt::WA_TransparentForMouseEvents);
    TitleRect = place<TRectangle>(TitlePanel, 0, 0, 316, BodyTop);
    TitleRect->setGradient(0xFF5F648D, 0xFF4B507A);
    TitleRect->setHitTest(false);
    TitleLabel = place<TLabel>(TitleRect, 12, 9, 285, 17);
    TitleLabel->setText(QStringLiteral("Pin code"));
    TitleLabel->setFontSize(12);
    TitleLabel->setTextColor(0xFFFFFFFF);
    TitleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // The strip and the body together fill the window's fixed height, 32 + 219 = 251.
    MainRect = place<TRectangle>(this, 0, BodyTop, 316, 219);
    MainRect->setFill(0xFF383C60);
    MainRect->setHitTest(false);

    // Tables of member addresses, so that one loop can create the four boxes and fill the numbered
    // members in box order.
    TRectangle** boxes[MaxDigits] = {&Rectangle1, &Rectangle2, &Rectangle3, &Rectangle4};
    TLabel** labels[MaxDigits] = {&Label1, &Label2, &Label3, &Label4};
    const QFont font = digitFont();
    for (int i = 0; i < MaxDigits; ++i) {
        TRectangle* box = place<TRectangle>(this, BoxLeft[i], BodyTop + BoxTop, BoxSize, BoxSize);
        box->setFill(0xFFFFFFFF);
        box->setHitTest(false);
        // An inset of 5 on each side of the 50 wide box leaves 40 for the digit.
        TLabel* label = place<TLabel>(box, 5, 5, 40, 40);
        label->setFont(font);
        label->setAlignment(Qt::AlignCenter);
        label->setTextColor(DigitColor);
        *boxes[i] = box;
        *labels[i] = label;
    }

    Label5 = place<TLabel>(this, 38, BodyTop + 120, 242, 25);
    Label5->setText(QStringLiteral("Connect to [Room name]"));
    Label5->setFontSize(14);
    Label5->setTextColor(0xFFFFFFFF);
    Label5->setAlignment(Qt::AlignCenter);

    BackBtn = button(this, 22, BodyTop + 170, QStringLiteral("Back"));
    ConnectBtn = button(this, 167, BodyTop + 170, QStringLiteral("Connect"));
    ConnectBtn->setEnabled(false);
    connect(BackBtn, &TCornerButton::clicked, this, &TPCodeForm::BackBtnClick);
    connect(ConnectBtn, &TCornerButton::clicked, this, &TPCodeForm::ConnectBtnClick);
}

TLabel* TPCodeForm::digitLabel(int k) const {
    switch (k) {
    case 1:
        return Label1;
    case 2:
        return Label2;
    case 3:
        return Label3;
    case 4:
        return Label4;
    }
    return nullptr;
}

// Sets either Key or KeyChar, not both: a named key gives a code and a null character, a printable
// one gives code 0 with its character. Anything else leaves both empty, which FormKeyDown treats
// as no input.
void TPCodeForm::FrameworkKey(const QKeyEvent& event, int& Key, QChar& KeyChar) {
    Key = 0;
    KeyChar = QChar();
    switch (event.key()) {
    case Qt::Key_Backspace:
        Key = vkBack;
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        Key = 9;
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Key = vkReturn;
        return;
    case Qt::Key_Escape:
        Key = vkEscape;
        return;
    case Qt::Key_PageUp:
        Key = 33;
        return;
    case Qt::Key_PageDown:
        Key = 34;
        return;
    case Qt::Key_End:
        Key = 35;
        return;
    case Qt::Key_Home:
        Key = 36;
        return;
    case Qt::Key_Left:
        Key = 37;
        return;
    case Qt::Key_Up:
        Key = 38;
        return;
    case Qt::Key_Right:
        Key = 39;
        return;
    case Qt::Key_Down:
        Key = 40;
        return;
    case Qt::Key_Insert:
        Key = 45;
        return;
    case Qt::Key_Delete:
        Key = vkDelete;
        return;
    case Qt::Key_Shift:
        Key = 16;
        return;
    case Qt::Key_Control:
    case Qt::Key_Meta:
        Key = 17;
        return;
    case Qt::Key_Alt:
        Key = 18;
        return;
    default:
        break;
    }
    if (event.key() >= Qt::Key_F1 && event.key() <= Qt::Key_F24) {
        // The function keys have consecutive codes in both numberings, so F5 becomes 112 + 4 = 116
        // and F24 becomes 135.
        Key = 112 + (event.key() - Qt::Key_F1);
        return;
    }
    const QString text = event.text();
    // A key pressed with Ctrl may carry a control character as its text; the isPrint test keeps it
    // out.
    if (!text.isEmpty() && text.at(0).isPrint())
        KeyChar = text.at(0);
}

void TPCodeForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // FormShow reaches processEvents through Refresh, so a handler may ask to close meanwhile;
    // done reads this flag to notice that.
    m_showing = true;
    FormShow();
    m_showing = false;
}

void TPCodeForm::keyPressEvent(QKeyEvent* event) {
    int key = 0;
    QChar keyChar;
    FrameworkKey(*event, key, keyChar);
    // The event is accepted and not passed to QDialog, whose own handling of Return and Escape
    // would otherwise take part.
    event->accept();
    // The window has no close box; Escape leaves it the way Back does.
    if (key == vkEscape) {
        BackBtnClick();
        return;
    }
    FormKeyDown(key, keyChar, event->modifiers());
}

void TPCodeForm::mousePressEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    FormMouseDown(event->button(), event->modifiers(), float(pos.x()), float(pos.y()));
}

void TPCodeForm::reject() {
    // Going through BackBtnClick gives the result 7 and empties the code; QDialog's own reject
    // would finish with 0.
    BackBtnClick();
}

void TPCodeForm::done(int r) {
    // Showing processes pending events, and one of them may already close the window; the modal
    // loop has not started then and would never learn of it, so the close waits for the loop.
    if (m_showing) {
        QMetaObject::invokeMethod(
            this, [this, r] { done(r); }, Qt::QueuedConnection);
        return;
    }
    QDialog::done(r);
}

// Starts each showing from an empty code with nothing selected, so one dialog object can serve
// several rooms.
void TPCodeForm::FormShow() {
    FPCode.clear();
    SelectedPos = 0;
    Refresh();
}

void TPCodeForm::FormKeyDown(int Key, QChar KeyChar, Qt::KeyboardModifiers) {
    // The range test admits only the ASCII digits, so the narrowing to char loses nothing. Digits
    // of other scripts are ignored.
    if (Key == 0 && KeyChar >= QLatin1Char('0') && KeyChar <= QLatin1Char('9'))
        PinCodeTypeDigit(FPCode, SelectedPos, char(KeyChar.unicode()));
    else if (Key == vkBack || Key == vkDelete)
        PinCodeDeleteLast(FPCode, SelectedPos);
    Refresh();
    // Tested after Refresh, so that the button's state matches the code after this key. With three
    // digits entered the button is disabled and Return does nothing more.
    if (Key == vkReturn && ConnectBtn->isEnabled())
        ConnectBtnClick();
}

// Finds the box under the pointer, with whichever mouse button was pressed. Both edges count: box
// 2 covers x 102 to 152 and y 80 to 130, so a press at (120, 100) gives 2, while x = 95 lies in a
// gap and gives 0.
void TPCodeForm::FormMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, float X, float Y) {
    int clicked = 0;
    const float top = BodyTop + BoxTop;
    if (Y >= top && Y <= top + BoxSize) {
        for (int k = 1; k <= MaxDigits && clicked == 0; ++k) {
            const float left = BoxLeft[k - 1];
            if (X >= left && X <= left + BoxSize)
                clicked = k;
        }
    }
    // The rule also gets 0 for a press outside the boxes, and it has the final say on the
    // selection, given the digits entered so far.
    SelectedPos = PinCodeSelectBox(clicked, FPCode);
    Refresh();
}

void TPCodeForm::Refresh() {
    for (int k = 1; k <= MaxDigits; ++k) {
        TLabel* label = digitLabel(k);
        label->setTextColor(k == SelectedPos ? SelectedDigitColor : DigitColor);
        // Boxes past the end of the code are blanked: with "12" entered, boxes 3 and 4 get an
        // empty text.
        label->setText(k <= FPCode.size() ? QString(QLatin1Char(FPCode.at(k - 1))) : QString());
    }
    QCoreApplication::processEvents();
    // Evaluated after the pending events have run, because one of them may have changed the code.
    ConnectBtn->setEnabled(PinCodeComplete(FPCode));
    if (ConnectBtn->isEnabled())
        ConnectBtn->setFocus();
}

void TPCodeForm::ConnectBtnClick() {
    done(ResultConnect);
}

void TPCodeForm::BackBtnClick() {
    // Emptied before closing, so that a caller finds no digits together with the Back result.
    FPCode.clear();
    if (RoomListForm)
        RoomListForm->ShowLoading(false);
    done(ResultBack);
}
