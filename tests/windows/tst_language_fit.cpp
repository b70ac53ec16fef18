// Every shipped language over every window whose texts come from the language files (the main
// window with its question panel, the message dialog and the auto-connect confirmation, the menu,
// the About window, the settings dialogs, the room list, the pin-code dialog and the camera
// preview): no text is wider (one-line texts and buttons) or larger (wrapped texts) than the
// control that shows it, and no text that sizes its label to itself runs into its neighbour.
#include "WindowsFixture.h"

#include "rules/LanguageFile.h"
#include "rules/RoomList.h"
#include "windows/PCodeUnit.h"
#include "windows/RoomCameraUnit.h"
#include "utils/Address.h"
#include "windows/AboutUnit.h"
#include "windows/ConfirmCheckUnit.h"
#include "windows/ConfirmUnit.h"
#include "windows/ConnectSettingUnit.h"
#include "windows/RoomListSettingUnit.h"
#include "windows/RoomListUnit.h"
#include "windows/SearchSettingUnit.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLineEdit>

namespace {
// Names as long as users give them, for the texts that take one.
const QString kRoom = QStringLiteral("Meeting Room 101");
// The second name for question 4003, which takes two rooms.
const QString kOtherRoom = QStringLiteral("Board Room 2");
const QString kNetwork = QStringLiteral("Lumiroom-5G-Guest");
const QString kVersion = QStringLiteral("1.10.2");

// Collects misfits as messages instead of failing at the first one, so one run for a language
// reports them together. The checks below pass one Overflows along by reference, and languageFits
// gives the verdict at its end.
class Overflows {
public:
    // `width` is the room the text has, not necessarily the control's own width: callers first
    // take off margins, arrows or neighbours.
    void oneLine(const QString& what, const QFont& font, const QString& text, int width) {
        const int advance = QFontMetrics(font).horizontalAdvance(text);
        // A text exactly as wide as its room passes: 120 in 120 is fine, 121 is recorded.
        if (advance > width)
            m_found << QStringLiteral("%1: \"%2\" is %3 wide, the control %4")
                           .arg(what, text)
                           .arg(advance)
                           .arg(width);
    }
    // For texts that may break into several lines. The width of `size` sets where lines break, and
    // the height then decides whether the lines fit.
    void wrapped(const QString& what, const QFont& font, const QString& text, const QSize& size) {
        // boundingRect lays the text out in the given width but does not cut the result to the
        // rectangle, so a text with too many lines comes back taller than `size`.
        const QRect needed = QFontMetrics(font).boundingRect(QRect(QPoint(0, 0), size),
                                                             Qt::TextWordWrap | Qt::AlignLeft, text);
        // The width needs its own test although the text wraps: word wrap breaks between words, so
        // a single long word can still stick out sideways.
        if (needed.width() > size.width() || needed.height() > size.height())
            m_found << QStringLiteral("%1: \"%2\" needs %3 x %4, the control is %5 x %6")
                           .arg(what, text)
                           .arg(needed.width())
                           .arg(needed.height())
                           .arg(size.width())
                           .arg(size.height());
    }
    // Measures the text the label holds now against its full width; nothing is deducted for
    // margins.
    void label(const QString& what, const TLabel* l) { oneLine(what, l->font(), l->text(), l->width()); }
    void button(const QString& what, const TCornerButton* b) {
        oneLine(what, b->font(), b->text(), b->width());
    }
    void wrappedLabel(const QString& what, const TLabel* l) {
        wrapped(what, l->font(), l->text(), l->size());
    }
    // A label that sizes itself to its text, showing `text`: it must end by `right`.
    void sizedLabel(const QString& what, const TLabel* l, const QString& text, int right) {
        // `right` is a position in the coordinates of the label's parent, not a width. A label at
        // x 20 that must end by 200 has 180 for its text. The text is passed in because the label
        // may be showing another one at the moment.
        oneLine(what, l->font(), text, right - l->x());
    }

    // For checks that compare positions instead of measuring a text; they word their own message.
    void add(const QString& overflow) { m_found << overflow; }
    const QStringList& found() const { return m_found; }

private:
    // Kept in the order of the checks. Empty means that nothing measured so far was too large.
    QStringList m_found;
};
} // namespace

