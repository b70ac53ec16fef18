// The English texts of the ids that no control's layout carries (the question panel's texts and
// answers, the messages, the About window's check texts, the menu's address placeholder), so that
// every message and answer reads right before any language file has been applied, or when none
// can be read.
#pragma once

#include <QString>
#include <cstdint>

// The English text of `id`; empty for an id whose targets all have a design text.
QString EnglishDefaultText(int32_t id);
