/*
 * Runs a frameless dialog that edits two on/off switches kept in the config file. Each show made
 * by the program loads the file through Reload and then draws the result through Refresh. Clicks
 * on the check images change FCheck1 and FCheck2 in memory only, and YesBtnClick carries them into
 * the file. Derived dialogs add their own effects through the hooks called after reading, drawing,
 * saving and declining.
 */
#include "windows/SettingsForm.h"

#include "platform/Exceptions.h"
#include "utils/Config.h"
#include "utils/Log.h"
#include "windows/ConfirmUnit.h"
#include "windows/DialogButtons.h"
#include "windows/ModalCover.h"
#include "windows/WindowPictures.h"

#include <QShowEvent>

namespace {
TLabel* rowLabel(QWidget* parent, int y, const QString& text) {
    TLabel* l = new TLabel(parent);
    l->setGeometry(52, y, 240, 40);
    l->setText(text);
    l->setFontSize(14);
    l->setTextColor(0xFFFFFFFF);
    l->setWordWrap(true);
    return l;
}

TImage* checkImage(QWidget* parent, int y, const QPixmap& picture) {
    TImage* image = new TImage(parent);
    image->setGeometry(18, y, 32, 32);
    image->setPicture(picture);
    image->setCursor(Qt::PointingHandCursor);
    return image;
}
} // namespace

TSettingsForm::TSettingsForm(const QString& title, const QString& label1, const QString& label2,
                             const Keys& keys, bool image1Hover, QWidget* parent)
    : QWidget(parent), m_keys(keys) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(title);
    resize(316, 224);

    // Must come before the check images are made, because both take picture 0 from this list.
    pictures::SetCheckBoxes(ImageList1);

    TitlePanel = new TRectangle(this);
    TitlePanel->setGeometry(0, 0, 316, 32);
    TitlePanel->setGradient(0xFF5F648D, 0xFF4B507A);
    TitlePanel->setHitTest(false);
    TitleLabel = new TLabel(TitlePanel);
    TitleLabel->setGeometry(12, 9, 285, 17);
    TitleLabel->setText(title);
    TitleLabel->setTextColor(0xFFFFFFFF);

    MainRect = new TRectangle(this);
    MainRect->setGeometry(0, 32, 316, 192);
    MainRect->setFill(0xFF383C60);
    // Image and label of a row share a centre line: 20 + 32 / 2 and 16 + 40 / 2 both give 36. The
    // second row lies 48 lower, so all its y values move together.
    Image1 = checkImage(MainRect, 20, ImageList1.at(0));
    Label1 = rowLabel(MainRect, 16, label1);
    Image2 = checkImage(MainRect, 68, ImageList1.at(0));
    Label2 = rowLabel(MainRect, 64, label2);
    NoBtn = DialogAnswerButton(MainRect, 21, QStringLiteral("Cancel"));
    YesBtn = DialogAnswerButton(MainRect, 172, QStringLiteral("OK"));

    connect(Image1, &TImage::mouseDown, this, &TSettingsForm::Image1MouseDown);
    connect(Image1, &TImage::mouseUpInside, this, &TSettingsForm::Image1MouseUp);
    if (image1Hover) {
        connect(Image1, &TImage::mouseEnter, this, &TSettingsForm::Image1MouseEnter);
        connect(Image1, &TImage::mouseLeave, this, &TSettingsForm::Image1MouseLeave);
    }
    connect(Image2, &TImage::mouseDown, this, &TSettingsForm::Image2MouseDown);
    connect(Image2, &TImage::mouseUpInside, this, &TSettingsForm::Image2MouseUp);
    connect(Image2, &TImage::mouseEnter, this, &TSettingsForm::Image2MouseEnter);
    connect(Image2, &TImage::mouseLeave, this, &TSettingsForm::Image2MouseLeave);
    connect(YesBtn, &TCornerButton::clicked, this, &TSettingsForm::YesBtnClick);
    connect(NoBtn, &TCornerButton::clicked, this, &TSettingsForm::NoBtnClick);

    // Reload and YesBtnClick both use this path, so it has to be set before the first show.
    FN = ConfigFilePath();
}

