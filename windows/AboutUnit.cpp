/*
 * Builds the About window and runs its update check and download. The check runs in ApiTimerTimer,
 * and the link it finds goes through SetDownloadLink, which shows the download button.
 * DownloadNowBtnClick passes that link to HttpDownload, which opens a temporary file and starts
 * DownloadWorker on a pool thread; the client's handlers fill the file and DoEndDownload puts it
 * in place or discards it. Results reach the widgets mainly through atomics that Timer1Timer
 * polls. DownloadFailure has to be written before DownloadResult is stored, because the timer
 * reads it as soon as it sees the failure.
 */
#include "windows/AboutUnit.h"

#include "platform/Exceptions.h"
#include "platform/SaveDialog.h"
#include "platform/WindowDrag.h"
#include "rules/UpdateCheck.h"
#include "windows/Pictures.h"
#include "utils/HttpPost.h"
#include "utils/InstallSettings.h"
#include "utils/Log.h"
#include "utils/UtilsUnit.h"
#include "windows/MenuUnit.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QTextBrowser>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <cmath>

TAboutForm* AboutForm = nullptr;
// The download bar's fill in pixels: stored as data arrives, read by Timer1Timer.
std::atomic<float> NewWidth{0};

namespace {
constexpr int kTrack = update::ProgressTrackWidth;
// Panels: the message line and the progress bar in panel coordinates, below the 32-high title.
constexpr int kPanelWidth = 316;
constexpr int kPanelHeight = 224;
constexpr int kMessageTop = 32 + 64;
constexpr int kBarTop = 32 + 100;
// The 30-high button ends 16 above the panel's edge: 224 - 30 - 16 = 178, which is also 16 below
// the bar's end at 132 + 30 = 162.
constexpr int kOkTop = kPanelHeight - 30 - 16;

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
    // Half the height of 30, which makes the button's ends round.
    b->setCornerRadius(15);
    b->setObjectName(QStringLiteral("CornerButton1Style1"));
    b->setText(text);
    return b;
}

TRectangle* titleStrip(QWidget* parent, int width) {
    TRectangle* strip = new TRectangle(parent);
    strip->setGeometry(0, 0, width, 32);
    strip->setGradient(0xFF5F648D, 0xFF4B507A);
    // Presses pass through the strip, so that on the form's own title they reach mousePressEvent
    // and start a drag.
    strip->setHitTest(false);
    return strip;
}

// A panel over the body: title strip, message line, progress track with its fill, OK button.
struct Panel {
    // These point to children of the window, which Qt deletes with it; the struct only carries
    // them to the constructor, which keeps them in the form's members.
    TRectangle* panel;
    TLabel* title;
    TLabel* message;
    TRectangle* track;
    TRectangle* fill;
    TCornerButton* ok;
};

Panel makePanel(QWidget* window, const QString& title, const QString& message) {
    Panel p;
    p.panel = new TRectangle(window);
    p.panel->setGeometry(54, 202, kPanelWidth, kPanelHeight);
    p.panel->setFill(0xFF383C60);
    // The panel has the body's fill; its edge and shadow set it apart from the body below.
    p.panel->setStroke(0xFF5F648D);
    auto* shadow = new QGraphicsDropShadowEffect(p.panel);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 150));
    p.panel->setGraphicsEffect(shadow);
    TRectangle* strip = titleStrip(p.panel, kPanelWidth);
    p.title = textLabel(strip, 12, 7, title, 14);
    p.message = textLabel(p.panel, 24, kMessageTop, message, 14);
    p.track = new TRectangle(p.panel);
    p.track->setGeometry(24, kBarTop, kTrack, 30);
    p.track->setFill(0xFFFFFFFF);
    p.track->setOpacity(0.3);
    p.track->setHitTest(false);
    // The fill is the track's sibling, drawn over it from its left end, so that the track's
    // opacity does not dim it.
    p.fill = new TRectangle(p.panel);
    // Starts empty; SetCheckFill and SetDownloadFill later change the width and keep the height of
    // 30.
    p.fill->setGeometry(24, kBarTop, 0, 30);
    p.fill->setFill(0xFF25FFFF);
    p.fill->setHitTest(false);
    p.ok = button(p.panel, (kPanelWidth - 130) / 2, kOkTop, 130, QStringLiteral("OK"));
    // An explicit hide keeps the panel closed when the window is shown; Qt would otherwise show it
    // with the other children.
    p.panel->hide();
    return p;
}

