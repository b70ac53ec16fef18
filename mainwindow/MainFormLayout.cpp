/*
 * Builds the main window in code, as a frameless panel of fixed size with hand-set pixel
 * positions. The picture lists are filled first, because the controls made afterwards take their
 * starting pictures from them. Siblings created later lie above earlier ones, so the order of
 * creation is also the stacking order: background, bars, room controls, tiles, then the hidden
 * cover and question panel. Signal handlers are connected last, once the control pointers are set.
 */
#include "mainwindow/MainForm.h"
#include "windows/Pictures.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
// The parent owns the new control and deletes it, so callers keep only a plain pointer. The
// coordinates count from the parent's top left corner, not the window's.
template <class T> T* place(QWidget* parent, int x, int y, int w, int h) {
    T* control = new T(parent);
    control->setGeometry(x, y, w, h);
    return control;
}

TLabel* label(QWidget* parent, int x, int y, int w, int h, const QString& text, int size,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    TLabel* l = place<TLabel>(parent, x, y, w, h);
    l->setText(text);
    l->setFontSize(size);
    l->setTextColor(0xFFFFFFFF);
    l->setAlignment(align);
    return l;
}
} // namespace

void TMainForm::BuildLayout() {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(424, 628);
    setWindowTitle(QString());
    // There may be no screen, in which case the window keeps its default position. The size must
    // already be fixed here, since the move uses half of it: an available area of 1440 x 900 at
    // 0,0 has its centre at 719,449, which puts the corner at 507,135.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }

    // Entries go in pairs, the false picture at an even index and the true one right after it. The
    // tiles below start with entries 0 and 4.
    RoomImageList.set(0, [] { return pictures::Camera(false); });
    RoomImageList.set(1, [] { return pictures::Camera(true); });
    RoomImageList.set(4, [] { return pictures::Display(false); });
    RoomImageList.set(5, [] { return pictures::Display(true); });
    BtnImageList.set(0, [] { return pictures::Gear(false); });
    BtnImageList.set(1, [] { return pictures::Gear(true); });
    BtnImageList.set(2, [] { return pictures::About(false); });
    BtnImageList.set(3, [] { return pictures::About(true); });

    // Must stay the first child created, or it would paint over the controls that are its
    // siblings.
    MainRect = place<TRectangle>(this, 0, 0, 424, 628);
    MainRect->setFill(0xFF383C60);
    MainRect->setHitTest(false);

    // Two pixels wider than the window, which clips the rest.
    TitleRect = place<TRectangle>(this, 0, 0, 426, 32);
    TitleRect->setGradient(0xFF5F648D, 0xFF4B507A);
    TitleRect->setHitTest(false);
    TitleLabel = label(TitleRect, 12, 7, 233, 20, QStringLiteral("Lumiroom RQ Assist"), 16);
    CloseImage = place<TImage>(this, 386, 0, 40, 32);
    CloseImage->setPicture(pictures::Close());
    MaxImage = place<TImage>(this, 338, 0, 40, 32);
    MaxImage->setPicture(pictures::Maximise());
    MinImage = place<TImage>(this, 290, 0, 40, 32);
    MinImage->setPicture(pictures::Minimise());

    MenuBarRect = place<TRectangle>(this, 0, 32, 426, 46);
    MenuBarRect->setFill(0xFF5D628C);
    MenuBarRect->setOpacity(0.8);
    MenuBarRect->setHitTest(false);
    // The bar starts at 32, and 11 is half of what a 24 pixel picture leaves free in its 46
    // pixels.
    MenuImg = place<TImage>(this, 7, 32 + 11, 24, 24);
    MenuImg->setPicture(BtnImageList.at(0));
    AboutImg = place<TImage>(this, 394, 32 + 11, 24, 24);
    AboutImg->setPicture(BtnImageList.at(2));

    MainLabel = label(this, 32, 100, 300, 26, QStringLiteral("Meeting Room"), 18);

    RoomEditRect = place<TRectangle>(this, 32, 132, 234, 30);
    RoomEditRect->setFill(0xFF272A43);
    RoomEditRect->setCornerRadius(4);
    // The field has no frame and a transparent background, so the rounded rectangle created before
    // it shows through as its box.
    RoomEdit = place<QLineEdit>(this, 40, 132, 217, 30);
    RoomEdit->setObjectName(QStringLiteral("Edit1Style1"));
    RoomEdit->setReadOnly(true);
    RoomEdit->setFrame(false);
    RoomEdit->setPlaceholderText(QStringLiteral("No Room is Connected"));
    RoomEdit->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; color: white; font-size: 14px; }"));
    RoomListBtn = place<TCornerButton>(this, 274, 132, 120, 30);
    RoomListBtn->setObjectName(QStringLiteral("CornerButton1Style1"));
    RoomListBtn->setCornerRadius(15);
    RoomListBtn->setText(QStringLiteral("Room List"));
    Line1 = place<TLine>(this, 32, 184, 362, 1);
    Line1->setColor(0xFFE1E1E1);

    CameraRect = place<TRectangle>(this, 32, 211, 362, 170);
    CameraRect->setFill(0xFF272A43);
    CameraImg = place<TImage>(CameraRect, 143, 21, 74, 65);
    CameraImg->setPicture(RoomImageList.at(0));
    // Clicks on the picture fall through to the tile under it.
    CameraImg->setAttribute(Qt::WA_TransparentForMouseEvents);
    CameraLabel =
        label(CameraRect, 20, 119, 322, 30, QStringLiteral("Lumiroom Camera Preview"), 14, Qt::AlignCenter);

    DisplayRect = place<TRectangle>(this, 32, 391, 362, 170);
    DisplayRect->setFill(0xFF272A43);
    DisplayImg = place<TImage>(DisplayRect, 136, 20, 90, 80);
    DisplayImg->setPicture(RoomImageList.at(4));
    DisplayImg->setAttribute(Qt::WA_TransparentForMouseEvents);
    DisplayLabel =
        label(DisplayRect, 20, 118, 322, 30, QStringLiteral("Lumiroom Display Sharing"), 14, Qt::AlignCenter);

    DisconnectBtn = place<TCornerButton>(this, 153, 575, 120, 30);
    DisconnectBtn->setObjectName(QStringLiteral("CornerButton1Style1"));
    DisconnectBtn->setCornerRadius(15);
    DisconnectBtn->setText(QStringLiteral("Disconnect"));
    DisconnectBtn->setEnabled(false);

    // Created after the controls so that it covers them all, and before the question panel, which
    // has to lie above it. The explicit hide keeps both from appearing when the window is first
    // shown.
    CoverRect = place<TRectangle>(this, 0, 0, 424, 628);
    CoverRect->setFill(0xFF000000);
    CoverRect->hide();
    DisconnectRect = place<TRectangle>(this, 27, 230, 372, 167);
    DisconnectRect->setFill(0xFF383C60);
    DisconnectRect->hide();
    DisconnectLabel = label(DisconnectRect, 27, 23, 337, 90,
                            QStringLiteral("Do you really want to disconnect with the device ?"), 14,
                            Qt::AlignLeft | Qt::AlignTop);
    DisconnectLabel->setWordWrap(true);
    DisconnectYesLabel = label(DisconnectRect, 0, 132, 40, 21, QStringLiteral("Yes"), 14);
    DisconnectNoLabel =
        label(DisconnectRect, 0, 132, 40, 21, QStringLiteral("No"), 14, Qt::AlignRight | Qt::AlignVCenter);
    OKRect = place<TRectangle>(DisconnectRect, 160, 130, 56, 21);
    OKRect->setFill(0xFF383C60);
    OKRect->hide();
    OKLabel = label(OKRect, 0, 0, 56, 21, QStringLiteral("OK"), 14, Qt::AlignCenter);
    // A click on the text reaches OKRect.
    OKLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    DisconnectYesLabel->setHitTest(true);
    DisconnectNoLabel->setHitTest(true);

    ConnectFrameHandlers();
    ConnectQuestionHandlers();
    ConnectControlHandlers();
}