// One data row for each entry of LLangs. A row builds the windows, applies the language through
// the menu and measures the texts without showing the windows one after another.
class TestLanguageFit : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    static void checkMenu(Overflows& check) {
        TMenuForm* menu = MenuForm;
        // The first level's items end before their arrows, whose ">" stands centred in its label.
        for (const auto& [name, item, arrow] :
             {std::tuple{"menu Language", menu->LangLabel, menu->LangExtLabel},
              std::tuple{"menu View", menu->ViewLabel, menu->ViewExtLabel},
              std::tuple{"menu Advanced", menu->AdvancedLabel, menu->AdvancedExtLabel}}) {
            // Where the arrow's ">" really begins, since the label around it is wider. With the
            // arrow label at 130, 20 wide, and a glyph of 8, that is 130 + (20 - 8) / 2 = 136.
            const int glyph =
                arrow->x() + (arrow->width() - arrow->fontMetrics().horizontalAdvance(arrow->text())) / 2;
            // Two units stay free before the arrow. With the glyph at 136 and the item at 10, the
            // text may take 136 - 2 - 10 = 124.
            check.oneLine(name, item->font(), item->text(), glyph - 2 - item->x());
        }
        check.label("menu Exit", menu->ExitLabel);
        check.label("menu Room List View Settings", menu->RoomSettingLabel);
        check.label("menu Auto Search Settings", menu->SearchSettingLabel);
        check.label("menu no address", menu->IPLabel);
        // The line above measures what IPLabel shows now. This one measures the stored no-address
        // text itself, so it is covered whatever the label shows.
        check.oneLine("menu no address", menu->IPLabel->font(), menu->NoIPLabelText, menu->IPLabel->width());
        // The view panel widens for its address item; the address panel beside it stays inside
        // the menu window.
        const QRect address = menu->IPAddrRect->geometry();
        // QRect::right() is the last column inside the rectangle, hence >=. A panel at 100 that is
        // 50 wide ends at 149 and fits a window of 150, but not one of 149.
        if (address.right() >= menu->width())
            check.add(QStringLiteral("menu address panel ends at %1, the window at %2")
                          .arg(address.right())
                          .arg(menu->width()));
        for (TLabel* row : menu->LLabels)
            check.label("menu language row", row);
    }

    // Most labels here are checked by the position where they must end, because a neighbour or the
    // panel's edge limits them; the buttons are checked by their own width.
    static void checkAbout(Overflows& check) {
        TAboutForm* about = AboutForm;
        check.sizedLabel("About title", about->AboutLabel, about->AboutLabel->text(), about->CloseImage->x());
        check.sizedLabel("About version", about->VersionLabel, about->VersionLabel->text(),
                         about->VerLabel->x() - 4);
        // A right-hand limit for the two labels below, not their width: sizedLabel still takes off
        // the label's x. In a panel of 400 the limit is 368, which leaves 344 to a label at 24.
        const int body = about->MainPanel->width() - 32;
        check.sizedLabel("About licence", about->LicenseLabel, about->LicenseLabel->text(), body);
        // The text is put together here from the prefix and a sample version, so it is measured
        // even when the label holds something else.
        check.sizedLabel("About new version", about->NewVersionLabel, about->NewVersion + kVersion, body);
        check.button("About Check New Version", about->ChkNewVerBtn);
        check.button("About Download Now", about->DownloadNowBtn);
        check.button("About OK", about->AboutOKBtn);
        // The check panel: its title, each message its line shows, and its OK.
        const int panel = about->ChkNewVerPanel->width();
        check.sizedLabel("check panel title", about->ChkNewVerTitleLabel, about->ChkNewVerTitleLabel->text(),
                         panel - 12);
        // One label shows these three messages in turn, so each text is handed to sizedLabel
        // instead of being read from the label. The new-version message gets its version first, as
        // its placeholder alone would measure differently.
        for (const auto& [name, text] :
             {std::pair{"check panel checking", about->CheckingNewVer()},
              std::pair{"check panel new version", StrWithVar(about->NewVersionFound(), kVersion)},
              std::pair{"check panel no new version", about->NoNewVersionFound()}})
            check.sizedLabel(name, about->ChkNewVerMsgLabel, text, panel - about->ChkNewVerMsgLabel->x());
        check.button("check panel OK", about->ChkNewVerOKBtn);
    }

    static void checkSettingsDialogs(Overflows& check) {
        // The pair type is spelled out because the three forms are of different classes, and a
        // braced list needs one element type. The name must be a QString for the `name + "..."`
        // below to work.
        for (const auto& [name, form] :
             {std::pair<QString, TSettingsForm*>{"room list view settings", RoomListSettingForm},
              std::pair<QString, TSettingsForm*>{"auto search settings", SearchSettingForm},
              std::pair<QString, TSettingsForm*>{"auto connect settings", ConnectSettingForm}}) {
            check.label(name + " title", form->TitleLabel);
            check.wrappedLabel(name + " first row", form->Label1);
            // isHidden() tells whether the row itself was hidden. isVisible() would also be false
            // while the dialog around it is not shown, and the second row would then be skipped
            // everywhere.
            if (!form->Label2->isHidden())
                check.wrappedLabel(name + " second row", form->Label2);
            check.button(name + " Yes", form->YesBtn);
            check.button(name + " No", form->NoBtn);
        }
    }

    static void checkRoomList(Overflows& check) {
        TRoomListForm* list = RoomListForm;
        check.button("room list Connect", list->ConnectBtn);
        check.button("room list Disconnect", list->DisconnectBtn);
        check.wrappedLabel("room list description", list->DescLabel);
        // A widget gets its final style, font included, when it is polished, which otherwise waits
        // until it is first shown. Without this the prompt could be measured in the wrong font.
        list->RoomEdit->ensurePolished();
        const QMargins margins = list->RoomEdit->textMargins();
        // The prompt has the contents rectangle less the text margins and 4 more. With contents of
        // 200 and margins of 10 and 30 that leaves 156.
        check.oneLine("room list prompt", list->RoomEdit->font(), list->RoomEdit->placeholderText(),
                      list->RoomEdit->contentsRect().width() - margins.left() - margins.right() - 4);
        // The headers with the address column shown; the name's header starts 30 in.
        const TRoomColumns columns =
            RoomColumns(true, false, list->StringColumn2.Width, list->StringColumn3.Width);
        const QFont grid = list->RoomsStringGrid->font();
        // The headers are plain strings drawn by the grid, so they are measured in the grid's font
        // against column widths taken from RoomColumns. A name column of 200 leaves 170 for its
        // header.
        check.oneLine("room list name header", grid, list->StringColumn1.Header, columns.nameWidth - 30);
        check.oneLine("room list address header", grid, list->StringColumn2.Header, columns.ipWidth);
    }

    static void checkPinDialog(Overflows& check) {
        TPCodeForm* pin = PCodeForm;
        check.label("pin title", pin->TitleLabel);
        // The line is spelled out here with the long sample room name, so its wording does not
        // follow the chosen language.
        check.oneLine("pin room line", pin->Label5->font(), QStringLiteral("Connect to [") + kRoom + "]",
                      pin->Label5->width());
        check.button("pin Back", pin->BackBtn);
        check.button("pin Connect", pin->ConnectBtn);
    }

    static void checkCameraPreview(Overflows& check) {
        TRoomCameraForm* camera = RoomCameraForm;
        check.label("camera preview no signal", camera->Label1);
        check.wrappedLabel("camera preview hint", camera->Label2);
    }