// The panel's message: one line above the bar, or, for a failure, a few lines in the bar's place.
void layoutPanelMessage(TLabel* message, TRectangle* track, TRectangle* fill, bool failure) {
    // The label's auto size doubles as the record of the layout in use: on for the single line,
    // off for a failure. textLabel turns it on, so a new panel starts in the single-line layout,
    // and asking for the layout already in use changes nothing.
    if (failure == !message->autoSize())
        return;
    track->setVisible(!failure);
    fill->setVisible(!failure);
    if (failure) {
        message->setAutoSize(false);
        message->setWordWrap(true);
        message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // From 56 down, 178 - 56 - 8 = 114 high: the text ends at 170, 8 above the OK button.
        message->setGeometry(24, 32 + 24, kTrack, kOkTop - (32 + 24) - 8);
    } else {
        message->setWordWrap(false);
        message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        message->move(24, kMessageTop);
        message->setAutoSize(true);
    }
}
} // namespace

TAboutForm::TAboutForm(QWidget* parent) : QWidget(parent) {
    // Without a frame the system offers no title bar, so the title strip, CloseImage and the drag
    // handlers below do its work.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("About"));
    resize(426, 627);

    TitlePanel = titleStrip(this, 426);
    AboutLabel = textLabel(TitlePanel, 12, 7, QStringLiteral("About"), 16);
    CloseImage = new TImage(this);
    CloseImage->setGeometry(386, 0, 40, 32);
    CloseImage->setPicture(pictures::Close());

    MainPanel = new TRectangle(this);
    // The title's 32 and the body's 595 make up the window's height of 627.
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
    WebBrowser1 = new QTextBrowser(MainPanel);
    WebBrowser1->setGeometry(32, 352, 362, 170);
    // The licence page is shown as it is: its links lead nowhere, and nothing is fetched.
    WebBrowser1->setOpenLinks(false);
    WebBrowser1->setOpenExternalLinks(false);
    AboutOKBtn = button(MainPanel, 145, 534, 136, QStringLiteral("OK"));

    const Panel check =
        makePanel(this, QStringLiteral("Check New Version"), QStringLiteral("No New Version Found"));
    ChkNewVerPanel = check.panel;
    ChkNewVerTitleLabel = check.title;
    ChkNewVerMsgLabel = check.message;
    ProgressRect = check.track;
    ProgressNowRect = check.fill;
    ChkNewVerOKBtn = check.ok;

    const Panel download =
        makePanel(this, QStringLiteral("Download new version"), QStringLiteral("Waiting for start."));
    DownloadProgressPanel = download.panel;
    DownloadProgressTitleLabel = download.title;
    DownloadProgressMsgLabel = download.message;
    DownloadProgressRect = download.track;
    DownloadProgressNowRect = download.fill;
    DownloadProgressOKBtn = download.ok;

    // The check begins half a second after the click, which lets the event loop paint the panel
    // before the request is made.
    ApiTimer.setInterval(500);
    // Ten times a second the download panel catches up with what the other threads have stored.
    Timer1.setInterval(100);
    connect(&ApiTimer, &QTimer::timeout, this, &TAboutForm::ApiTimerTimer);
    connect(&Timer1, &QTimer::timeout, this, &TAboutForm::Timer1Timer);
    connect(AboutOKBtn, &TCornerButton::mouseUp, this, &TAboutForm::AboutOKBtnMouseUp);
    connect(CloseImage, &TImage::mouseUp, this, &TAboutForm::CloseImageMouseUp);
    connect(ChkNewVerBtn, &TCornerButton::clicked, this, &TAboutForm::ChkNewVerBtnClick);
    connect(ChkNewVerOKBtn, &TCornerButton::clicked, this, &TAboutForm::ChkNewVerOKBtnClick);
    connect(DownloadNowBtn, &TCornerButton::clicked, this, &TAboutForm::DownloadNowBtnClick);
    connect(DownloadProgressOKBtn, &TCornerButton::clicked, this, &TAboutForm::DownloadProgressOKBtnClick);
    MainPanel->installEventFilter(this);

    // Comes last, because it hides the version label and the download button, which have to exist
    // by then.
    FormCreate();
}

TAboutForm::~TAboutForm() {
    FormDestroy();
}

void TAboutForm::FormCreate() {
    HttpClient = std::make_unique<THttpClient>(UpdateDownloadOptions());
    SetDownloadLink(QString());
}

