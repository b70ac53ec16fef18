// The pin-code dialog: the digit keys, the box selection by pointer position, the boxes' look,
// Connect and Back with their modal results, and a fresh start at every showing.
#include "windows/PCodeUnit.h"
#include "utils/UtilsUnit.h"
#include "windows/RoomListSettingUnit.h"
#include "windows/RoomListUnit.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {
// Drives a TPCodeForm with simulated keys and presses and compares its digits (FPCode), its
// selection (SelectedPos, 0 for none, otherwise 1 to 4), its labels and its dialog result. A new
// form is built by init before each test function or data row and destroyed by cleanup, so no form
// state carries over. Showing the form clears digits and selection, so a test that sets them by
// hand does so after show. Closing gives 6 for Connect and 7 for Back, Escape or a close request.
constexpr int BoxLeft[4] = {38, 102, 166, 230};
// The title strip is 32 high and the boxes start 48 below it, so the row's top is at y = 80.
constexpr int BoxTop = 32 + 48; // window coordinates of the row of boxes

// k counts from 1 like SelectedPos, while BoxLeft is indexed from 0. Boxes are 50 by 50, so box 2
// gives (102 + 25, 80 + 25) = (127, 105).
QPoint boxCentre(int k) {
    return QPoint(BoxLeft[k - 1] + 25, BoxTop + 25);
}

// A press where the system would deliver it: to the control under the pointer that takes the
// mouse, else to the window itself.
void pressAt(QWidget* window, const QPoint& pos, Qt::MouseButton button = Qt::LeftButton) {
    // childAt passes over hidden children and those transparent to the mouse, so a press on such a
    // label goes to what lies behind it.
    QWidget* target = window->childAt(pos);
    if (!target)
        target = window;
    // The test functions take coordinates of the target, not of the window, hence the mapping.
    QTest::mousePress(target, button, Qt::NoModifier, target->mapFrom(window, pos));
    QTest::mouseRelease(target, button, Qt::NoModifier, target->mapFrom(window, pos));
}

// Goes by window position rather than straight to the control, so a control covered by another
// would not get the press. BackBtn, at (22, 202) and 130 by 30, is pressed at (86, 216).
void clickOn(QWidget* control) {
    pressAt(control->window(), control->mapTo(control->window(), control->rect().center()));
}

// Types a key sequence: digits and letters as they stand, 'B' Backspace, 'D' Delete, 'R' Return,
// 'E' Escape, 'T' Tab, 'L' the left arrow.
void typeKeys(QWidget* w, const QByteArray& keys) {
    // The six capitals stand for keys and cannot be typed as letters; "a TL" sends a, space, Tab
    // and the left arrow.
    for (const char c : keys) {
        switch (c) {
        case 'B':
            QTest::keyClick(w, Qt::Key_Backspace);
            break;
        case 'D':
            QTest::keyClick(w, Qt::Key_Delete);
            break;
        case 'R':
            QTest::keyClick(w, Qt::Key_Return);
            break;
        case 'E':
            QTest::keyClick(w, Qt::Key_Escape);
            break;
        case 'T':
            QTest::keyClick(w, Qt::Key_Tab);
            break;
        case 'L':
            QTest::keyClick(w, Qt::Key_Left);
            break;
        default:
            QTest::keyClick(w, c);
        }
    }
}

// Box k has its label at index k - 1.
QList<TLabel*> digitLabels(const TPCodeForm& f) {
    return {f.Label1, f.Label2, f.Label3, f.Label4};
}

QColor colourOf(const TLabel* label) {
    return label->palette().color(QPalette::WindowText);
}
} // namespace

class TestPCode : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void layout();
    void keys_data();
    void keys();
    void keyCodeConvention_data();
    void keyCodeConvention();
    void returnKey_data();
    void returnKey();
    void boxSelection_data();
    void boxSelection();
    void boxLook_data();
    void boxLook();
    void connectButton();
    void back_data();
    void back();
    void nextShowingStartsEmpty();
    void modalResult_data();
    void modalResult();

