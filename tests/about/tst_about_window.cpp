// The real About window against the local update service: the signed check and every kind of
// reply, the panels, the showing, dragging, and the download end to end (with and without a
// length, broken off, refused, into a folder that cannot take it), with the file that was there
// kept whenever a download is not whole.
#include "UpdateServiceFixture.h"

#include "platform/SaveDialog.h"
#include "rules/UpdateCheck.h"
#include "support/MarkupWatch.h"
#include "support/TestSupport.h"
#include "utils/UtilsUnit.h"
#include "windows/AboutUnit.h"
#include "windows/WindowsFixture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTextBrowser>

using namespace updatetest;

namespace {
const QString kChecking = QStringLiteral("Checking for a new version...");
// The window puts the offered version's name in place of %s; the tests compare with the finished
// sentence, such as "New version 1.1.0 is available."
const QString kFound = QStringLiteral("New version %s is available.");
const QString kNone = QStringLiteral("No New Version Found");
// Only the beginning of a failure's message; the tests append the reason they expect.
const QString kFailed = QStringLiteral("The check for a new version failed: ");
const QString kLink = QStringLiteral("/download/LumiroomRQAssist-1.1.0.pkg");
const QString kCheckPath = QString::fromLatin1(update::LatestVersionPath);
// Names version 1.1.0, the one the service offers unless a test passes other options, so it fits
// only rows that keep that version.
const QString kNotFetched =
    QStringLiteral("New version 1.1.0 is available, but it cannot be downloaded from the link offered.");

// Makes the same bytes for the same size and seed, so a test can build the expected content again
// instead of keeping it. Different seeds give different packages.
QByteArray packageBytes(int size, char seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    // i * 7 alone would repeat every 256 bytes; i / 251 adds one more every 251 bytes. A block
    // that is lost, doubled or moved by 256 bytes therefore shows up in the comparison.
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7 + i / 251);
    return bytes;
}

// Replaces the file's whole content. The file is flushed and closed when f goes out of scope, so
// another process can read it as soon as this returns.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(bytes);
}

// A file that cannot be opened gives "<missing>" and not an empty array, so that an absent file
// and an empty one compare differently.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The log's texts that begin with one of `prefixes`, in their order.
QStringList logLines(const QStringList& prefixes) {
    QStringList out;
    for (const QString& line : testsupport::LogTexts()) {
        for (const QString& p : prefixes) {
            if (line.startsWith(p)) {
                out << line;
                // A line that matches two prefixes is still taken once.
                break;
            }
        }
    }
    return out;
}

// Delivers one mouse event straight to target, past the window system. sendEvent returns after the
// widget has handled it, so the effect can be checked on the next line.
void sendMouse(QWidget* target, QEvent::Type type, const QPoint& local, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The global position is worked out from where the target is now. After a drag step has moved
    // the window, callers must therefore map their point again before the next event.
    QMouseEvent e(type, QPointF(local), target->mapToGlobal(QPointF(local)), button, buttons, modifiers);
    QApplication::sendEvent(target, &e);
}
} // namespace