// The order matters: the timers stop first, then the client goes, then the worker is waited for.
// Only after that is the stream discarded, since until then a handler or the worker may still use
// it.
void TAboutForm::FormDestroy() {
    ApiTimer.stop();
    Timer1.stop();
    {
        // Ends a running download: its completion runs now, and the worker then ends.
        std::lock_guard<std::mutex> guard(HttpClientLock);
        // Done under the lock that DownloadWorker holds while it starts its request: a worker that
        // comes later finds no client and ends with a failure, and one that came earlier has a
        // request that this call ends.
        HttpClient.reset();
    }
    if (Worker.valid())
        Worker.wait();
    DiscardDownloadStream();
}

// A spontaneous show comes from the window system, for instance when a minimised window is
// restored, and must not reset the panels.
void TAboutForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

// Runs at each opening by the program: resets the check panel, then fills in the version and the
// licence page.
void TAboutForm::FormShow() {
    // An open download panel stays as it is, and with it the disabled body.
    if (DownloadProgressPanel->isHidden())
        ChkNewVerOKBtnClick();
    else
        ChkNewVerPanel->hide();
    VerLabel->setText(AppVersionStr);
    // AppPath has to end with a separator, as "../Resources" is joined straight to it.
    const QString page = MenuUnit::AppPath + QStringLiteral("../Resources/LICENSE.html");
    const QUrl location(QStringLiteral("file://") + page);
    if (!QFileInfo::exists(page)) {
        WebBrowser1->clear();
    } else if (WebBrowser1->source() == location) {
        // Setting the same source again would not read the file anew; reload does.
        WebBrowser1->reload();
    } else {
        WebBrowser1->setSource(location, QTextDocument::HtmlResource);
    }
}

void TAboutForm::AboutOKBtnMouseUp() {
    hide();
}

void TAboutForm::CloseImageMouseUp() {
    hide();
}

void TAboutForm::SetCheckFill(int width) {
    ProgressNowRect->resize(width, 30);
}

void TAboutForm::SetDownloadFill(int width) {
    DownloadProgressNowRect->resize(width, 30);
}

// Only opens the panel and starts the timer; the check itself runs in ApiTimerTimer. The body is
// disabled meanwhile, so neither a second check nor a download can be started from it.
void TAboutForm::ChkNewVerBtnClick() {
    MainPanel->setEnabled(false);
    WebBrowser1->hide();
    // A check that failed before has left the label in its failure layout.
    layoutPanelMessage(ChkNewVerMsgLabel, ProgressRect, ProgressNowRect, false);
    ChkNewVerMsgLabel->setText(CheckingNewVer());
    // A first bit of fill; nothing moves it further until the reply is there and the bar is filled
    // whole.
    SetCheckFill(10);
    ChkNewVerPanel->show();
    ChkNewVerPanel->raise();
    ApiTimer.start();
}

// Also called by FormShow, to bring the window back to its plain state.
void TAboutForm::ChkNewVerOKBtnClick() {
    ChkNewVerPanel->hide();
    MainPanel->setEnabled(true);
    WebBrowser1->show();
}

void TAboutForm::ShowCheckFailure(const QString& reason) {
    // No language file has a text for a failed check, so it is said in English, as the download
    // panel's texts are.
    layoutPanelMessage(ChkNewVerMsgLabel, ProgressRect, ProgressNowRect, true);
    SetCheckFill(0);
    ChkNewVerMsgLabel->setText(update::CheckFailedMessage(reason));
}

