// The main window's pictures, drawn in code so they stay sharp at any scale.
#pragma once

#include <QPixmap>

namespace pictures {
QPixmap Camera(bool pressed);  // 112 x 96
QPixmap Display(bool pressed); // 125 x 96
QPixmap Gear(bool pressed);    // 32 x 32
QPixmap About(bool pressed);   // 32 x 32
QPixmap Close();               // 40 x 32
QPixmap Maximise();
QPixmap Minimise();
QPixmap NoCamera(); // 500 x 377: a camera crossed out, for the no-signal panel
QPixmap NoDisplay(); // 500 x 377: a display crossed out, for the display preview's panel
} // namespace pictures
