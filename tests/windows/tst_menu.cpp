// The pop-up menu over the real windows: its panels and what opens and closes them, the item and
// language-row highlights, the connected room's address and the receiver's web page opened by
// the desktop's opener (a fake first on PATH records its arguments), the settings dialogs, Exit,
// and a language chosen from the menu reaching every window.
#include "WindowsFixture.h"

#include "host/FakeTools.h"
#include "rules/LanguageFile.h"
#include "receivers/ReceiverTable.h"
#include "windows/RoomCameraUnit.h"
#include "support/BuiltLanguages.h"
#include "windows/AboutUnit.h"
#include "windows/ConfirmCheckUnit.h"
#include "windows/ConfirmUnit.h"
#include "windows/ConnectSettingUnit.h"
#include "windows/RoomListSettingUnit.h"
#include "windows/RoomListUnit.h"
#include "windows/SearchSettingUnit.h"

#include <QApplication>
#include <algorithm>
#include <functional>

namespace {
constexpr quint32 kWhite = 0xFFFFFFFF;
constexpr quint32 kHighlight = 0xFF25FFFF;

using windowstest::Enter;
using windowstest::Leave;

void release(QWidget* w, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(w, button);
}

void setConnected(const QString& location) {
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    RXData = EmptyRec;
    RXData.LOCATION = location;
    RXData.ALIAS = QStringLiteral("Room A");
    RXIP = location.section(QLatin1Char(':'), 0, 0);
}

// The panels that show, by name.
QStringList openPanels() {
    QStringList names;
    const QList<QPair<QString, QWidget*>> panels{{"Menu", MenuForm->MenuRect},
                                                 {"Lang", MenuForm->LangRect},
                                                 {"View", MenuForm->ViewRect},
                                                 {"IPAddr", MenuForm->IPAddrRect},
                                                 {"Advanced", MenuForm->AdvancedRect}};
    for (const auto& [name, panel] : panels) {
        if (panel->isVisibleTo(MenuForm))
            names << name;
    }
    return names;
}

// The names of the 13 item and arrow labels in the highlight colour.
QStringList highlighted() {
    QStringList names;
    for (TLabel* label : MenuForm->findChildren<TLabel*>()) {
        if (!MenuForm->LLabels.contains(label) && label->textColor() == kHighlight)
            names << label->objectName();
    }
    names.sort();
    return names;
}
} // namespace

class TestMenu : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<FakeTools> m_fakes;
    std::unique_ptr<windowstest::Windows> m_windows;

