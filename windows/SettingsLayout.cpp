/*
 * Builds the fixed check-box dialog layout on a form given by the caller and hands back pointers
 * to its controls. It connects no signals, reads no settings and does not size the form; those
 * steps stay with the caller. Both rows start with the unticked picture.
 */
#include "windows/SettingsLayout.h"

#include "windows/WindowPictures.h"

namespace {
// The text column starts at 52, just right of the check image, which ends at 18 + 32 = 50.
TLabel* rowLabel(QWidget* parent, int y, const QString& text) {
    TLabel* l = new TLabel(parent);
    l->setGeometry(52, y, 240, 40);
    l->setText(text);
    l->setFontSize(14);
    l->setTextColor(0xFFFFFFFF);
    l->setWordWrap(true);
    return l;
}

// At 130 wide, the button at x 21 ends at 151, leaving 21 pixels before the one at 172.
TCornerButton* button(QWidget* parent, int x, const QString& text) {
    TCornerButton* b = new TCornerButton(parent);
    b->setGeometry(x, 138, 130, 30);
    b->setCornerRadius(15);
    b->setObjectName(QStringLiteral("CornerButton1Style1"));
    b->setText(text);
    return b;
}
} // namespace

TSettingsControls BuildSettingsLayout(QWidget* form, const QString& title, const QString& label1,
                                      const QString& label2, TImageList& images) {
    // Filled before the rows are built, since they take picture 0 from the list.
    images.set(0, pictures::CheckBox(false, false));
    images.set(1, pictures::CheckBox(false, true));
    images.set(2, pictures::CheckBox(true, false));
    images.set(3, pictures::CheckBox(true, true));

    TSettingsControls c;
    c.TitlePanel = new TRectangle(form);
    c.TitlePanel->setGeometry(0, 0, 316, 32);
    c.TitlePanel->setGradient(0xFF5F648D, 0xFF4B507A);
    c.TitlePanel->setHitTest(false);
    c.TitleLabel = new TLabel(c.TitlePanel);
    c.TitleLabel->setGeometry(12, 9, 285, 17);
    c.TitleLabel->setText(title);
    c.TitleLabel->setTextColor(0xFFFFFFFF);

    c.MainRect = new TRectangle(form);
    // Starts right below the 32-high title bar and fills the rest: 32 + 192 = 224.
    c.MainRect->setGeometry(0, 32, 316, 192);
    c.MainRect->setFill(0xFF383C60);
    c.Image1 = new TImage(c.MainRect);
    c.Image1->setGeometry(18, 20, 32, 32);
    c.Image1->setPicture(images.at(0));
    c.Label1 = rowLabel(c.MainRect, 16, label1);
    c.Image2 = new TImage(c.MainRect);
    c.Image2->setGeometry(18, 68, 32, 32);
    c.Image2->setPicture(images.at(0));
    c.Label2 = rowLabel(c.MainRect, 64, label2);
    c.NoBtn = button(c.MainRect, 21, QStringLiteral("No"));
    c.YesBtn = button(c.MainRect, 172, QStringLiteral("Yes"));
    return c;
}