void TAboutForm::ApiTimerTimer() {
    // The timer repeats by itself, so it is stopped to make this one check per click.
    ApiTimer.stop();
    // The former offer is withdrawn first, so a check that fails leaves no download button behind.
    SetDownloadLink(QString());
    // Whatever ends the check without a usable answer is said in the panel, which its OK closes.
    try {
        const InstallSettings& settings = Installation();
        const QString problem = UpdateServiceProblem(settings);
        if (!problem.isEmpty()) {
            // The parenthesis stays open here: the log adds the settings file's path before
            // closing it, the panel closes it at once.
            const QString reason = QStringLiteral("the update service is not configured (") + problem;
            Log(QStringLiteral("TAboutForm.ApiTimerTimer: ") + reason + QStringLiteral(" in ") +
                InstallSettingsPath() + QStringLiteral(")"));
            ShowCheckFailure(reason + QStringLiteral(")"));
            return;
        }
        // Read once and used for both the signature and the header lines, which have to carry the
        // same time.
        const QString time =
            QString::number(update::SignatureTime(QDateTime::currentDateTime(), settings.UpdateTimeOffset));
        const QStringList headers = update::HeaderLines(time, update::Signature(time, settings.UpdateApiKey));
        int code = 0;
        QString status;
        const QString reply =
            HttpPost(settings.UpdateOrigin + QLatin1String(update::LatestVersionPath),
                     update::RequestBody(settings.UpdatePackageName), headers, code, status);
        // The bar is full once a reply has arrived, whatever it says; a failure shown afterwards
        // hides it.
        SetCheckFill(kTrack);

        const update::Reply r = update::ReadReply(code, status, reply, settings.UpdateOrigin);
        if (r.outcome == update::Reply::Outcome::NoNewVersion) {
            ChkNewVerMsgLabel->setText(NoNewVersionFound());
            return;
        }
        // Stored before the outcomes below are told apart, because the refused link's message and
        // SetDownloadLink both show versionName. A value the reply lacks leaves the former one in
        // place.
        if (r.versionName)
            versionName = *r.versionName;
        if (r.versionCode)
            versionCode = *r.versionCode;
        if (r.outcome == update::Reply::Outcome::Unusable) {
            Log(QStringLiteral("TAboutForm.ApiTimerTimer: ") + r.problem);
            ShowCheckFailure(r.problem);
            return;
        }
        if (r.outcome == update::Reply::Outcome::RefusedLink) {
            // Cut to 200 characters, since the link comes from the server and may be of any
            // length.
            Log(QStringLiteral("TAboutForm.ApiTimerTimer: download link not fetched: ") +
                r.downloadLink->left(200));
            // Said in English as the download panel is: no language file has a text for it.
            ChkNewVerMsgLabel->setText(QStringLiteral("New version %1 is available, but it cannot be "
                                                      "downloaded from the link offered.")
                                           .arg(versionName));
            return;
        }
        // Reached only with a link that was not refused; this makes the download button appear.
        SetDownloadLink(*r.downloadLink);
        ChkNewVerMsgLabel->setText(update::NewVersionMessage(NewVersionFound(), versionName));
    } catch (const std::exception& e) {
        // An exception from any step above ends here, so the panel always gets a message in place
        // of the one that says a check is running.
        Log(QStringLiteral("TAboutForm.ApiTimerTimer: Class = ") + ExceptionClassName(e) +
            QStringLiteral(", Msg = ") + ExceptionMessage(e));
        ShowCheckFailure(update::NoAnswerReason(ExceptionMessage(e)));
    }
}

// Dragging: the title bar lets presses through to the window; the body reports them here.
void TAboutForm::mousePressEvent(QMouseEvent* event) {
    FormMouseDown(event->buttons(), event->modifiers(), event->globalPosition());
}

void TAboutForm::mouseMoveEvent(QMouseEvent* event) {
    FormMouseMove(event->buttons(), event->globalPosition());
}

void TAboutForm::mouseReleaseEvent(QMouseEvent*) {
    FormMouseUp();
}

// Reports the body's mouse events to the same three drag methods the window's own handlers use.
// Presses and releases then go on as usual; only moves are kept from going further.
bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == MainPanel) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            FormMouseDown(e->buttons(), e->modifiers(), e->globalPosition());
            break;
        }
        case QEvent::MouseMove: {
            // Taken here: the body would pass it on to the window, a second time.
            auto* e = static_cast<QMouseEvent*>(event);
            FormMouseMove(e->buttons(), e->globalPosition());
            return true;
        }
        case QEvent::MouseButtonRelease:
            FormMouseUp();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TAboutForm::FormMouseDown(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                               const QPointF& screenPos) {
    // Compared for equality, so the left button has to be the only one held, and no modifier key
    // with it.
    if (buttons != Qt::LeftButton || modifiers != Qt::NoModifier)
        return;
    platform::BeginWindowDrag(DragX, DragY, screenPos);
}

void TAboutForm::FormMouseMove(Qt::MouseButtons buttons, const QPointF& screenPos) {
    if (buttons != Qt::LeftButton)
        return;
    platform::MoveDraggedWindow(this, DragX, DragY, screenPos);
}

void TAboutForm::FormMouseUp() {
    DragX = 0;
    DragY = 0;
}

