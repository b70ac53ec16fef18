// The text caret stops blinking once the user has given no input for a while, and blinks again
// at the next key or button press; the desktop's own blinking comes back when the limit goes.
#include "platform/CaretBlink.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QLineEdit>
#include <QStyleHints>
#include <QtTest>

namespace {
// Whether the field's caret runs its blink timer, which the field's line control registers.
bool caretTimerRuns(QLineEdit& edit) {
    for (QObject* child : edit.findChildren<QObject*>()) {
        if (qstrcmp(child->metaObject()->className(), "QWidgetLineControl") == 0)
            return !QAbstractEventDispatcher::instance()->registeredTimers(child).isEmpty();
    }
    return false;
}
} // namespace

class TstCaretBlink : public QObject {
    Q_OBJECT

private slots:
    void stopsWhenIdleAndBlinksAgainOnInput_data() {
        QTest::addColumn<QString>("input");
        QTest::newRow("key") << "key";
        QTest::newRow("button") << "button";
    }
    void stopsWhenIdleAndBlinksAgainOnInput() {
        QFETCH(QString, input);
        QGuiApplication::styleHints()->setCursorFlashTime(1000);
        QLineEdit edit;
        edit.show();
        edit.activateWindow();
        edit.setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&edit));
        {
            platform::CaretBlinkLimit limit;
            QVERIFY(limit.blinking());
            QTRY_VERIFY(caretTimerRuns(edit));
            limit.stopBlinking(); // what its timer does once the input has been idle long enough
            QVERIFY(!limit.blinking());
            QVERIFY(!caretTimerRuns(edit));
            if (input == QLatin1String("key"))
                QTest::keyClick(&edit, Qt::Key_A);
            else
                QTest::mouseClick(&edit, Qt::LeftButton);
            QVERIFY(limit.blinking());
            QVERIFY(caretTimerRuns(edit));
            limit.stopBlinking();
        }
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 1000);
    }
};

QTEST_MAIN(TstCaretBlink)
#include "tst_caret_blink.moc"
