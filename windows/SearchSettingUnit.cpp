/*
 * Supplies the auto search dialog's title, row texts and two config keys, both defaulting to "1";
 * TSettingsForm does the reading, drawing and saving.
 */
#include "windows/SearchSettingUnit.h"

TSearchSettingForm* SearchSettingForm = nullptr;

TSearchSettingForm::TSearchSettingForm(QWidget* parent)
    : TSettingsForm(
          QStringLiteral("Auto Search Settings"),
          QStringLiteral("Start Discovery when Launching Application"),
          QStringLiteral("Periodically Send Discovery"),
          {QStringLiteral("Search1"), QStringLiteral("1"), QStringLiteral("Search2"), QStringLiteral("1")},
          true, parent) {}
