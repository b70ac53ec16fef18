/*
 * Runs the popup menu with its side panels and applies the chosen language. The constructor builds
 * the panels, connects the entries and adds one row per language; clicking an entry closes the
 * open side panels and shows its own, and hiding the menu closes them all. Choosing a language
 * goes through SetLanguage, which reads the file, moves the mark and passes each text to
 * ApplyLanguageText, and then the choice is stored. MenuUnitInitialize must have set the path
 * before a language is loaded. The room's address is shared state and is read under RXLock.
 */
#include "windows/MenuUnit.h"

#include "platform/Exceptions.h"
#include "platform/Paths.h"
#include "platform/WebPageOpener.h"
#include "rules/LanguageDefaults.h"
#include "rules/LanguageFile.h"
#include "mainwindow/MainForm.h"
#include "receivers/ReceiverTable.h"
#include "utils/Config.h"
#include "utils/Log.h"
#include "windows/ConfirmUnit.h"
#include "windows/ConnectSettingUnit.h"
#include "windows/LanguageTargets.h"
#include "windows/RoomListSettingUnit.h"
#include "windows/SearchSettingUnit.h"
#include "windows/WindowPictures.h"

#include <QHideEvent>
#include <QMouseEvent>
#include <QShowEvent>
#include <utility>

TMenuForm* MenuForm = nullptr;

namespace MenuUnit {
// Empty until MenuUnitInitialize runs. SetLanguage appends "../Resources/Language/" directly, so
// the value has to end in a separator.
QString AppPath;
}
// These texts hold English from start-up until ApplyLanguageText overwrites them. A text added
// here also needs an entry in MenuUnitFinalize, or it would keep the last language there.
QString YesText = EnglishDefaultText(1057);
QString NoText = EnglishDefaultText(1058);
QString ConfirmText = EnglishDefaultText(5014);
QString CancelText = EnglishDefaultText(4);
QString DisconnectLabel4001Text = EnglishDefaultText(4001);
QString DisconnectLabel4003Text = EnglishDefaultText(4003);
QString DisconnectLabel4012Text = EnglishDefaultText(4012);

void MenuUnitInitialize() {
    MenuUnit::AppPath = platform::ExecutableDir();
}

void MenuUnitFinalize() {
    MenuUnit::AppPath.clear();
    // Back to English, as before any language file was applied.
    const std::pair<QString*, int32_t> texts[] = {
        {&YesText, 1057},
        {&NoText, 1058},
        {&ConfirmText, 5014},
        {&CancelText, 4},
        {&DisconnectLabel4001Text, 4001},
        {&DisconnectLabel4003Text, 4003},
        {&DisconnectLabel4012Text, 4012},
    };
    for (const auto& [text, id] : texts)
        *text = EnglishDefaultText(id);
}

namespace {
constexpr quint32 kWhite = 0xFFFFFFFF;
constexpr quint32 kHighlight = 0xFF25FFFF;

TRectangle* panel(QWidget* parent, int x, int y, int w, int h) {
    TRectangle* r = new TRectangle(parent);
    r->setGeometry(x, y, w, h);
    r->setFill(0xFF5D628C);
    return r;
}

// The object name matters: LangLabelMouseEnter compares it to find the matching arrow and to
// recognise the address entry.
TLabel* item(QWidget* parent, const char* name, int x, int y, int w, int h, const QString& text) {
    TLabel* l = new TLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(x, y, w, h);
    l->setText(text);
    l->setFontSize(14);
    l->setTextColor(kWhite);
    l->setHitTest(true);
    return l;
}

TLabel* arrow(QWidget* parent, const char* name, int x, int y) {
    TLabel* l = new TLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(x, y, 17, 17);
    l->setText(QStringLiteral(">"));
    l->setFontSize(14);
    l->setTextColor(kWhite);
    l->setAlignment(Qt::AlignCenter);
    return l;
}
} // namespace