private:
    std::unique_ptr<TPCodeForm> form;
    // Created once with the test object and shared by its tests, unlike the forms.
    QTemporaryDir dataFolder;
    std::unique_ptr<TRoomListSettingForm> roomListSettings; // the room list reads its columns there
    // Filled only by the rows of back() that want a room list; otherwise both pointers stay empty.
    std::unique_ptr<TRoomListForm> roomList;
};

void TestPCode::init() {
    // The room list reads config.txt when shown: a data folder of the test's own.
    AppDataPath = dataFolder.path() + QStringLiteral("/");
    form = std::make_unique<TPCodeForm>();
    // The global only points to the form; the unique_ptr keeps the ownership.
    PCodeForm = form.get();
}

void TestPCode::cleanup() {
    // The globals are cleared before the forms are destroyed, so nothing that runs during
    // destruction finds a dangling pointer. The room list goes before the settings form it reads
    // from.
    PCodeForm = nullptr;
    RoomListForm = nullptr;
    RoomListSettingForm = nullptr;
    form.reset();
    roomList.reset();
    roomListSettings.reset();
}

void TestPCode::layout() {
    const TPCodeForm& f = *form;
    QCOMPARE(f.size(), QSize(316, 251));
    QVERIFY(f.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(f.TitleRect->mapTo(form.get(), QPoint()), QPoint(0, 0));
    QCOMPARE(f.TitleRect->size(), QSize(316, 32));
    QCOMPARE(f.TitleLabel->text(), QStringLiteral("Pin code"));
    QCOMPARE(f.MainRect->geometry(), QRect(0, 32, 316, 219));
    const QList<TRectangle*> boxes = {f.Rectangle1, f.Rectangle2, f.Rectangle3, f.Rectangle4};
    const QList<TLabel*> labels = digitLabels(f);
    for (int i = 0; i < 4; ++i) {
        // Mapped to the form, since pos() would be relative to whichever parent holds the box.
        QCOMPARE(boxes[i]->mapTo(form.get(), QPoint()), QPoint(BoxLeft[i], BoxTop));
        QCOMPARE(boxes[i]->size(), QSize(50, 50));
        QCOMPARE(labels[i]->mapTo(boxes[i], QPoint()), QPoint(5, 5));
        QCOMPARE(labels[i]->size(), QSize(40, 40));
        QCOMPARE(labels[i]->font().pointSize(), 40);
        QVERIFY(labels[i]->font().bold());
        QCOMPARE(labels[i]->alignment(), Qt::AlignCenter);
    }
    QCOMPARE(f.Label5->mapTo(form.get(), QPoint()), QPoint(38, 32 + 120));
    QCOMPARE(f.Label5->size(), QSize(242, 25));
    QCOMPARE(f.Label5->text(), QStringLiteral("Connect to [Room name]"));
    QCOMPARE(f.BackBtn->mapTo(form.get(), QPoint()), QPoint(22, 32 + 170));
    QCOMPARE(f.ConnectBtn->mapTo(form.get(), QPoint()), QPoint(167, 32 + 170));
    QCOMPARE(f.BackBtn->size(), QSize(130, 30));
    QCOMPARE(f.ConnectBtn->size(), QSize(130, 30));
    QCOMPARE(f.BackBtn->text(), QStringLiteral("Back"));
    QCOMPARE(f.ConnectBtn->text(), QStringLiteral("Connect"));
}

// Real key presses on the shown window, starting from the given digits and selection.
void TestPCode::keys_data() {
    // Each row gives the digits and selection to start from, the keys, and the state they must
    // lead to. With no selection a digit appends; with one it replaces that box's digit and the
    // selection moves right.
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QByteArray>("expectedCode");
    QTest::addColumn<int>("expectedSelected");

    QTest::newRow("digits append") << QByteArray() << 0 << QByteArray("907") << QByteArray("907") << 0;
    QTest::newRow("fifth digit ignored")
        << QByteArray() << 0 << QByteArray("12345") << QByteArray("1234") << 0;
    // 5, 6 and 7 replace boxes 2 to 4, which ends the selection; 8 then finds four digits and no
    // selection and is dropped.
    QTest::newRow("overwrite from box 2, then ignored")
        << QByteArray("1234") << 2 << QByteArray("5678") << QByteArray("1567") << 0;
    QTest::newRow("overwrite moves right")
        << QByteArray("1234") << 2 << QByteArray("5") << QByteArray("1534") << 3;
    // 5 and 6 replace the two digits and 7 becomes the third, with no selection left.
    QTest::newRow("overwrite past the last digit appends next")
        << QByteArray("12") << 1 << QByteArray("567") << QByteArray("567") << 0;
    // The last digit goes, not the selected one: 1234 with box 2 selected becomes 123, not 134,
    // and the selection is dropped.
    QTest::newRow("backspace in box 2 removes the last")
        << QByteArray("1234") << 2 << QByteArray("B") << QByteArray("123") << 0;
    QTest::newRow("delete removes the last")
        << QByteArray("1234") << 1 << QByteArray("D") << QByteArray("123") << 0;
    QTest::newRow("backspace on nothing") << QByteArray() << 0 << QByteArray("BD") << QByteArray() << 0;
    QTest::newRow("other keys") << QByteArray("12") << 1 << QByteArray("a TL") << QByteArray("12") << 1;
    // A refused Return changes neither digits nor selection.
    QTest::newRow("return with three digits")
        << QByteArray("123") << 2 << QByteArray("R") << QByteArray("123") << 2;
}

void TestPCode::keys() {
    QFETCH(QByteArray, code);
    QFETCH(int, selected);
    QFETCH(QByteArray, keys);
    QFETCH(QByteArray, expectedCode);
    QFETCH(int, expectedSelected);

    form->show();
    // Set after show, which would clear both fields.
    form->FPCode = code;
    form->SelectedPos = selected;
    // Brings the labels and Connect in line with the fields written directly above.
    form->Refresh();
    typeKeys(form.get(), keys);
    QCOMPARE(form->FPCode, expectedCode);
    QCOMPARE(form->SelectedPos, expectedSelected);
    QVERIFY(form->isVisible());
    QCOMPARE(form->ConnectBtn->isEnabled(), expectedCode.size() == 4);
    const QList<TLabel*> labels = digitLabels(*form);
    // Boxes beyond the last digit must be empty: with 123 entered, label 4 has no text.
    for (int k = 1; k <= 4; ++k)
        QCOMPARE(labels[k - 1]->text(),
                 k <= expectedCode.size() ? QString(QChar(expectedCode[k - 1])) : QString());
}

// A character comes as key code 0 with the character; a code without a character is no digit.
void TestPCode::keyCodeConvention_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QChar>("keyChar");
    QTest::addColumn<QByteArray>("expectedCode");

    QTest::newRow("character 7") << 0 << QChar(u'7') << QByteArray("127");
    // 55 is the character code of 7, yet without a character it adds nothing.
    QTest::newRow("code of 7 without character") << 55 << QChar() << QByteArray("12");
    // Code 8 acts as Backspace and its character is not used: 12 becomes 1, not 129.
    QTest::newRow("code 8 with a character") << 8 << QChar(u'9') << QByteArray("1");
    QTest::newRow("letter") << 0 << QChar(u'x') << QByteArray("12");
}

