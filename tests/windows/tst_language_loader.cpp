// The language loader over the real windows, with small language files in a private language
// folder: where every text id goes, the menu's mark, file contents the loader meets, unreadable
// files and the language choice from the menu.
#include "WindowsFixture.h"

#include "platform/Exceptions.h"
#include "rules/LanguageDefaults.h"
#include "rules/LanguageFile.h"
#include "windows/RoomCameraUnit.h"
#include "windows/AboutUnit.h"
#include "windows/ConfirmCheckUnit.h"
#include "windows/ConfirmUnit.h"
#include "windows/ConnectSettingUnit.h"
#include "windows/RoomListSettingUnit.h"
#include "windows/RoomListUnit.h"
#include "windows/SearchSettingUnit.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace {

// The text colour verifyMark expects of the rows that are not marked.
constexpr quint32 kWhite = 0xFFFFFFFF;
// The text colour expected of the marked row.
constexpr quint32 kHighlight = 0xFF25FFFF;

// Every text the loader may set, by a name of the test's own, with the text it has before any
// language file is applied (the layout's design text; English for module texts and fields).
struct Target {
    // The key that ties this entry to idTargets() and to the maps of expected texts, so it must be
    // unique and spelled the same there.
    QString name;
    // Reads the text at the moment of the call through the form's global pointer, so the windows
    // must exist when it runs.
    std::function<QString()> read;
    // What designTextsBeforeAnyLanguage compares `read` with on fresh windows.
    QString design;
};

// The list that the snapshots and comparisons in this file are built from. A text the loader
// learns to set needs an entry here and one in idTargets(), otherwise a change to it goes
// unnoticed.
QList<Target> allTargets() {
    // The three settings dialogs have the same five texts. `form` is the address of the global
    // form pointer, not the pointer itself, so the lambdas find the form that exists when they
    // run. It is `auto` because the three forms have different classes.
    auto settings = [](const QString& prefix, auto form, const QString& title, const QString& label1,
                       const QString& label2) {
        return QList<Target>{
            {prefix + ".TitleLabel", [form] { return (*form)->TitleLabel->text(); }, title},
            {prefix + ".Label1", [form] { return (*form)->Label1->text(); }, label1},
            {prefix + ".Label2", [form] { return (*form)->Label2->text(); }, label2},
            {prefix + ".YesBtn", [form] { return (*form)->YesBtn->text(); }, "OK"},
            {prefix + ".NoBtn", [form] { return (*form)->NoBtn->text(); }, "Cancel"},
        };
    };
    // Label and button texts come with the words of their layout. Most fields and module texts,
    // which have no layout, take theirs from EnglishDefaultText with the id that sets them.
    QList<Target> t{
        {"Main.DisconnectBtn", [] { return MainForm->DisconnectBtn->text(); }, "Disconnect"},
        {"Main.RoomListBtn", [] { return MainForm->RoomListBtn->text(); }, "Room List"},
        {"Main.RoomEdit.prompt", [] { return MainForm->RoomEdit->placeholderText(); },
         "No Room is Connected"},
        {"Main.CameraLabel", [] { return MainForm->CameraLabel->text(); }, "Lumiroom Camera Preview"},
        {"Main.DisplayLabel", [] { return MainForm->DisplayLabel->text(); }, "Lumiroom Display Sharing"},
        {"Main.MainLabel", [] { return MainForm->MainLabel->text(); }, "Meeting Room"},
        {"Main.DisconnectYesLabel", [] { return MainForm->DisconnectYesLabel->text(); }, "Yes"},
        {"Main.DisconnectNoLabel", [] { return MainForm->DisconnectNoLabel->text(); }, "No"},
        {"RoomList.ConnectBtn", [] { return RoomListForm->ConnectBtn->text(); }, "Connect"},
        {"RoomList.DisconnectBtn", [] { return RoomListForm->DisconnectBtn->text(); }, "Disconnect"},
        {"RoomList.RoomEdit.prompt", [] { return RoomListForm->RoomEdit->placeholderText(); }, "  Room Name"},
        {"RoomList.MainLabel", [] { return RoomListForm->MainLabel->text(); }, "Meeting Room"},
        {"RoomList.DescLabel", [] { return RoomListForm->DescLabel->text(); },
         "Please make sure the device is connected to the same internet with the meeting room."},
        {"RoomList.StringColumn1", [] { return RoomListForm->StringColumn1.Header; }, "Room Name"},
        {"RoomList.StringColumn2", [] { return RoomListForm->StringColumn2.Header; }, "IP address"},
        {"RoomCamera.Label1", [] { return RoomCameraForm->Label1->text(); }, "No Room camera signal"},
        {"RoomCamera.Label2", [] { return RoomCameraForm->Label2->text(); },
         "Please connect to the Room camera and make sure the camera is working properly"},
        {"About.AboutOKBtn", [] { return AboutForm->AboutOKBtn->text(); }, "OK"},
        {"About.ChkNewVerOKBtn", [] { return AboutForm->ChkNewVerOKBtn->text(); }, "OK"},
        {"About.DownloadNowBtn", [] { return AboutForm->DownloadNowBtn->text(); }, "Download Now"},
        {"About.VersionLabel", [] { return AboutForm->VersionLabel->text(); }, "Version:"},
        {"About.LicenseLabel", [] { return AboutForm->LicenseLabel->text(); }, "License Information"},
        {"About.ChkNewVerBtn", [] { return AboutForm->ChkNewVerBtn->text(); }, "Check New Version"},
        {"About.ChkNewVerTitleLabel", [] { return AboutForm->ChkNewVerTitleLabel->text(); },
         "Check New Version"},
        {"About.ChkNewVerMsgLabel", [] { return AboutForm->ChkNewVerMsgLabel->text(); },
         "No New Version Found"},
        {"About.AboutLabel", [] { return AboutForm->AboutLabel->text(); }, "About"},
        {"About.NewVersion", [] { return AboutForm->NewVersion; }, EnglishDefaultText(1031)},
        {"About.CheckingNewVer", [] { return AboutForm->CheckingNewVer(); }, EnglishDefaultText(1042)},
        {"About.NewVersionFound", [] { return AboutForm->NewVersionFound(); }, EnglishDefaultText(4004)},
        {"About.NoNewVersionFound", [] { return AboutForm->NoNewVersionFound(); }, EnglishDefaultText(4005)},
        {"ConfirmCheck.Label1", [] { return ConfirmCheckForm->Label1->text(); },
         "Would you like to start auto connection when plug in button?(This may change your current Wi-Fi "
         "settings)"},
        {"ConfirmCheck.Label2", [] { return ConfirmCheckForm->Label2->text(); },
         "Do not show this dialog next time"},
        {"ConfirmCheck.YesBtn", [] { return ConfirmCheckForm->YesBtn->text(); }, "OK"},
        {"ConfirmCheck.NoBtn", [] { return ConfirmCheckForm->NoBtn->text(); }, "Cancel"},
        {"Confirm.YesLabel", [] { return ConfirmForm->YesLabel->text(); }, "OK"},
        {"Confirm.NoLabel", [] { return ConfirmForm->NoLabel->text(); }, "Cancel"},
        {"Confirm.Msg4007", [] { return ConfirmForm->Msg4007; }, EnglishDefaultText(4007)},
        {"Confirm.Msg4008", [] { return ConfirmForm->Msg4008; }, EnglishDefaultText(4008)},
        {"Confirm.Msg4009", [] { return ConfirmForm->Msg4009; }, EnglishDefaultText(4009)},
        {"Confirm.Msg4010", [] { return ConfirmForm->Msg4010; }, EnglishDefaultText(4010)},
        {"Confirm.Msg4011", [] { return ConfirmForm->Msg4011; }, EnglishDefaultText(4011)},
        {"Menu.AdvancedLabel", [] { return MenuForm->AdvancedLabel->text(); }, "Advanced"},
        {"Menu.ExitLabel", [] { return MenuForm->ExitLabel->text(); }, "Exit"},
        {"Menu.SearchSettingLabel", [] { return MenuForm->SearchSettingLabel->text(); },
         "Auto Search Settings"},
        {"Menu.LangLabel", [] { return MenuForm->LangLabel->text(); }, "Language"},
        {"Menu.ViewLabel", [] { return MenuForm->ViewLabel->text(); }, "View"},
        {"Menu.IPAddrLabel", [] { return MenuForm->IPAddrLabel->text(); }, "Connected Room IP Address"},
        {"Menu.RoomSettingLabel", [] { return MenuForm->RoomSettingLabel->text(); },
         "Room List View Settings"},
        {"Menu.ConnectSettingLabel", [] { return MenuForm->ConnectSettingLabel->text(); },
         "Auto Connect Settings"},
        {"Menu.NoIPLabelText", [] { return MenuForm->NoIPLabelText; }, EnglishDefaultText(5011)},
        {"YesText", [] { return YesText; }, EnglishDefaultText(1057)},
        {"NoText", [] { return NoText; }, EnglishDefaultText(1058)},
        {"ConfirmText", [] { return ConfirmText; }, EnglishDefaultText(5014)},
        {"CancelText", [] { return CancelText; }, EnglishDefaultText(4)},
        {"DisconnectLabel4001Text", [] { return DisconnectLabel4001Text; }, EnglishDefaultText(4001)},
        {"DisconnectLabel4003Text", [] { return DisconnectLabel4003Text; }, EnglishDefaultText(4003)},
        {"DisconnectLabel4012Text", [] { return DisconnectLabel4012Text; }, EnglishDefaultText(4012)},
    };
    // Each call adds five targets; title and rows differ by dialog, while the two buttons have the
    // same words in all three.
    t += settings("SearchSetting", &SearchSettingForm, "Auto Search Settings",
                  "Start Discovery when Launching Application", "Periodically Send Discovery");
    t += settings("ConnectSetting", &ConnectSettingForm, "Auto Connect Settings",
                  "Start auto connect when plug in Button each time", "Enable Retry");
    t += settings("RoomListSetting", &RoomListSettingForm, "Room List View Settings", "Show IP Address",
                  "Show PIN Code Requirement Indication");
    return t;
}

