// The control kit's labels and the plain message box show any text as the characters it is:
// markup from a room, a volume or a server is neither rendered nor allowed to load what it names.
#include "platform/Controls.h"
#include "platform/MessageBox.h"
#include "support/MarkupWatch.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

using testsupport::ShownAsText;

// Feeds strings that look like rich text to a TLabel and to the message box and checks that both
// keep them as plain characters. The two tests share their rows, and each creates its MarkupWatch
// before the text is set, so that a request made while setting it is recorded too.
class TstOutsideText : public QObject {
    Q_OBJECT
private slots:
    void labelShowsText_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("bold") << "<b>x</b>";
        QTest::newRow("picture") << testsupport::kMarkupPicture;
        QTest::newRow("picture inside a room name")
            << "Room <img src=\"/zeq-no-such-folder/p.png\" width=9999> A";
        QTest::newRow("whole document") << "<html><body><h1>Room</h1></body></html>";
        QTest::newRow("link") << "<a href='file:///etc/passwd'>Room</a>";
    }

    void labelShowsText() {
        QFETCH(QString, text);
        testsupport::MarkupWatch watch;
        TLabel label;
        label.setAutoSize(true);
        label.setText(text);
        QCOMPARE(label.text(), text);
        // Kept in a variable so that the requests are compared first: a failing QVERIFY would
        // return before that.
        const bool asText = ShownAsText(&label);
        QCOMPARE(watch.requested(), QStringList());
        QVERIFY(asText);
    }

    void messageBoxShowsText_data() { labelShowsText_data(); }
    void messageBoxShowsText() {
        QFETCH(QString, text);
        testsupport::MarkupWatch watch;
        QString shown;
        bool asText = false;
        // Queued before ShowMessage, which blocks: the check has to run in the box's own event
        // loop.
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QLabel* label = box ? box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")) : nullptr;
            if (label) {
                shown = label->text();
                asText = ShownAsText(label);
            }
            // Accepted even without the label, or ShowMessage would not return; asText then stays
            // false and the test fails.
            if (box)
                box->accept();
        });
        platform::ShowMessage(text);
        QCOMPARE(shown, text);
        QVERIFY(asText);
        QCOMPARE(watch.requested(), QStringList());
    }
};

QTEST_MAIN(TstOutsideText)
#include "tst_outside_text.moc"
