#include "rules/PinCodeEntry.h"

void PinCodeTypeDigit(QByteArray& code, int& selectedPos, char digit) {
    if (selectedPos > 0) {
        code[selectedPos - 1] = digit;
        ++selectedPos;
        if (selectedPos > code.size())
            selectedPos = 0;
    } else if (code.size() < PinCodeDigits) {
        code.append(digit);
    }
}

void PinCodeDeleteLast(QByteArray& code, int& selectedPos) {
    if (code.isEmpty())
        return;
    code.chop(1);
    selectedPos = 0;
}

int PinCodeSelectBox(int clickedBox, const QByteArray& code) {
    return clickedBox >= 1 && clickedBox <= PinCodeDigits && code.size() >= clickedBox ? clickedBox : 0;
}

bool PinCodeComplete(const QByteArray& code) {
    return code.size() == PinCodeDigits;
}
