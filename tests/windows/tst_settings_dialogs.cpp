// The three check-box settings dialogs over the real windows: what they read from config.txt and
// append, what Yes writes (the file as it is at that moment with the dialog's two lines set), No,
// the pressed looks, the room list's refresh, the auto connect dialog's watch switch and its
// greyed second row, and a file that cannot be read or written on Yes.
#include "WindowsFixture.h"

#include "utils/Config.h"
#include "windows/ConnectSettingUnit.h"
#include "windows/RoomListSettingUnit.h"
#include "windows/RoomListUnit.h"
#include "windows/SearchSettingUnit.h"

#include <QApplication>
#include <algorithm>
#include <csignal>
#include <sys/resource.h>

namespace {
const QByteArray kBom("\xEF\xBB\xBF");

TSettingsForm* dialog(const QString& name) {
    if (name == "roomlist")
        return RoomListSettingForm;
    if (name == "search")
        return SearchSettingForm;
    return ConnectSettingForm;
}

// Check1 and Check2 as the rest of the application reads them.
bool check1(const QString& name) {
    if (name == "roomlist")
        return RoomListSettingForm->Check1();
    if (name == "search")
        return SearchSettingForm->Check1();
    return ConnectSettingForm->Check1();
}

bool check2(const QString& name) {
    if (name == "roomlist")
        return RoomListSettingForm->Check2();
    if (name == "search")
        return SearchSettingForm->Check2();
    return ConnectSettingForm->Check2();
}

bool shows(const TImage* image, const TSettingsForm* form, int index) {
    return image->picture().cacheKey() == form->ImageList1.at(index).cacheKey();
}

using windowstest::Enter;
using windowstest::Leave;

QByteArray fileBytes(const QStringList& lines, const char* lineEnd = "\n", bool bom = true) {
    QByteArray bytes = bom ? kBom : QByteArray();
    for (const QString& line : lines)
        bytes += line.toUtf8() + lineEnd;
    return bytes;
}

bool logHas(const QString& start) {
    const QStringList log = testsupport::LogTexts();
    return std::any_of(log.begin(), log.end(), [&](const QString& line) { return line.startsWith(start); });
}
} // namespace

class TestSettingsDialogs : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<windowstest::Windows> m_windows;

    QString configPath() const { return ConfigFilePath(); }

