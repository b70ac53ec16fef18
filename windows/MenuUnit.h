// The pop-up menu of the main window's gear, and the language loader: the menu marks the chosen
// language and TMenuForm::SetLanguage applies its file to every window.
#pragma once

#include <QString>
#include <QWidget>

// Folder of the executable, ending with "/"; set when the unit starts. The language files lie in
// AppPath + "../Resources/Language/".
namespace MenuUnit {
extern QString AppPath;
}

// Texts of the main window's question panel, filled by the language loader.
extern QString YesText;                 // 1057
extern QString NoText;                  // 1058
extern QString ConfirmText;             // 5014
extern QString CancelText;              // 4
extern QString DisconnectLabel4001Text; // 4001
extern QString DisconnectLabel4003Text; // 4003
extern QString DisconnectLabel4012Text; // 4012

// Module start-up and shut-down of the unit, run in the program's module order.
void MenuUnitInitialize();
void MenuUnitFinalize();

class TMenuForm : public QWidget {
    Q_OBJECT
public:
    explicit TMenuForm(QWidget* parent = nullptr);

    // Marks the language `lang` (a code 6001..6018) and applies its file. A code not in the table
    // changes nothing. A file that cannot be read throws (EInOutError) after the mark has moved.
    void SetLanguage(int lang);

    QString NoIPLabelText; // 5011
};

extern TMenuForm* MenuForm;
