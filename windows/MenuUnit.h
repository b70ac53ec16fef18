// The pop-up menu of the main window's gear, and the language loader: the menu marks the chosen
// language and TMenuForm::SetLanguage applies its file to every window. Its first level opens one
// panel at a time: the languages, the view (the connected room's address and the room list view
// settings) and the advanced settings; Exit closes the application.
#pragma once

#include "platform/Controls.h"
#include "rules/LanguageDefaults.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <exception>

// Folder of the executable, ending with "/"; set when the unit starts. The language files lie in
// AppPath + "../Resources/Language/".
namespace MenuUnit {
extern QString AppPath;
}

// Texts of the main window's question panel, set by the language loader; English until a language
// file sets them.
extern QString YesText;                 // 1057
extern QString NoText;                  // 1058
extern QString ConfirmText;             // 5014
extern QString CancelText;              // 4
extern QString DisconnectLabel4001Text; // 4001
extern QString DisconnectLabel4003Text; // 4003
extern QString DisconnectLabel4012Text; // 4012

// What the user is told when the file of the language `lang` cannot be read.
QString LanguageFileUnreadableMessage(int lang);

// Module start-up and shut-down of the unit, run in the program's module order. The shut-down
// empties AppPath and gives the question panel's texts their English again.
void MenuUnitInitialize();
void MenuUnitFinalize();

class TMenuForm : public QWidget {
    Q_OBJECT
public:
    explicit TMenuForm(QWidget* parent = nullptr);
    ~TMenuForm() override;

    // Marks the language `lang` (a code 6001..6018) and applies its file. A code not in the table
    // changes nothing. A file that cannot be read throws (EInOutError) with neither the mark nor
    // any text changed.
    void SetLanguage(int lang);

    // The language rows: highlight under the pointer, and the language choice (SetLanguage, then
    // Lang stored, then the menu hidden; a step that fails is logged and told in the message
    // dialog, and leaves the menu open; a failed SetLanguage leaves Lang unchanged).
    void LLabelMouseEnter(TLabel* Sender);
    void LLabelMouseLeave(TLabel* Sender);
    void LLabelMouseUp(TLabel* Sender);

    void FormCreate();
    void FormShow();
    void FormHide();
    void FormDestroy();
    void CloseAllRect();
    // A release on the window outside every panel hides it.
    void FormMouseUp();

    // The first level opens its panels; Exit asks the main window to close.
    void LangLabelMouseUp();
    void ViewLabelMouseUp();
    void AdvancedLabelMouseUp();
    void ExitLabelMouseUp();
    // The connected room's address: the item fills the address panel and opens it; the address
    // hides the menu and opens the receiver's web page while a room is connected.
    void IPAddrLabelMouseUp();
    void IPLabelMouseUp();
    // The settings dialogs open beside the menu, which stays open.
    void RoomSettingLabelClick();
    void SearchSettingLabelMouseUp();
    void ConnectSettingLabelMouseUp();

    // Highlight of the first-level and panel items, bound to the nine item labels; the entered
    // one is told apart by its name. The arrows follow their items.
    void LangLabelMouseEnter(TLabel* Sender);
    void LangLabelMouseLeave(TLabel* Sender);

    QString NoIPLabelText = EnglishDefaultText(5011);

    // Index in the language table of the marked language; -1 while none is marked.
    int langPos = -1;
    // The language rows, one per language in table order; Tag is the language's code.
    QList<TLabel*> LLabels;

    // Panels and items of the layout.
    TRectangle* MenuRect = nullptr;
    TLabel* LangLabel = nullptr;
    TLabel* ViewLabel = nullptr;
    TLabel* AdvancedLabel = nullptr;
    TLabel* LangExtLabel = nullptr;
    TLabel* ViewExtLabel = nullptr;
    TLabel* AdvancedExtLabel = nullptr;
    TLine* Line2 = nullptr;
    TLabel* ExitLabel = nullptr;
    TRectangle* LangRect = nullptr;
    TImage* CheckedImage = nullptr;
    TRectangle* ViewRect = nullptr;
    TLabel* IPAddrLabel = nullptr;
    TLabel* IPAddrExtLabel = nullptr;
    TLabel* RoomSettingLabel = nullptr;
    TRectangle* IPAddrRect = nullptr;
    TLabel* IPLabel = nullptr;
    TRectangle* AdvancedRect = nullptr;
    TLabel* SearchSettingLabel = nullptr;
    TLabel* ConnectSettingLabel = nullptr;

    // The view panel after the address item's text changed: wide enough for the item and its
    // arrow, never narrower than the advanced panel, with the address panel against its right edge.
    void LayoutViewRect();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void BuildLayout();
    void ConnectHandlers();
    static void LogChoiceFailure(const std::exception& e);
    // The 13 labels whose colour the item highlight sets: the nine items and the four arrows.
    QList<TLabel*> HighlightLabels() const;
};

extern TMenuForm* MenuForm;