private slots:
    void initTestCase() {
        // Measured with the fonts that show these scripts (scripts/setup installs them); without
        // them every glyph would measure as a fallback box.
        for (auto system :
             {QFontDatabase::Cyrillic, QFontDatabase::SimplifiedChinese, QFontDatabase::TraditionalChinese,
              QFontDatabase::Japanese, QFontDatabase::Korean})
            QVERIFY2(!QFontDatabase::families(system).isEmpty(),
                     qPrintable(QFontDatabase::writingSystemName(system)));
    }

    void languageFits_data() {
        QTest::addColumn<int>("code");
        // A language added to LLangs gets its row without a change here. The cast matters: QFETCH
        // needs the same type as the column, which is int.
        for (const TLangRec& lang : LLangs)
            QTest::newRow(qPrintable(lang.name)) << int(lang.code);
    }
    void languageFits() {
        QFETCH(int, code);
        windowstest::Windows windows(m_dir.path());
        // The source tree's language files, as the application finds them beside bin/.
        QVERIFY(QDir(windows.LanguageDir()).removeRecursively());
        // chopped(1) drops the folder's closing slash, which a link's name cannot have.
        // QFile::link does not replace what is already there, so the folder had to be removed
        // first.
        QVERIFY(QFile::link(QStringLiteral(ZEQ_SOURCE_DIR "/resources/Resources/Language"),
                            windows.LanguageDir().chopped(1)));
        // SetLanguage writes into the windows' labels and fields, so the windows must exist before
        // the language is chosen, and the language must be applied before anything is measured.
        windows.Create();
        MenuForm->SetLanguage(code);

        Overflows check;
        TMainForm* main = MainForm;
        check.label("MainLabel", main->MainLabel);
        check.label("CameraLabel", main->CameraLabel);
        check.label("DisplayLabel", main->DisplayLabel);
        check.button("RoomListBtn", main->RoomListBtn);
        check.button("DisconnectBtn", main->DisconnectBtn);
        // Needed before font() and the margins are read, as the main window has not been shown
        // yet.
        main->RoomEdit->ensurePolished();
        const QMargins margins = main->RoomEdit->textMargins();
        check.oneLine("RoomEdit prompt", main->RoomEdit->font(), main->RoomEdit->placeholderText(),
                      main->RoomEdit->contentsRect().width() - margins.left() - margins.right() - 4);

        // The question panel: its text and the two answers placed from its right edge, 16 apart.
        const QSize question = main->DisconnectLabel->size();
        // The questions share one label, so its size and font are read once and the texts are
        // measured against them without being shown.
        const QFont questionFont = main->DisconnectLabel->font();
        check.wrapped("question 4001", questionFont, StrWithVar(DisconnectLabel4001Text, kRoom), question);
        // This question takes two names: the inner StrWithVar puts in the first, and its result is
        // the template for the second.
        check.wrapped("question 4003", questionFont,
                      StrWithVar(StrWithVar(DisconnectLabel4003Text, kRoom), kOtherRoom), question);
        check.wrapped("question 4012", questionFont, DisconnectLabel4012Text, question);
        // The text is kept in ConfirmForm but measured against the main window's question label,
        // not against the dialog's Label1.
        check.wrapped("notice 4009", questionFont, StrWithVar(ConfirmForm->Msg4009, kRoom), question);
        const QFontMetrics answers(main->DisconnectYesLabel->font());
        const int panel = main->DisconnectRect->width();
        for (const auto& [yes, no] : {std::pair{YesText, NoText}, std::pair{ConfirmText, CancelText}}) {
            // Both answers must fit side by side with a gap before, between and after them.
            // Answers of 40 and 50 need 16 + 40 + 16 + 50 + 16 = 138, so a panel of 138 is enough
            // and 137 is not.
            const int needed = 16 + answers.horizontalAdvance(no) + 16 + answers.horizontalAdvance(yes) + 16;
            if (needed > panel)
                check.add(QStringLiteral("question answers \"%1\" \"%2\" need %3, the panel is %4")
                              .arg(no, yes)
                              .arg(needed)
                              .arg(panel));
        }

        // The message dialog with every message its callers show.
        TConfirmForm* dialog = ConfirmForm;
        const QSize message = dialog->Label1->size();
        const QFont messageFont = dialog->Label1->font();
        check.wrapped("message 4007", messageFont, dialog->Msg4007, message);
        check.wrapped("message 4008", messageFont, StrWithVar(dialog->Msg4008, kRoom), message);
        check.wrapped("message 4010", messageFont, StrWithVar(dialog->Msg4010, kNetwork), message);
        check.wrapped("message 4011", messageFont, dialog->Msg4011, message);
        // The two PIN messages are fixed English texts, but they are measured again for each
        // language along with the rest.
        check.wrapped("PIN message", messageFont, QStringLiteral("Failed to verify PIN code."), message);
        check.wrapped("PIN message", messageFont,
                      QStringLiteral("Pin code is expired, please connect again."), message);
        check.label("message OK", dialog->OKLabel);
        check.label("message Yes", dialog->YesLabel);
        check.label("message No", dialog->NoLabel);
        // The checks above see only widths, so the position of the answers is compared here.
        // Starting level with the message is still accepted.
        if (dialog->NoRect->x() < dialog->Label1->x())
            check.add(QStringLiteral("message answers begin at %1, left of the message at %2")
                          .arg(dialog->NoRect->x())
                          .arg(dialog->Label1->x()));

        TConfirmCheckForm* confirm = ConfirmCheckForm;
        check.label("confirmation title", confirm->TitleLabel);
        check.wrappedLabel("confirmation question", confirm->Label1);
        check.wrappedLabel("confirmation box", confirm->Label2);
        check.button("confirmation Yes", confirm->YesBtn);
        check.button("confirmation No", confirm->NoBtn);

        checkMenu(check);
        checkAbout(check);
        checkSettingsDialogs(check);
        checkRoomList(check);
        checkPinDialog(check);
        checkCameraPreview(check);

        // The one verdict on fit. The messages are joined with line breaks, so a failing row lists
        // its misfits together.
        QVERIFY2(check.found().isEmpty(), qPrintable(check.found().join(QLatin1Char('\n'))));
        // The texts checked are the language's own, not the design texts left standing.
        QVERIFY(!YesText.isEmpty() && !ConfirmForm->Msg4007.isEmpty());
    }
};

QTEST_MAIN(TestLanguageFit)
#include "tst_language_fit.moc"
