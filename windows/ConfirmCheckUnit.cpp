/*
 * Asks a yes/no question in a frameless modal dialog and keeps a tick box's state in the
 * configuration file under the key "Confirm". exec() loads that state before the window opens, and
 * the show event then centres the window, takes the modal cover and draws the box. Clicks on the
 * box change only FCheck2 in memory; either answer button writes it to the file and closes the
 * dialog with 6 or 7. The file is read again before each write, so ST is a working copy and not a
 * lasting cache.
 */
#include "windows/ConfirmCheckUnit.h"

#include "platform/Exceptions.h"
#include "utils/Config.h"
#include "utils/Log.h"
#include "windows/DialogButtons.h"
#include "windows/ModalCover.h"
#include "windows/WindowPictures.h"

#include <QShowEvent>

TConfirmCheckForm* ConfirmCheckForm = nullptr;

namespace {
const QString kKey = QStringLiteral("Confirm");

TLabel* bodyLabel(QWidget* parent, int x, int y, int w, int h, const QString& text) {
    TLabel* l = new TLabel(parent);
    l->setGeometry(x, y, w, h);
    l->setText(text);
    l->setFontSize(14);
    l->setTextColor(0xFFFFFFFF);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setWordWrap(true);
    return l;
}

} // namespace

TConfirmCheckForm::TConfirmCheckForm(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Lumiroom RQ Assist"));
    resize(316, 224);

    // Must come before Image2 is given its picture below, which reads entry 0 of this list.
    pictures::SetCheckBoxes(ImageList1);

    TitlePanel = new TRectangle(this);
    TitlePanel->setGeometry(0, 0, 316, 32);
    TitlePanel->setHitTest(false);
    Rectangle2 = new TRectangle(TitlePanel);
    Rectangle2->setGeometry(0, 0, 316, 32);
    Rectangle2->setGradient(0xFF5F648D, 0xFF4B507A);
    Rectangle2->setHitTest(false);
    TitleLabel = new TLabel(TitlePanel);
    TitleLabel->setGeometry(12, 9, 285, 17);
    TitleLabel->setText(QStringLiteral("Lumiroom RQ Assist"));
    TitleLabel->setTextColor(0xFFFFFFFF);

    MainRect = new TRectangle(this);
    MainRect->setGeometry(0, 32, 316, 192);
    MainRect->setFill(0xFF383C60);
    Label1 = bodyLabel(MainRect, 24, 16, 268, 76,
                       QStringLiteral("Would you like to start auto connection when plug in button?(This may "
                                      "change your current Wi-Fi settings)"));
    Image2 = new TImage(MainRect);
    Image2->setGeometry(18, 94, 32, 32);
    Image2->setPicture(ImageList1.at(0));
    Label2 = bodyLabel(MainRect, 52, 90, 240, 40, QStringLiteral("Do not show this dialog next time"));
    NoBtn = DialogAnswerButton(MainRect, 21, QStringLiteral("Cancel"));
    YesBtn = DialogAnswerButton(MainRect, 172, QStringLiteral("OK"));

    connect(Image2, &TImage::mouseDown, this, &TConfirmCheckForm::Image2MouseDown);
    connect(Image2, &TImage::mouseUpInside, this, &TConfirmCheckForm::Image2MouseUp);
    connect(Image2, &TImage::mouseEnter, this, &TConfirmCheckForm::Image2MouseEnter);
    connect(Image2, &TImage::mouseLeave, this, &TConfirmCheckForm::Image2MouseLeave);
    connect(YesBtn, &TCornerButton::clicked, this, &TConfirmCheckForm::YesBtnClick);
    connect(NoBtn, &TCornerButton::clicked, this, &TConfirmCheckForm::NoBtnClick);

    FN = ConfigFilePath();
}

// Covers destruction while the dialog is still showing: the base destructor hides the window too
// late for this class's hideEvent to run, so FormHide would not release the cover.
TConfirmCheckForm::~TConfirmCheckForm() {
    modalcover::Release(this);
}