// The link decides what is shown: an empty one hides the label and the button, any other shows
// both. versionName has to be set before the call, because the label's text is built from it here.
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
    // isHidden asks for the button's own state; isVisible would also be false while the whole
    // window is closed, and the label would then miss the change.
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

// The download.

void TAboutForm::ShowDownloadMessage(const QString& text) {
    // Also undoes a failure's layout; clearing the flag afterwards lets the next failure be shown.
    layoutPanelMessage(DownloadProgressMsgLabel, DownloadProgressRect, DownloadProgressNowRect, false);
    DownloadFailureShown = false;
    DownloadProgressMsgLabel->setText(text);
}

// Timer1 keeps ticking until OK is pressed, so the flag makes the message be built once per
// failure. The reason loses its final stop because the sentence added after it begins with one.
void TAboutForm::ShowDownloadFailure() {
    if (DownloadFailureShown)
        return;
    DownloadFailureShown = true;
    layoutPanelMessage(DownloadProgressMsgLabel, DownloadProgressRect, DownloadProgressNowRect, true);
    // The reason may quote the server (a reason phrase).
    DownloadProgressMsgLabel->setText(QStringLiteral("Download failed: ") +
                                      update::PanelText(update::WithoutFinalStop(DownloadFailure), update::kMostReasonShown) +
                                      (TargetExisted ? QStringLiteral(". The file that was there is kept.")
                                                     : QStringLiteral(". No file was saved.")));
}

void TAboutForm::DownloadNowBtnClick() {
    // An empty path means no file was chosen; nothing has been changed yet, so the window stays as
    // it was.
    const QString path = platform::AskSaveFileName(this, update::ProposedFileName(downloadLink()));
    if (path.isEmpty())
        return;
    const QString link = update::DownloadAddress(Installation().UpdateOrigin, downloadLink());

    MainPanel->setEnabled(false);
    WebBrowser1->hide();
    SetDownloadFill(0);
    // Set before Timer1 starts, or its first tick could show the result of the previous download.
    DownloadResult.store(DownloadRunning);
    ShowDownloadMessage(QStringLiteral("Waiting for start."));
    DownloadProgressPanel->show();
    DownloadProgressPanel->raise();
    // Stays disabled until there is a result, so the panel cannot be closed by it, nor a second
    // download begun, while one is running.
    DownloadProgressOKBtn->setEnabled(false);
    NewWidth.store(0);
    Timer1.start();

    if (link.isEmpty()) {
        // Only https links are fetched; the check offers no other, so the settings changed since.
        TargetExisted = QFileInfo::exists(path);
        Log(QStringLiteral("HttpDownload: Err = not an https link: ") + downloadLink().left(200));
        DownloadFailure = QStringLiteral("the link is not an https address");
        // Only stored here: the next tick of Timer1 shows the reason and enables OK.
        DownloadResult.store(DownloadFailed, std::memory_order_release);
        return;
    }
    QString err;
    // `err` is not looked at, because a failure reaches the panel through DownloadResult.
    HttpDownload(link, path, err);
}

// Each path returns an empty string: Err holds only a failure of the HEAD request, and the outcome
// of the download comes through DownloadResult.
QString TAboutForm::HttpDownload(const QString& Url, const QString& Target, QString& Err) {
    // The previous worker has at most its closing line to write.
    if (Worker.valid())
        Worker.wait();
    HttpProgress.store(0);
    HttpStatus.clear();
    Err.clear();
    try {
        // Asked on the calling thread before the body is fetched. Only an exception counts as a
        // failure here; the status of the download itself is checked in DoEndDownload.
        HttpClient->Execute("HEAD", Url, QByteArray(), {});
    } catch (const std::exception& e) {
        Err = ExceptionMessage(e).toLower();
    }
    Log(QStringLiteral("HttpDownload: Url = ") + Url + QStringLiteral(", Target = ") + Target);

    // The body goes into a temporary file beside the target; the target is replaced only when the
    // download is whole, so a failure leaves whatever was there.
    DownloadTarget = Target;
    TargetExisted = QFileInfo::exists(Target);
    auto stream = std::make_unique<QSaveFile>(Target);
    const bool opened = stream->open(QIODevice::WriteOnly);
    if (!opened || !Err.isEmpty()) {
        // When the request and the file have both failed, the request's error is the one told.
        const QString reason = !Err.isEmpty()
                                   ? Err
                                   : QStringLiteral("cannot write in ") + QFileInfo(Target).absolutePath() +
                                         QStringLiteral(": ") + stream->errorString();
        Log(QStringLiteral("HttpDownload: Err = ") + (Err.isEmpty() ? reason.toLower() : Err));
        if (opened)
            stream->cancelWriting();
        stream.reset();
        DownloadFailure = reason;
        DownloadResult.store(DownloadFailed, std::memory_order_release);
        return QString();
    }
    // Handed over before the worker starts, because the data handler writes into it.
    DownloadStream = std::move(stream);
    // Still true from an earlier download; left so, the worker would not wait for this one.
    HttpDone.store(false);

    // Shared because the pool's task has to be copyable and a promise is not. Its value is set as
    // the task's last step, so whoever waits on Worker knows that DownloadWorker has returned.
    auto finished = std::make_shared<std::promise<void>>();
    Worker = finished->get_future();
    QThreadPool::globalInstance()->start([this, Url, Target, finished] {
        DownloadWorker(Url, Target);
        finished->set_value();
    });
    return QString();
}