// The targets of each text id.
const QMap<int, QStringList>& idTargets() {
    // Built on the first call and shared afterwards. An id may have several targets: 2 sets seven
    // of them. A target may also have several ids: RoomList.DescLabel stands under both 1029 and
    // 1039, and the one applied last wins.
    static const QMap<int, QStringList> map{
        {2,
         {"About.AboutOKBtn", "About.ChkNewVerOKBtn", "SearchSetting.YesBtn", "ConnectSetting.YesBtn",
          "RoomListSetting.YesBtn", "ConfirmCheck.YesBtn", "Confirm.YesLabel"}},
        {3, {"About.DownloadNowBtn"}},
        {4,
         {"CancelText", "SearchSetting.NoBtn", "ConnectSetting.NoBtn", "RoomListSetting.NoBtn",
          "ConfirmCheck.NoBtn", "Confirm.NoLabel"}},
        {1008, {"RoomList.ConnectBtn"}},
        {1010, {"Main.DisconnectBtn", "RoomList.DisconnectBtn"}},
        {1023, {"RoomList.RoomEdit.prompt"}},
        {1025, {"Main.RoomListBtn", "RoomList.MainLabel"}},
        {1026, {"Main.RoomEdit.prompt"}},
        {1028, {"RoomCamera.Label1"}},
        {1029, {"RoomCamera.Label2", "RoomList.DescLabel"}},
        {1030, {"About.VersionLabel"}},
        {1031, {"About.NewVersion"}},
        {1032, {"About.LicenseLabel"}},
        {1033, {"Main.CameraLabel"}},
        {1034, {"Main.DisplayLabel"}},
        {1036, {"Main.MainLabel"}},
        {1037, {"About.ChkNewVerBtn", "About.ChkNewVerTitleLabel"}},
        {1039, {"RoomList.DescLabel"}},
        {1042, {"About.CheckingNewVer"}},
        {1046, {"RoomListSetting.Label1"}},
        {1047, {"RoomListSetting.Label2"}},
        {1048, {"SearchSetting.Label1"}},
        {1049, {"SearchSetting.Label2"}},
        {1052, {"ConnectSetting.Label1"}},
        {1053, {"ConnectSetting.Label2"}},
        {1054, {"ConfirmCheck.Label1"}},
        {1055, {"ConfirmCheck.Label2"}},
        {1057, {"Main.DisconnectYesLabel", "YesText"}},
        {1058, {"Main.DisconnectNoLabel", "NoText"}},
        {3001, {"RoomList.StringColumn1"}},
        {3002, {"RoomList.StringColumn2"}},
        {4001, {"DisconnectLabel4001Text"}},
        {4003, {"DisconnectLabel4003Text"}},
        {4004, {"About.NewVersionFound"}},
        {4005, {"About.ChkNewVerMsgLabel", "About.NoNewVersionFound"}},
        {4007, {"Confirm.Msg4007"}},
        {4008, {"Confirm.Msg4008"}},
        {4009, {"Confirm.Msg4009"}},
        {4010, {"Confirm.Msg4010"}},
        {4011, {"Confirm.Msg4011"}},
        {4012, {"DisconnectLabel4012Text"}},
        {5003, {"Menu.AdvancedLabel"}},
        {5004, {"Menu.ExitLabel"}},
        {5005, {"Menu.SearchSettingLabel", "SearchSetting.TitleLabel"}},
        {5006, {"About.AboutLabel"}},
        {5007, {"Menu.LangLabel"}},
        {5008, {"Menu.ViewLabel"}},
        {5009, {"Menu.IPAddrLabel"}},
        {5010, {"Menu.RoomSettingLabel", "RoomListSetting.TitleLabel"}},
        {5011, {"Menu.NoIPLabelText"}},
        {5013, {"Menu.ConnectSettingLabel", "ConnectSetting.TitleLabel"}},
        {5014, {"ConfirmText"}},
    };
    return map;
}