private slots:
    void init() {
        m_windows = std::make_unique<windowstest::Windows>(m_dir.path());
        m_windows->Create();
        MainForm->move(200, 100);
    }
    void cleanup() { m_windows.reset(); }

    // Without config.txt a showing creates the file with the dialog's two keys and their defaults
    // and shows them; the dialog sits centred on the main window.
    void firstShowing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("on1");
        QTest::addColumn<bool>("on2");
        QTest::addColumn<bool>("secondRow");
        QTest::newRow("room list view")
            << "roomlist" << QStringList{"RoomList1=1", "RoomList2=0"} << true << false << false;
        QTest::newRow("auto search") << "search" << QStringList{"Search1=1", "Search2=1"} << true << true
                                     << true;
        QTest::newRow("auto connect")
            << "connect" << QStringList{"Connect1=1", "Connect2=1"} << true << true << true;
    }
    void firstShowing() {
        QFETCH(QString, name);
        QFETCH(QStringList, lines);
        QFETCH(bool, on1);
        QFETCH(bool, on2);
        QFETCH(bool, secondRow);
        TSettingsForm* form = dialog(name);
        form->show();
        QCOMPARE(windowstest::ReadBytes(configPath()), fileBytes(lines));
        QVERIFY(shows(form->Image1, form, on1 ? 2 : 0));
        QVERIFY(shows(form->Image2, form, on2 ? 2 : 0));
        QCOMPARE(check1(name), on1);
        QCOMPARE(check2(name), on2);
        QCOMPARE(form->Image2->isVisibleTo(form), secondRow);
        QCOMPARE(form->Label2->isVisibleTo(form), secondRow);
        QCOMPARE(form->size(), QSize(316, 224));
        QCOMPARE(form->frameGeometry().center(), MainForm->frameGeometry().center());
    }

    // Reading by exact keys, trimmed; the last of duplicate lines before both keys were seen
    // counts; missing keys are appended (and only then is the file written); Yes rewrites the
    // lines it read and leaves every other line as it is.
    void readAndSave_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("toggle1");
        QTest::addColumn<bool>("on1");
        QTest::addColumn<bool>("on2");
        QTest::addColumn<QByteArray>("afterShowing"); // null: the file is not written
        QTest::addColumn<QStringList>("afterYes");
        QTest::newRow("blanks around key and value")
            << "roomlist" << fileBytes({" RoomList1 = 0 ", "RoomList2=0"}, "\r\n", false) << true << false
            << false << QByteArray() << QStringList{"RoomList1=1", "RoomList2=0"};
        QTest::newRow("duplicates before both were seen")
            << "search" << fileBytes({"Search1=0", "Search1=1", "Search2=0", "Search1=0"}, "\r\n", false)
            << false << true << false << QByteArray()
            << QStringList{"Search1=1", "Search1=1", "Search2=0", "Search1=0"};
        QTest::newRow("key in another letter case")
            << "search" << fileBytes({"search1=0"}) << false << true << true
            << fileBytes({"search1=0", "Search1=1", "Search2=1"})
            << QStringList{"search1=0", "Search1=1", "Search2=1"};
        QTest::newRow("lines that are not settings")
            << "search" << fileBytes({"Search2", "=5", "Search1=0", "# remark"}) << true << false << true
            << fileBytes({"Search2", "=5", "Search1=0", "# remark", "Search2=1"})
            << QStringList{"Search2", "=5", "Search1=1", "# remark", "Search2=1"};
        QTest::newRow("values other than 1 are off")
            << "connect" << fileBytes({"Connect1=yes", "Connect2=", "Lang=6002"}) << false << false << false
            << QByteArray() << QStringList{"Connect1=0", "Connect2=0", "Lang=6002"};
    }
    void readAndSave() {
        QFETCH(QString, name);
        QFETCH(QByteArray, file);
        QFETCH(bool, toggle1);
        QFETCH(bool, on1);
        QFETCH(bool, on2);
        QFETCH(QByteArray, afterShowing);
        QFETCH(QStringList, afterYes);
        windowstest::WriteBytes(configPath(), file);
        TSettingsForm* form = dialog(name);
        form->show();
        QCOMPARE(check1(name), on1);
        QCOMPARE(check2(name), on2);
        QCOMPARE(windowstest::ReadBytes(configPath()), afterShowing.isNull() ? file : afterShowing);
        if (toggle1)
            QTest::mouseClick(form->Image1, Qt::LeftButton);
        QTest::mouseClick(form->YesBtn, Qt::LeftButton);
        QVERIFY(!form->isVisible());
        QCOMPARE(windowstest::ReadBytes(configPath()), fileBytes(afterYes));
    }

    // A press shows the pressed image of the current state; leaving the box ends the pressed look
    // (on the auto connect dialog only its second box follows the pointer); a release over the box
    // toggles it; any mouse button does.
    void pressedLooks_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("box");
        QTest::addColumn<bool>("leaveRefreshes");
        QTest::newRow("room list view, box 1") << "roomlist" << 1 << true;
        QTest::newRow("auto search, box 1") << "search" << 1 << true;
        QTest::newRow("auto search, box 2") << "search" << 2 << true;
        QTest::newRow("auto connect, box 1") << "connect" << 1 << false;
        QTest::newRow("auto connect, box 2") << "connect" << 2 << true;
    }
    void pressedLooks() {
        QFETCH(QString, name);
        QFETCH(int, box);
        QFETCH(bool, leaveRefreshes);
        TSettingsForm* form = dialog(name);
        form->show();
        TImage* image = box == 1 ? form->Image1 : form->Image2;
        auto state = [&] { return box == 1 ? check1(name) : check2(name); };
        QVERIFY(state());
        QTest::mousePress(image, Qt::RightButton);
        QVERIFY(shows(image, form, 3));
        Leave(image);
        QVERIFY(shows(image, form, leaveRefreshes ? 2 : 3));
        Enter(image);
        QTest::mouseRelease(image, Qt::RightButton, {}, image->rect().center());
        QVERIFY(shows(image, form, 0));
        QTest::mousePress(image, Qt::LeftButton);
        QVERIFY(shows(image, form, 1));
        QTest::mouseRelease(image, Qt::LeftButton, {}, QPoint(-5, -5)); // released away from the box
        QVERIFY(shows(image, form, 1));
        Leave(image);
        QVERIFY(shows(image, form, leaveRefreshes ? 0 : 1));
        if (name != "roomlist")
            QVERIFY(!state()); // the toggled state is read before any Yes
    }

    // No: the room list view dialog returns to the saved state; the others keep their toggles in
    // Check1 and Check2 until the next showing reloads the file.
    void no_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("keepsToggle");
        QTest::newRow("room list view") << "roomlist" << false;
        QTest::newRow("auto search") << "search" << true;
        QTest::newRow("auto connect") << "connect" << true;
    }
    void no() {
        QFETCH(QString, name);
        QFETCH(bool, keepsToggle);
        TSettingsForm* form = dialog(name);
        form->show();
        const QByteArray file = windowstest::ReadBytes(configPath());
        if (name != "roomlist")
            QTest::mouseClick(form->Image2, Qt::LeftButton);
        QTest::mouseClick(form->Image1, Qt::LeftButton);
        QTest::mouseClick(form->NoBtn, Qt::LeftButton);
        QVERIFY(!form->isVisible());
        QCOMPARE(windowstest::ReadBytes(configPath()), file);
        QCOMPARE(check1(name), !keepsToggle);
        if (name != "roomlist")
            QCOMPARE(check2(name), !keepsToggle);
        form->show();
        QVERIFY(check1(name));
        QVERIFY(shows(form->Image1, form, 2));
    }

    // Yes in the room list view dialog rebuilds a visible room list at once; a hidden one takes
    // the new value at its next showing.
    void roomListFollowsYes_data() {
        QTest::addColumn<bool>("listShown");
        QTest::newRow("room list shown") << true;
        QTest::newRow("room list hidden") << false;
    }
    void roomListFollowsYes() {
        QFETCH(bool, listShown);
        if (listShown)
            RoomListForm->show();
        RoomListSettingForm->show();
        QVERIFY(RoomListForm->StringColumn2.Visible);
        QTest::mouseClick(RoomListSettingForm->Image1, Qt::LeftButton);
        QVERIFY(RoomListForm->StringColumn2.Visible); // not before Yes
        QTest::mouseClick(RoomListSettingForm->YesBtn, Qt::LeftButton);
        QCOMPARE(windowstest::ReadBytes(configPath()), fileBytes({"RoomList1=0", "RoomList2=0"}));
        QCOMPARE(RoomListForm->StringColumn2.Visible, !listShown);
        RoomListForm->hide();
        RoomListForm->show();
        QVERIFY(!RoomListForm->StringColumn2.Visible);
    }

    // Showing the room list while its settings dialog holds an unsaved toggle reloads the dialog's
    // states from the file without redrawing its box; a Yes then saves the reloaded state.
    void roomListShowingReloadsTheOpenDialog() {
        RoomListSettingForm->show();
        QTest::mouseClick(RoomListSettingForm->Image1, Qt::LeftButton);
        QVERIFY(shows(RoomListSettingForm->Image1, RoomListSettingForm, 0));
        RoomListForm->show();
        QVERIFY(shows(RoomListSettingForm->Image1, RoomListSettingForm, 0));
        QTest::mouseClick(RoomListSettingForm->YesBtn, Qt::LeftButton);
        QCOMPARE(windowstest::ReadBytes(configPath()), fileBytes({"RoomList1=1", "RoomList2=0"}));
    }

    // Yes writes the file as it is when Yes is pressed: another dialog's Yes, the confirmation's
    // box and a language chosen meanwhile all stay.
    void otherWritersMeanwhile() {
        SearchSettingForm->show();
        RoomListSettingForm->show();
        QTest::mouseClick(SearchSettingForm->Image2, Qt::LeftButton);
        QTest::mouseClick(RoomListSettingForm->Image1, Qt::LeftButton);
        SetStrFromIni("Lang", "6006");
        QTest::mouseClick(RoomListSettingForm->YesBtn, Qt::LeftButton);
        QTest::mouseClick(SearchSettingForm->YesBtn, Qt::LeftButton);
        QCOMPARE(windowstest::ReadBytes(configPath()),
                 fileBytes({"Search1=1", "Search2=0", "RoomList1=0", "RoomList2=0", "Lang=6006"}));
    }

    // The auto connect dialog: its second row is grey and still while Connect1 is off, and Yes
    // switches the main window's watch of the transmitter volume to Connect1. The menu never
    // offers it.
    void autoConnectDialog() {
        QVERIFY(MenuForm->ConnectSettingLabel->isHidden());
        QVERIFY(!MenuForm->ConnectSettingLabel->isEnabled());
        MainForm->AutoConnectTimer.start();
        ConnectSettingForm->show();
        QCOMPARE(ConnectSettingForm->Label2->textColor(), 0xFFFFFFFFu);
        QTest::mouseClick(ConnectSettingForm->Image1, Qt::LeftButton);
        QVERIFY(!ConnectSettingForm->Check1());
        QCOMPARE(ConnectSettingForm->Label2->textColor(), 0xFFD3D3D3u);
        QVERIFY(!ConnectSettingForm->Image2->isEnabled());
        QTest::mouseClick(ConnectSettingForm->Image2, Qt::LeftButton);
        QVERIFY(ConnectSettingForm->Check2()); // a greyed box does not react
        QTest::mouseClick(ConnectSettingForm->YesBtn, Qt::LeftButton);
        QVERIFY(!MainForm->AutoConnectTimer.isActive());
        QCOMPARE(windowstest::ReadBytes(configPath()), fileBytes({"Connect1=0", "Connect2=1"}));

        ConnectSettingForm->show();
        QVERIFY(!ConnectSettingForm->Image2->isEnabled());
        QTest::mouseClick(ConnectSettingForm->Image1, Qt::LeftButton);
        QVERIFY(ConnectSettingForm->Image2->isEnabled());
        QTest::mouseClick(ConnectSettingForm->YesBtn, Qt::LeftButton);
        QVERIFY(MainForm->AutoConnectTimer.isActive());
    }

    // A file that cannot be written, or no longer read, when Yes is pressed: the failure is
    // logged and told in the message dialog, the dialog stays open with the switches as chosen,
    // nothing takes effect and the file keeps every byte. A second Yes, once the file can be
    // reached again, saves the same choice.
    void fileFailsOnYes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("auto search, unwritable")
            << "search" << false << "TSearchSettingForm.YesBtnClick: Class = EInOutError, Msg = ";
        QTest::newRow("room list view, unwritable")
            << "roomlist" << false << "TRoomListSettingForm.YesBtnClick: Class = EInOutError, Msg = ";
        QTest::newRow("auto connect, unreadable")
            << "connect" << true << "TConnectSettingForm.YesBtnClick: Class = EFOpenError, Msg = ";
    }
    void fileFailsOnYes() {
        QFETCH(QString, name);
        QFETCH(bool, unreadable);
        QFETCH(QString, logLine);
        QStringList lines;
        for (int i = 0; i < 600; ++i)
            lines << QStringLiteral("# a remark line of an old editor %1").arg(i);
        windowstest::WriteBytes(configPath(), fileBytes(lines));
        MainForm->AutoConnectTimer.start();
        TSettingsForm* form = dialog(name);
        form->show();
        const QByteArray shown = windowstest::ReadBytes(configPath());
        QVERIFY(shown.size() > 16 * 1024);
        QTest::mouseClick(form->Image1, Qt::LeftButton);

        windowstest::MessageAnswers answers;
        const QStringList& shownMessages = answers.shown;
        if (unreadable) {
            QVERIFY(QFile::remove(configPath()));
            QVERIFY(QDir().mkpath(configPath()));
            QTest::mouseClick(form->YesBtn, Qt::LeftButton);
            QVERIFY(QFileInfo(configPath()).isDir());
            QVERIFY(QDir().rmdir(configPath()));
            windowstest::WriteBytes(configPath(), shown);
        } else {
            rlimit saved{};
            getrlimit(RLIMIT_FSIZE, &saved);
            const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved;
            small.rlim_cur = 16 * 1024;
            setrlimit(RLIMIT_FSIZE, &small);
            QTest::mouseClick(form->YesBtn, Qt::LeftButton);
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previousHandler);
            QCOMPARE(windowstest::ReadBytes(configPath()), shown);
            QCOMPARE(QDir(AppDataPath).entryList(QDir::Files),
                     QStringList{"config.txt"}); // nothing left behind
        }
        QVERIFY(form->isVisible());
        QCOMPARE(shownMessages.size(), 1);
        QVERIFY2(shownMessages[0].contains("could not be saved"), qPrintable(shownMessages[0]));
        QVERIFY2(logHas(logLine), qPrintable(testsupport::LogTexts().join('\n')));
        QVERIFY(shows(form->Image1, form, 0)); // the choice is still there to save
        QVERIFY(MainForm->AutoConnectTimer.isActive());
        QCOMPARE(check1(name), name == "roomlist"); // an unsaved toggle of the room list does not count

        QTest::mouseClick(form->YesBtn, Qt::LeftButton);
        QCOMPARE(shownMessages.size(), 1);
        QVERIFY(!form->isVisible());
        QVERIFY(!check1(name));
        QCOMPARE(MainForm->AutoConnectTimer.isActive(), name != "connect");
        const QStringList saved = config::ReadLines(configPath());
        QCOMPARE(saved.mid(0, lines.size()), lines);
        QVERIFY(saved.contains(name == "roomlist" ? "RoomList1=0"
                               : name == "search" ? "Search1=0"
                                                  : "Connect1=0"));
    }
};

QTEST_MAIN(TestSettingsDialogs)
#include "tst_settings_dialogs.moc"
