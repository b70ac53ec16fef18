// Where each text id of a language file goes: the controls, module texts and fields of every
// window that the language loader sets.
#pragma once

#include <QString>
#include <cstdint>

class TMenuForm;

// Applies `value` to every target of the text id `id`, in the order of the id table. Ids without
// targets change nothing; a window that does not exist is passed over.
void ApplyLanguageText(TMenuForm* menu, int32_t id, const QString& value);