// Each test gets a new service and new windows through open, and cleanup takes them down; only the
// temporary folder and the certificates last for the whole run. AboutForm is used after open,
// because that is where the windows are created.
class TestAboutWindow : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Filled once by initTestCase and only read afterwards.
    Certificates m_certs;
    std::unique_ptr<windowstest::Windows> m_windows;
    std::unique_ptr<Service> m_service;
    // The paths offered to the save dialog, in call order; the presenters that record them append
    // here and init empties the list.
    QStringList m_proposed;
    // Must be set before open, which copies it into the settings; init puts it back to -1.
    qint64 m_downloadLimit = -1; // bytes; -1: the installation's default

    QString root() const { return m_dir.filePath("root"); }
    QString downloads() const { return m_dir.filePath("downloads"); }
    // Next to app/bin, where the About window looks for the page by way of bin/../Resources.
    QString licencePath() const { return root() + "/app/Resources/LICENSE.html"; }

    // The service with `options`, the installation settings that point at it, and the twelve
    // windows with the update check's texts of the English language file.
    void open(const QStringList& options, int timeoutSeconds = 3, bool otherHost = false) {
        // The service comes first because it listens on a port chosen at its start, and the
        // settings below need the origin that holds this port.
        m_service = std::make_unique<Service>(m_certs, options, m_dir.filePath("requests"), otherHost);
        QVERIFY2(m_service->started(), qPrintable(m_service->errors()));
        InstallSettings settings = Settings(m_certs, m_service->origin(), timeoutSeconds);
        // Without an override the field keeps the value InstallSettings gives it. 0 counts as a
        // limit, only negative values mean the default.
        if (m_downloadLimit >= 0)
            settings.UpdateDownloadLimit = m_downloadLimit;
        SetInstallation(settings);
        m_windows = std::make_unique<windowstest::Windows>(root());
        // QFile::copy creates no folder and overwrites nothing, so app/Resources must exist by now
        // and hold no page from an earlier test. The copy also has to come before the window is
        // shown, since showing loads the page.
        QVERIFY(QFile::copy(ZEQ_SOURCE_DIR "/resources/Resources/LICENSE.html", licencePath()));
        m_windows->Create();
        // These texts must be set before the first check; the labels are compared with them word
        // for word.
        AboutForm->SetCheckingNewVer(kChecking);
        AboutForm->NewVersion = QStringLiteral("New Version: ");
        AboutForm->SetNewVersionFound(kFound);
        AboutForm->SetNoNewVersionFound(kNone);
        AboutForm->show();
    }

    // A new service in place of the running one; the windows stay.
    void restartService(const QStringList& options) {
        // The old service goes first: its destructor kills the process, and only then does the new
        // constructor empty the shared requests folder. In the other order the old process could
        // still write there, and request counts start again from an empty folder.
        m_service.reset();
        m_service = std::make_unique<Service>(m_certs, options, m_dir.filePath("requests"));
        QVERIFY(m_service->started());
        // The new service has a new port, so the settings must follow it. They are built afresh
        // with the default time-out and without m_downloadLimit.
        SetInstallation(Settings(m_certs, m_service->origin()));
    }

    // Runs a whole check at once: the click prepares the panel and starts the 500 ms timer, and
    // the direct call of the timer's handler does the request without waiting for it. The reply
    // has been dealt with when this returns, so callers can read the labels straight away.
    void check() {
        AboutForm->ChkNewVerBtnClick();
        AboutForm->ApiTimerTimer();
    }

    // Checks, closes the check panel and saves the offered package as `target`.
    void startDownload(const QString& target) {
        // The service must offer a link that can be fetched, otherwise the button stays hidden and
        // the next line fails.
        check();
        QVERIFY(AboutForm->DownloadNowBtn->isVisible());
        AboutForm->ChkNewVerOKBtnClick();
        // Stands in for the save dialog: it notes the proposed path and answers with target. It
        // stays installed until another presenter or cleanup replaces it, and it holds this.
        platform::SetSaveDialogPresenter([this, target](QWidget*, const QString& proposed) {
            m_proposed << proposed;
            return target;
        });
        AboutForm->DownloadNowBtnClick();
    }

    // Waits for the download's result and then for its last log line, with one clock for both, so
    // the two waits together take about ms at most. The result tells only whether the download
    // left the running state; tests check the log themselves.
    bool waitForEnd(int ms = 15000) {
        QElapsedTimer clock;
        clock.start();
        // qWait keeps the event loop running, so timers and queued calls of the window go on while
        // the test waits.
        while (AboutForm->DownloadResult.load() == TAboutForm::DownloadRunning && clock.elapsed() < ms)
            QTest::qWait(20);
        // The worker's closing line follows the end.
        while (!testsupport::LogTexts().join('\n').contains("HttpDownload: Status = ") &&
               clock.elapsed() < ms)
            QTest::qWait(20);
        return AboutForm->DownloadResult.load() != TAboutForm::DownloadRunning;
    }

    // Hidden files are listed too, so a partial file left under a dotted name would be found.
    // Folders are not listed.
    QStringList leftovers() const {
        return QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Made once for the whole run and shared by the tests; without them no service can start,
        // so a failure ends the run here.
        QVERIFY2(MakeCertificates(m_dir.filePath("certs"), &m_certs),
                 "openssl could not make the certificates");
        // The version the About window shows; showing() expects it in VerLabel.
        AppVersionStr = QStringLiteral("1.0.0");
        // The user's Downloads folder is the test's own, wherever the process runs.
        QVERIFY(QDir().mkpath(m_dir.filePath("config")));
        // On Linux the user's folders are looked up in user-dirs.dirs inside XDG_CONFIG_HOME. The
        // format wants the path in quotes, and it is absolute here.
        writeFile(m_dir.filePath("config/user-dirs.dirs"),
                  "XDG_DOWNLOAD_DIR=\"" + downloads().toUtf8() + "\"\n");
        // Set before a window exists and left in place for all tests of the run.
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
    }
    // Runs before each test and each data row. The folder is made anew because tests leave files
    // in it and one row of saveDialogProposal removes it.
    void init() {
        QDir(downloads()).removeRecursively();
        QDir().mkpath(downloads());
        m_proposed.clear();
        m_downloadLimit = -1;
    }
    void cleanup() {
        // The windows go before the service, so a download that is still running is ended by the
        // window and not by a lost connection. This also runs after a failed test.
        m_windows.reset();
        m_service.reset();
        // The presenters capture the test object or local paths, so none may stay for the next
        // test.
        platform::SetSaveDialogPresenter({});
    }

    // The panel while the check waits, then one signed request whose bytes the service checks,
    // and the offered version with its label, message and button.
    void checkFindsNewVersion() {
        open({});
        TAboutForm* about = AboutForm;
        // Only the click, not check(), so that the panel can be examined while the timer has yet
        // to fire. No event loop runs in between, so the check cannot start by itself.
        about->ChkNewVerBtnClick();
        QVERIFY(about->ChkNewVerPanel->isVisible());
        QVERIFY(!about->MainPanel->isEnabled());
        QVERIFY(!about->WebBrowser1->isVisible());
        QCOMPARE(about->ChkNewVerMsgLabel->text(), kChecking);
        // The bar's fill starts at 10 and reaches the full 268 when the answer is in.
        QCOMPARE(about->ProgressNowRect->width(), 10);
        QVERIFY(about->ApiTimer.isActive());
        QCOMPARE(about->ApiTimer.interval(), 500);
        QVERIFY(about->DownloadNowBtn->isHidden());

        // Taken with the same offset before and after the request, so the time that was signed
        // must lie between the two, ends included. An exact value could not be foretold.
        const qint64 before = update::SignatureTime(QDateTime::currentDateTime(), kTimeOffset);
        about->ApiTimerTimer();
        const qint64 after = update::SignatureTime(QDateTime::currentDateTime(), kTimeOffset);
        QVERIFY(!about->ApiTimer.isActive());
        QCOMPARE(about->ProgressNowRect->width(), 268);
        QCOMPARE(about->ChkNewVerMsgLabel->text(), QStringLiteral("New version 1.1.0 is available."));
        QVERIFY(about->NewVersionLabel->isVisible());
        QCOMPARE(about->NewVersionLabel->text(), QStringLiteral("New Version: 1.1.0"));
        QVERIFY(about->DownloadNowBtn->isVisible());
        QCOMPARE(about->downloadLink(), kLink);
        QCOMPARE(about->versionName, QStringLiteral("1.1.0"));
        // Kept as text, just as the service sent it.
        QCOMPARE(about->versionCode, QStringLiteral("101000000"));
        // The service's output comes through a pipe of its own and may arrive later than its
        // reply, hence the wait.
        QVERIFY2(m_service->waitFor("  accepted", 2000), qPrintable(m_service->output()));

        const QByteArray request = m_service->request(1);
        // Cuts at the blank line that ends the header. Splitting at '\n' leaves a '\r' on the
        // lines, which is why the expected request line below ends with one.
        const QList<QByteArray> lines = request.left(request.indexOf("\r\n\r\n")).split('\n');
        QCOMPARE(lines.first(), QByteArray("POST /api/external/v1/appversion/latest-version HTTP/1.1\r"));
        QStringList names;
        QByteArray time, signature;
        for (QByteArray line : lines.mid(1)) {
            line = line.trimmed();
            // Cuts at the first colon only, so a value that holds a colon itself stays whole.
            const QByteArray name = line.left(line.indexOf(':'));
            const QByteArray value = line.mid(line.indexOf(':') + 1).trimmed();
            // Picks the headers the service's interface asks for and passes over those the HTTP
            // client adds, such as Host. The names are matched with their exact case, and the list
            // keeps the order in which they were sent.
            if (QList<QByteArray>{"Client-No", "Signature-Time", "Signature", "Content-Type", "Accept",
                                  "Accept-Encoding"}
                    .contains(name))
                names << QString::fromLatin1(line);
            if (name == "Signature-Time")
                time = value;
            if (name == "Signature")
                signature = value;
        }
        QVERIFY(time.toLongLong() >= before && time.toLongLong() <= after);
        QCOMPARE(names, (QStringList{"Client-No: 2", "Signature-Time: " + time, "Signature: " + signature,
                                     "Content-Type: application/json", "Accept: application/json",
                                     "Accept-Encoding: UTF-8"}));
        // Computed again from the time that was really sent and the shared key, so the header must
        // fit this very request.
        QCOMPARE(signature, update::Signature(QString::fromLatin1(time), kApiKey).toLatin1());
        // Skips the four bytes of the blank line and compares the body byte for byte, with its
        // uneven spaces and the closing line feed.
        QCOMPARE(request.mid(request.indexOf("\r\n\r\n") + 4),
                 QByteArray("{\"packageName\": \"com.halvex.lumiroom.test\",\"versionCode\" : 104000000}\n"));
    }

    // Every kind of reply: the message line, the fill, the button, what was stored and the log.
    // A check that gets no usable answer says so in the panel, in the bar's place, and shows no
    // box: the panel's OK closes it.
    void replies_data() {
        // Options for the service; "stopped" is no option of the service but a mark that replies()
        // takes out.
        QTest::addColumn<QStringList>("options"); // "stopped": nothing listens at the origin
        QTest::addColumn<QByteArray>("answer");   // sent as it is when not empty
        QTest::addColumn<bool>("otherHost");
        QTest::addColumn<QString>("message"); // a failure's: its beginning
        QTest::addColumn<int>("fill");        // -1: a failure, the bar gives way to the message
        QTest::addColumn<bool>("download");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("logged");
        // The usable data part of a reply. Rows put a result_code of their own before it, so that
        // only that code decides whether the check succeeds.
        const QByteArray data =
            "\"data\":{\"versionName\":\"2.0\",\"versionCode\":\"2\",\"downloadLink\":\"/p.pkg\"}";
        const QStringList none;
        QTest::newRow("no new version") << QStringList{"--answer", "none"} << QByteArray() << false << kNone
                                        << 268 << false << ""
                                        << "";
        // The message ends with a full stop and the log line does not; the log is searched for the
        // text, so the line may go on after it.
        QTest::newRow("status 500") << QStringList{"--answer", "error500"} << QByteArray() << false
                                    << kFailed + "the update service answered 500 Internal Server Error."
                                    << -1 << false << ""
                                    << "TAboutForm.ApiTimerTimer: the update service answered 500 Internal "
                                       "Server Error";
        QTest::newRow("not JSON") << QStringList{"--answer", "not-json"} << QByteArray() << false
                                  << kFailed + "the update service's answer could not be read." << -1 << false
                                  << ""
                                  << "";
        // The reply is refused, yet the version name read before the missing field is expected to
        // stay in versionName.
        QTest::newRow("no versionCode")
            << QStringList{"--answer", "no-version-code"} << QByteArray() << false
            << kFailed + "the update service's answer is incomplete (no versionCode)." << -1 << false << "1.1.0"
            << "";
        // A bare number 200 counts the same as the string "200".
        QTest::newRow("result_code a number") << none << "{\"result_code\":200," + data + "}" << false
                                              << "New version 2.0 is available." << 268 << true << "2.0"
                                              << "";
        // An object is not searched for a code, even when it holds the right one.
        QTest::newRow("result_code an object")
            << none << "{\"result_code\":{\"c\":\"200\"}," + data + "}" << false
            << kFailed + "the update service's answer holds no result code." << -1 << false << ""
            << "";
        QTest::newRow("data an array") << none << QByteArray("{\"result_code\":\"200\",\"data\":[\"2.0\"]}")
                                       << false << kFailed + "the update service's answer is incomplete (no data)."
                                       << -1 << false << ""
                                       << "";
        // The byte 0xFF is never valid in UTF-8. It becomes U+FFFD in the name and the rest of the
        // reply is used as usual.
        QTest::newRow("invalid UTF-8")
            << none
            << QByteArray(
                   "{\"result_code\":\"200\",\"data\":{\"versionName\":\"2.0\xff\",\"versionCode\":\"2\","
                   "\"downloadLink\":\"/p.pkg\"}}")
            << false << QString("New version 2.0\uFFFD is available.") << 268 << true << QString("2.0\uFFFD")
            << "";
        // For this row and the next two the version is announced and its name stored with a full
        // bar, but there is no button, no version label and no stored link. The refused link
        // appears in the log only.
        QTest::newRow("javascript link")
            << QStringList{"--link", "javascript:alert(1)"} << QByteArray() << false << kNotFetched << 268
            << false << "1.1.0"
            << "TAboutForm.ApiTimerTimer: download link not fetched: javascript:alert(1)";
        QTest::newRow("file link")
            << QStringList{"--link", "file:///etc/passwd"} << QByteArray() << false << kNotFetched << 268
            << false << "1.1.0"
            << "TAboutForm.ApiTimerTimer: download link not fetched: file:///etc/passwd";
        // The first ".." takes back "download" and the second would step above the root of the
        // service.
        QTest::newRow("climbing link")
            << QStringList{"--link", "/download/../../etc/passwd"} << QByteArray() << false << kNotFetched
            << 268 << false << "1.1.0"
            << "TAboutForm.ApiTimerTimer: download link not fetched: /download/../../etc/passwd";
        // The fixture passes its own --api-key before the row's options, so this row counts on the
        // later one being used. The request is then signed with a key the service does not hold.
        QTest::newRow("wrong key") << QStringList{"--api-key", "OTHERKY_abcdefghijklmnopqrstuvwxyz0123"}
                                   << QByteArray() << false
                                   << kFailed + "the update service answered 401 Unauthorized." << -1 << false
                                   << ""
                                   << "";
        // Well-formed JSON with code 200, so nothing but its size can make it fail: 52428800 bytes
        // of padding against the 65536 allowed.
        QByteArray large = "{\"result_code\":\"200\",\"pad\":\"" + QByteArray(50 * 1024 * 1024, 'x') + "\"}";
        QTest::newRow("reply of 50 MB")
            << none << large << false
            << kFailed + "no answer from the update service (the reply is larger than 65536 bytes)." << -1
            << false << ""
            << "TAboutForm.ApiTimerTimer: Class = ENetHTTPClientException";
        // The "2 s" in the message is the time-out replies() picks for --hang; the two must be
        // changed together.
        QTest::newRow("never answers")
            << QStringList{"--hang"} << QByteArray() << false
            << kFailed + "no answer from the update service (no reply within 2 s)." << -1 << false << ""
            << "TAboutForm.ApiTimerTimer: Class = ENetHTTPClientException";
        QTest::newRow("no service") << QStringList{"stopped"} << QByteArray() << false
                                    << kFailed + "no answer from the update service (connection refused)."
                                    << -1 << false << ""
                                    << "TAboutForm.ApiTimerTimer: Class = ENetHTTPClientException, Msg = "
                                       "Connection refused";
        // The certificate is signed by the authority the settings trust, so the chain is accepted
        // and only the host name is wrong.
        QTest::newRow("certificate for another host")
            << none << QByteArray() << true << kFailed + "no answer from the update service (SSL handshake failed: The host name did not "
                                           "match any of the valid hosts for this certificate)."
            << -1 << false << ""
            << "";
    }
    // Runs one row: starts the service, checks, compares the panel, the stored fields and the log,
    // then closes the panel and starts another check to see that nothing of the first is left in
    // it.
    void replies() {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, answer);
        QFETCH(bool, otherHost);
        QFETCH(QString, message);
        QFETCH(int, fill);
        QFETCH(bool, download);
        QFETCH(QString, name);
        QFETCH(QString, logged);
        // An empty answer means that the service makes up its own reply from the options.
        if (!answer.isEmpty()) {
            writeFile(m_dir.filePath("answer"), answer);
            options << "--answer-file" << m_dir.filePath("answer");
        }
        // removeAll tells whether the mark was there and takes it out at the same time, so the
        // service never gets it as an argument.
        const bool stopped = options.removeAll(QStringLiteral("stopped")) > 0;
        // Only the silent service is meant to run into the time-out; a loaded machine may take
        // longer than that to serve the others' answers.
        const int timeout = options.contains(QStringLiteral("--hang")) ? 2 : 20;
        open(options, timeout, otherHost);
        // Stopped only now because open needs it running to learn the port; after that nothing
        // listens there and the connection is refused.
        if (stopped)
            m_service->Stop();
        testsupport::MessageCapture boxes; // would catch a box of the framework's
        check();
        TAboutForm* about = AboutForm;
        QVERIFY(about->ChkNewVerPanel->isVisible());
        // The sign of fill separates the two layouts: 0 or more for an answer shown under a bar,
        // -1 for a failure shown in the bar's place.
        if (fill >= 0) {
            QCOMPARE(about->ChkNewVerMsgLabel->text(), message);
            QVERIFY(about->ProgressRect->isVisible());
            QCOMPARE(about->ProgressNowRect->width(), fill);
        } else {
            // Compares the beginning only, as a failure's text may go on after the part the row
            // gives.
            QVERIFY2(about->ChkNewVerMsgLabel->text().startsWith(message),
                     qPrintable(about->ChkNewVerMsgLabel->text()));
            // isHidden asks for the widget's own state, so it cannot pass merely because a parent
            // is not shown.
            QVERIFY(about->ProgressRect->isHidden());
            QVERIFY(about->ProgressNowRect->isHidden());
            // The whole message is inside the panel, above its OK.
            const QRect text = about->ChkNewVerMsgLabel->geometry();
            QVERIFY(about->ChkNewVerMsgLabel->wordWrap());
            QVERIFY(text.bottom() < about->ChkNewVerOKBtn->geometry().top());
            // heightForWidth gives the height the wrapped text needs at the label's width; if it
            // were more than the label's height, the last lines would be cut off.
            QVERIFY2(about->ChkNewVerMsgLabel->heightForWidth(text.width()) <= text.height(),
                     qPrintable(QString::number(about->ChkNewVerMsgLabel->heightForWidth(text.width()))));
        }
        // The button, the version label and the stored link stand or fall together.
        QCOMPARE(about->DownloadNowBtn->isVisible(), download);
        QCOMPARE(about->NewVersionLabel->isVisible(), download);
        QCOMPARE(about->downloadLink().isEmpty(), !download);
        // Compared in failing rows as well: empty when the reply gave no name, "1.1.0" when it
        // broke off after the name.
        QCOMPARE(about->versionName, name);
        QCOMPARE(boxes.messages, QStringList());
        if (!logged.isEmpty())
            QVERIFY2(testsupport::LogTexts().join('\n').contains(logged),
                     qPrintable(testsupport::LogTexts().join('\n')));
        // The panel closes with its OK whatever happened.
        QVERIFY(about->ChkNewVerOKBtn->isVisible());
        QVERIFY(about->ChkNewVerOKBtn->isEnabled());
        about->ChkNewVerOKBtnClick();
        QVERIFY(about->ChkNewVerPanel->isHidden());
        QVERIFY(about->MainPanel->isEnabled());

        // The next check starts with the checking text above the bar again.
        about->ChkNewVerBtnClick();
        QCOMPARE(about->ChkNewVerMsgLabel->text(), kChecking);
        QVERIFY(about->ProgressRect->isVisible());
        QVERIFY(about->ProgressNowRect->isVisible());
        QCOMPARE(about->ProgressNowRect->width(), 10);
        // Back at y = 32 + 64 = 96, whatever layout the first check ended with.
        QCOMPARE(about->ChkNewVerMsgLabel->pos(), QPoint(24, 32 + 64));
        // The click has started the 500 ms timer again; stopped here, it sends no second request.
        about->ApiTimer.stop();
    }

    // The offered version's name is the server's text: shown as it is, markup and all, and
    // nothing that it names is loaded.
    void versionNameShownAsText() {
        const QString name = testsupport::kMarkupPicture + "<b>2.0</b>";
        // Made before the windows, so that anything requested from the first display onwards is
        // noted.
        testsupport::MarkupWatch watch;
        open({"--version-name", name, "--link", "/download/p.pkg"});
        check();
        QCOMPARE(AboutForm->versionName, name);
        QCOMPARE(AboutForm->ChkNewVerMsgLabel->text(), "New version " + name + " is available.");
        // The right text alone proves little, since a label returns its markup unchanged even when
        // it renders it. This asks how the text is shown.
        QVERIFY(testsupport::ShownAsText(AboutForm->ChkNewVerMsgLabel));
        QVERIFY(AboutForm->NewVersionLabel->isVisible());
        QCOMPARE(AboutForm->NewVersionLabel->text(), "New Version: " + name);
        QVERIFY(testsupport::ShownAsText(AboutForm->NewVersionLabel));
        // The picture named in the markup must not have been asked for.
        QCOMPARE(watch.requested(), QStringList());
    }

    // Settings without the service's origin: the check says so and sends nothing.
    void notConfigured() {
        open({});
        testsupport::MessageCapture boxes; // would catch a box of the framework's
        // Changed after open, when the windows already exist: the origin is read at the time of
        // the check, not when the window is made.
        InstallSettings settings = Installation();
        settings.UpdateOrigin.clear();
        SetInstallation(settings);
        check();
        QCOMPARE(boxes.messages, QStringList());
        // The panel names the setting only; the path of the settings file is given in the log,
        // checked below.
        QCOMPARE(AboutForm->ChkNewVerMsgLabel->text(),
                 kFailed + "the update service is not configured (UpdateOrigin is not set).");
        QVERIFY(AboutForm->ProgressRect->isHidden());
        QVERIFY2(testsupport::LogTexts().contains("TAboutForm.ApiTimerTimer: the update service is not "
                                                  "configured (UpdateOrigin is not set in " +
                                                  InstallSettingsPath() + ")"),
                 qPrintable(testsupport::LogTexts().join('\n')));
        // The service is still running and could have been reached, so the zero shows that nothing
        // was sent.
        QCOMPARE(m_service->requestCount(), 0);
    }

    // The second check hides the button at its start; a reply without a message of its own
    // leaves it hidden.
    void checkTwice() {
        open({});
        check();
        // The second half means something only if the first check really left the button showing.
        QVERIFY(AboutForm->DownloadNowBtn->isVisible());
        AboutForm->ChkNewVerOKBtnClick();
        restartService({"--answer", "not-json"});
        check();
        QVERIFY(AboutForm->DownloadNowBtn->isHidden());
        QVERIFY(AboutForm->NewVersionLabel->isHidden());
        // The link of the first check must be gone too, or a later download could fetch an offer
        // that no longer stands.
        QCOMPARE(AboutForm->downloadLink(), QString());
        QCOMPARE(AboutForm->ChkNewVerMsgLabel->text(), kFailed + "the update service's answer could not be read.");
    }

    // The panel's OK within the 500 ms closes it but leaves the check to run; closing the window
    // with the panel open and showing it again brings back a usable body with the licence.
    void checkPanelLifecycle() {
        open({});
        AboutForm->ChkNewVerBtnClick();
        AboutForm->ChkNewVerOKBtnClick();
        QVERIFY(AboutForm->ChkNewVerPanel->isHidden());
        QVERIFY(AboutForm->ApiTimer.isActive());
        // Runs the event loop until the timer fires by itself, the one place where the check is
        // not started by a direct call of its handler.
        QTRY_VERIFY_WITH_TIMEOUT(AboutForm->DownloadNowBtn->isVisible(), 5000);
        QVERIFY(!AboutForm->ApiTimer.isActive());

        AboutForm->ChkNewVerBtnClick();
        // Stopped so that no check runs while the window is closed; what follows is about the
        // panel alone.
        AboutForm->ApiTimer.stop();
        AboutForm->CloseImageMouseUp();
        QVERIFY(AboutForm->isHidden());
        AboutForm->show();
        // Showing the window has to undo what the open panel did: the panel hidden, the body
        // enabled and the licence visible again.
        QVERIFY(AboutForm->ChkNewVerPanel->isHidden());
        QVERIFY(AboutForm->MainPanel->isEnabled());
        QVERIFY(AboutForm->WebBrowser1->isVisible());
        AboutForm->AboutOKBtnMouseUp();
        QVERIFY(AboutForm->isHidden());
    }

    // Every showing: the bundle's version and the licence page from ../Resources beside bin/; a
    // missing page empties only the licence view.
    void showing() {
        open({});
        QCOMPARE(AboutForm->VerLabel->text(), QStringLiteral("1.0.0"));
        // The path keeps its "bin/.." part, so it is compared as the window builds it and not in
        // its shortened form.
        QCOMPARE(AboutForm->WebBrowser1->source(),
                 QUrl("file://" + root() + "/app/bin/../Resources/LICENSE.html"));
        QVERIFY(AboutForm->WebBrowser1->toPlainText().contains("MIT License"));
        QVERIFY(AboutForm->WebBrowser1->toPlainText().contains("Halvex Corporation"));

        AboutForm->hide();
        // Replaced while the window is hidden; the next showing must read the file again and not
        // keep the page loaded before.
        writeFile(licencePath(), "<html><body><p>Second edition</p></body></html>");
        AboutForm->show();
        QCOMPARE(AboutForm->WebBrowser1->toPlainText(), QStringLiteral("Second edition"));

        AboutForm->hide();
        QVERIFY(QFile::remove(licencePath()));
        AboutForm->show();
        QCOMPARE(AboutForm->WebBrowser1->toPlainText(), QString());
        // A check has to work without the licence page as well.
        check();
        QVERIFY(AboutForm->DownloadNowBtn->isVisible());
    }

    // Dragging by the title bar or the body's background with the left button alone.
    void dragging_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("moves");
        QTest::newRow("title bar") << "title" << Qt::LeftButton << Qt::KeyboardModifiers() << true;
        QTest::newRow("body") << "body" << Qt::LeftButton << Qt::KeyboardModifiers() << true;
        QTest::newRow("with Shift") << "body" << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                    << false;
        QTest::newRow("right button") << "title" << Qt::RightButton << Qt::KeyboardModifiers() << false;
        QTest::newRow("on a button") << "button" << Qt::LeftButton << Qt::KeyboardModifiers() << false;
        QTest::newRow("on the licence") << "licence" << Qt::LeftButton << Qt::KeyboardModifiers() << false;
    }
    // Sends press, move, release and one more move, and compares the window's position after each
    // of the two moves.
    void dragging() {
        QFETCH(QString, where);
        QFETCH(Qt::MouseButton, button);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, moves);
        open({});
        TAboutForm* about = AboutForm;
        about->move(300, 120);
        // The title bar has no widget of its own here, so its events go to the window itself. A
        // text browser takes its mouse events on its viewport, so the licence row aims there.
        QWidget* target = where == "title"    ? static_cast<QWidget*>(about)
                          : where == "body"   ? about->MainPanel
                          : where == "button" ? about->ChkNewVerBtn
                                              : about->WebBrowser1->viewport();
        const QPoint at = where == "title"  ? QPoint(200, 16)
                          : where == "body" ? QPoint(380, 20)
                                            : QPoint(10, 10);
        // Fixed before the press. Later points are offsets from it on the screen, so they stay
        // right when the window moves along under the mouse.
        const QPoint global = target->mapToGlobal(at);
        sendMouse(target, QEvent::MouseButtonPress, at, button, button, modifiers);
        // A move event names no button of its own; the one held down is in the buttons argument.
        sendMouse(target, QEvent::MouseMove, target->mapFromGlobal(global + QPoint(25, 14)), Qt::NoButton,
                  button, modifiers);
        // A drag of (25, 14) takes the window from (300, 120) to (325, 134); the other rows must
        // leave it where it was.
        QCOMPARE(about->pos(), moves ? QPoint(325, 134) : QPoint(300, 120));
        sendMouse(target, QEvent::MouseButtonRelease, target->mapFromGlobal(global + QPoint(25, 14)), button,
                  Qt::NoButton, modifiers);
        // Still reports the left button as held, so only the release seen before can keep the
        // window from moving on.
        sendMouse(about, QEvent::MouseMove, about->mapFromGlobal(global + QPoint(60, 60)), Qt::NoButton,
                  Qt::LeftButton);
        QCOMPARE(about->pos(), moves ? QPoint(325, 134) : QPoint(300, 120));
    }

    // The download end to end through the window: the save dialog's proposal, the probe, the GET
    // with its suffix, the panel, the log's lines in order, and the file: replaced only by a whole
    // download, otherwise left as it was, with nothing left beside it.
    void download_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("oldFile");
        // Whether target ends up with the new package; if not, oldFile decides what is expected
        // there.
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("endLines"); // after the two Url lines; %1 is the target
        QTest::addColumn<qint64>("limit");         // the most a download takes; -1: the default
        // The last progress line the log must hold; empty when none is owed (a refusal may come
        // with the first part of the body, before any was taken); "none" when none may be written.
        QTest::addColumn<QString>("progress");
        const QString kept = QStringLiteral(" The file that was there is kept.");
        // 60 % of the package of 300000 bytes that download() writes is 180000. The numbers change
        // with that size.
        const QString brokeOff =
            QStringLiteral("the transfer broke off after 180000 of 300000 bytes (connection closed)");
        const QStringList whole{"DoEndDownload: Done . Code = 200, Status = OK",
                                "HttpDownload: Status = Downloading, Err = ok"};
        // A transfer that did not end has no status to report, hence code 0 and empty fields, and
        // the reason stands in the line between.
        const QStringList broken{"DoEndDownload: Done . Code = 0, Status = ",
                                 "DoEndDownload: Not saved, %1 is left as it was: " + brokeOff,
                                 "HttpDownload: Status = , Err = "};
        const QString beyond =
            QStringLiteral("the download is larger than the limit of 200000 bytes");
        QTest::newRow("with length") << QStringList() << true << true << "File is downloaded." << whole
                                     << qint64(-1) << "100%";
        // The pause at half lets download() look at the progress while part of the file has
        // arrived.
        QTest::newRow("without length") << QStringList{"--no-length", "--pause-at", "50"} << false << true
                                        << "File is downloaded." << whole << qint64(-1) << "0%";
        // Nothing announces the size here, so the limit can only be met while the body comes in.
        // How much progress is logged by then is not fixed, and the row asks for none.
        QTest::newRow("without length, beyond the limit")
            << QStringList{"--no-length"} << true << false << "Download failed: " + beyond + "." + kept
            << QStringList{"DoEndDownload: Done . Code = 0, Status = ",
                           "DoEndDownload: Not saved, %1 is left as it was: " + beyond,
                           "HttpDownload: Status = , Err = "}
            << qint64(200000) << "";
        QTest::newRow("without length, nothing there, beyond the limit")
            << QStringList{"--no-length"} << false << false
            << "Download failed: " + beyond + ". No file was saved."
            << QStringList{"DoEndDownload: Done . Code = 0, Status = ",
                           "DoEndDownload: Not saved, %1 is left as it was: " + beyond,
                           "HttpDownload: Status = , Err = "}
            << qint64(200000) << "";
        // Refused when the length is announced, before any of the body is written.
        QTest::newRow("with a length beyond the limit")
            << QStringList() << true << false << "Download failed: " + beyond + "." + kept
            << QStringList{"DoEndDownload: Done . Code = 0, Status = ",
                           "DoEndDownload: Not saved, %1 is left as it was: " + beyond,
                           "HttpDownload: Status = , Err = "}
            << qint64(200000) << "none";
        // Limit and length are both 300000: a download may be exactly as large as the limit.
        QTest::newRow("with a length up to the limit")
            << QStringList() << true << true << "File is downloaded." << whole << qint64(300000) << "100%";
        QTest::newRow("broken off at 60 %")
            << QStringList{"--break-at", "60"} << true << false << "Download failed: " + brokeOff + "." + kept
            << broken << qint64(-1) << "60%";
        QTest::newRow("broken off, nothing there")
            << QStringList{"--break-at", "60"} << false << false
            << "Download failed: " + brokeOff + ". No file was saved." << broken << qint64(-1) << "60%";
        // Progress gets to 100% here too, although nothing is saved. The status decides, not the
        // percentage.
        QTest::newRow("status 404")
            << QStringList{"--download-status", "404"} << true << false
            << "Download failed: the update service answered 404 Not Found." + kept
            << QStringList{"DoEndDownload: Done . Code = 404, Status = Not Found",
                           "DoEndDownload: Not saved, %1 is left as it was: the update "
                           "service answered 404 Not Found",
                           "HttpDownload: Status = Downloading, Err = not found"}
            << qint64(-1) << "100%";
    }
    // Runs one row from the offer to the closed panel: the state while the download runs, its end,
    // the file, the requests the service received and the log.
    void download() {
        QFETCH(QStringList, options);
        QFETCH(bool, oldFile);
        QFETCH(bool, saved);
        QFETCH(QString, message);
        QFETCH(QStringList, endLines);
        QFETCH(qint64, limit);
        QFETCH(QString, progress);
        // Set before open, which passes it on with the settings.
        m_downloadLimit = limit;
        const QByteArray package = packageBytes(300000, 'a');
        const QByteArray old("the package downloaded last week");
        writeFile(m_dir.filePath("package"), package);
        const QString target = downloads() + "/LumiroomRQAssist-1.1.0.pkg";
        if (oldFile)
            writeFile(target, old);
        // A long time-out: the paused download waits for the test, however loaded the machine.
        open(options + QStringList{"--package-file", m_dir.filePath("package")}, 20);

        startDownload(target);
        QCOMPARE(m_proposed, QStringList{downloads() + "/LumiroomRQAssist-1.1.0.pkg"});
        TAboutForm* about = AboutForm;
        QVERIFY(about->DownloadProgressPanel->isVisible());
        // OK must stay disabled while the download runs, so that the panel cannot be closed over
        // it.
        QVERIFY(!about->DownloadProgressOKBtn->isEnabled());
        QVERIFY(!about->MainPanel->isEnabled());
        QVERIFY(!about->WebBrowser1->isVisible());
        QVERIFY(about->Timer1.isActive());
        QCOMPARE(about->Timer1.interval(), 100);
        if (options.contains("--pause-at")) {
            // Nothing announced: halfway through, the progress is still 0.
            QVERIFY2(m_service->waitFor("  paused after", 20000), qPrintable(m_service->output()));
            // The service's word that it has paused says nothing about what the client has taken
            // in, so the log is awaited as well.
            QTRY_VERIFY_WITH_TIMEOUT(
                testsupport::LogTexts().join('\n').contains("HttpDownload: Progress = 0%"), 20000);
            // Called by hand so that the label shows the present state without waiting for the
            // next 100 ms tick.
            about->Timer1Timer();
            QCOMPARE(about->DownloadProgressMsgLabel->text(), QStringLiteral("Download progress : 0%"));
            m_service->Resume();
        }
        QVERIFY(waitForEnd());
        // The end reaches the panel through the timer's handler; one call after the end brings in
        // the final text and enables OK.
        about->Timer1Timer();
        QCOMPARE(about->DownloadProgressMsgLabel->text(), message);
        QVERIFY(about->DownloadProgressOKBtn->isEnabled());
        if (saved)
            QCOMPARE(about->DownloadProgressNowRect->width(), 268);
        // Three outcomes: the new package, the old file's bytes unchanged, or no file at all.
        QCOMPARE(readFile(target), saved ? package : oldFile ? old : QByteArray("<missing>"));
        // Any partial file left beside the target would be a further name in this list.
        QCOMPARE(leftovers(), (saved || oldFile) ? QStringList{"LumiroomRQAssist-1.1.0.pkg"} : QStringList());

        // The probe, then the GET with ?id= and eight digits from 10000000 to 19999999.
        QCOMPARE(m_service->requestCount(), 3);
        // Request 1 is the check, 2 the probe and 3 the GET. The count is the same in the rows
        // that fail, because the limit and the status are met on the GET.
        QVERIFY(m_service->request(2).startsWith("HEAD " + kLink.toUtf8() + " HTTP/1.1\r\n"));
        const QRegularExpression get("^GET " + QRegularExpression::escape(kLink) +
                                     "\\?id=(1\\d{7}) HTTP/1.1\r\n");
        QVERIFY2(get.match(QString::fromLatin1(m_service->request(3))).hasMatch(),
                 m_service->request(3).left(120).constData());

        const QString link = m_service->origin() + kLink;
        const QString started = "HttpDownload: Url = " + link + ", Target = " + target;
        // The progress lines are left out here, as their number depends on how the body arrives;
        // they are looked at separately below.
        QStringList lines =
            logLines({"HttpDownload: Url", "DoEndDownload", "HttpDownload: Status", "HttpDownload: Err"});
        // The same line is expected twice at the start, before the lines that tell how it ended.
        QCOMPARE(lines.mid(0, 2), (QStringList{started, started}));
        for (QString& l : endLines)
            l.replace("%1", target);
        QCOMPARE(lines.mid(2), endLines);
        // Without an announced length the percentage stays 0 whatever arrived.
        const QStringList progressLines = logLines({"HttpDownload: Progress = "});
        // Finds any percentage that starts with 1 to 9, so only "0%" passes.
        if (options.contains("--no-length"))
            QCOMPARE(progressLines.filter(QRegularExpression(" = [1-9]\\d*%$")), QStringList());
        // "none" asks for no progress line at all, an empty string for nothing, and any other
        // value must be the last line. Earlier percentages are not compared, since they depend on
        // the size of the parts received.
        if (progress == "none") {
            QCOMPARE(progressLines, QStringList());
        } else if (!progress.isEmpty()) {
            QVERIFY(!progressLines.isEmpty());
            QCOMPARE(progressLines.last(), "HttpDownload: Progress = " + progress);
        }

        // Closing the panel has to stop the timer and give the body back, or the window could not
        // be used again.
        about->DownloadProgressOKBtnClick();
        QVERIFY(about->DownloadProgressPanel->isHidden());
        QVERIFY(!about->Timer1.isActive());
        QVERIFY(about->MainPanel->isEnabled());
        QVERIFY(about->WebBrowser1->isVisible());
    }

    // Failures before any GET: the probe's error, a folder that cannot take the file. Logged, told
    // in the panel, closable with OK, and the file that was there stays.
    void downloadFailsBeforeStart_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QString>("message");
        QTest::newRow("probe refused")
            << "refused"
            << "HttpDownload: Err = connection refused"
            << "Download failed: connection refused. The file that was there is kept.";
        QTest::newRow("folder is a file") << "file"
                                          << "HttpDownload: Err = cannot write in "
                                          << "Download failed: cannot write in ";
        QTest::newRow("folder missing") << "missing"
                                        << "HttpDownload: Err = cannot write in "
                                        << "Download failed: cannot write in ";
    }
    // Each row gets its offer from a running service and spoils one thing before the download
    // button is pressed.
    void downloadFailsBeforeStart() {
        QFETCH(QString, kind);
        QFETCH(QString, err);
        QFETCH(QString, message);
        open({});
        check();
        AboutForm->ChkNewVerOKBtnClick();
        QString target = downloads() + "/p.pkg";
        if (kind == "refused") {
            writeFile(target, "old");
            // Stopped after the check, so the link is known and the button can be used, but the
            // probe finds nothing listening.
            m_service->Stop();
        } else if (kind == "file") {
            writeFile(downloads() + "/plain", "a file, not a folder");
            // The path goes through a plain file as if it were a folder, so nothing can be created
            // there whatever the user's rights are.
            target = downloads() + "/plain/p.pkg";
        } else {
            target = downloads() + "/missing/p.pkg";
        }
        platform::SetSaveDialogPresenter([target](QWidget*, const QString&) { return target; });
        AboutForm->DownloadNowBtnClick();
        // Read right after the click without waiting: these failures are found before the click's
        // handler returns.
        QCOMPARE(AboutForm->DownloadResult.load(), int(TAboutForm::DownloadFailed));
        // Even a download that never began tells its result through the timer's handler.
        AboutForm->Timer1Timer();
        QVERIFY2(AboutForm->DownloadProgressMsgLabel->text().startsWith(message),
                 qPrintable(AboutForm->DownloadProgressMsgLabel->text()));
        QVERIFY(AboutForm->DownloadProgressOKBtn->isEnabled());
        QVERIFY(AboutForm->DownloadProgressRect->isHidden());
        const QStringList lines = logLines({"HttpDownload: "});
        // One line for the start and one for the error. A third would mean that the download had
        // gone on.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), "HttpDownload: Url = " + m_service->origin() + kLink + ", Target = " + target);
        QVERIFY2(lines.at(1).startsWith(err), qPrintable(lines.at(1)));
        if (kind == "refused")
            QCOMPARE(readFile(target), QByteArray("old"));
        else
            QCOMPARE(m_service->requestCount(), 2); // the check and the probe; no GET
        // Neither the failed try nor a test for write access may leave anything in the folder;
        // only what the row put there is expected.
        const QStringList there = kind == "refused" ? QStringList{"p.pkg"}
                                  : kind == "file"  ? QStringList{"plain"}
                                                    : QStringList();
        QCOMPARE(leftovers(), there);
        AboutForm->DownloadProgressOKBtnClick();
        QVERIFY(AboutForm->MainPanel->isEnabled());
    }

    // The check carries its signature to its own origin only: a redirect elsewhere is not
    // followed (nothing reaches the other service, whatever the status) and the box says where it
    // pointed; one within the origin is followed.
    void checkRedirects_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("otherOrigin");
        QTest::newRow("302 to another origin") << 302 << true;
        QTest::newRow("307 to another origin") << 307 << true;
        QTest::newRow("307 within the origin") << 307 << false;
    }
    void checkRedirects() {
        QFETCH(int, status);
        QFETCH(bool, otherOrigin);
        // Has a requests folder of its own: the fixture empties the folder it is given, and the
        // two counts must not mix.
        Service other(m_certs, {}, m_dir.filePath("requests-other"));
        QVERIFY(other.started());
        // A full address leads to the other service's port, which makes it another origin; a path
        // alone stays with the service that sent it.
        const QString location = otherOrigin ? other.origin() + kCheckPath : "/v2" + kCheckPath;
        open({"--redirect-check", location, "--redirect-status", QString::number(status)}, 20);
        testsupport::MessageCapture boxes; // would catch a box of the framework's
        check();
        QVERIFY2(m_service->waitFor("  redirected", 2000), qPrintable(m_service->output()));
        QCOMPARE(boxes.messages, QStringList());
        if (otherOrigin) {
            // Gives a request that was wrongly sent on time to arrive, so that the count of 0 is
            // not just read too early.
            QTest::qWait(200);
            QCOMPARE(other.requestCount(), 0);
            QCOMPARE(AboutForm->ChkNewVerMsgLabel->text(),
                     kFailed + "no answer from the update service (redirected to another origin, not "
                               "followed: " + location + ").");
            QVERIFY(AboutForm->DownloadNowBtn->isHidden());
            QVERIFY2(testsupport::LogTexts().join('\n').contains("Redirected to another origin, not followed: " +
                                                                  location),
                     qPrintable(testsupport::LogTexts().join('\n')));
        } else {
            QCOMPARE(AboutForm->ChkNewVerMsgLabel->text(), QStringLiteral("New version 1.1.0 is available."));
            QVERIFY(AboutForm->DownloadNowBtn->isVisible());
            QCOMPARE(m_service->requestCount(), 2);
            // A 307 keeps the method, so the second request must again be a POST, now on the new
            // path.
            QVERIFY(m_service->request(2).startsWith("POST /v2" + kCheckPath.toUtf8() + " HTTP/1.1\r\n"));
        }
    }

    // The download carries nothing signed: it follows an https redirect to another origin and
    // saves what that origin serves.
    void downloadFollowsRedirectToAnotherOrigin() {
        const QByteArray package = packageBytes(120000, 'r');
        writeFile(m_dir.filePath("package"), package);
        // Serves the package itself, so the saved bytes show that the content came through the
        // redirect.
        Service other(m_certs, {"--package-file", m_dir.filePath("package")},
                      m_dir.filePath("requests-other"));
        QVERIFY(other.started());
        open({"--redirect-download", other.origin() + kLink});
        const QString target = downloads() + "/p.pkg";
        startDownload(target);
        QVERIFY(waitForEnd());
        QCOMPARE(AboutForm->DownloadResult.load(), int(TAboutForm::DownloadSaved));
        QCOMPARE(readFile(target), package);
        // The probe and the GET are both redirected, so each arrives here once.
        QCOMPARE(other.requestCount(), 2);
        QVERIFY(other.request(1).startsWith("HEAD " + kLink.toUtf8() + " HTTP/1.1\r\n"));
        // The address given in the redirect is used as it stands; the ?id= suffix of the first GET
        // is not added to it.
        QVERIFY(other.request(2).startsWith("GET " + kLink.toUtf8() + " HTTP/1.1\r\n"));
        for (const QByteArray& request : {other.request(1), other.request(2)}) {
            // Header names do not depend on case, so the request is put in lower case before the
            // search. The line break before the name ties the match to the start of a line, and
            // "signature" covers Signature-Time as well.
            QVERIFY(!request.toLower().contains("\r\nclient-no:"));
            QVERIFY(!request.toLower().contains("\r\nsignature"));
        }
    }

    // The save dialog starts in the user's Downloads folder (the home folder when there is none)
    // and proposes the last segment of the link's path, whatever its query holds.
    void saveDialogProposal_data() {
        QTest::addColumn<QString>("link"); // empty: the service's own
        QTest::addColumn<bool>("downloadsFolder");
        QTest::addColumn<QString>("name");
        QTest::newRow("the offered package") << "" << true << "LumiroomRQAssist-1.1.0.pkg";
        // Here the query holds a slash and "..", which would give a wrong name if the whole link
        // were cut at its last slash.
        QTest::newRow("a query with a path") << "/download/p.pkg?x=/.." << true << "p.pkg";
        // The path has no last segment, so no name is proposed; the one in the query is not used
        // instead.
        QTest::newRow("a link ending with /") << "/download/?x=setup.pkg" << true << "";
        // A right-to-left override would show "gpj.exe" as "exe.jpg".
        QTest::newRow("a bidirectional control") << "/download/%E2%80%AEgpj.exe" << true << "";
        // The folder is removed in the test, and the proposal then starts in the home folder.
        QTest::newRow("no Downloads folder") << "" << false << "LumiroomRQAssist-1.1.0.pkg";
    }
    void saveDialogProposal() {
        QFETCH(QString, link);
        QFETCH(bool, downloadsFolder);
        QFETCH(QString, name);
        open(link.isEmpty() ? QStringList() : QStringList{"--link", link});
        if (!downloadsFolder)
            QVERIFY(QDir(downloads()).removeRecursively());
        check();
        QVERIFY(AboutForm->DownloadNowBtn->isVisible());
        AboutForm->ChkNewVerOKBtnClick();
        platform::SetSaveDialogPresenter([this](QWidget*, const QString& proposed) {
            m_proposed << proposed;
            // An empty path stands for a cancelled dialog, so the test ends with the proposal and
            // no download starts.
            return QString();
        });
        AboutForm->DownloadNowBtnClick();
        const QString folder = downloadsFolder ? downloads() : QDir::homePath();
        // With an empty name the expected proposal is the folder with a slash at its end.
        QCOMPARE(m_proposed, QStringList{QDir::cleanPath(folder) + "/" + name});
    }

    // A cancelled save dialog starts nothing.
    void cancelledSaveDialog() {
        open({});
        check();
        AboutForm->ChkNewVerOKBtnClick();
        platform::SetSaveDialogPresenter([](QWidget*, const QString&) { return QString(); });
        AboutForm->DownloadNowBtnClick();
        QVERIFY(AboutForm->DownloadProgressPanel->isHidden());
        QVERIFY(!AboutForm->Timer1.isActive());
        QVERIFY(AboutForm->MainPanel->isEnabled());
        QTest::qWait(100);
        // The one request is the check. After a cancelled dialog not even the probe may be sent.
        QCOMPARE(m_service->requestCount(), 1);
    }

    // Downloading twice into the same path replaces the first file.
    void downloadTwice() {
        // The two packages differ in size and seed, so the first one, or a mixture of both, cannot
        // pass for the second.
        writeFile(m_dir.filePath("first"), packageBytes(50000, 'f'));
        writeFile(m_dir.filePath("second"), packageBytes(70000, 's'));
        const QString target = downloads() + "/p.pkg";
        open({"--package-file", m_dir.filePath("first")});
        startDownload(target);
        QVERIFY(waitForEnd());
        // Closes the panel of the first download, which gives back the body with the buttons the
        // second one needs.
        AboutForm->DownloadProgressOKBtnClick();
        QCOMPARE(readFile(target), packageBytes(50000, 'f'));
        // Only the service changes; the window is the same, so the second download also shows that
        // nothing of the first is in its way.
        restartService({"--package-file", m_dir.filePath("second")});
        startDownload(target);
        QVERIFY(waitForEnd());
        QCOMPARE(readFile(target), packageBytes(70000, 's'));
        QCOMPARE(leftovers(), QStringList{"p.pkg"});
    }

    // The progress handler: exact rounding with halves to even, the fill from the track's width;
    // without an announced length both keep their values. A count that reaches 100 % before the
    // end is progress, not a finished file: only a whole download says "File is downloaded.".
    void progress_data() {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("fill");
        // 995 of 1000 is 99.5 %, halfway between 99 and 100; the even one is 100, which fills the
        // whole 268.
        QTest::newRow("99.5") << qint64(1000) << qint64(995) << 100 << 268;
        // 98.5 % goes down to the even 98. The fill comes from the rounded figure and drops its
        // fraction: 268 x 0.98 = 262.64, so 262.
        QTest::newRow("98.5") << qint64(1000) << qint64(985) << 98 << 262;
        // Expects the 40 % stored by the test, with 268 x 0.40 = 107.2 shown as 107. A length of 0
        // is treated the same way, so nothing is divided by it.
        QTest::newRow("no length") << qint64(-1) << qint64(995) << 40 << 107;
        QTest::newRow("length 0") << qint64(0) << qint64(995) << 40 << 107;
    }
    void progress() {
        QFETCH(qint64, length);
        QFETCH(qint64, count);
        QFETCH(int, percent);
        QFETCH(int, fill);
        open({});
        TAboutForm* about = AboutForm;
        about->HttpProgress.store(40);
        NewWidth.store(107.2f);
        // With another state Timer1Timer would show the end of a download in place of its
        // progress.
        about->DownloadResult.store(TAboutForm::DownloadRunning);
        about->DownloadProgressOKBtn->setEnabled(false); // as a started download has it
        bool abort = false;
        // Called directly, with no transfer behind it, so that length and count are exactly those
        // of the row.
        about->HttpClientReceiveDataEvent(length, count, abort);
        QVERIFY(!abort);
        QCOMPARE(about->HttpProgress.load(), percent);
        about->Timer1Timer();
        QCOMPARE(about->DownloadProgressNowRect->width(), fill);
        QCOMPARE(about->DownloadProgressMsgLabel->text(),
                 "Download progress : " + QString::number(percent) + "%");
        // Must hold at 100 % too, as OK waits for the download's end and not for the percentage.
        QVERIFY(!about->DownloadProgressOKBtn->isEnabled());
        QCOMPARE(testsupport::LogTexts().last(),
                 "HttpDownload: Progress = " + QString::number(percent) + "%");
    }

    // Hiding and showing the window leaves a running download and its panel as they are; closing
    // the application during the download leaves the file that was there and nothing beside it.
    void windowGoesDuringDownload() {
        writeFile(m_dir.filePath("package"), packageBytes(400000, 'p'));
        const QString target = downloads() + "/p.pkg";
        writeFile(target, "old");
        // The service holds the rest of the package back for as long as the test runs.
        open({"--package-file", m_dir.filePath("package"), "--part", "4096", "--pause-at", "10"}, 20);
        startDownload(target);
        QVERIFY2(m_service->waitFor("  paused after", 20000), qPrintable(m_service->output()));
        // Makes sure that the client has taken in part of the body, so a partial download really
        // exists when the windows go.
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::LogTexts().join('\n').contains("HttpDownload: Progress = 10%"),
                                 20000);
        AboutForm->hide();
        AboutForm->show();
        QVERIFY(AboutForm->DownloadProgressPanel->isVisible());
        QVERIFY(!AboutForm->MainPanel->isEnabled());
        QVERIFY(AboutForm->Timer1.isActive());

        // Destroys the windows with the download still held at the pause. The checks below do not
        // wait, so this call itself must end the download and remove what it had written.
        m_windows.reset();
        QCOMPARE(readFile(target), QByteArray("old"));
        QCOMPARE(leftovers(), QStringList{"p.pkg"});
        // Code 0 marks a transfer ended without a result, and the line shows that the end was
        // still handled while the windows were closing.
        QVERIFY(testsupport::LogTexts().contains("DoEndDownload: Done . Code = 0, Status = "));
    }
};

// Makes the QApplication and runs the slots. The class is declared in a .cpp file, so the moc
// output with its slots has to be included after it.
QTEST_MAIN(TestAboutWindow)
#include "tst_about_window.moc"