void TestPCode::keyCodeConvention() {
    QFETCH(int, key);
    QFETCH(QChar, keyChar);
    QFETCH(QByteArray, expectedCode);
    // The form is not shown here, so these digits stay until the call.
    form->FPCode = "12";
    form->FormKeyDown(key, keyChar, Qt::NoModifier);
    QCOMPARE(form->FPCode, expectedCode);
}

void TestPCode::returnKey_data() {
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<bool>("closes");

    QTest::newRow("three digits") << QByteArray("123R") << false;
    QTest::newRow("four digits") << QByteArray("1234R") << true;
    // The Backspace leaves three digits, so Return is refused again.
    QTest::newRow("four digits, then Backspace") << QByteArray("1234BR") << false;
}

void TestPCode::returnKey() {
    QFETCH(QByteArray, keys);
    QFETCH(bool, closes);
    form->show();
    typeKeys(form.get(), keys);
    QCOMPARE(form->isVisible(), !closes);
    // 0 is the result of a dialog that has not finished yet.
    QCOMPARE(form->result(), closes ? 6 : 0);
    QVERIFY(!form->FPCode.isEmpty()); // Connect leaves the digits for the caller
}

// Presses with four digits entered; every row starts from another selection, so a miss shows as 0.
void TestPCode::boxSelection_data() {
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("expected");

    for (int k = 1; k <= 4; ++k) {
        const int left = BoxLeft[k - 1];
        QTest::addRow("box %d centre", k) << boxCentre(k) << k;
        QTest::addRow("box %d left edge", k) << QPoint(left, BoxTop + 25) << k;
        // The right edge is inclusive and reaches one pixel past the 50 wide box: for box 1, x =
        // 88 still selects and 89 does not.
        QTest::addRow("box %d left + 50", k) << QPoint(left + 50, BoxTop + 25) << k;
        QTest::addRow("box %d left + 51", k) << QPoint(left + 51, BoxTop + 25) << 0;
        // Boxes are 64 apart, so this point lies in the gap: for box 2, x = 101 is beyond box 1's
        // last accepted 88.
        QTest::addRow("box %d left - 1", k) << QPoint(left - 1, BoxTop + 25) << 0;
    }
    // x = 130 is within box 2 and 180 within box 3, so in these four rows y alone decides; 80 and
    // 130 are the outermost accepted values.
    QTest::newRow("top edge") << QPoint(130, BoxTop) << 2;
    QTest::newRow("above the row") << QPoint(130, BoxTop - 1) << 0;
    QTest::newRow("bottom edge") << QPoint(180, BoxTop + 50) << 3;
    QTest::newRow("below the row") << QPoint(180, BoxTop + 51) << 0;
    QTest::newRow("title strip") << QPoint(60, 10) << 0;
    QTest::newRow("room line") << QPoint(150, 32 + 130) << 0;
}

