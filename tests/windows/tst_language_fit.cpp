// Every shipped language over the real main window, message dialog and auto-connect
// confirmation: no text is wider (one-line texts and buttons) or larger (wrapped texts) than
// the control that shows it.
#include "WindowsFixture.h"

#include "rules/LanguageFile.h"
#include "utils/Address.h"
#include "windows/ConfirmCheckUnit.h"
#include "windows/ConfirmUnit.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLineEdit>

namespace {
// Names as long as users give them, for the texts that take one.
const QString kRoom = QStringLiteral("Meeting Room 101");
const QString kOtherRoom = QStringLiteral("Board Room 2");
const QString kNetwork = QStringLiteral("Lumiroom-5G-Guest");

class Overflows {
public:
    void oneLine(const QString& what, const QFont& font, const QString& text, int width) {
        const int advance = QFontMetrics(font).horizontalAdvance(text);
        if (advance > width)
            m_found << QStringLiteral("%1: \"%2\" is %3 wide, the control %4")
                           .arg(what, text)
                           .arg(advance)
                           .arg(width);
    }
    void wrapped(const QString& what, const QFont& font, const QString& text, const QSize& size) {
        const QRect needed = QFontMetrics(font).boundingRect(QRect(QPoint(0, 0), size),
                                                             Qt::TextWordWrap | Qt::AlignLeft, text);
        if (needed.width() > size.width() || needed.height() > size.height())
            m_found << QStringLiteral("%1: \"%2\" needs %3 x %4, the control is %5 x %6")
                           .arg(what, text)
                           .arg(needed.width())
                           .arg(needed.height())
                           .arg(size.width())
                           .arg(size.height());
    }
    void label(const QString& what, const TLabel* l) { oneLine(what, l->font(), l->text(), l->width()); }
    void button(const QString& what, const TCornerButton* b) {
        oneLine(what, b->font(), b->text(), b->width());
    }
    void wrappedLabel(const QString& what, const TLabel* l) {
        wrapped(what, l->font(), l->text(), l->size());
    }

    void add(const QString& overflow) { m_found << overflow; }
    const QStringList& found() const { return m_found; }

private:
    QStringList m_found;
};
} // namespace

class TestLanguageFit : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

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
        for (const TLangRec& lang : LLangs)
            QTest::newRow(qPrintable(lang.name)) << int(lang.code);
    }
    void languageFits() {
        QFETCH(int, code);
        windowstest::Windows windows(m_dir.path());
        // The source tree's language files, as the application finds them beside bin/.
        QVERIFY(QDir(windows.LanguageDir()).removeRecursively());
        QVERIFY(QFile::link(QStringLiteral(ZEQ_SOURCE_DIR "/resources/Resources/Language"),
                            windows.LanguageDir().chopped(1)));
        windows.Create();
        MenuForm->SetLanguage(code);

        Overflows check;
        TMainForm* main = MainForm;
        check.label("MainLabel", main->MainLabel);
        check.label("CameraLabel", main->CameraLabel);
        check.label("DisplayLabel", main->DisplayLabel);
        check.button("RoomListBtn", main->RoomListBtn);
        check.button("DisconnectBtn", main->DisconnectBtn);
        main->RoomEdit->ensurePolished();
        const QMargins margins = main->RoomEdit->textMargins();
        check.oneLine("RoomEdit prompt", main->RoomEdit->font(), main->RoomEdit->placeholderText(),
                      main->RoomEdit->contentsRect().width() - margins.left() - margins.right() - 4);

        // The question panel: its text and the two answers placed from its right edge, 16 apart.
        const QSize question = main->DisconnectLabel->size();
        const QFont questionFont = main->DisconnectLabel->font();
        check.wrapped("question 4001", questionFont, StrWithVar(DisconnectLabel4001Text, kRoom), question);
        check.wrapped("question 4003", questionFont,
                      StrWithVar(StrWithVar(DisconnectLabel4003Text, kRoom), kOtherRoom), question);
        check.wrapped("question 4012", questionFont, DisconnectLabel4012Text, question);
        check.wrapped("notice 4009", questionFont, StrWithVar(ConfirmForm->Msg4009, kRoom), question);
        const QFontMetrics answers(main->DisconnectYesLabel->font());
        const int panel = main->DisconnectRect->width();
        for (const auto& [yes, no] : {std::pair{YesText, NoText}, std::pair{ConfirmText, CancelText}}) {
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
        check.wrapped("PIN message", messageFont, QStringLiteral("Failed to verify PIN code."), message);
        check.wrapped("PIN message", messageFont,
                      QStringLiteral("Pin code is expired, please connect again."), message);
        check.label("message OK", dialog->OKLabel);
        check.label("message Yes", dialog->YesLabel);
        check.label("message No", dialog->NoLabel);

        TConfirmCheckForm* confirm = ConfirmCheckForm;
        check.label("confirmation title", confirm->TitleLabel);
        check.wrappedLabel("confirmation question", confirm->Label1);
        check.wrappedLabel("confirmation box", confirm->Label2);
        check.button("confirmation Yes", confirm->YesBtn);
        check.button("confirmation No", confirm->NoBtn);

        QVERIFY2(check.found().isEmpty(), qPrintable(check.found().join(QLatin1Char('\n'))));
        // The texts checked are the language's own, not the design texts left standing.
        QVERIFY(!YesText.isEmpty() && !ConfirmForm->Msg4007.isEmpty());
    }
};

QTEST_MAIN(TestLanguageFit)
#include "tst_language_fit.moc"