// The tests take this before a change and lay the expected changes over it. Comparing the result
// afterwards checks the changed texts and also that the other targets kept theirs.
QMap<QString, QString> snapshot() {
    QMap<QString, QString> texts;
    for (const Target& t : allTargets())
        texts.insert(t.name, t.read());
    return texts;
}

// A language file as we ship them: a flat object, one quoted id and quoted text per line.
QByteArray languageFile(const QList<QPair<QString, QString>>& texts) {
    // Takes a list instead of a map so that order and repeated ids reach the file as written,
    // which several tests depend on. Texts are not escaped, so a quote or backslash would go in as
    // it is. An empty list gives just the two braces.
    QByteArray bytes = "{\n";
    for (qsizetype i = 0; i < texts.size(); ++i) {
        bytes += "  \"" + texts[i].first.toUtf8() + "\": \"" + texts[i].second.toUtf8() + "\"";
        // A comma follows each line but the last. One pair of 1008 and "A" gives an opening brace,
        // the line "1008": "A" without a comma, and the closing brace.
        bytes += i + 1 < texts.size() ? ",\n" : "\n";
    }
    return bytes + "}\n";
}

// Targets that keep a layout text of their own: the room list's label that is never shown.
const QStringList kOwnTexts{"RoomList.MainLabel"};

} // namespace

// The tests run against the real windows. They write a small language file, choose its language
// through the menu by code, then compare the mark and the texts. A code is 6001 plus the row's
// index, so 6005 is row 4.
class TestLanguageLoader : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Owned through a pointer so that each test can start with new windows. It is declared after
    // m_dir and therefore destroyed before it, while the folder still exists.
    std::unique_ptr<windowstest::Windows> m_windows;

    // Checks the remembered index, the tick and the row colours together, so a half-moved mark is
    // noticed. `index` is the row, which is the language's code less 6001.
    void verifyMark(int index) {
        QCOMPARE(MenuForm->langPos, index);
        QVERIFY(!MenuForm->CheckedImage->isHidden());
        // Rows are 31 apart and the tick sits 6 below its row's top: for row 4 that is 31 * 4 + 6
        // = 130.
        QCOMPARE(MenuForm->CheckedImage->pos(), QPoint(4, 31 * index + 6));
        // Goes through the other rows too, so a row that kept its highlight after a switch is
        // found.
        for (int i = 0; i < MenuForm->LLabels.size(); ++i)
            QCOMPARE(MenuForm->LLabels[i]->textColor(), i == index ? kHighlight : kWhite);
    }

    // Compares only the names in `expected`; callers that must prove nothing else changed pass a
    // full snapshot with their changes laid over it.
    void verifyTexts(const QMap<QString, QString>& expected) {
        const QMap<QString, QString> actual = snapshot();
        // The texts in the failure message are cut to 200 characters, because one data row uses a
        // value of 10,000.
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(actual.value(it.key()) == it.value(),
                     qPrintable(it.key() + ": \"" + actual.value(it.key()).left(200) + "\" instead of \"" +
                                it.value().left(200) + "\""));
    }

