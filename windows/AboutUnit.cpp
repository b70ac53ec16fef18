#include "windows/AboutUnit.h"

#include "session/Pictures.h"
#include "utils/Log.h"

TAboutForm* AboutForm = nullptr;

namespace {
TLabel* textLabel(QWidget* parent, int x, int y, const QString& text, int points) {
    TLabel* l = new TLabel(parent);
    l->move(x, y);
    l->setFontSize(points);
    l->setTextColor(0xFFFFFFFF);
    l->setAutoSize(true);
    l->setText(text);
    return l;
}

TCornerButton* button(QWidget* parent, int x, int y, int w, const QString& text) {
    TCornerButton* b = new TCornerButton(parent);
    b->setGeometry(x, y, w, 30);
    b->setCornerRadius(15);
    b->setObjectName(QStringLiteral("CornerButton1Style1"));
    b->setText(text);
    return b;
}

TRectangle* titleStrip(QWidget* parent, int width) {
    TRectangle* strip = new TRectangle(parent);
    strip->setGeometry(0, 0, width, 32);
    strip->setGradient(0xFF5F648D, 0xFF4B507A);
    strip->setHitTest(false);
    return strip;
}
} // namespace

TAboutForm::TAboutForm(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("About"));
    resize(426, 627);

    TitlePanel = titleStrip(this, 426);
    AboutLabel = textLabel(TitlePanel, 12, 7, QStringLiteral("About"), 16);
    CloseImage = new TImage(this);
    CloseImage->setGeometry(386, 0, 40, 32);
    CloseImage->setPicture(pictures::Close());

    MainPanel = new TRectangle(this);
    MainPanel->setGeometry(0, 32, 426, 595);
    MainPanel->setFill(0xFF383C60);
    CompanyNameLabel = textLabel(MainPanel, 32, 32, QStringLiteral("Halvex Corporation"), 14);
    ProductNameLabel = textLabel(MainPanel, 32, 84, QStringLiteral("Halvex Lumiroom RQ Assist"), 14);
    VersionLabel = textLabel(MainPanel, 32, 136, QStringLiteral("Version:"), 14);
    VerLabel = textLabel(MainPanel, 129, 136, QString(), 14);
    ChkNewVerBtn = button(MainPanel, 145, 168, 136, QStringLiteral("Check New Version"));
    NewVersionLabel = textLabel(MainPanel, 32, 230, QStringLiteral("New Version:"), 14);
    DownloadNowBtn = button(MainPanel, 145, 262, 136, QStringLiteral("Download Now"));
    LicenseLabel = textLabel(MainPanel, 32, 324, QStringLiteral("License Information"), 14);
    AboutOKBtn = button(MainPanel, 145, 534, 136, QStringLiteral("OK"));

    ChkNewVerPanel = new TRectangle(this);
    ChkNewVerPanel->setGeometry(54, 202, 316, 224);
    ChkNewVerPanel->setFill(0xFF383C60);
    TRectangle* checkTitle = titleStrip(ChkNewVerPanel, 316);
    ChkNewVerTitleLabel = textLabel(checkTitle, 12, 7, QStringLiteral("Checking New Version"), 14);
    ChkNewVerMsgLabel = textLabel(ChkNewVerPanel, 24, 32 + 64, QStringLiteral("No New Version Found"), 14);
    ChkNewVerOKBtn = button(ChkNewVerPanel, (316 - 130) / 2, 224 - 30 - 16, 130, QStringLiteral("OK"));
    ChkNewVerPanel->hide();

    SetDownloadLink(QString());
}

void TAboutForm::SetDownloadLink(const QString& link) {
    FDownloadLink = link;
    if (link.isEmpty()) {
        NewVersionLabel->hide();
        DownloadNowBtn->hide();
        return;
    }
    NewVersionLabel->setText(NewVersion + versionName);
    NewVersionLabel->show();
    DownloadNowBtn->show();
}

void TAboutForm::SetCheckingNewVer(const QString& text) {
    FCheckingNewVer = text;
}

void TAboutForm::SetNewVersionFound(const QString& text) {
    FNewVersionFound = text;
    if (!DownloadNowBtn->isHidden())
        NewVersionLabel->setText(NewVersion + versionName);
}

void TAboutForm::SetNoNewVersionFound(const QString& text) {
    FNoNewVersionFound = text;
    Log(QStringLiteral("check DownloadNowBtn Visible"));
    if (DownloadNowBtn->isHidden()) {
        Log(QStringLiteral("set NewVersionLabel to ") + text);
        NewVersionLabel->setText(text);
    }
}
