// The rounded answer buttons on the bottom row of the small dialogs (auto-connect confirmation,
// settings dialogs): 130 × 30 at height 138, corner radius 15.
#pragma once

#include "platform/Controls.h"

TCornerButton* DialogAnswerButton(QWidget* parent, int x, const QString& text);