private slots:
    void init() {
        // QtTest runs init before each test function and each of its data rows, so no text, mark
        // or module state is meant to carry over from one row to the next.
        m_windows = std::make_unique<windowstest::Windows>(m_dir.path());
        m_windows->Create();
    }
    // Takes the windows down after each row, so init does not build new ones while the old still
    // exist.
    void cleanup() { m_windows.reset(); }

    void designTextsBeforeAnyLanguage() {
        QMap<QString, QString> design;
        // The same target list, but with the expected design text in place of the one read.
        for (const Target& t : allTargets())
            design.insert(t.name, t.design);
        verifyTexts(design);
        // -1 stands for no marked language; the hidden tick goes with it.
        QCOMPARE(MenuForm->langPos, -1);
        QVERIFY(MenuForm->CheckedImage->isHidden());
        // The rows: the languages' own names in table order, 30 high with one unit between them.
        QCOMPARE(MenuForm->LLabels.size(), 18);
        // The table index decides everything about a row: text, tag and place. The last row, 17,
        // has tag 6018, so 6019 is the first code past the table. Row 2 covers 62 to 91, and row 3
        // starts at 93.
        for (int i = 0; i < 18; ++i) {
            QCOMPARE(MenuForm->LLabels[i]->text(), LLangs[size_t(i)].title);
            QCOMPARE(MenuForm->LLabels[i]->Tag, 6001 + i);
            QCOMPARE(MenuForm->LLabels[i]->geometry(), QRect(26, 31 * i, 130, 30));
        }
    }

    // Without language files the windows read as the shipped English file makes them read:
    // applying it changes no target's text.
    void designTextsAreTheEnglishFile() {
        // The file is taken from the source tree, so a change to the shipped English that is not
        // also made in the windows' own texts shows up here.
        const QString shipped = QStringLiteral(ZEQ_SOURCE_DIR "/resources/Resources/Language/en_US.json");
        QVERIFY(QFile::copy(shipped, m_windows->LanguageDir() + "en_US.json"));
        // Must be taken before SetLanguage, as it stands for the windows without a file.
        const QMap<QString, QString> before = snapshot();
        MenuForm->SetLanguage(6001);
        const QMap<QString, QString> after = snapshot();
        // Differences are gathered first, so one run names each text that has drifted instead of
        // stopping at the first.
        QStringList differ;
        for (auto it = before.begin(); it != before.end(); ++it)
            if (after.value(it.key()) != it.value() && !kOwnTexts.contains(it.key()))
                differ << it.key() + ": \"" + it.value() + "\" without the file, \"" + after.value(it.key()) +
                              "\" with it";
        QVERIFY2(differ.isEmpty(), qPrintable(differ.join("; ")));
    }

    // A file that sets every id: each target shows its id's text; the room list's description
    // ends with 1039, which comes after 1029 in the file.
    void everyIdReachesItsTargets() {
        // Each id gets a text containing its own number, so a text that lands in the wrong place
        // tells where it came from.
        QList<QPair<QString, QString>> texts;
        for (int32_t id : LanguageTextIds)
            texts.append({QString::number(id), QStringLiteral("text %1").arg(id)});
        // LanguageTextIds gives the order of the lines here and the order of the inserts below,
        // which keeps the two in step.
        m_windows->WriteLanguage("da.json", languageFile(texts));
        MenuForm->SetLanguage(6005);
        verifyMark(4);

        // Plays the file through in the same order as the loader: a later insert replaces an
        // earlier one. RoomList.DescLabel is first given "text 1029" and then "text 1039", and
        // that last one is expected.
        QMap<QString, QString> expected;
        for (int32_t id : LanguageTextIds)
            for (const QString& target : idTargets().value(id))
                expected.insert(target, QStringLiteral("text %1").arg(id));
        QCOMPARE(expected.size(), allTargets().size()); // every target has an id
        verifyTexts(expected);
    }

    // Lines take effect in file order; everything the file does not set keeps its text.
    void fileContents_data() {
        // `targets` and `values` run in parallel, one value for each target. Rows with both lists
        // empty expect that the file changes no text.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("targets");
        QTest::addColumn<QStringList>("values");
        // A well-formed line with an id that has no target; it has to be passed over without
        // ending the reading.
        const QByteArray filler = "  \"9999\": \"a line whose id sets nothing\",\n";
        // The same id stands on the first and the last line with 100,000 lines between. "Last"
        // appears only if the reading gets all the way through.
        QByteArray manyLines = "{\n  \"1008\": \"First\",\n";
        for (int i = 0; i < 100000; ++i)
            manyLines += filler;
        manyLines += "  \"1008\": \"Last\"\n}\n";
        const QString longValue(10000, QLatin1Char('x'));
        // FF and FE occur nowhere in valid UTF-8, and C3 opens a two-byte character that "("
        // cannot complete. The "(" also ends the hex escape; a letter such as "e" there would be
        // read as another hex digit.
        const QByteArray invalid = "Conn\xFF\xFE\xC3(ect";

        QTest::newRow("duplicate id: the later text stands")
            << languageFile({{"1008", "One"}, {"1008", "Two"}}) << QStringList{"RoomList.ConnectBtn"}
            << QStringList{"Two"};
        // The two ids share the description label, so the line further down decides it, here 1029.
        // RoomCamera.Label2 has 1029 alone and gets the same text in either order.
        QTest::newRow("1039 before 1029") << languageFile({{"1039", "Desc 1039"}, {"1029", "Desc 1029"}})
                                          << QStringList{"RoomList.DescLabel", "RoomCamera.Label2"}
                                          << QStringList{"Desc 1029", "Desc 1029"};
        // The counterpart of the row above: now 1039 comes last and takes the description, while
        // the camera label still shows 1029.
        QTest::newRow("1029 before 1039") << languageFile({{"1029", "Desc 1029"}, {"1039", "Desc 1039"}})
                                          << QStringList{"RoomList.DescLabel", "RoomCamera.Label2"}
                                          << QStringList{"Desc 1039", "Desc 1029"};
        // Without quotes nothing marks the end of the text, so the comma counts as part of it.
        QTest::newRow("unquoted id and value keep a trailing comma")
            << QByteArray("{\n1008: Connect now,\n}\n") << QStringList{"RoomList.ConnectBtn"}
            << QStringList{"Connect now,"};
        // The loader does not unescape like a full JSON reader: the characters \n become a line
        // break, but the backslashes before the inner quotes stay in the text. %s is left for
        // StrWithVar to fill in later.
        QTest::newRow("line break and placeholder")
            << QByteArray("{\n  \"4001\": \"Leave \\\"%s\\\"?\\nSure\",\n}\n")
            << QStringList{"DisconnectLabel4001Text"} << QStringList{"Leave \\\"%s\\\"?\nSure"};
        // An empty text is still a text: the label is emptied and does not keep its old words.
        QTest::newRow("empty value") << languageFile({{"1036", ""}}) << QStringList{"Main.MainLabel"}
                                     << QStringList{""};
        // Keys must match an id exactly. A plain number conversion would take "01008" and "+1008"
        // for 1008 and change the Connect button. The split literal in the middle is a single key,
        // "10 08". The last two lines have no key and an empty key.
        QTest::newRow("keys that name no id") << QByteArray("{\n\"01008\": \"a\",\n\"+1008\": \"b\",\n\"10 "
                                                            "08\": \"c\",\n\"1008 x\": \"d\",\n: \"e\",\n"
                                                            "\"\": \"f\"\n}\n")
                                              << QStringList{} << QStringList{};
        QTest::newRow("100,000 lines")
            << manyLines << QStringList{"RoomList.ConnectBtn"} << QStringList{"Last"};
        // Shows that a long text arrives whole, neither cut nor split.
        QTest::newRow("10,000-character value")
            << languageFile({{"1008", longValue}}) << QStringList{"RoomList.ConnectBtn"}
            << QStringList{longValue};
        // The bad bytes are expected to turn into whatever QString::fromUtf8 makes of them. The
        // line for 1010 after them shows that the rest of the file is still read.
        QTest::newRow("invalid UTF-8")
            << "{\n  \"1008\": \"" + invalid + "\",\n  \"1010\": \"Fine\"\n}\n"
            << QStringList{"RoomList.ConnectBtn", "Main.DisconnectBtn", "RoomList.DisconnectBtn"}
            << QStringList{QString::fromUtf8(invalid), "Fine", "Fine"};
        // Built from a count and a character, as a string literal would end at its first NUL. The
        // file sets nothing, but it can be read, so the mark still moves.
        QTest::newRow("NUL bytes only") << QByteArray(4096, '\0') << QStringList{} << QStringList{};
        // The NULs fill a line of their own, and the line after them must still be recognised.
        QTest::newRow("NUL bytes before a line")
            << QByteArray(3, '\0') + "\n\"1008\": \"After NUL\"\n"
            << QStringList{"RoomList.ConnectBtn"} << QStringList{"After NUL"};
        QTest::newRow("empty file") << QByteArray() << QStringList{} << QStringList{};
        QTest::newRow("braces only") << QByteArray("{\n}\n") << QStringList{} << QStringList{};
        // The three bytes in front are the UTF-8 byte-order mark. The lines are parted by a lone
        // CR, so a reader that splits at LF alone would see the file as one line.
        QTest::newRow("byte-order mark and CR line ends")
            << QByteArray("\xEF\xBB\xBF{\r\"1008\": \"A\",\r\"1010\": \"B\"\r}")
            << QStringList{"RoomList.ConnectBtn", "Main.DisconnectBtn", "RoomList.DisconnectBtn"}
            << QStringList{"A", "B", "B"};
    }
    void fileContents() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, targets);
        QFETCH(QStringList, values);
        // Taken before the file is applied: whatever the row does not list is expected to keep
        // this text.
        QMap<QString, QString> expected = snapshot();
        for (qsizetype i = 0; i < targets.size(); ++i)
            expected.insert(targets[i], values[i]);
        m_windows->WriteLanguage("fi.json", file);
        // 6008 is row 7. The mark moves there in each data row, even where the file sets no text
        // at all.
        MenuForm->SetLanguage(6008);
        verifyMark(7);
        verifyTexts(expected);
    }

    // Switching languages: a text that the second file lacks keeps the first file's text;
    // choosing the marked language again reads its file again.
    void switchingBackAndForth() {
        m_windows->WriteLanguage("en_US.json", languageFile({{"1008", "Connect A"},
                                                             {"1010", "Disconnect A"},
                                                             {"4001", "Question A"},
                                                             {"4007", "Wi-Fi A"}}));
        // Leaves out 1010 and 4001 on purpose; their texts must stay as en_US.json set them.
        m_windows->WriteLanguage("zh_TW.json", languageFile({{"1008", "Connect B"}, {"4007", "Wi-Fi B"}}));
        QMap<QString, QString> a = snapshot();
        a["RoomList.ConnectBtn"] = "Connect A";
        a["Main.DisconnectBtn"] = a["RoomList.DisconnectBtn"] = "Disconnect A";
        a["DisconnectLabel4001Text"] = "Question A";
        a["Confirm.Msg4007"] = "Wi-Fi A";
        // Starts from `a`, not from the first snapshot, because the second file is applied over
        // the first. Only the two texts it sets differ, so Disconnect stays "Disconnect A".
        QMap<QString, QString> b = a;
        b["RoomList.ConnectBtn"] = "Connect B";
        b["Confirm.Msg4007"] = "Wi-Fi B";

        MenuForm->SetLanguage(6001);
        verifyMark(0);
        verifyTexts(a);
        MenuForm->SetLanguage(6002);
        verifyMark(1);
        verifyTexts(b);
        // Back to the first language: its file sets both texts that the second had replaced, so
        // the windows read exactly as `a` again.
        MenuForm->SetLanguage(6001);
        verifyMark(0);
        verifyTexts(a);

        // Changes a text behind the loader's back. The next SetLanguage names the language that is
        // already marked, and the button is put right only if the file is applied once more.
        RoomListForm->ConnectBtn->setText(QStringLiteral("changed meanwhile"));
        MenuForm->SetLanguage(6001);
        verifyMark(0);
        verifyTexts(a);
    }

    // Codes outside the table: no mark, no file read (the folder holds none), nothing changes.
    void codesOutsideTheTable_data() {
        QTest::addColumn<int>("code");
        // 6000 and 6019 lie just outside the table's 6001 to 6018; 0 is far away from it.
        QTest::newRow("6000") << 6000;
        QTest::newRow("6019") << 6019;
        QTest::newRow("0") << 0;
    }
    void codesOutsideTheTable() {
        QFETCH(int, code);
        m_windows->WriteLanguage("en_US.json", languageFile({{"1008", "Connect A"}}));
        // Puts the mark on a real language first, so that a mark cleared or moved by the bad code
        // would be seen.
        MenuForm->SetLanguage(6001);
        const QMap<QString, QString> before = snapshot();
        // With the file gone, any attempt to read it again would fail, so the call below also
        // shows that no language file is read.
        QVERIFY(QFile::remove(m_windows->LanguageDir() + "en_US.json"));
        MenuForm->SetLanguage(code);
        verifyMark(0);
        verifyTexts(before);

        // Before any language was marked the mark stays hidden.
        m_windows.reset();
        // Called by hand for a second set of windows within one test. The reset above has to come
        // first: init builds the new set before its assignment destroys the old one, so the two
        // would otherwise exist at the same time.
        init();
        MenuForm->SetLanguage(code);
        QCOMPARE(MenuForm->langPos, -1);
        QVERIFY(MenuForm->CheckedImage->isHidden());
        // The module texts belong to no window, so one of them is checked separately.
        QCOMPARE(YesText, EnglishDefaultText(1057));
    }

    // A file that cannot be read: the error reaches the caller; the mark stays on the language
    // whose texts still show, and no text changes.
    void unreadableFile_data() {
        // Two ways to be unreadable: no file at all, or something of that name that exists but
        // cannot be opened as a file.
        QTest::addColumn<bool>("folderInItsPlace");
        QTest::newRow("missing file") << false;
        QTest::newRow("folder in the file's place") << true;
    }
    void unreadableFile() {
        QFETCH(bool, folderInItsPlace);
        // Two kinds of target: 1008 sets a button, while 1057 sets both a label and the module
        // text YesText. Both must survive the failed switch.
        m_windows->WriteLanguage("en_US.json", languageFile({{"1008", "Connect A"}, {"1057", "Yes A"}}));
        MenuForm->SetLanguage(6001);
        if (folderInItsPlace)
            QVERIFY(QDir().mkpath(m_windows->LanguageDir() + "ru.json"));
        // Taken with the first language in force, since those are the texts the failed call must
        // leave standing.
        const QMap<QString, QString> before = snapshot();
        // The macro also accepts classes derived from EInOutError. 6015 is ru.json, and the file
        // has to be opened before the mark or a text is touched, otherwise the two checks below
        // fail.
        QVERIFY_THROWS_EXCEPTION(EInOutError, MenuForm->SetLanguage(6015));
        verifyMark(0);
        verifyTexts(before);
    }

    // The main window's showings with the stored language's file missing: the showing goes on, and
    // the user is told once, in the log and in a message, which file could not be read.
    void showingWithoutTheLanguageFile() {
        // The settings are stored under this folder, so it must exist before the two values are
        // written.
        QVERIFY(QDir().mkpath(AppDataPath));
        // 6009 is the code for fr.json, a file that this test does not write.
        SetStrFromIni(QStringLiteral("Lang"), QStringLiteral("6009"));
        SetStrFromIni(QStringLiteral("Search1"), QStringLiteral("0"));
        // Stays in place until the test ends, so it also answers a message that comes during the
        // second showing. `shownMessages` refers to its list and grows with it.
        windowstest::MessageAnswers answers;
        const QStringList& shownMessages = answers.shown;
        MainForm->show();
        QVERIFY(MainForm->SSDPTimer.isActive()); // the showing's last step ran
        // Waits with the event loop running, because the message comes from a queued step after
        // show() has returned.
        QTRY_COMPARE(shownMessages.size(), 1);
        QVERIFY2(shownMessages[0].contains("fr.json"), qPrintable(shownMessages[0]));
        MainForm->hide();
        MainForm->show();
        // A second message would be asked for by the showing's queued step and answered here.
        QCoreApplication::processEvents();
        // The first pass may itself queue further work, so a second pass gives that a chance to
        // run before the messages are counted.
        QCoreApplication::processEvents();
        QCOMPARE(shownMessages.size(), 1);
        const QStringList log = testsupport::LogTexts();
        // Counts the lines that begin with the failing step and its exception class and also name
        // the file, so other log entries do not disturb the number.
        const auto failures = std::count_if(log.begin(), log.end(), [](const QString& line) {
            return line.startsWith("MainForm.FormShow: Class = EFOpenError") && line.contains("fr.json");
        });
        // The message is told once, but the log gets a line for each of the two showings.
        QCOMPARE(failures, 2); // each showing tries again and logs its failure
    }

    // The language choice from the menu: applied, Lang stored, menu hidden. A file that cannot be
    // read leaves the mark, the texts and Lang as they were; a Lang that cannot be stored leaves
    // the new texts. Either failure is logged and told in the message dialog, and the menu stays
    // open.
    void languageChoice_data() {
        // `told` is a part of the expected message; an empty one means that no message may appear.
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("storable");
        QTest::addColumn<QString>("told");
        QTest::newRow("readable file") << true << true << "";
        QTest::newRow("unreadable file")
            << false << true << "The language file \"zh_CN.json\" could not be read";
        QTest::newRow("Lang cannot be stored") << true << false << "could not be stored in config.txt";
    }
    void languageChoice() {
        QFETCH(bool, readable);
        QFETCH(bool, storable);
        QFETCH(QString, told);
        // Starts from a known config.txt, so that an unchanged Lang can be told from a newly
        // stored one.
        config::WriteLines(ConfigFilePath(), {"Lang=6001", "Search1=0"});
        m_windows->WriteLanguage("en_US.json", languageFile({{"5007", "Language"}}));
        MenuForm->SetLanguage(6001);
        // For the unreadable row zh_CN.json is simply not written, so choosing that language meets
        // a missing file.
        if (readable)
            m_windows->WriteLanguage("zh_CN.json", languageFile({{"5007", "语言"}}));
        // Kept for two uses: to put the file back after the storing failure, and to compare with
        // at the end.
        const QByteArray config = windowstest::ReadBytes(ConfigFilePath());
        // A folder in the place of config.txt makes storing fail, while the language file itself
        // can still be read and applied.
        if (!storable) {
            QVERIFY(QFile::remove(ConfigFilePath()));
            QVERIFY(QDir().mkpath(ConfigFilePath()));
        }
        // The menu must really be visible before the click, otherwise the check that it was hidden
        // afterwards would say nothing.
        MenuForm->show();
        MenuForm->LangRect->show();
        QStringList shownMessages;
        {
            // The block limits how long messages are answered automatically. The list is copied
            // out before `answers` goes away at its end.
            windowstest::MessageAnswers answers;
            // Row 2 has code 6003, which is zh_CN.json.
            QTest::mouseClick(MenuForm->LLabels[2], Qt::LeftButton);
            shownMessages = answers.shown;
        }
        // The real file has to be back before Lang is read below. rmdir removes only an empty
        // folder, so this also shows that nothing was put into it.
        if (!storable) {
            QVERIFY(QDir().rmdir(ConfigFilePath()));
            windowstest::WriteBytes(ConfigFilePath(), config);
        }

        // The mark follows `readable` alone: a language that was applied but could not be stored
        // stays marked.
        verifyMark(readable ? 2 : 0);
        QCOMPARE(MenuForm->LangLabel->text(), readable ? QString("语言") : QString("Language"));
        // Only the row where both steps work counts as success. It decides the stored Lang,
        // whether the menu closes and whether a failure is logged.
        const bool stored = readable && storable;
        QCOMPARE(GetStrFromIni("Lang", "6001"), stored ? QString("6003") : QString("6001"));
        if (!stored)
            QCOMPARE(windowstest::ReadBytes(ConfigFilePath()), config);
        // The menu closes on success and stays open after either failure.
        QCOMPARE(MenuForm->isVisible(), !stored);
        QCOMPARE(shownMessages.size(), told.isEmpty() ? 0 : 1);
        if (!told.isEmpty())
            QVERIFY2(shownMessages[0].contains(told), qPrintable(shownMessages[0]));
        const QStringList log = testsupport::LogTexts();
        // Looks for the handler's name and the start of an exception entry; which class it was
        // does not matter here, as the two failures may differ in it.
        const bool logged = std::any_of(log.begin(), log.end(), [](const QString& line) {
            return line.startsWith("TMenuForm.LLabelMouseUp: Class = ");
        });
        QCOMPARE(logged, !stored);
    }

    // Without any language file the application stays usable in English: the quit question has
    // its text and both answers, placed inside the panel, and its Yes closes the application.
    void withoutAnyLanguageFile() {
        // Makes sure the test starts from the state it is about, with no file left in the folder
        // by another test.
        QVERIFY(QDir(m_windows->LanguageDir()).isEmpty());
        config::WriteLines(ConfigFilePath(), {"Lang=6001", "Search1=0"});
        {
            // Answers the message about the missing file. The block ends once that message has
            // come, so it cannot get in the way of the quit question.
            windowstest::MessageAnswers answers;
            MainForm->show();
            QTRY_COMPARE(answers.shown.size(), 1); // en_US.json could not be read
        }

        QTest::mouseClick(MainForm->CloseImage, Qt::LeftButton);
        QVERIFY(MainForm->DisconnectRect->isVisible());
        // The question comes from the built-in English, since no file has set text 4012.
        QCOMPARE(MainForm->DisconnectLabel->text(), EnglishDefaultText(4012));
        // The quit question uses the Confirm and Cancel pair, not Yes and No, so the label's
        // layout text must have been replaced.
        QCOMPARE(MainForm->DisconnectYesLabel->text(), QString("Confirm"));
        QCOMPARE(MainForm->DisconnectNoLabel->text(), QString("Cancel"));
        // An answer without its text or with a width of zero could not be used, so both are
        // checked for visibility, for enough width and for a place right of the panel's left edge.
        for (TLabel* answerLabel : {MainForm->DisconnectYesLabel, MainForm->DisconnectNoLabel}) {
            QVERIFY(answerLabel->isVisible());
            QVERIFY(answerLabel->width() >=
                    answerLabel->fontMetrics().horizontalAdvance(answerLabel->text()));
            QVERIFY(answerLabel->x() > 0);
        }
        // Despite its name the label says "Confirm" here. A click on it must set Closing and also
        // hide the window.
        QTest::mouseClick(MainForm->DisconnectYesLabel, Qt::LeftButton);
        QVERIFY(MainForm->Closing);
        QVERIFY(!MainForm->isVisible());
    }

    // 5009: the view panel follows the address item's text, never narrower than the advanced
    // panel, and the address panel opens against its right edge.
    void viewPanelLayout_data() {
        QTest::addColumn<QString>("text");
        // Tells which of the two rules for the panel's width is expected to apply.
        QTest::addColumn<bool>("wider");
        QTest::newRow("long text") << "Adresse IP de la salle connectée à cet ordinateur" << true;
        QTest::newRow("short text") << "IP" << false;
    }
    void viewPanelLayout() {
        QFETCH(QString, text);
        QFETCH(bool, wider);
        m_windows->WriteLanguage("fr.json", languageFile({{"5009", text}}));
        MenuForm->SetLanguage(6009);
        TMenuForm* menu = MenuForm;
        QCOMPARE(menu->IPAddrLabel->text(), text);
        QVERIFY(menu->IPAddrLabel->width() >= menu->IPAddrLabel->fontMetrics().horizontalAdvance(text));
        const int width = menu->ViewRect->width();
        // The address text plus 50 sets the width once that is more than the advanced panel has;
        // otherwise the advanced panel's width is used. A label of 300 gives a panel of 350.
        QCOMPARE(width, wider ? menu->IPAddrLabel->width() + 50 : menu->AdvancedRect->width());
        QCOMPARE(width > menu->AdvancedRect->width(), wider);
        QCOMPARE(menu->ViewRect->pos(), QPoint(142, 31));
        // The address panel begins on the view panel's last column, so the two share one column
        // and no gap shows. For a width of 350 that is 142 + 349 = 491.
        QCOMPARE(menu->IPAddrRect->pos(), QPoint(142 + width - 1, 31));
        // The arrow is placed from the right edge, so it must move when the panel widens: for 350
        // it stands at 326.
        QCOMPARE(menu->IPAddrExtLabel->x(), width - 24);
    }

    // The About window's texts go through its setters: with Download Now showing, the new-version
    // label is set again from the NewVersion in force when 4004 is applied; without it, 4005 gives
    // the hidden label its text.
    void aboutSetters_data() {
        QTest::addColumn<bool>("downloadShown");
        // The file is applied twice in the test; the two label columns hold what the new-version
        // label shows after each time.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("firstLabel");
        QTest::addColumn<QString>("secondLabel");
        // The prefix comes before 4004, so it is already in force when the label is set.
        const QByteArray prefixFirst =
            languageFile({{"1031", "Neu: "}, {"4004", "%s da"}, {"4005", "Nichts"}});
        // The same texts with the prefix at the end, after 4004 has already set the label.
        const QByteArray prefixLast =
            languageFile({{"4004", "%s da"}, {"4005", "Nichts"}, {"1031", "Neu: "}});
        QTest::newRow("download shown, 1031 first") << true << prefixFirst << "Neu: 2.0"
                                                    << "Neu: 2.0";
        // On the first pass 4004 still finds the English prefix, which gives "New Version: 2.0",
        // and then 1031 stores "Neu: ". The second pass starts with that prefix and gives "Neu:
        // 2.0".
        QTest::newRow("download shown, 1031 last") << true << prefixLast << "New Version: 2.0"
                                                   << "Neu: 2.0";
        // With Download Now hidden, 4005 is what sets the label, and the prefix plays no part in
        // it.
        QTest::newRow("download hidden") << false << prefixFirst << "Nichts"
                                         << "Nichts";
    }
    void aboutSetters() {
        QFETCH(bool, downloadShown);
        QFETCH(QByteArray, file);
        QFETCH(QString, firstLabel);
        QFETCH(QString, secondLabel);
        // The version is set before the link, so it is there whenever the label is put together.
        AboutForm->versionName = QStringLiteral("2.0");
        // The link decides whether Download Now shows: an empty one hides it.
        AboutForm->SetDownloadLink(downloadShown ? QStringLiteral("https://example.invalid/x.pkg")
                                                 : QString());
        m_windows->WriteLanguage("de.json", file);
        MenuForm->SetLanguage(6006);
        QCOMPARE(AboutForm->NewVersionLabel->text(), firstLabel);
        // Applies the same file again, so the texts left by the first pass are the starting point
        // of the second.
        MenuForm->SetLanguage(6006);
        QCOMPARE(AboutForm->NewVersionLabel->text(), secondLabel);
        QCOMPARE(AboutForm->NewVersionFound(), QStringLiteral("%s da"));
        QCOMPARE(AboutForm->NoNewVersionFound(), QStringLiteral("Nichts"));
        const QStringList log = testsupport::LogTexts();
        // The file is applied twice, so the check of the button is logged twice, whether it shows
        // or not.
        QCOMPARE(log.count("check DownloadNowBtn Visible"), 2);
        // The 4005 text goes to the label only while the button is hidden, then once per pass.
        QCOMPARE(log.count("set NewVersionLabel to Nichts"), downloadShown ? 0 : 2);
    }

    // The unit's start-up sets AppPath; its shut-down empties it and gives the seven module texts
    // their English again.
    void unitStartAndEnd() {
        // Called directly, as the application would at its start. It sets AppPath to the folder of
        // the test program.
        MenuUnitInitialize();
        QCOMPARE(MenuUnit::AppPath, QCoreApplication::applicationDirPath() + "/");
        // Moves AppPath back to the test's private tree, so that the language file written below
        // is the one that counts.
        MenuUnit::AppPath = m_dir.path() + "/app/bin/";
        QList<QPair<QString, QString>> texts;
        // The ids that set the seven module texts listed below; both lists must cover the same
        // texts.
        for (int id : {1057, 1058, 5014, 4, 4001, 4003, 4012})
            texts.append({QString::number(id), "set"});
        m_windows->WriteLanguage("sv.json", languageFile(texts));
        // Pointers, so that the same variables can be read three times: in English, after the file
        // and after the shut-down.
        const QList<const QString*> moduleTexts{&YesText,
                                                &NoText,
                                                &ConfirmText,
                                                &CancelText,
                                                &DisconnectLabel4001Text,
                                                &DisconnectLabel4003Text,
                                                &DisconnectLabel4012Text};
        // Copies of the English texts, taken before the file replaces them.
        QStringList english;
        for (const QString* text : moduleTexts)
            english << *text;
        // An empty text here would make the comparison at the end pass for a shut-down that merely
        // cleared the texts.
        QVERIFY(!english.contains(QString()));
        // 6016 is sv.json. All seven texts must change first, otherwise finding English at the end
        // would prove nothing.
        MenuForm->SetLanguage(6016);
        for (const QString* text : moduleTexts)
            QCOMPARE(*text, QStringLiteral("set"));
        MenuUnitFinalize();
        QCOMPARE(MenuUnit::AppPath, QString());
        // Both lists are in the order of moduleTexts, so index i means the same text in each.
        for (qsizetype i = 0; i < moduleTexts.size(); ++i)
            QCOMPARE(*moduleTexts[i], english[i]);
    }
};

QTEST_MAIN(TestLanguageLoader)
#include "tst_language_loader.moc"