void TestPCode::boxSelection() {
    QFETCH(QPoint, pos);
    QFETCH(int, expected);
    form->show();
    typeKeys(form.get(), "1234");
    // Starts on a box other than the expected one, so a press that does nothing fails: 3 starts
    // from 4, 4 wraps round to 1, and an expected miss starts from 2.
    form->SelectedPos = expected == 0 ? 2 : expected % 4 + 1;
    pressAt(form.get(), pos);
    QCOMPARE(form->SelectedPos, expected);

    // Set again because the left press has already reached the expected value; the right button
    // must select by itself.
    form->SelectedPos = expected == 0 ? 2 : expected % 4 + 1;
    pressAt(form.get(), pos, Qt::RightButton);
    QCOMPARE(form->SelectedPos, expected);
}

// Only a box that holds a digit can be selected; its label alone turns red.
void TestPCode::boxLook_data() {
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<int>("box");
    QTest::addColumn<int>("expected");

    QTest::newRow("box 3 with two digits") << QByteArray("12") << 3 << 0;
    QTest::newRow("box 2 with two digits") << QByteArray("12") << 2 << 2;
    QTest::newRow("box 1 with nothing") << QByteArray() << 1 << 0;
    QTest::newRow("box 4 with four digits") << QByteArray("1234") << 4 << 4;
}

void TestPCode::boxLook() {
    QFETCH(QByteArray, keys);
    QFETCH(int, box);
    QFETCH(int, expected);
    form->show();
    typeKeys(form.get(), keys);
    pressAt(form.get(), boxCentre(box));
    QCOMPARE(form->SelectedPos, expected);
    const QList<TLabel*> labels = digitLabels(*form);
    // With expected 0 no k matches, so all four labels must be black.
    for (int k = 1; k <= 4; ++k)
        QCOMPARE(colourOf(labels[k - 1]), k == expected ? QColor(Qt::red) : QColor(Qt::black));

    // Any key that changes the selection paints the labels again.
    typeKeys(form.get(), "B");
    // Backspace has dropped the selection along with the last digit. In the row without digits
    // there was nothing to drop and the labels were black already.
    for (TLabel* label : labels)
        QCOMPARE(colourOf(label), QColor(Qt::black));
}