TMenuForm::TMenuForm(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // The window is larger than its panels, so its background must be transparent for the area
    // around them not to show as a block.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QString());
    resize(652, 604);
    // The order counts: ConnectHandlers uses the labels made by BuildLayout, and FormCreate puts
    // its rows into LangRect.
    BuildLayout();
    ConnectHandlers();
    FormCreate();
}

TMenuForm::~TMenuForm() {
    FormDestroy();
}

void TMenuForm::BuildLayout() {
    MenuRect = panel(this, 0, 0, 142, 128);
    LangLabel = item(MenuRect, "LangLabel", 12, 0, 130, 30, QStringLiteral("Language"));
    ViewLabel = item(MenuRect, "ViewLabel", 12, 31, 130, 30, QStringLiteral("View"));
    AdvancedLabel = item(MenuRect, "AdvancedLabel", 12, 62, 130, 30, QStringLiteral("Advanced"));
    LangExtLabel = arrow(MenuRect, "LangExtLabel", 120, 8);
    ViewExtLabel = arrow(MenuRect, "ViewExtLabel", 120, 39);
    AdvancedExtLabel = arrow(MenuRect, "AdvancedExtLabel", 120, 70);
    Line2 = new TLine(MenuRect);
    Line2->setGeometry(5, 94, 132, 1);
    Line2->setColor(0xFFE1E1E1);
    ExitLabel = item(MenuRect, "ExitLabel", 12, 98, 130, 30, QStringLiteral("Exit"));

    // The side panels start at x 142, the right edge of MenuRect, and at y 0, 31 and 62, level
    // with their entries. At 31 per row, a height of 558 has room for 18 languages.
    LangRect = panel(this, 142, 0, 142, 558);
    CheckedImage = new TImage(LangRect);
    CheckedImage->setGeometry(4, 6, 18, 18);
    CheckedImage->setPicture(pictures::CheckMark);
    CheckedImage->hide();

    ViewRect = panel(this, 142, 31, 240, 66);
    // Starts at 0 by 0 and takes its size from its text; LayoutViewRect reads that width.
    IPAddrLabel = item(ViewRect, "IPAddrLabel", 12, 7, 0, 0, QStringLiteral("Connected Room IP Address"));
    IPAddrLabel->setWordWrap(false);
    IPAddrLabel->setAutoSize(true);
    IPAddrExtLabel = arrow(ViewRect, "IPAddrExtLabel", 216, 8);
    RoomSettingLabel =
        item(ViewRect, "RoomSettingLabel", 12, 31, 221, 30, QStringLiteral("Room List View Settings"));

    // x is 142 + 240 - 1 = 381, so the panel overlaps the edge of ViewRect by one pixel.
    // LayoutViewRect keeps this relation.
    IPAddrRect = panel(this, 381, 31, 148, 32);
    IPLabel = item(IPAddrRect, "IPLabel", 12, 0, 133, 30, QStringLiteral("No IP Address"));

    AdvancedRect = panel(this, 142, 62, 192, 33);
    SearchSettingLabel =
        item(AdvancedRect, "SearchSettingLabel", 12, 0, 180, 30, QStringLiteral("Auto Search Settings"));
    ConnectSettingLabel =
        item(AdvancedRect, "ConnectSettingLabel", 12, 31, 180, 30, QStringLiteral("Auto Connect Settings"));
    // AdvancedRect is 33 high and so has room for one row. This one would end at 61, so showing it
    // also needs a taller panel.
    ConnectSettingLabel->setEnabled(false);
    ConnectSettingLabel->hide();
}

