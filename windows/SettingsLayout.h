// The layout that the three check-box settings dialogs share: title bar, two check rows, No and
// Yes. Each dialog keeps the controls under the layout's names.
#pragma once

#include "platform/Controls.h"

#include <QString>

struct TSettingsControls {
    TRectangle* TitlePanel = nullptr;
    TLabel* TitleLabel = nullptr;
    TRectangle* MainRect = nullptr;
    TImage* Image1 = nullptr;
    TLabel* Label1 = nullptr;
    TImage* Image2 = nullptr;
    TLabel* Label2 = nullptr;
    TCornerButton* NoBtn = nullptr;
    TCornerButton* YesBtn = nullptr;
};

// Builds the layout on `form` (316 x 224) with the design texts; fills `images` with the four
// check images (0 off, 1 off pressed, 2 on, 3 on pressed).
TSettingsControls BuildSettingsLayout(QWidget* form, const QString& title, const QString& label1,
                                      const QString& label2, TImageList& images);