void TAboutForm::DiscardDownloadStream() {
    // With no stream open there is nothing to do, so this can be called whatever state the
    // download is in.
    if (!DownloadStream)
        return;
    DownloadStream->cancelWriting();
    DownloadStream.reset(); // removes the temporary file
}

// Runs on a pool thread: starts the request and stays until DoEndDownload reports the end. It
// settles the outcome itself only when no request came about.
void TAboutForm::DownloadWorker(const QString& link, const QString& path) {
    QRandomGenerator random(quint32(QDateTime::currentMSecsSinceEpoch()));
    // The number has eight digits in each case: bounded gives 0 to 9999999, so the id lies between
    // 10000000 and 19999999.
    const QString address =
        link + QStringLiteral("?id=") + QString::number(10000000 + random.bounded(10000000));

    HttpAsyncHandlers handlers;
    handlers.data = [this](const QByteArray& part) {
        // A part counts as taken only when it was written whole; after a failed write
        // DoEndDownload finds the cause in the stream's error.
        return DownloadStream && DownloadStream->write(part) == part.size();
    };
    handlers.receiveData = [this](qint64 length, qint64 count, bool& abort) {
        HttpClientReceiveDataEvent(length, count, abort);
    };
    handlers.done = [this](const std::shared_ptr<HttpAsyncResult>& result) { DoEndDownload(result); };

    std::shared_ptr<HttpAsyncResult> handle;
    QString startError;
    try {
        std::lock_guard<std::mutex> guard(HttpClientLock);
        // "identity" asks for the body uncompressed, so that the bytes received can be compared
        // with the length announced.
        if (HttpClient)
            handle = HttpClient->BeginGet(address, {{"Accept-Encoding", "identity"}}, handlers);
        AsyncResult = handle;
        Log(QStringLiteral("HttpDownload: Url = ") + link + QStringLiteral(", Target = ") + path);
    } catch (const std::exception& e) {
        startError = ExceptionMessage(e);
    }
    if (handle) {
        // The acquire pairs with the release at the end of DoEndDownload, so the HttpStatus
        // written there can be read below.
        while (!HttpDone.load(std::memory_order_acquire))
            QThread::msleep(50);
    } else {
        if (startError.isEmpty())
            HttpStatus = QStringLiteral("Download Error");
        // The stream goes before the result is stored: once DownloadFailed is seen, OK is enabled
        // and the next download may be started.
        DiscardDownloadStream();
        DownloadFailure = startError.isEmpty() ? QStringLiteral("download error") : startError.toLower();
        DownloadResult.store(DownloadFailed, std::memory_order_release);
    }
    if (HttpProgress.load() >= 100)
        Log(QStringLiteral("HttpDownload: Status = Downloading, Err = ") + HttpStatus.toLower());
    else
        Log(QStringLiteral("HttpDownload: Status = , Err = ") + HttpStatus);
}

void TAboutForm::HttpClientReceiveDataEvent(qint64 ContentLength, qint64 ReadCount, bool& Abort) {
    Q_UNUSED(Abort);
    // Without a known length there is no percentage, and both values stay where they were.
    if (ContentLength > 0) {
        const int progress = update::DownloadPercent(ReadCount, ContentLength);
        HttpProgress.store(progress);
        NewWidth.store(update::ProgressWidth(progress));
    }
    Log(QStringLiteral("HttpDownload: Progress = ") + QString::number(HttpProgress.load()) +
        QStringLiteral("%"));
}

