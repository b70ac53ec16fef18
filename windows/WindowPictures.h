// Pictures of the companion windows, drawn in code like the main window's.
#pragma once

#include <QPixmap>

class TImageList;

namespace pictures {
// A 32 x 32 check box: empty or ticked, each also in its pressed look.
QPixmap CheckBox(bool ticked, bool pressed);
// The check box's four looks at the indices the dialogs use: 0 empty, 1 empty pressed, 2 ticked,
// 3 ticked pressed; each drawn when first shown.
void SetCheckBoxes(TImageList& list);
// The 16 x 12 check mark of the menu's language panel and the room list.
QPixmap CheckMark();
} // namespace pictures