void TSettingsForm::Reload() {
    // A failed read throws here, before anything is assigned, so ST and both switches keep their
    // earlier values.
    ST = config::ReadLines(FN);
    const config::Switches s =
        config::ReadSwitches(ST, m_keys.key1, m_keys.default1, m_keys.key2, m_keys.default2);
    FCheck1 = s.check1;
    FCheck2 = s.check2;
    Reloaded();
    // Writing comes last: if it throws, the switches are already set and Reloaded has run, so
    // FormShow still draws what was read.
    if (s.appended)
        config::WriteLines(FN, ST);
}

void TSettingsForm::Refresh() {
    Image1->setPicture(ImageList1.at(FCheck1 ? 2 : 0));
    Image2->setPicture(ImageList1.at(FCheck2 ? 2 : 0));
    RefreshMore();
}

void TSettingsForm::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Reloading on those would throw away toggles not yet saved.
    if (!event->spontaneous())
        FormShow();
    QWidget::showEvent(event);
}

void TSettingsForm::FormShow() {
    modalcover::CentreOnMainWindow(this);
    try {
        Reload();
    } catch (const std::exception& e) {
        // The dialog shows the switches it holds; Yes reads the file again.
        LogFailure("FormShow", e);
    }
    // Stands outside the try block so that the images match the switches after a failed read too.
    Refresh();
}

// className() is looked up through the virtual metaObject(), so a derived dialog logs its own
// name, as in "TSearchSettingForm.FormShow: ...". Filling all four places in one arg call keeps a
// percent sign in the message from being taken as a placeholder.
void TSettingsForm::LogFailure(const char* handler, const std::exception& e) const {
    Log(QStringLiteral("%1.%2: Class = %3, Msg = %4")
            .arg(QLatin1String(metaObject()->className()), QLatin1String(handler), ExceptionClassName(e),
                 ExceptionMessage(e)));
}

// The pressed picture is the resting one plus 1: 0 becomes 1, 2 becomes 3. The switch itself flips
// on mouse up.
void TSettingsForm::Press(TImage* image, bool on) {
    image->setPicture(ImageList1.at(on ? 3 : 1));
}

void TSettingsForm::Image1MouseDown() {
    Press(Image1, FCheck1);
}

void TSettingsForm::Image1MouseUp() {
    FCheck1 = !FCheck1;
    Refresh();
}

void TSettingsForm::Image1MouseEnter() {
    Refresh();
}

// Puts the resting picture back, which clears a pressed look without toggling the switch.
void TSettingsForm::Image1MouseLeave() {
    Refresh();
}

void TSettingsForm::Image2MouseDown() {
    Press(Image2, FCheck2);
}

void TSettingsForm::Image2MouseUp() {
    FCheck2 = !FCheck2;
    Refresh();
}

void TSettingsForm::Image2MouseEnter() {
    Refresh();
}

void TSettingsForm::Image2MouseLeave() {
    Refresh();
}

void TSettingsForm::YesBtnClick() {
    // The rewrite starts from the file as it is now, never from the copy read at the showing. A
    // file that cannot be read or written is told to the user and the dialog stays open with the
    // switches as chosen: nothing takes effect and the file keeps what it held, so Yes can be
    // pressed again once the file can be reached, or No closes as always.
    try {
        QStringList lines = config::ReadLines(FN);
        config::WriteSwitches(lines, m_keys.key1, FCheck1, m_keys.default1, m_keys.key2, FCheck2,
                              m_keys.default2);
        config::WriteLines(FN, lines);
        // ST takes the new lines only after the write has succeeded, so a failure leaves it as it
        // was.
        ST = lines;
    } catch (const std::exception& e) {
        LogFailure("YesBtnClick", e);
        ShowMessageDialog(QStringLiteral("The settings could not be saved in config.txt. Nothing has "
                                         "changed; the dialog stays open to try again."));
        return;
    }
    // Called outside the try block, so an exception from a derived hook is not reported as a
    // failed save.
    Saved();
    hide();
}

void TSettingsForm::NoBtnClick() {
    Declined();
    hide();
}
