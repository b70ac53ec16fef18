// The pin-code dialog's entry rules, driven by key and click sequences.
#include "rules/PinCodeEntry.h"

#include <QTest>

// Replays short key strings against the pin-code functions and compares the code, the selected box
// and completeness at the end. The caller owns the entry state, one byte array and one int: typing
// and deleting take both, while a click only returns a new selection from the code typed so far.
// Selection 0 means that no box is selected, so boxes count from 1.
class TestPinCodeEntry : public QObject {
    Q_OBJECT

private slots:
    // keys: a digit is typed, '<' deletes, 'a'..'d' click boxes 1..4, 'x' clicks outside them.
    void sequences_data() {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("complete");
        QTest::newRow("four digits") << QByteArray("1234") << QByteArray("1234") << 0 << true;
        QTest::newRow("a fifth digit is dropped") << QByteArray("12345") << QByteArray("1234") << 0 << true;
        QTest::newRow("delete the last") << QByteArray("123<") << QByteArray("12") << 0 << false;
        QTest::newRow("delete on empty") << QByteArray("<<") << QByteArray() << 0 << false;
        QTest::newRow("overwrite a selected box") << QByteArray("1234b9") << QByteArray("1934") << 3 << true;
        // Box 2 is the last filled box here, so 9 replaces the 2 and the selection drops to 0. In
        // the row above, box 3 is filled as well and the selection moves on to it.
        QTest::newRow("selection ends after the last digit")
            << QByteArray("12b9") << QByteArray("19") << 0 << false;
        QTest::newRow("then typing appends again") << QByteArray("12b98") << QByteArray("198") << 0 << false;
        QTest::newRow("an empty box is not selected") << QByteArray("12d") << QByteArray("12") << 0 << false;
        QTest::newRow("a click outside ends the selection")
            << QByteArray("123ax") << QByteArray("123") << 0 << false;
        QTest::newRow("delete ends the selection, whichever box")
            << QByteArray("1234a<") << QByteArray("123") << 0 << false;
    }

    void sequences() {
        QFETCH(QByteArray, keys);
        QByteArray code;
        int selected = 0;
        // 'b' becomes box 2 ('b' - 'a' + 1), and 'x' becomes 0, a click on no box.
        for (char k : keys) {
            if (k >= '0' && k <= '9')
                PinCodeTypeDigit(code, selected, k);
            else if (k == '<')
                PinCodeDeleteLast(code, selected);
            else
                selected = PinCodeSelectBox(k == 'x' ? 0 : k - 'a' + 1, code);
        }
        QTEST(code, "code");
        QTEST(selected, "selected");
        QTEST(PinCodeComplete(code), "complete");
    }
};

QTEST_APPLESS_MAIN(TestPinCodeEntry)
#include "tst_pin_code_entry.moc"
