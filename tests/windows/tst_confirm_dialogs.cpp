// The message dialog and the auto-connect confirmation over the real main window: answers, the
// main window's cover, placement, the Confirm key of config.txt and the box.
#include "WindowsFixture.h"

#include "platform/Exceptions.h"
#include "windows/ConfirmCheckUnit.h"
#include "windows/ConfirmUnit.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace {
const QByteArray kBom("\xEF\xBB\xBF");

// Runs `step` once the modal loop that is about to start is running. A step left over by a failed
// test goes with that test's windows.
void whenShown(std::function<void()> step) {
    QTimer::singleShot(0, MainForm, std::move(step));
}

bool sameImage(const QPixmap& a, const QPixmap& b) {
    return a.cacheKey() == b.cacheKey();
}
} // namespace

class TestConfirmDialogs : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<windowstest::Windows> m_windows;

    QString configPath() const { return ConfigFilePath(); }

private slots:
    void init() {
        m_windows = std::make_unique<windowstest::Windows>(m_dir.path());
        m_windows->Create();
    }
    void cleanup() { m_windows.reset(); }

    // OK alone or Yes and No: which buttons show and what each returns; the cover dims the main
    // window exactly while the dialog is open, and the dialog sits centred on the main window.
    void messageAnswers_data() {
        QTest::addColumn<bool>("okOnly");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");
        QTest::newRow("OK") << true << "OK" << 1;
        QTest::newRow("Yes") << false << "Yes" << 6;
        QTest::newRow("No") << false << "No" << 7;
    }
    void messageAnswers() {
        QFETCH(bool, okOnly);
        QFETCH(QString, button);
        QFETCH(int, result);
        MainForm->move(100, 80);
        ConfirmForm->resize(372, 300); // each showing sets the height back
        ConfirmForm->SetMsg(QStringLiteral("Failed to verify PIN code."));
        ConfirmForm->SetOKOnly(okOnly);
        QCOMPARE(ConfirmForm->Label1->text(), QStringLiteral("Failed to verify PIN code."));

        bool coverWhileOpen = false;
        QStringList shownButtons;
        QRect geometry;
        whenShown([&] {
            coverWhileOpen = MainForm->CoverRect->isVisibleTo(MainForm);
            geometry = ConfirmForm->geometry();
            for (TRectangle* r : {ConfirmForm->OKRect, ConfirmForm->NoRect, ConfirmForm->YesRect})
                if (r->isVisible())
                    shownButtons << r->findChild<TLabel*>()->text();
            TRectangle* target = button == "OK"    ? ConfirmForm->OKRect
                                 : button == "Yes" ? ConfirmForm->YesRect
                                                   : ConfirmForm->NoRect;
            QTest::mouseClick(target, Qt::LeftButton);
        });
        QCOMPARE(ConfirmForm->exec(), result);
        QVERIFY(coverWhileOpen);
        QVERIFY(!MainForm->CoverRect->isVisibleTo(MainForm));
        QVERIFY(!ConfirmForm->isVisible());
        QCOMPARE(shownButtons, okOnly ? QStringList{"OK"} : QStringList({"Cancel", "OK"}));
        QCOMPARE(geometry.size(), QSize(372, 167));
        QCOMPARE(geometry.center(), MainForm->geometry().center());
    }

    // No close box: Escape and a close request leave both dialogs open; only a button ends them.
    void onlyTheButtonsCloseTheDialogs() {
        bool openAfterEscape = false;
        whenShown([&] {
            QTest::keyClick(ConfirmForm, Qt::Key_Escape);
            ConfirmForm->close();
            openAfterEscape = ConfirmForm->isVisible();
            QTest::mouseClick(ConfirmForm->OKRect, Qt::LeftButton);
        });
        ConfirmForm->SetOKOnly(true);
        QCOMPARE(ConfirmForm->exec(), 1);
        QVERIFY(openAfterEscape);

        whenShown([&] {
            QTest::keyClick(ConfirmCheckForm, Qt::Key_Escape);
            ConfirmCheckForm->close();
            openAfterEscape = ConfirmCheckForm->isVisible();
            QTest::mouseClick(ConfirmCheckForm->YesBtn, Qt::LeftButton);
        });
        QCOMPARE(ConfirmCheckForm->exec(), 6);
        QVERIFY(openAfterEscape);
        QVERIFY(!MainForm->CoverRect->isVisibleTo(MainForm));
    }

    // A message asked for while the message dialog is open (a timer during its modal showing)
    // opens over it: the open question keeps its text and buttons, each caller gets its own
    // answer, and the cover stays until the last dialog closes.
    void messageWhileMessageOpen() {
        ConfirmForm->SetMsg(QStringLiteral("first"));
        ConfirmForm->SetOKOnly(false);
        int nested = -1;
        TConfirmForm* over = nullptr;
        QString overText, firstTextDuring;
        bool firstButtonsKept = false, overOnTop = false, coverAfterNested = false;
        whenShown([&] {
            ConfirmForm->SetMsg(QStringLiteral("second"));
            ConfirmForm->SetOKOnly(true);
            whenShown([&] {
                over = qobject_cast<TConfirmForm*>(QApplication::activeModalWidget());
                overOnTop = over && over != ConfirmForm;
                if (!overOnTop) {
                    QApplication::activeModalWidget()->hide(); // ends the loop; the test fails below
                    return;
                }
                overText = over->Label1->text();
                firstTextDuring = ConfirmForm->Label1->text();
                firstButtonsKept = ConfirmForm->YesRect->isVisible() && !ConfirmForm->OKRect->isVisible();
                QTest::mouseClick(over->OKRect, Qt::LeftButton);
            });
            nested = ConfirmForm->exec();
            coverAfterNested = MainForm->CoverRect->isVisibleTo(MainForm);
            QTest::mouseClick(ConfirmForm->YesRect, Qt::LeftButton);
        });
        QCOMPARE(ConfirmForm->exec(), 6);
        QVERIFY(overOnTop);
        QCOMPARE(nested, 1);
        QCOMPARE(overText, QStringLiteral("second"));
        QCOMPARE(firstTextDuring, QStringLiteral("first"));
        QVERIFY(firstButtonsKept);
        QVERIFY(coverAfterNested);
        QVERIFY(!MainForm->CoverRect->isVisibleTo(MainForm));
    }

    // The confirmation asked for again while it is open is answered No at once, without a second
    // window; a message shown over the confirmation leaves the cover to the confirmation.
    void requestsWhileConfirmationOpen() {
        config::WriteLines(configPath(), {"Confirm=0"});
        int again = -1, message = -1;
        bool coverAfterMessage = false;
        QWidget* topDuringMessage = nullptr;
        whenShown([&] {
            again = ConfirmCheckForm->exec();
            ConfirmForm->SetMsg(QStringLiteral("Pin code is expired, please connect again."));
            ConfirmForm->SetOKOnly(true);
            whenShown([&] {
                topDuringMessage = QApplication::activeModalWidget();
                QTest::mouseClick(ConfirmForm->OKRect, Qt::LeftButton);
            });
            message = ConfirmForm->exec();
            coverAfterMessage = MainForm->CoverRect->isVisibleTo(MainForm);
            QTest::mouseClick(ConfirmCheckForm->NoBtn, Qt::LeftButton);
        });
        QCOMPARE(ConfirmCheckForm->exec(), 7);
        QCOMPARE(again, 7);
        QVERIFY(testsupport::LogTexts().contains(
            QStringLiteral("TConfirmCheckForm: already open; the second request is answered No")));
        QCOMPARE(message, 1);
        QCOMPARE(topDuringMessage, static_cast<QWidget*>(ConfirmForm));
        QVERIFY(coverAfterMessage);
        QVERIFY(!MainForm->CoverRect->isVisibleTo(MainForm));
    }

    // Reload: the box from the first exact Confirm line; a missing key is appended and saved.
    void reload_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("check");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("no file") << QByteArray() << false << kBom + "Confirm=0\n";
        QTest::newRow("key missing") << kBom + "Lang=6001\n# note\n"
                                     << false << kBom + "Lang=6001\n# note\nConfirm=0\n";
        QTest::newRow("blanks around key and value")
            << QByteArray(" Confirm = 1 \r\n") << true << QByteArray(" Confirm = 1 \r\n");
        QTest::newRow("value other than 1") << kBom + "Confirm=yes\n" << false << kBom + "Confirm=yes\n";
        QTest::newRow("lower-case key") << kBom + "confirm=1\n" << false << kBom + "confirm=1\nConfirm=0\n";
        QTest::newRow("first of two lines decides") << kBom + "Confirm=1\nConfirm=0\n"
                                                    << true << kBom + "Confirm=1\nConfirm=0\n";
    }
    void reload() {
        QFETCH(QByteArray, file);
        QFETCH(bool, check);
        QFETCH(QByteArray, after);
        if (!file.isNull())
            windowstest::WriteBytes(configPath(), file);
        ConfirmCheckForm->Reload();
        QCOMPARE(ConfirmCheckForm->Check2(), check);
        QCOMPARE(windowstest::ReadBytes(configPath()), after);
    }

    // SaveConfig starts from the file as it is now and rewrites only the first Confirm line.
    void saveRewritesFirstConfirmLineOfCurrentFile() {
        windowstest::WriteBytes(configPath(), kBom + " Confirm = 0\nConfirm=0\n");
        ConfirmCheckForm->Reload();
        SetStrFromIni(QStringLiteral("Lang"), QStringLiteral("6005")); // another writer meanwhile
        ConfirmCheckForm->SetCheck2(true);
        QCOMPARE(windowstest::ReadBytes(configPath()), kBom + "Confirm=1\nConfirm=0\nLang=6005\n");
        QVERIFY(sameImage(ConfirmCheckForm->Image2->picture(), ConfirmCheckForm->ImageList1.at(2)));
    }

    // The box: pressed looks, a release over the box toggles it, leaving before the release
    // shows the unpressed image of the unchanged state.
    void box_data() {
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("leaveBeforeRelease");
        QTest::addColumn<int>("pressedImage");
        QTest::addColumn<bool>("tickedAfter");
        QTest::addColumn<int>("imageAfter");
        QTest::newRow("empty, released over it") << false << false << 1 << true << 2;
        QTest::newRow("ticked, released over it") << true << false << 3 << false << 0;
        QTest::newRow("empty, left before release") << false << true << 1 << false << 0;
        QTest::newRow("ticked, left before release") << true << true << 3 << true << 2;
    }
    void box() {
        QFETCH(bool, ticked);
        QFETCH(bool, leaveBeforeRelease);
        QFETCH(int, pressedImage);
        QFETCH(bool, tickedAfter);
        QFETCH(int, imageAfter);
        config::WriteLines(configPath(), {ticked ? "Confirm=1" : "Confirm=0"});
        TImage* box = ConfirmCheckForm->Image2;
        int pressedShown = -1, imageShown = -1;
        bool tickedShown = !tickedAfter;
        whenShown([&] {
            const TImageList& images = ConfirmCheckForm->ImageList1;
            auto index = [&] {
                for (int i = 0; i < 4; ++i)
                    if (sameImage(box->picture(), images.at(i)))
                        return i;
                return -1;
            };
            QTest::mousePress(box, Qt::LeftButton, {}, QPoint(16, 16));
            pressedShown = index();
            if (leaveBeforeRelease) {
                windowstest::Leave(box);
                QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(60, 16));
            } else {
                QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(16, 16));
            }
            imageShown = index();
            tickedShown = ConfirmCheckForm->Check2();
            QTest::mouseClick(ConfirmCheckForm->YesBtn, Qt::LeftButton);
        });
        QCOMPARE(ConfirmCheckForm->exec(), 6);
        QCOMPARE(pressedShown, pressedImage);
        QCOMPARE(imageShown, imageAfter);
        QCOMPARE(tickedShown, tickedAfter);
    }

    // Ticking the box and answering No: the join stops (7), and the next time it goes ahead
    // without asking, since Confirm=1 is stored.
    void tickAndNoStoresConfirm() {
        windowstest::WriteBytes(configPath(), kBom + "Lang=6002\nConfirm=0\n");
        ConfirmCheckForm->Reload();
        bool coverWhileOpen = false;
        whenShown([&] {
            coverWhileOpen = MainForm->CoverRect->isVisibleTo(MainForm);
            QTest::mouseClick(ConfirmCheckForm->Image2, Qt::LeftButton);
            QTest::mouseClick(ConfirmCheckForm->NoBtn, Qt::LeftButton);
        });
        QCOMPARE(ConfirmCheckForm->exec(), 7);
        QVERIFY(coverWhileOpen);
        QVERIFY(!MainForm->CoverRect->isVisibleTo(MainForm));
        QVERIFY(ConfirmCheckForm->Check2());
        QCOMPARE(windowstest::ReadBytes(configPath()), kBom + "Lang=6002\nConfirm=1\n");
    }

    // config.txt cannot be written when the answer is saved (here: the file-size limit stops the
    // write half-way). The answer still comes back, the failure is logged, and the file keeps
    // every byte it had.
    void answerStandsWhenFileCannotBeWritten() {
        QByteArray original = kBom + "Lang=6003\nConfirm=0\n";
        for (int i = 0; i < 2000; ++i)
            original += "# remark line kept through every rewrite " + QByteArray::number(i) + "\n";
        windowstest::WriteBytes(configPath(), original);

        int result = -1;
        whenShown([&] {
            QTest::mouseClick(ConfirmCheckForm->Image2, Qt::LeftButton);
            rlimit saved{};
            getrlimit(RLIMIT_FSIZE, &saved);
            const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved;
            small.rlim_cur = 16 * 1024;
            setrlimit(RLIMIT_FSIZE, &small);
            QTest::mouseClick(ConfirmCheckForm->YesBtn, Qt::LeftButton);
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previousHandler);
        });
        result = ConfirmCheckForm->exec();
        QCOMPARE(result, 6);
        QVERIFY(!ConfirmCheckForm->isVisible());
        QVERIFY(!MainForm->CoverRect->isVisibleTo(MainForm));
        QCOMPARE(windowstest::ReadBytes(configPath()), original);
        QCOMPARE(QDir(AppDataPath).entryList(QDir::Files), QStringList{"config.txt"}); // nothing left behind
        const QStringList log = testsupport::LogTexts();
        QVERIFY2(std::any_of(log.begin(), log.end(),
                             [](const QString& line) {
                                 return line.startsWith("TConfirmCheckForm.YesBtnClick: Class = EInOutError");
                             }),
                 qPrintable(log.join('\n')));
    }

    // A confirmation whose file cannot be read opens no window: the error reaches the caller.
    void unreadableFileOpensNothing() {
        QVERIFY(QDir().mkpath(configPath())); // a folder where the file should be
        QVERIFY_THROWS_EXCEPTION(EInOutError, ConfirmCheckForm->exec());
        QVERIFY(!ConfirmCheckForm->isVisible());
        QVERIFY(!MainForm->CoverRect->isVisibleTo(MainForm));
    }
};

QTEST_MAIN(TestConfirmDialogs)
#include "tst_confirm_dialogs.moc"