void TestPCode::connectButton() {
    form->show();
    typeKeys(form.get(), "123");
    QVERIFY(!form->ConnectBtn->isEnabled());
    clickOn(form->ConnectBtn);
    QVERIFY(form->isVisible());

    typeKeys(form.get(), "4");
    QVERIFY(form->ConnectBtn->isEnabled());
    // The fourth digit moves the focus to Connect as well as enabling it.
    QCOMPARE(form->focusWidget(), form->ConnectBtn);
    // Keys still reach the window while Connect has the focus.
    typeKeys(form.get(), "B");
    QVERIFY(!form->ConnectBtn->isEnabled());
    typeKeys(form.get(), "8");
    clickOn(form->ConnectBtn);
    QVERIFY(!form->isVisible());
    QCOMPARE(form->result(), 6);
    // 4 was removed by the Backspace and 8 took its place.
    QCOMPARE(form->FPCode, QByteArray("1238"));
}

void TestPCode::back_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("withRoomList");

    QTest::newRow("Back button") << QStringLiteral("button") << true;
    QTest::newRow("Escape") << QStringLiteral("escape") << true;
    QTest::newRow("close request") << QStringLiteral("close") << true;
    // RoomListForm is null in this row, and Back must still close the dialog.
    QTest::newRow("Back button, no room list") << QStringLiteral("button") << false;
}

void TestPCode::back() {
    QFETCH(QString, how);
    QFETCH(bool, withRoomList);
    if (withRoomList) {
        // The settings form has to exist before the room list is shown, as the list takes its
        // columns from it.
        roomListSettings = std::make_unique<TRoomListSettingForm>();
        RoomListSettingForm = roomListSettings.get();
        roomList = std::make_unique<TRoomListForm>();
        RoomListForm = roomList.get();
        roomList->show();
        // Turned on so that the check at the end can tell that leaving the dialog turned it off.
        roomList->ShowLoading(true);
    }
    form->show();
    typeKeys(form.get(), "1234");
    if (how == QLatin1String("button"))
        clickOn(form->BackBtn);
    else if (how == QLatin1String("escape"))
        typeKeys(form.get(), "E");
    else
        form->close();
    QVERIFY(!form->isVisible());
    QCOMPARE(form->result(), 7);
    // Unlike Connect, leaving this way discards the digits.
    QVERIFY(form->FPCode.isEmpty());
    if (withRoomList)
        QVERIFY(!roomList->LoadingCircle->isVisible());
}

void TestPCode::nextShowingStartsEmpty() {
    form->show();
    typeKeys(form.get(), "1234");
    // Selects a box so that a selection, not only digits, is left over for the next showing to
    // clear.
    pressAt(form.get(), boxCentre(2));
    QCOMPARE(form->SelectedPos, 2);
    typeKeys(form.get(), "R");
    QCOMPARE(form->result(), 6);
    // Still there after closing: the clearing belongs to the next show, so a caller can read the
    // code in between.
    QCOMPARE(form->FPCode, QByteArray("1234"));

    form->show();
    QVERIFY(form->FPCode.isEmpty());
    QCOMPARE(form->SelectedPos, 0);
    QVERIFY(!form->ConnectBtn->isEnabled());
    for (TLabel* label : digitLabels(*form)) {
        QVERIFY(label->text().isEmpty());
        QCOMPARE(colourOf(label), QColor(Qt::black));
    }
    typeKeys(form.get(), "5");
    QCOMPARE(form->FPCode, QByteArray("5"));
}

// The caller's modal showing: the keys wait in the queue until the dialog is up.
void TestPCode::modalResult_data() {
    // Each row's keys must end with one that closes the dialog, or exec would not return.
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("code");

    QTest::newRow("Connect") << QByteArray("4321R") << 6 << QByteArray("4321");
    QTest::newRow("Escape") << QByteArray("43E") << 7 << QByteArray();
}

void TestPCode::modalResult() {
    QFETCH(QByteArray, keys);
    QFETCH(int, result);
    QFETCH(QByteArray, code);
    // Leftover digits that exec must clear by showing the form. If they stayed, 4321 would give
    // 9943, with 2 and 1 ignored, and Return would accept that code.
    form->FPCode = "99";
    QMetaObject::invokeMethod(
        this, [this, keys] { typeKeys(form.get(), keys); }, Qt::QueuedConnection);
    QCOMPARE(form->exec(), result);
    QCOMPARE(form->FPCode, code);
}

QTEST_MAIN(TestPCode)
#include "tst_pcode.moc"
