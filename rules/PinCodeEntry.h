// How the pin-code dialog's keys and clicks change the digits entered: four boxes filled in
// order, a selected box overwritten, the last digit deleted. No window needed.
#pragma once

#include <QByteArray>

constexpr int PinCodeDigits = 4;

// A digit typed: with a box selected (1..4) it overwrites that box and the selection moves on,
// ending after the last digit entered; without one it is appended while a box is free.
void PinCodeTypeDigit(QByteArray& code, int& selectedPos, char digit);

// Backspace or Delete: the last digit goes, whichever box is selected, and the selection ends.
void PinCodeDeleteLast(QByteArray& code, int& selectedPos);

// The box (1..4) a click on box `clickedBox` selects: that box when it holds a digit, else 0
// (none). clickedBox 0 is a click outside the boxes.
int PinCodeSelectBox(int clickedBox, const QByteArray& code);

// Connect is possible once all four digits are there.
bool PinCodeComplete(const QByteArray& code);