// Settles the download: an empty `reason` at the end means the file is in place. Without a reply
// the causes are tried from the most telling down; the stream's own error comes before a broken
// transfer, because the message about bytes received would hide a full disk.
void TAboutForm::DoEndDownload(const std::shared_ptr<HttpAsyncResult>& result) {
    int code = 0;
    QString reason;
    if (!result->hasReply) {
        if (result->overLimit)
            reason = result->error.toLower();
        else if (DownloadStream && DownloadStream->error() != QFileDevice::NoError)
            reason = QStringLiteral("cannot write ") + DownloadTarget + QStringLiteral(": ") +
                     DownloadStream->errorString();
        else if (result->contentLength > 0 && result->received > 0)
            reason = QStringLiteral("the transfer broke off after %1 of %2 bytes (%3)")
                         .arg(result->received)
                         .arg(result->contentLength)
                         .arg(update::WithoutFinalStop(result->error.toLower()));
        else
            reason = result->error.toLower();
    } else {
        HttpStatus = result->status;
        code = result->code;
        // The file is committed only after the status and the length have passed. With 900 of 1000
        // bytes received the reason becomes "900 of 1000 bytes arrived" and commit is never
        // called, so the target stays as it was. A negative length means none was announced and is
        // not compared.
        if (code != 200)
            reason = update::AnsweredReason(code, result->status);
        else if (result->contentLength >= 0 && result->received != result->contentLength)
            reason =
                QStringLiteral("%1 of %2 bytes arrived").arg(result->received).arg(result->contentLength);
        else if (!DownloadStream || !DownloadStream->commit())
            reason = QStringLiteral("the file could not be put in place: ") +
                     (DownloadStream ? DownloadStream->errorString() : QStringLiteral("it was closed"));
    }
    const bool saved = reason.isEmpty();
    if (saved) {
        DownloadStream.reset();
        HttpProgress.store(100);
        // Widgets may be touched only on the window's thread, so this is queued to it. Qt drops
        // the call if the form is gone by then. Timer1Timer shows the same state, so it does not
        // matter which comes first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                ShowDownloadMessage(QStringLiteral("File is downloaded."));
                DownloadProgressOKBtn->setEnabled(true);
                SetDownloadFill(kTrack);
            },
            Qt::QueuedConnection);
    } else {
        DiscardDownloadStream();
    }
    Log(QStringLiteral("DoEndDownload: Done . Code = ") + QString::number(code) +
        QStringLiteral(", Status = ") + HttpStatus);
    if (!saved)
        Log(QStringLiteral("DoEndDownload: Not saved, ") + DownloadTarget +
            QStringLiteral(" is left as it was: ") + reason);
    // Written before the release store below, which makes it readable to the thread that sees the
    // result.
    DownloadFailure = reason;
    DownloadResult.store(saved ? DownloadSaved : DownloadFailed, std::memory_order_release);
    // Has to stay last: it lets the worker end, and with it whoever waits on Worker, be it the
    // next download or FormDestroy.
    HttpDone.store(true, std::memory_order_release);
}

// Goes on ticking after the end, so a result is applied again at each tick until OK stops the
// timer; repeating it changes nothing on the panel.
void TAboutForm::Timer1Timer() {
    switch (DownloadResult.load(std::memory_order_acquire)) {
    case DownloadSaved:
        ShowDownloadMessage(QStringLiteral("File is downloaded."));
        SetDownloadFill(kTrack);
        DownloadProgressOKBtn->setEnabled(true);
        DownloadProgressOKBtn->setFocus();
        break;
    case DownloadFailed:
        ShowDownloadFailure();
        DownloadProgressOKBtn->setEnabled(true);
        DownloadProgressOKBtn->setFocus();
        break;
    default:
        // Still running: the width and the percentage are the latest the data handler has stored,
        // and the first tick replaces "Waiting for start."
        SetDownloadFill(int(NewWidth.load()));
        ShowDownloadMessage(QStringLiteral("Download progress : ") + QString::number(HttpProgress.load()) +
                            QStringLiteral("%"));
        break;
    }
}

void TAboutForm::DownloadProgressOKBtnClick() {
    // Nothing else stops the polling while the form lives.
    Timer1.stop();
    DownloadProgressPanel->hide();
    MainPanel->setEnabled(true);
    WebBrowser1->show();
}
