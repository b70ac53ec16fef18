/*
 * Shows a modal message with either a lone OK or the Yes and Cancel pair, and returns the button
 * pressed as a number. A caller sets the text with SetMsg and the buttons with SetOKOnly, then
 * calls exec; the click handlers end it through done. While m_open is set, the setters just store
 * the request, and a further exec builds a second dialog from the stored values. Showing and
 * hiding take and give back the modal cover.
 */
#include "windows/ConfirmUnit.h"

#include "windows/ModalCover.h"

#include <QApplication>
#include <QShowEvent>
#include <algorithm>

TConfirmForm* ConfirmForm = nullptr;

namespace {
TRectangle* buttonRect(QWidget* parent, int x, int y, int w, int h) {
    TRectangle* r = new TRectangle(parent);
    r->setGeometry(x, y, w, h);
    r->setFill(0xFF383C60);
    r->setCursor(Qt::PointingHandCursor);
    return r;
}

TLabel* centredLabel(TRectangle* parent, const QString& text) {
    TLabel* l = new TLabel(parent);
    l->setGeometry(0, 0, parent->width(), parent->height());
    l->setText(text);
    l->setFontSize(14);
    l->setTextColor(0xFFFFFFFF);
    l->setAlignment(Qt::AlignCenter);
    return l;
}
} // namespace

TConfirmForm::TConfirmForm(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QString());
    resize(372, 167);

    MainRect = new TRectangle(this);
    MainRect->setGeometry(0, 0, 372, 167);
    MainRect->setFill(0xFF383C60);
    MainRect->setHitTest(false);

    Label1 = new TLabel(this);
    Label1->setGeometry(27, 23, 324, 90);
    Label1->setFontSize(14);
    Label1->setTextColor(0xFFFFFFFF);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setWordWrap(true);

    OKRect = buttonRect(this, 168, 130, 40, 21);
    OKLabel = centredLabel(OKRect, QStringLiteral("OK"));
    NoRect = buttonRect(this, 256, 130, 56, 21);
    NoLabel = centredLabel(NoRect, QStringLiteral("Cancel"));
    YesRect = buttonRect(this, 318, 130, 40, 21);
    YesLabel = centredLabel(YesRect, QStringLiteral("OK"));
    // Needs both rectangles and labels to exist, since it measures the texts and keeps each
    // rectangle's y and height.
    LayoutAnswers();

    connect(OKRect, &TRectangle::clicked, this, &TConfirmForm::OKRectClick);
    connect(YesRect, &TRectangle::clicked, this, &TConfirmForm::YesRectClick);
    connect(NoRect, &TRectangle::clicked, this, &TConfirmForm::NoRectClick);
}

TConfirmForm::~TConfirmForm() {
    // Hiding has normally released the cover already. A dialog destroyed while visible no longer
    // reaches this class's hideEvent, so it is released here too.
    modalcover::Release(this);
}

void TConfirmForm::SetMsg(const QString& s) {
    FMsg = s;
    if (!m_open)
        Label1->setText(s);
}

void TConfirmForm::SetOKOnly(bool b) {
    FOKOnly = b;
    if (m_open)
        return;
    OKRect->setVisible(b);
    YesRect->setVisible(!b);
    NoRect->setVisible(!b);
}

int TConfirmForm::exec() {
    if (m_open) {
        // Placed over the topmost open modal window, so it shows above every dialog open now.
        QWidget* top = QApplication::activeModalWidget();
        // The copy starts with m_open false, so its setters reach its own controls and its exec
        // takes the normal path below.
        TConfirmForm over(top ? top : this);
        over.YesLabel->setText(YesLabel->text());
        over.NoLabel->setText(NoLabel->text());
        over.LayoutAnswers();
        over.SetMsg(FMsg);
        over.SetOKOnly(FOKOnly);
        return over.exec();
    }
    m_open = true;
    const int result = QDialog::exec();
    m_open = false;
    return result;
}

void TConfirmForm::LayoutAnswers() {
    constexpr int kPadding = 8;
    auto place = [](TRectangle* rect, TLabel* label, int layoutWidth, int right) {
        const int width =
            std::max(layoutWidth, label->fontMetrics().horizontalAdvance(label->text()) + kPadding);
        // Yes keeps its right edge at 358 and No ends 6 left of it. If the Yes text is 60 wide,
        // its width is max(40, 68) = 68 and x is 290, so No ends at 284.
        rect->setGeometry(right - width, rect->y(), width, rect->height());
        label->resize(width, rect->height());
        return right - width;
    };
    // The layout: No at 256 and 56 wide, Yes at 318 and 40 wide, 6 apart.
    const int yesX = place(YesRect, YesLabel, 40, 358);
    place(NoRect, NoLabel, 56, yesX - 6);
}

// The base version would end exec with 0, which is none of the three results.
void TConfirmForm::reject() {}

void TConfirmForm::showEvent(QShowEvent* event) {
    // Spontaneous events come from the window system, such as restoring a minimised window, and
    // must not take the cover again.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TConfirmForm::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        FormHide();
}

void TConfirmForm::FormShow() {
    resize(width(), 167);
    modalcover::CentreOnMainWindow(this);
    modalcover::Acquire(this);
}

void TConfirmForm::FormHide() {
    modalcover::Release(this);
}

void TConfirmForm::OKRectClick() {
    done(1);
}

void TConfirmForm::YesRectClick() {
    done(6);
}

void TConfirmForm::NoRectClick() {
    done(7);
}

// ConfirmForm must exist. If it is already open, this text appears in the second dialog that exec
// creates.
void ShowMessageDialog(const QString& text) {
    ConfirmForm->SetMsg(text);
    ConfirmForm->SetOKOnly(true);
    ConfirmForm->exec();
}