void TMenuForm::ConnectHandlers() {
    connect(LangLabel, &TLabel::mouseUpInside, this, &TMenuForm::LangLabelMouseUp);
    connect(ViewLabel, &TLabel::mouseUpInside, this, &TMenuForm::ViewLabelMouseUp);
    connect(AdvancedLabel, &TLabel::mouseUpInside, this, &TMenuForm::AdvancedLabelMouseUp);
    connect(ExitLabel, &TLabel::mouseUpInside, this, &TMenuForm::ExitLabelMouseUp);
    connect(IPAddrLabel, &TLabel::mouseUpInside, this, &TMenuForm::IPAddrLabelMouseUp);
    connect(IPLabel, &TLabel::mouseUpInside, this, &TMenuForm::IPLabelMouseUp);
    connect(RoomSettingLabel, &TLabel::clicked, this, &TMenuForm::RoomSettingLabelClick);
    connect(SearchSettingLabel, &TLabel::mouseUpInside, this, &TMenuForm::SearchSettingLabelMouseUp);
    connect(ConnectSettingLabel, &TLabel::mouseUpInside, this, &TMenuForm::ConnectSettingLabelMouseUp);
    // All entries share one pair of hover handlers; the lambda passes on which label the mouse is
    // over.
    for (TLabel* label : {LangLabel, ViewLabel, AdvancedLabel, ExitLabel, IPAddrLabel, RoomSettingLabel,
                          IPLabel, SearchSettingLabel, ConnectSettingLabel}) {
        connect(label, &TLabel::mouseEnter, this, [this, label] { LangLabelMouseEnter(label); });
        connect(label, &TLabel::mouseLeave, this, [this, label] { LangLabelMouseLeave(label); });
    }
}

void TMenuForm::FormCreate() {
    LangRect->hide();
    // -1 means that no language is marked yet. Otherwise langPos is an index into both LLangs and
    // LLabels, which therefore must keep the same order.
    langPos = -1;
    for (int i = 0; i < int(LLangs.size()); ++i) {
        TLabel* row = new TLabel(LangRect);
        row->setGeometry(26, 31 * i, 130, 30);
        row->setText(LLangs[i].title);
        row->setTextColor(kWhite);
        row->setHitTest(true);
        // The row carries the language code, not its index; SetLanguage looks the index up again.
        row->Tag = LLangs[i].code;
        connect(row, &TLabel::mouseEnter, this, [this, row] { LLabelMouseEnter(row); });
        connect(row, &TLabel::mouseLeave, this, [this, row] { LLabelMouseLeave(row); });
        connect(row, &TLabel::mouseUpInside, this, [this, row] { LLabelMouseUp(row); });
        LLabels.append(row);
    }
    CloseAllRect();
}

void TMenuForm::FormDestroy() {
    // The rows are also children of LangRect. Deleting them here is sound because a deleted Qt
    // child leaves its parent's list, so it is not deleted twice.
    qDeleteAll(LLabels);
    LLabels.clear();
}

void TMenuForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TMenuForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        FormHide();
}

void TMenuForm::FormShow() {
    MenuRect->show();
}

void TMenuForm::FormHide() {
    // Without this the next opening would still show the side panel used last.
    CloseAllRect();
}

void TMenuForm::mouseReleaseEvent(QMouseEvent*) {
    FormMouseUp();
}

// Reached by a mouse release that arrives at the window itself. Hiding leads through hideEvent to
// CloseAllRect.
void TMenuForm::FormMouseUp() {
    hide();
}

void TMenuForm::CloseAllRect() {
    LangRect->hide();
    ViewRect->hide();
    AdvancedRect->hide();
    // The address panel hangs off ViewRect, so it has to go whenever that panel does.
    IPAddrRect->hide();
}

void TMenuForm::LangLabelMouseUp() {
    CloseAllRect();
    LangRect->show();
}

void TMenuForm::ViewLabelMouseUp() {
    CloseAllRect();
    ViewRect->show();
}

void TMenuForm::AdvancedLabelMouseUp() {
    CloseAllRect();
    AdvancedRect->show();
}

void TMenuForm::ExitLabelMouseUp() {
    CloseAllRect();
    if (MainForm)
        MainForm->close();
}

