// A room's name and address come from any machine on the network. Announced as markup, they are
// shown as the characters they are wherever the windows show them: the room list and its address
// hint, the menu's address, the questions and the lost-connection notice. Nothing that the markup
// names is loaded.
#include "ControlE2e.h"
#include "support/MarkupWatch.h"
#include "windows/MenuUnit.h"

#include <QCursor>

using namespace e2e;
using testsupport::ShownAsText;

namespace {
const QString kName = testsupport::kMarkupPicture + "<b>Room</b> A";
const QString kAddress = testsupport::kMarkupPicture + "<i>192.168.50.10</i>";
const QString kLocation = kAddress + QStringLiteral(":1900");

// The room list's row of the room whose address is `address`, or -1.
int RowOf(const QString& address) {
    for (int row = 0; row < RoomListForm->RXFilteredCount; ++row) {
        if (RoomListForm->RoomsStringGrid->cells(1, row) == address)
            return row;
    }
    return -1;
}
} // namespace

class TestE2eMarkup : public QObject {
    Q_OBJECT
    EmulatorProcess m_emulator;
    ControlApp m_app;
    std::unique_ptr<testsupport::MarkupWatch> m_watch;

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        m_watch = std::make_unique<testsupport::MarkupWatch>();
        QVERIFY(m_emulator.start(TwoRooms({"--alias", kName, "--location", kAddress})));
    }
    void cleanupTestCase() {
        const QStringList boxes = m_app.stop();
        m_emulator.stop();
        m_watch.reset();
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('|')));
    }

    void roomNameAndAddressShownAsText() {
        m_app.start();
        QTRY_COMPARE(Count(), 2);
        QCOMPARE(Entry(kLocation).ALIAS, kName);

        // The room list: the name in the room's row, the announced address in the hint that
        // shows while the pointer rests on the name.
        RoomListForm->show();
        RoomListForm->DoRefresh();
        const int row = RowOf(kAddress);
        QVERIFY(row >= 0);
        QCOMPARE(RoomListForm->RoomsStringGrid->cells(0, row), kName);
        QCursor::setPos(RoomListForm->mapToGlobal(QPoint(60, 190 + 31 * row)));
        for (int tick = 0; tick < 3; ++tick)
            RoomListForm->HintTimerTimer();
        QVERIFY(RoomListForm->HintRect->isVisible());
        QCOMPARE(RoomListForm->HintLabel->text(), kAddress);
        QVERIFY(ShownAsText(RoomListForm->HintLabel));

        // Connected: the room's name on the main window, its address in the menu.
        MainForm->Login(Find(kLocation));
        QTRY_VERIFY(Connected());
        QTRY_COMPARE(MainForm->RoomEdit->text(), kName);
        MenuForm->IPAddrLabelMouseUp();
        QCOMPARE(MenuForm->IPLabel->text(), kAddress);
        QVERIFY(ShownAsText(MenuForm->IPLabel));

        // The questions that name the connected room: the disconnect, the switch to room B.
        RoomListForm->DisconnectBtnMouseUp();
        QVERIFY(MainForm->DisconnectRect->isVisible());
        QVERIFY2(MainForm->DisconnectLabel->text().contains(kName),
                 qPrintable(MainForm->DisconnectLabel->text()));
        QVERIFY(ShownAsText(MainForm->DisconnectLabel));
        MainForm->DisconnectNoLabelClick();
        RoomListForm->DoRefresh();
        RoomListForm->RoomsStringGrid->setSelected(RowOf(QStringLiteral("10.20.0.10")));
        RoomListForm->ConnectBtnMouseUp();
        QVERIFY(MainForm->DisconnectRect->isVisible());
        QVERIFY2(MainForm->DisconnectLabel->text().contains(kName),
                 qPrintable(MainForm->DisconnectLabel->text()));
        QVERIFY(ShownAsText(MainForm->DisconnectLabel));
        MainForm->DisconnectNoLabelClick();
        QVERIFY(Connected());

        // The room goes silent: the fifth unanswered keep-alive tick ends the connection, and the
        // notice names the room.
        QVERIFY(m_emulator.command("control 1 keepalive-answer off"));
        MainForm->KeepAliveTimer.stop();
        QTest::qWait(200); // an answer to an earlier tick is in
        for (int tick = 0; tick < 6 && Connected(); ++tick)
            MainForm->KeepAliveTimerTimer();
        QVERIFY(!Connected());
        QVERIFY(MainForm->Locked && MainForm->DisconnectRect->isVisible());
        QVERIFY2(MainForm->DisconnectLabel->text().contains(kName),
                 qPrintable(MainForm->DisconnectLabel->text()));
        QVERIFY(ShownAsText(MainForm->DisconnectLabel));

        QCOMPARE(m_watch->requested(), QStringList());
    }
};

QTEST_MAIN(TestE2eMarkup)
#include "tst_e2e_markup.moc"