// Only the exact value 1 ticks the box: "Confirm=1" gives true, "Confirm=0" or "Confirm=yes" gives
// false. When the key is missing, "Confirm=0" is appended and written at once.
void TConfirmCheckForm::Reload() {
    ST = config::ReadLines(FN);
    const int i = config::FindKey(ST, kKey, Qt::CaseSensitive);
    if (i >= 0) {
        QString value;
        config::SplitLine(ST.at(i), nullptr, &value);
        FCheck2 = value == QLatin1String("1");
        return;
    }
    ST << kKey + QStringLiteral("=0");
    FCheck2 = false;
    config::WriteLines(FN, ST);
}

void TConfirmCheckForm::SaveConfig() {
    // Starts from the file as it is now, so what other writers stored since the showing stays.
    ST = config::ReadLines(FN);
    const QString line = kKey + (FCheck2 ? QStringLiteral("=1") : QStringLiteral("=0"));
    const int i = config::FindKey(ST, kKey, Qt::CaseSensitive);
    // An existing entry is replaced where it stands, so the order of the other lines is kept.
    if (i >= 0)
        ST[i] = line;
    else
        ST << line;
    config::WriteLines(FN, ST);
}

void TConfirmCheckForm::Refresh() {
    // Pictures 0 and 2 are the unticked and ticked box at rest; 1 and 3 are the same two while
    // pressed.
    Image2->setPicture(ImageList1.at(FCheck2 ? 2 : 0));
}

// Writes the file immediately, unlike a click on the box, and lets a file error through to the
// caller.
void TConfirmCheckForm::SetCheck2(bool value) {
    FCheck2 = value;
    Refresh();
    SaveConfig();
}

int TConfirmCheckForm::exec() {
    // The modal event loop can deliver another request while the dialog is open; it gets 7, the
    // same result as NoBtn, without touching the open one.
    if (m_open) {
        Log(QStringLiteral("TConfirmCheckForm: already open; the second request is answered No"));
        return 7;
    }
    // Every showing reloads the box. Read here, before the window opens, so that a file error
    // reaches the caller instead of escaping from the show event.
    Reload();
    // Set only after Reload() has succeeded, so a file error there does not leave the dialog
    // marked as open.
    m_open = true;
    const int result = QDialog::exec();
    m_open = false;
    return result;
}

// Escape and a window close request both end up here in QDialog; doing nothing keeps the dialog
// open until a button is pressed.
void TConfirmCheckForm::reject() {}

void TConfirmCheckForm::showEvent(QShowEvent* event) {
    // Spontaneous events come from the window system, such as a restore after minimising, and must
    // not centre the window or take the cover again.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TConfirmCheckForm::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        FormHide();
}

void TConfirmCheckForm::FormShow() {
    modalcover::CentreOnMainWindow(this);
    modalcover::Acquire(this);
    Refresh();
}

void TConfirmCheckForm::FormHide() {
    modalcover::Release(this);
}

void TConfirmCheckForm::Answer(int result, const char* handler) {
    setResult(result);
    // A failed save is only logged, so the user's answer still reaches the caller and the dialog
    // still closes.
    try {
        SaveConfig();
    } catch (const std::exception& e) {
        Log(QStringLiteral("TConfirmCheckForm.%1: Class = %2, Msg = %3")
                .arg(QLatin1String(handler), ExceptionClassName(e), ExceptionMessage(e)));
    }
    done(result);
}

void TConfirmCheckForm::YesBtnClick() {
    Answer(6, "YesBtnClick");
}

// Cancel stores the tick box as well, not just OK.
void TConfirmCheckForm::NoBtnClick() {
    Answer(7, "NoBtnClick");
}

void TConfirmCheckForm::Image2MouseDown() {
    Image2->setPicture(ImageList1.at(FCheck2 ? 3 : 1));
}

// Runs only when the button is released over the box; dragging off it leaves FCheck2 alone, and
// the leave handler restores the unpressed picture.
void TConfirmCheckForm::Image2MouseUp() {
    FCheck2 = !FCheck2;
    Refresh();
}

void TConfirmCheckForm::Image2MouseEnter() {
    Refresh();
}

void TConfirmCheckForm::Image2MouseLeave() {
    Refresh();
}