namespace {
// A non-empty RXIP counts as connected. The lock is held just for this test, so the answer can be
// out of date once it returns.
bool RoomConnected() {
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    return !RXIP.isEmpty();
}
} // namespace

void TMenuForm::IPAddrLabelMouseUp() {
    bool connected = false;
    QString address;
    {
        // Both values are read under one lock so that the state and the address belong together;
        // the controls are updated after it is released.
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        connected = !RXIP.isEmpty();
        address = HostPart(RXData.LOCATION);
    }
    IPLabel->setText(connected ? address : NoIPLabelText);
    // CloseAllRect is not called here, because ViewRect, which holds the clicked entry, must stay
    // open beside the address.
    IPAddrRect->show();
}

void TMenuForm::IPLabelMouseUp() {
    // The menu closes whether or not a page is opened. The address comes from the text already in
    // the label, not from a fresh read of the receiver data.
    hide();
    if (!RoomConnected())
        return;
    const QString address = QStringLiteral("http://") + IPLabel->text();
    platform::OpenWebPage(address, [address](const QString& problem) {
        Log(QStringLiteral("TMenuForm.IPLabelMouseUp: web page ") + address +
            QStringLiteral(" not opened: ") + problem);
    });
}

void TMenuForm::RoomSettingLabelClick() {
    RoomListSettingForm->show();
    // Calling show on a window that is already visible does not bring it forward, hence the raise.
    // The settings form must exist by now; the two handlers below follow the same rule.
    RoomListSettingForm->raise();
}

void TMenuForm::SearchSettingLabelMouseUp() {
    SearchSettingForm->show();
    SearchSettingForm->raise();
}

void TMenuForm::ConnectSettingLabelMouseUp() {
    ConnectSettingForm->show();
    ConnectSettingForm->raise();
}

// The nine entries and four arrows that hovering can colour. A new one has to be listed here, or
// it would stay highlighted after the mouse leaves.
QList<TLabel*> TMenuForm::HighlightLabels() const {
    return {LangLabel,        ViewLabel,        AdvancedLabel,      ExitLabel,           IPAddrLabel,
            RoomSettingLabel, IPLabel,          SearchSettingLabel, ConnectSettingLabel, LangExtLabel,
            ViewExtLabel,     AdvancedExtLabel, IPAddrExtLabel};
}

void TMenuForm::LangLabelMouseEnter(TLabel* Sender) {
    // Clearing every label first keeps a single entry lit even if the leave event of the previous
    // one did not arrive.
    for (TLabel* label : HighlightLabels())
        label->setTextColor(kWhite);
    const QString name = Sender->objectName();
    // The address reads as a link only while there is a room to open.
    if (name != QLatin1String("IPLabel") || RoomConnected())
        Sender->setTextColor(kHighlight);
    // Entries that open a side panel light their arrow too. The names must match those given in
    // BuildLayout.
    if (name == QLatin1String("LangLabel"))
        LangExtLabel->setTextColor(kHighlight);
    else if (name == QLatin1String("ViewLabel"))
        ViewExtLabel->setTextColor(kHighlight);
    else if (name == QLatin1String("AdvancedLabel"))
        AdvancedExtLabel->setTextColor(kHighlight);
    else if (name == QLatin1String("IPAddrLabel"))
        IPAddrExtLabel->setTextColor(kHighlight);
}

void TMenuForm::LangLabelMouseLeave(TLabel*) {
    for (TLabel* label : HighlightLabels())
        label->setTextColor(kWhite);
}

void TMenuForm::LLabelMouseEnter(TLabel* Sender) {
    for (int i = 0; i < LLabels.size(); ++i) {
        // The row of the current language is skipped because its highlight marks the choice, not
        // the mouse.
        if (i != langPos)
            LLabels[i]->setTextColor(kWhite);
    }
    Sender->setTextColor(kHighlight);
}