private slots:
    void init() {
        m_fakes = std::make_unique<FakeTools>(); // the fake xdg-open first on PATH
        m_windows = std::make_unique<windowstest::Windows>(m_dir.path());
        m_windows->Create();
        MenuForm->show();
    }
    void cleanup() {
        {
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            RXIP.clear();
            RXData = EmptyRec;
        }
        m_windows.reset();
        m_fakes.reset();
    }

    void layout() {
        QCOMPARE(MenuForm->size(), QSize(652, 604));
        QVERIFY(MenuForm->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(MenuForm->testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(MenuForm->MenuRect->geometry(), QRect(0, 0, 142, 128));
        QCOMPARE(MenuForm->LangRect->geometry(), QRect(142, 0, 142, 558));
        QCOMPARE(MenuForm->ViewRect->geometry(), QRect(142, 31, 240, 66));
        QCOMPARE(MenuForm->IPAddrRect->geometry(), QRect(381, 31, 148, 32));
        QCOMPARE(MenuForm->AdvancedRect->geometry(), QRect(142, 62, 192, 33));
        QCOMPARE(MenuForm->LLabels.size(), 18);
        QCOMPARE(MenuForm->LLabels.last()->geometry(), QRect(26, 31 * 17, 130, 30));
        QCOMPARE(MenuForm->LLabels.last()->text(), QStringLiteral("Nederlands"));
        QCOMPARE(MenuForm->LLabels.last()->Tag, 6018);
        QCOMPARE(MenuForm->ExitLabel->geometry(), QRect(12, 98, 130, 30));
    }

    // Each first-level item opens its own panel and closes the others; the address panel opens
    // beside the view panel; hiding closes everything, so the next showing has the first level
    // alone. A release on the transparent area hides the menu, one on a panel does not.
    void panels() {
        QCOMPARE(openPanels(), QStringList{"Menu"});
        release(MenuForm->LangLabel, Qt::RightButton);
        QCOMPARE(openPanels(), (QStringList{"Menu", "Lang"}));
        release(MenuForm->ViewLabel);
        QCOMPARE(openPanels(), (QStringList{"Menu", "View"}));
        release(MenuForm->IPAddrLabel);
        QCOMPARE(openPanels(), (QStringList{"Menu", "View", "IPAddr"}));
        release(MenuForm->AdvancedLabel);
        QCOMPARE(openPanels(), (QStringList{"Menu", "Advanced"}));
        QTest::mouseClick(MenuForm->AdvancedRect, Qt::LeftButton, {}, QPoint(5, 32));
        QVERIFY(MenuForm->isVisible());
        QTest::mouseClick(MenuForm, Qt::LeftButton, {}, QPoint(600, 580));
        QVERIFY(!MenuForm->isVisible());
        MenuForm->show();
        QCOMPARE(openPanels(), QStringList{"Menu"});
        release(MenuForm->ViewLabel);
        MainForm->show(); // every showing of the main window hides the menu
        QVERIFY(!MenuForm->isVisible());
        MenuForm->show();
        QCOMPARE(openPanels(), QStringList{"Menu"});
    }

    // Entering an item highlights it (with its arrow); the address only while a room is connected;
    // leaving turns all of them white again.
    void itemHighlight_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QStringList>("lit");
        QTest::newRow("Language") << "LangLabel" << false << QStringList{"LangExtLabel", "LangLabel"};
        QTest::newRow("View") << "ViewLabel" << false << QStringList{"ViewExtLabel", "ViewLabel"};
        QTest::newRow("Advanced") << "AdvancedLabel" << false
                                  << QStringList{"AdvancedExtLabel", "AdvancedLabel"};
        QTest::newRow("Exit") << "ExitLabel" << false << QStringList{"ExitLabel"};
        QTest::newRow("address item")
            << "IPAddrLabel" << false << QStringList{"IPAddrExtLabel", "IPAddrLabel"};
        QTest::newRow("room list view") << "RoomSettingLabel" << false << QStringList{"RoomSettingLabel"};
        QTest::newRow("auto search") << "SearchSettingLabel" << false << QStringList{"SearchSettingLabel"};
        QTest::newRow("address, no room") << "IPLabel" << false << QStringList{};
        QTest::newRow("address, connected") << "IPLabel" << true << QStringList{"IPLabel"};
    }
    void itemHighlight() {
        QFETCH(QString, item);
        QFETCH(bool, connected);
        QFETCH(QStringList, lit);
        if (connected)
            setConnected("192.168.50.10:1900");
        TLabel* label = MenuForm->findChild<TLabel*>(item);
        QVERIFY(label);
        Enter(MenuForm->ExitLabel); // another item lit before
        Enter(label);
        QCOMPARE(highlighted(), lit);
        Leave(label);
        QCOMPARE(highlighted(), QStringList());
    }

    // The marked language keeps the highlight while the pointer passes over other rows, and the
    // row under the pointer is lit as well.
    void languageRowHighlight() {
        testsupport::UseBuiltLanguageFiles();
        MenuForm->SetLanguage(6003);
        release(MenuForm->LangLabel);
        Enter(MenuForm->LLabels[7]);
        Enter(MenuForm->LLabels[9]);
        for (int i = 0; i < 18; ++i)
            QCOMPARE(MenuForm->LLabels[i]->textColor(), (i == 2 || i == 9) ? kHighlight : kWhite);
        Leave(MenuForm->LLabels[9]);
        for (int i = 0; i < 18; ++i)
            QCOMPARE(MenuForm->LLabels[i]->textColor(), i == 2 ? kHighlight : kWhite);
        QCOMPARE(MenuForm->CheckedImage->pos(), QPoint(4, 31 * 2 + 6));
    }

    // The address item shows the connected receiver's address (its LOCATION up to the colon), or
    // the language's no-address text; releasing the address hides the menu and, while connected,
    // starts the opener with "http://" and that address as its one argument.
    void address_data() {
        QTest::addColumn<QString>("location"); // empty: no room connected
        QTest::addColumn<QString>("noAddressText");
        QTest::addColumn<QString>("shown");
        QTest::newRow("connected") << "192.168.50.10:1900"
                                   << ""
                                   << "192.168.50.10";
        QTest::newRow("LOCATION without a colon") << "10.20.0.10"
                                                  << ""
                                                  << "10.20.0.10";
        QTest::newRow("no room, no language text") << ""
                                                   << ""
                                                   << "";
        QTest::newRow("no room") << ""
                                 << "Not connected"
                                 << "Not connected";
    }
    void address() {
        QFETCH(QString, location);
        QFETCH(QString, noAddressText);
        QFETCH(QString, shown);
        if (!location.isEmpty())
            setConnected(location);
        MenuForm->NoIPLabelText = noAddressText;
        release(MenuForm->ViewLabel);
        release(MenuForm->IPAddrLabel, Qt::MiddleButton);
        QCOMPARE(MenuForm->IPLabel->text(), shown);
        QCOMPARE(openPanels(), (QStringList{"Menu", "View", "IPAddr"}));
        release(MenuForm->IPLabel);
        QVERIFY(!MenuForm->isVisible());
        if (location.isEmpty()) {
            QTest::qWait(200);
            QCOMPARE(m_fakes->calls(), QList<QStringList>());
        } else {
            QTRY_COMPARE(m_fakes->calls(), (QList<QStringList>{{"xdg-open", "http://" + shown}}));
        }
    }

    // An opener that cannot be started or that fails is told in the log, with the address.
    void openerFailureIsLogged_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("problem");
        QTest::newRow("opener fails") << true << "xdg-open ended with status 3";
        QTest::newRow("no opener") << false << "xdg-open could not be started: ";
    }
    void openerFailureIsLogged() {
        QFETCH(bool, installed);
        QFETCH(QString, problem);
        const QByteArray path = qgetenv("PATH");
        if (installed) {
            m_fakes->setStatus("xdg-open", 3);
        } else {
            // Only the fakes, without the opener: as on a machine where it is not installed.
            QVERIFY(QFile::remove(m_fakes->path() + "/bin/xdg-open"));
            qputenv("PATH", (m_fakes->path() + "/bin").toLocal8Bit());
        }
        setConnected("192.168.50.10:1900");
        release(MenuForm->ViewLabel);
        release(MenuForm->IPAddrLabel);
        release(MenuForm->IPLabel);
        qputenv("PATH", path);
        const QString line = "TMenuForm.IPLabelMouseUp: web page http://192.168.50.10 not opened: " + problem;
        const auto logged = [&] {
            const QStringList lines = FakeTools::logLines();
            return std::any_of(lines.begin(), lines.end(),
                               [&](const QString& l) { return l.startsWith(line); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(logged(), 30000);
        QCOMPARE(m_fakes->calls().size(), installed ? 1 : 0);
    }

    // The settings items open their dialogs and leave the menu open; the room list view item
    // acts on a click only.
    void settingsItems() {
        release(MenuForm->ViewLabel);
        release(MenuForm->RoomSettingLabel, Qt::RightButton);
        QVERIFY(!RoomListSettingForm->isVisible());
        release(MenuForm->RoomSettingLabel);
        QVERIFY(RoomListSettingForm->isVisible());
        release(MenuForm->AdvancedLabel);
        release(MenuForm->SearchSettingLabel, Qt::RightButton);
        QVERIFY(SearchSettingForm->isVisible());
        QVERIFY(MenuForm->isVisible());
        QVERIFY(MenuForm->ConnectSettingLabel->isHidden());
    }

    // Exit asks the main window to close: the receiver cache is written and the window closes.
    void exitClosesTheMainWindow() {
        MainForm->show();
        MenuForm->show();
        release(MenuForm->ExitLabel);
        QVERIFY(!MainForm->isVisible());
        QVERIFY(MainForm->Closing);
        QVERIFY(QFile::exists(DeviceListPath()));
        QCOMPARE(openPanels(), QStringList{"Menu"});
    }

    // A language chosen from the menu reaches every window's texts and is stored in Lang.
    void languageChoiceReachesEveryWindow() {
        testsupport::UseBuiltLanguageFiles();
        const QString file = MenuUnit::AppPath + QStringLiteral("../Resources/Language/de.json");
        QMap<QString, QString> german;
        QString key, value;
        for (const QString& line : ReadLanguageLines(file)) {
            if (ParseLanguageLine(line, key, value))
                german.insert(key, value);
        }
        const QList<QPair<QString, std::function<QString()>>> targets{
            {"1010", [] { return MainForm->DisconnectBtn->text(); }},
            {"1008", [] { return RoomListForm->ConnectBtn->text(); }},
            {"1028", [] { return RoomCameraForm->Label1->text(); }},
            {"5005", [] { return SearchSettingForm->TitleLabel->text(); }},
            {"1046", [] { return RoomListSettingForm->Label1->text(); }},
            {"1052", [] { return ConnectSettingForm->Label1->text(); }},
            {"1055", [] { return ConfirmCheckForm->Label2->text(); }},
            {"4", [] { return ConfirmForm->NoLabel->text(); }},
            {"1037", [] { return AboutForm->ChkNewVerBtn->text(); }},
            {"5007", [] { return MenuForm->LangLabel->text(); }},
        };
        for (const auto& [id, read] : targets)
            QVERIFY2(read() != german.value(id), qPrintable(id));
        release(MenuForm->LangLabel);
        release(MenuForm->LLabels[5]);
        for (const auto& [id, read] : targets)
            QCOMPARE(read(), german.value(id));
        QCOMPARE(GetStrFromIni("Lang", "6001"), QStringLiteral("6006"));
        QVERIFY(!MenuForm->isVisible());
    }
};

QTEST_MAIN(TestMenu)
#include "tst_menu.moc"
