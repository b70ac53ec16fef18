// The About window: version, licence, update check and download.
#pragma once

#include "platform/Controls.h"
#include "rules/LanguageDefaults.h"
#include "utils/HttpClient.h"

#include <QPointF>
#include <QSaveFile>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>

class QTextBrowser;

// The width of the download's progress fill that Timer1 applies next; written by the HTTP
// client's thread, read by the user-interface thread.
extern std::atomic<float> NewWidth;

class TAboutForm : public QWidget {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);
    ~TAboutForm() override;

    void FormCreate();
    void FormDestroy();
    void FormShow();
    void AboutOKBtnMouseUp();
    void CloseImageMouseUp();
    void ChkNewVerBtnClick();
    // The update check itself, once per switching on of ApiTimer.
    void ApiTimerTimer();
    void ChkNewVerOKBtnClick();
    void FormMouseDown(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, const QPointF& screenPos);
    void FormMouseMove(Qt::MouseButtons buttons, const QPointF& screenPos);
    void FormMouseUp();

    // The download: the save dialog, the panel, then HttpDownload.
    void DownloadNowBtnClick();
    // Probes `Url`, prepares the file for `Target` and starts the worker; `Err` takes the probe's
    // failure text. Returns an empty text.
    QString HttpDownload(const QString& Url, const QString& Target, QString& Err);
    // Each part of the download's body, on the HTTP client's thread.
    void HttpClientReceiveDataEvent(qint64 ContentLength, qint64 ReadCount, bool& Abort);
    // The end of the download's request, on the HTTP client's thread.
    void DoEndDownload(const std::shared_ptr<HttpAsyncResult>& result);
    void Timer1Timer();
    void DownloadProgressOKBtnClick();

    // Empty: the new-version label and Download Now are hidden; otherwise they show, the label
    // reading NewVersion followed by versionName.
    void SetDownloadLink(const QString& link);
    const QString& downloadLink() const { return FDownloadLink; }

    // Texts of the update check, set by the language loader; English until a language file sets them.
    const QString& CheckingNewVer() const { return FCheckingNewVer; }
    void SetCheckingNewVer(const QString& text);
    const QString& NewVersionFound() const { return FNewVersionFound; }
    // While Download Now shows, the new-version label is set again from NewVersion.
    void SetNewVersionFound(const QString& text);
    const QString& NoNewVersionFound() const { return FNoNewVersionFound; }
    // While Download Now is hidden, the hidden new-version label takes the text.
    void SetNoNewVersionFound(const QString& text);
    QString NewVersion = EnglishDefaultText(1031); // prefix of the new-version label; no other effect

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
    QTextBrowser* WebBrowser1 = nullptr;
    TCornerButton* AboutOKBtn = nullptr;
    TRectangle* ChkNewVerPanel = nullptr;
    TLabel* ChkNewVerTitleLabel = nullptr;
    TLabel* ChkNewVerMsgLabel = nullptr;
    TRectangle* ProgressRect = nullptr;
    TRectangle* ProgressNowRect = nullptr;
    TCornerButton* ChkNewVerOKBtn = nullptr;
    TRectangle* DownloadProgressPanel = nullptr;
    TLabel* DownloadProgressTitleLabel = nullptr;
    TLabel* DownloadProgressMsgLabel = nullptr;
    TRectangle* DownloadProgressRect = nullptr;
    TRectangle* DownloadProgressNowRect = nullptr;
    TCornerButton* DownloadProgressOKBtn = nullptr;

    QTimer ApiTimer; // 500 ms, off until a check starts
    QTimer Timer1;   // 100 ms, on while the download panel is open

    // The download's state, shared with the worker and the HTTP client's thread.
    std::atomic<int> HttpProgress{0};
    QString HttpStatus; // published before HttpDone
    std::atomic<bool> HttpDone{false};
    std::shared_ptr<HttpAsyncResult> AsyncResult;
    // How the download ended. The chosen file is replaced only by a whole download (status 200 and
    // every announced byte); until then the body goes into a temporary file beside it.
    enum DownloadEnd : int { DownloadRunning, DownloadSaved, DownloadFailed };
    std::atomic<int> DownloadResult{DownloadRunning};
    QString DownloadFailure; // why it failed; published before DownloadResult

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetCheckFill(int width);
    // Ends the check with `reason` in the panel, in the progress bar's place.
    void ShowCheckFailure(const QString& reason);
    void SetDownloadFill(int width);
    void ShowDownloadMessage(const QString& text);
    void ShowDownloadFailure();
    void DownloadFailedBeforeStart(const QString& reason);
    void DownloadWorker(const QString& link, const QString& path);
    void DiscardDownloadStream();

    float DragX = 0;
    float DragY = 0;
    std::unique_ptr<THttpClient> HttpClient;
    std::mutex HttpClientLock; // the worker starts its request while the client exists
    QString FDownloadLink;
    QString FCheckingNewVer = EnglishDefaultText(1042);
    QString FNewVersionFound = EnglishDefaultText(4004);
    QString FNoNewVersionFound = EnglishDefaultText(4005);
    std::unique_ptr<QSaveFile> DownloadStream;
    bool DownloadFailureShown = false;
    bool TargetExisted = false;
    QString DownloadTarget;
    std::future<void> Worker;
};

extern TAboutForm* AboutForm;