void TMenuForm::LLabelMouseLeave(TLabel*) {
    for (int i = 0; i < LLabels.size(); ++i) {
        if (i != langPos)
            LLabels[i]->setTextColor(kWhite);
    }
}

void TMenuForm::LLabelMouseUp(TLabel* Sender) {
    // Runs in a mouse event: nothing may escape from here. A failed step ends the choice where it
    // failed and is told to the user; the menu stays open, and Lang keeps its value when the
    // language did not apply.
    const int lang = Sender->Tag;
    try {
        SetLanguage(lang);
    } catch (const std::exception& e) {
        LogChoiceFailure(e);
        ShowMessageDialog(LanguageFileUnreadableMessage(lang));
        return;
    }
    // A separate step with its own message: by now the new language is already showing, and just
    // the storing can fail.
    try {
        SetStrFromIni(QStringLiteral("Lang"), QString::number(lang));
    } catch (const std::exception& e) {
        LogChoiceFailure(e);
        ShowMessageDialog(QStringLiteral("The language could not be stored in config.txt. It is shown until "
                                         "the application ends; the next start shows the previous one."));
        return;
    }
    hide();
}

void TMenuForm::LogChoiceFailure(const std::exception& e) {
    Log(QStringLiteral("TMenuForm.LLabelMouseUp: Class = ") + ExceptionClassName(e) +
        QStringLiteral(", Msg = ") + ExceptionMessage(e));
}

void TMenuForm::LayoutViewRect() {
    // With a label 170 wide, width is 220, the arrow goes to 196 and the address panel to 142 +
    // 220 - 1 = 361. With a label 100 wide, 150 is less than the 192 of AdvancedRect, so 192 is
    // used.
    int width = IPAddrLabel->width() + 50;
    if (AdvancedRect->width() > width)
        width = AdvancedRect->width();
    ViewRect->resize(width, ViewRect->height());
    IPAddrExtLabel->move(width - 24, IPAddrExtLabel->y());
    IPAddrRect->move(ViewRect->x() + width - 1, IPAddrRect->y());
}

void TMenuForm::SetLanguage(int lang) {
    const int index = FindLanguage(lang);
    // An unknown code changes nothing and raises no error.
    if (index < 0)
        return;

    // Read whole before anything changes: a file that cannot be read leaves the mark on the
    // language whose texts still show, and changes no text.
    const QStringList lines =
        ReadLanguageLines(MenuUnit::AppPath + QStringLiteral("../Resources/Language/") + LLangs[index].name);

    // The old row has to lose its highlight before langPos is overwritten, since the hover
    // handlers skip just the current row.
    if (langPos >= 0)
        LLabels[langPos]->setTextColor(kWhite);
    langPos = index;
    // The 18 high mark is centred in a 30 high row, hence the 6. For index 2 the row starts at 62
    // and the mark at 68.
    CheckedImage->move(CheckedImage->x(), 31 * index + 6);
    CheckedImage->show();
    LLabels[index]->setTextColor(kHighlight);

    QString key;
    QString value;
    // Lines that do not parse and keys that are not known are skipped. A text the file does not
    // contain keeps what it had before, which can be the previous language.
    for (const QString& line : lines) {
        if (!ParseLanguageLine(line, key, value))
            continue;
        // This is a position in LanguageTextIds, negative for an unknown key; the text id itself
        // is looked up there for the call below.
        const int id = LanguageTextIdIndex(key);
        if (id >= 0)
            ApplyLanguageText(this, LanguageTextIds[id], value);
    }
}

QString LanguageFileUnreadableMessage(int lang) {
    const int index = FindLanguage(lang);
    // A code that is not in the table has no file name, so the number itself appears in the
    // message.
    const QString file = index >= 0 ? LLangs[index].name : QString::number(lang);
    return QStringLiteral("The language file \"%1\" could not be read. The texts stay as they are.")
        .arg(file);
}
