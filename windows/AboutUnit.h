// The About window: version, licence, update check and download.
#pragma once

#include "platform/Controls.h"

#include <QString>
#include <QWidget>

class TAboutForm : public QWidget {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    // Empty: the new-version label and Download Now are hidden; otherwise they show, the label
    // reading NewVersion followed by versionName.
    void SetDownloadLink(const QString& link);
    const QString& downloadLink() const { return FDownloadLink; }

    // Texts of the update check, set by the language loader.
    const QString& CheckingNewVer() const { return FCheckingNewVer; }
    void SetCheckingNewVer(const QString& text);
    const QString& NewVersionFound() const { return FNewVersionFound; }
    // While Download Now shows, the new-version label is set again from NewVersion.
    void SetNewVersionFound(const QString& text);
    const QString& NoNewVersionFound() const { return FNoNewVersionFound; }
    // While Download Now is hidden, the hidden new-version label takes the text.
    void SetNoNewVersionFound(const QString& text);
    QString NewVersion; // prefix of the new-version label; stored with no other effect

    QString versionName;
    QString versionCode;

    TRectangle* TitlePanel = nullptr;
    TLabel* AboutLabel = nullptr;
    TImage* CloseImage = nullptr;
    TRectangle* MainPanel = nullptr;
    TLabel* CompanyNameLabel = nullptr;
    TLabel* ProductNameLabel = nullptr;
    TLabel* VersionLabel = nullptr;
    TLabel* VerLabel = nullptr;
    TCornerButton* ChkNewVerBtn = nullptr;
    TLabel* NewVersionLabel = nullptr;
    TCornerButton* DownloadNowBtn = nullptr;
    TLabel* LicenseLabel = nullptr;
    TCornerButton* AboutOKBtn = nullptr;
    TRectangle* ChkNewVerPanel = nullptr;
    TLabel* ChkNewVerTitleLabel = nullptr;
    TLabel* ChkNewVerMsgLabel = nullptr;
    TCornerButton* ChkNewVerOKBtn = nullptr;

private:
    QString FDownloadLink;
    QString FCheckingNewVer;
    QString FNewVersionFound;
    QString FNoNewVersionFound;
};

extern TAboutForm* AboutForm;
