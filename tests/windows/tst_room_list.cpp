// The room list window over the real main window: its rows and columns, Connect, the room
// switch, Disconnect, Search with its busy indicator, the address hint, long lists, the drawing
// and dragging. The main window opens its socket pairs, so this runs in the network sandbox.
#include "WindowsFixture.h"

#include "receivers/ReceiverTable.h"
#include "windows/RoomListSettingUnit.h"
#include "windows/RoomListUnit.h"

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QWheelEvent>
#include <functional>

namespace {
const QString kFailedLogin = QStringLiteral("Login: Failed.");

struct Room {
    Room(const char* name, int alive = 1, const char* mac = "") : alias(name), alive(alive), mac(mac) {}
    explicit Room(const QString& name) : alias(name) {}
    QString alias;
    int alive = 1;
    QString mac;
};

// Receiver i at 10.1.0.(i+1), port 1900, with the rooms' names; no RESOURCE, so a login that
// starts sends nothing.
void setRooms(const QList<Room>& rooms) {
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    for (int i = 0; i < rooms.size(); ++i) {
        RX[i] = TNotifyRec();
        RX[i].ALIAS = rooms[i].alias;
        RX[i].MAC = rooms[i].mac;
        RX[i].Alive = rooms[i].alive;
        RX[i].LOCATION = QStringLiteral("10.1.0.%1:1900").arg(i + 1);
    }
    RXCount = int(rooms.size());
}

QList<Room> numberedRooms(int count) {
    QList<Room> rooms;
    for (int i = 0; i < count; ++i)
        rooms.append(Room(QStringLiteral("Room %1").arg(i)));
    return rooms;
}

void connectTo(int index) {
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    CopyNotifyRec(RX[index], RXData);
    RXIP = HostPart(RX[index].LOCATION);
}

// Counts the paintings of a widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Login turns down an index outside the table with "Login: Failed.". With the table cut to
// `count` entries after the rows were built, a Connect on the row of receiver `count` is the one
// request that logs it: an index below passes that check.
void cutTableTo(int count) {
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    RXCount = count;
}

int failedLogins() {
    return int(testsupport::LogTexts().count(kFailedLogin));
}

QStringList column(int c, int rows) {
    QStringList texts;
    for (int r = 0; r < rows; ++r)
        texts << RoomListForm->RoomsStringGrid->cells(c, r);
    return texts;
}

QPoint cellCentre(int column, int row) {
    return RoomListForm->RoomsStringGrid->cellRect(column, row).center();
}

void clickCell(int column, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QRect cell = RoomListForm->RoomsStringGrid->cellRect(column, row);
    QVERIFY2(!cell.isNull(), "the row is not shown");
    QTest::mouseClick(RoomListForm->RoomsStringGrid, Qt::LeftButton, modifiers, cell.center());
}

// The two clicks of a double-click on a cell; `between` runs after the first click, whose
// selection has refreshed the list.
void doubleClickCell(int column, int row, const std::function<void()>& between = {}) {
    TStringGrid* grid = RoomListForm->RoomsStringGrid;
    const QPoint at = cellCentre(column, row);
    QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, at);
    if (between)
        between();
    QTest::mouseDClick(grid, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, at);
}

// A press and a release on the button, the release at `releaseAt` in the button's coordinates.
void pressAndRelease(QWidget* button, QPoint releaseAt = QPoint(-1, -1)) {
    const QPoint centre = button->rect().center();
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier,
                        releaseAt == QPoint(-1, -1) ? centre : releaseAt);
}

void wheel(QWidget* w, const QPoint& at, int delta) {
    QWheelEvent e(QPointF(at), w->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

void sendMove(QWidget* w, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
              const QPointF& screenPos) {
    QMouseEvent move(QEvent::MouseMove, w->mapFromGlobal(screenPos), screenPos, Qt::NoButton, buttons,
                     modifiers);
    QApplication::sendEvent(w, &move);
}

// A disabled button takes no mouse event; the test tool says so.
void ignoreDisabledPress() {
    QTest::ignoreMessage(QtWarningMsg, "Mouse event \"MousePress\" not accepted by receiving widget");
    QTest::ignoreMessage(QtWarningMsg, "Mouse event \"MouseRelease\" not accepted by receiving widget");
}

bool panelAsks() {
    return !MainForm->DisconnectRect->isHidden() && !MainForm->CoverRect->isHidden();
}

QRgb pixel(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}

// Whether some pixel of the area is close to `rgb`.
bool hasColour(const QImage& image, const QRect& area, QRgb rgb, int tolerance = 40) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(rgb)) + std::abs(qGreen(p) - qGreen(rgb)) +
                    std::abs(qBlue(p) - qBlue(rgb)) <=
                tolerance)
                return true;
        }
    }
    return false;
}
} // namespace

class TestRoomList : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<windowstest::Windows> m_windows;

    void writeViewSettings(const QString& roomList1, const QString& roomList2) {
        windowstest::WriteBytes(ConfigFilePath(), "\xEF\xBB\xBFRoomList1=" + roomList1.toUtf8() +
                                                      "\nRoomList2=" + roomList2.toUtf8() + "\n");
    }

    // The room list shown at a known place (which refreshes it).
    TRoomListForm* showList() {
        RoomListForm->move(300, 100);
        RoomListForm->show();
        return RoomListForm;
    }

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
    }
    void init() {
        ClearReceiverTable();
        m_windows = std::make_unique<windowstest::Windows>(m_dir.path());
        m_windows->Create();
        DisconnectLabel4001Text = QStringLiteral("Disconnect from \\\"%s\\\"?");
        DisconnectLabel4003Text = QStringLiteral("You are connected to \\\"%s\\\". Switch to \\\"%s\\\"?");
    }
    void cleanup() {
        m_windows.reset();
        ClearReceiverTable();
        DisconnectLabel4001Text.clear();
        DisconnectLabel4003Text.clear();
    }

    // Every showing reads RoomList1 and RoomList2 again; the optional columns show by them and
    // the visible columns share the grid's width; a hidden column keeps its width. The hint's
    // right edge follows the name column.
    void columnsFromTheSettings_data() {
        QTest::addColumn<QString>("roomList1");
        QTest::addColumn<QString>("roomList2");
        QTest::addColumn<bool>("ipShown");
        QTest::addColumn<bool>("pinShown");
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("IP address") << "1"
                                    << "0" << true << false << QList<int>{240, 180, 95};
        QTest::newRow("both") << "1"
                              << "1" << true << true << QList<int>{200, 140, 80};
        QTest::newRow("pin code") << "0"
                                  << "1" << false << true << QList<int>{240, 105, 180};
        QTest::newRow("neither") << "0"
                                 << "0" << false << false << QList<int>{420, 105, 95};
        QTest::newRow("any value but 1 is off") << "yes"
                                                << "" << false << false << QList<int>{420, 105, 95};
    }
    void columnsFromTheSettings() {
        QFETCH(QString, roomList1);
        QFETCH(QString, roomList2);
        QFETCH(bool, ipShown);
        QFETCH(bool, pinShown);
        QFETCH(QList<int>, widths);
        setRooms({{"Room A"}});
        writeViewSettings(roomList1, roomList2);
        TRoomListForm* form = showList();
        QCOMPARE(form->StringColumn2.Visible, ipShown);
        QCOMPARE(form->StringColumn3.Visible, pinShown);
        QCOMPARE(
            (QList<int>{form->StringColumn1.Width, form->StringColumn2.Width, form->StringColumn3.Width}),
            widths);
        QCOMPARE(form->X2, 24 + widths[0] - 1);
        // The address column is filled whether it shows or not; the pin-code column never.
        QCOMPARE(form->RoomsStringGrid->cells(1, 0), QStringLiteral("10.1.0.1"));
        QCOMPARE(form->RoomsStringGrid->cells(2, 0), QString());

        // The next showing reads the file again.
        form->hide();
        writeViewSettings("1", "0");
        form->show();
        QVERIFY(form->StringColumn2.Visible);
        QVERIFY(!form->StringColumn3.Visible);
        QCOMPARE(form->StringColumn1.Width, 240);
        QCOMPARE(form->X2, 24 + 240 - 1);
    }

    // A settings file that cannot be read ends the showing's work at that step and is told in a
    // message box; the window shows and keeps its rows.
    void unreadableSettingsAtShowing() {
        setRooms({{"Room A"}});
        TRoomListForm* form = showList();
        form->hide();
        setRooms({{"Room A"}, {"Room B"}});
        QVERIFY(QFile::remove(ConfigFilePath()));
        QVERIFY(QDir().mkpath(ConfigFilePath())); // a folder where the file should be
        testsupport::MessageCapture boxes;
        form->show();
        QVERIFY(form->isVisible());
        QCOMPARE(boxes.messages.size(), 1);
        QVERIFY2(boxes.messages[0].startsWith("Cannot open file"), qPrintable(boxes.messages[0]));
        QCOMPARE(column(0, 2), (QStringList{"Room A", ""}));
    }

    // Without a connection the listed rooms fill rows from 0 in table order; a room without a
    // name shows its MAC; a room with neither is not listed; rows no longer needed are emptied.
    // The search text counts at the next refresh, not while typing.
    void rowsWithoutConnection() {
        setRooms({{"Room A"}, {"Room B", 0}, {"", 1, "00:11:22:33:44:55"}, {" ", 1, " "}, {"Room E"}});
        TRoomListForm* form = showList();
        QCOMPARE(form->RXFilteredCount, 3);
        QCOMPARE(column(0, 4), (QStringList{"Room A", "00:11:22:33:44:55", "Room E", ""}));
        QCOMPARE(column(1, 4), (QStringList{"10.1.0.1", "10.1.0.3", "10.1.0.5", ""}));
        QCOMPARE(form->RXFiltered[1].Tag, 2);
        QCOMPARE(form->RXFiltered[2].Idx, 2);
        QVERIFY(!form->DisconnectBtn->isEnabled());
        QVERIFY(form->SearchBtn->isEnabled());
        QVERIFY(!form->ConnectBtn->isEnabled());
        QCOMPARE(form->RoomsStringGrid->rowCount(), 10);

        QTest::keyClicks(form->RoomEdit, QStringLiteral("Room E"));
        QCOMPARE(column(0, 3), (QStringList{"Room A", "00:11:22:33:44:55", "Room E"}));
        form->Refresh();
        QCOMPARE(column(0, 3), (QStringList{"Room E", "", ""}));
        QCOMPARE(column(1, 3), (QStringList{"10.1.0.5", "", ""}));
        QCOMPARE(form->RXFilteredCount, 1);
    }

    // While connected the connected room is row 0, even when it is gone and does not match the
    // search text; the other listed rooms follow from row 1. Disconnect is on, Search off, and
    // Connect only for the other rooms' rows.
    void connectedRoomOnRowZero() {
        setRooms({{"Room A"}, {"Room B"}, {"Room C", 0}, {"Room D"}});
        connectTo(2);
        TRoomListForm* form = showList();
        form->RoomEdit->setText(QStringLiteral("Room "));
        form->Refresh();
        QCOMPARE(column(0, 5), (QStringList{"Room C", "Room A", "Room B", "Room D", ""}));
        QCOMPARE(column(1, 4), (QStringList{"10.1.0.3", "10.1.0.1", "10.1.0.2", "10.1.0.4"}));
        QCOMPARE(form->RXFilteredCount, 4);
        QCOMPARE(form->RXFiltered[2].Tag, 2);
        QCOMPARE(form->RXFiltered[2].Idx, 0);
        QCOMPARE(form->RXFiltered[3].Idx, 3);
        QVERIFY(form->DisconnectBtn->isEnabled());
        QVERIFY(!form->SearchBtn->isEnabled());

        clickCell(0, 0);
        QVERIFY(!form->ConnectBtn->isEnabled());
        clickCell(0, 3);
        QVERIFY(form->ConnectBtn->isEnabled());
        clickCell(0, 4);
        QVERIFY(!form->ConnectBtn->isEnabled());

        form->RoomEdit->setText(QStringLiteral("Room D"));
        form->Refresh();
        QCOMPARE(column(0, 3), (QStringList{"Room C", "Room D", ""}));
    }

    // Connect without a connection: the busy indicator shows and Login gets the row's RX index;
    // the selection goes and the list is rebuilt.
    void connectLogsIn_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("tag");
        QTest::newRow("first row") << 0 << 0;
        QTest::newRow("a row after a gone room") << 1 << 2;
        QTest::newRow("last row") << 2 << 3;
    }
    void connectLogsIn() {
        QFETCH(int, row);
        QFETCH(int, tag);
        setRooms({{"Room A"}, {"Room B", 0}, {"Room C"}, {"Room D"}});
        TRoomListForm* form = showList();
        form->RXFilteredTag = 7;
        clickCell(0, row);
        QCOMPARE(form->RoomsStringGrid->selected(), row);
        QVERIFY(form->ConnectBtn->isEnabled());

        cutTableTo(tag);
        const int failures = failedLogins();
        pressAndRelease(form->ConnectBtn);
        QCOMPARE(failedLogins(), failures + 1);
        QCOMPARE(form->RXFilteredTag, -1);
        QVERIFY(form->LoadingCircle->isVisible());
        QVERIFY(form->BitmapListAnimation2.Running());
        QCOMPARE(form->RoomsStringGrid->selected(), -1);
        QVERIFY(!form->ConnectBtn->isEnabled());
        QCOMPARE(form->RXFilteredCount, tag == 0 ? 0 : (tag == 2 ? 1 : 2)); // refreshed
        QVERIFY(!panelAsks());

        // The same row with the whole table: no index outside it is asked for.
        form->ShowLoading(false);
        cutTableTo(4);
        form->Refresh();
        clickCell(0, row);
        pressAndRelease(form->ConnectBtn);
        QCOMPARE(failedLogins(), failures + 1);
    }

    // Connect keeps the pointer from its press: a release beside the button still connects. The
    // other buttons act only on a release over them; a disabled button does nothing.
    void buttonsActOnRelease() {
        setRooms({{"Room A"}, {"Room B"}});
        TRoomListForm* form = showList();
        clickCell(0, 1);
        cutTableTo(1);
        const int failures = failedLogins();
        pressAndRelease(form->ConnectBtn, QPoint(-40, 60)); // outside the button
        QCOMPARE(failedLogins(), failures + 1);

        // Disabled: nothing at all, and no drag of the window starts.
        QVERIFY(!form->ConnectBtn->isEnabled());
        form->ShowLoading(false);
        ignoreDisabledPress();
        QTest::mousePress(form->ConnectBtn, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(form->DragX, 0.0f);
        QTest::mouseRelease(form->ConnectBtn, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(failedLogins(), failures + 1);
        QVERIFY(!form->LoadingCircle->isVisible());

        connectTo(0);
        form->Refresh();
        MainForm->DisconnectLabel->Tag = 3;
        pressAndRelease(form->DisconnectBtn, QPoint(-40, 60));
        QCOMPARE(MainForm->DisconnectLabel->Tag, 3);
        QVERIFY(!panelAsks());
        QTest::mousePress(form->DisconnectBtn, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseRelease(form->DisconnectBtn, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(MainForm->DisconnectLabel->Tag, 1); // any button
        QVERIFY(panelAsks());
    }

    // Connect on another room while connected asks the main window's switch question: the
    // template's placeholders take both names, each in double quotes; purpose 2; the chosen
    // room's RX index waits in RXFilteredTag for the end of the logout.
    void switchQuestion_data() {
        QTest::addColumn<QString>("templateText");
        QTest::addColumn<QString>("question");
        QTest::newRow("two placeholders") << "You are connected to \\\"%s\\\". Switch to \\\"%s\\\"?"
                                          << "You are connected to \"Room B\". Switch to \"Room D\"?";
        QTest::newRow("one placeholder") << "Switch \\\"%s\\\" now?"
                                         << "Switch \"Room B\"\"Room D\" now?";
        QTest::newRow("no placeholder") << "Switch rooms?"
                                        << "\"Room B\"\"Room D\"Switch rooms?";
        QTest::newRow("no language text") << ""
                                          << "\"Room B\"\"Room D\"";
    }
    void switchQuestion() {
        QFETCH(QString, templateText);
        QFETCH(QString, question);
        DisconnectLabel4003Text = templateText;
        setRooms({{"Room A"}, {"Room B"}, {"Room C", 0}, {"Room D"}});
        connectTo(1);
        TRoomListForm* form = showList();
        MainForm->DisconnectLabel->Tag = 1;
        clickCell(0, 2); // Room A on row 1, Room D on row 2
        const int failures = failedLogins();
        pressAndRelease(form->ConnectBtn);

        QCOMPARE(MainForm->DisconnectLabel->text(), question);
        QCOMPARE(MainForm->DisconnectLabel->Tag, 2);
        QVERIFY(panelAsks());
        QCOMPARE(form->RXFilteredTag, 3);
        QCOMPARE(failedLogins(), failures); // no login yet
        QVERIFY(!form->LoadingCircle->isVisible());
        QCOMPARE(form->RoomsStringGrid->selected(), -1);
        QVERIFY(!RXIP.isEmpty()); // still connected until the user agrees
    }

    // The connected room's row cannot be connected to: Connect stays disabled for it, and a
    // double-click on it does nothing.
    void connectedRoomRowDoesNothing() {
        setRooms({{"Room A"}, {"Room B"}});
        connectTo(0);
        TRoomListForm* form = showList();
        form->RXFilteredTag = 9;
        MainForm->DisconnectLabel->Tag = 3;
        const QString text = MainForm->DisconnectLabel->text();
        clickCell(0, 0);
        QVERIFY(!form->ConnectBtn->isEnabled());
        ignoreDisabledPress();
        pressAndRelease(form->ConnectBtn);
        doubleClickCell(0, 0);
        QCOMPARE(MainForm->DisconnectLabel->Tag, 3);
        QCOMPARE(MainForm->DisconnectLabel->text(), text);
        QCOMPARE(form->RXFilteredTag, 9);
        QVERIFY(!panelAsks());
        QCOMPARE(form->RoomsStringGrid->selected(), 0);
    }

    // A double-click acts like Connect while Connect is enabled for the clicked row.
    void doubleClick_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("logsIn");
        QTest::addColumn<bool>("asks");
        QTest::newRow("listed room") << false << 1 << true << false;
        QTest::newRow("empty row") << false << 5 << false << false;
        QTest::newRow("other room while connected") << true << 1 << false << true;
        QTest::newRow("empty row while connected") << true << 2 << false << false;
    }
    void doubleClick() {
        QFETCH(bool, connected);
        QFETCH(int, row);
        QFETCH(bool, logsIn);
        QFETCH(bool, asks);
        setRooms({{"Room A"}, {"Room B"}});
        if (connected)
            connectTo(0);
        TRoomListForm* form = showList();
        MainForm->DisconnectLabel->Tag = 3;
        const int failures = failedLogins();
        doubleClickCell(0, row, [] { cutTableTo(1); });
        QCOMPARE(failedLogins(), failures + (logsIn ? 1 : 0));
        QCOMPARE(panelAsks(), asks);
        QCOMPARE(MainForm->DisconnectLabel->Tag, asks ? 2 : 3);
        QCOMPARE(form->RXFilteredTag, asks ? 1 : logsIn ? -1 : 0);
    }

    // Disconnect opens the main window's disconnect question (purpose 1).
    void disconnectAsks() {
        setRooms({{"Room A"}});
        connectTo(0);
        TRoomListForm* form = showList();
        MainForm->DisconnectLabel->Tag = 2;
        pressAndRelease(form->DisconnectBtn);
        QCOMPARE(MainForm->DisconnectLabel->Tag, 1);
        QCOMPARE(MainForm->DisconnectLabel->text(), QStringLiteral("Disconnect from \"Room A\"?"));
        QVERIFY(panelAsks());
        QVERIFY(!RXIP.isEmpty());
    }

    // Search: every receiver gone, the list empty at once, the busy indicator on, a full search
    // with the trimmed text; further presses change nothing until SearchTimer has fired, which
    // hides the indicator (its animation runs on) and rebuilds the list.
    void search() {
        setRooms({{"Room A"}, {"Room B", 2}});
        {
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            RX[99].Alive = 1; // beyond RXCount: marked as well
        }
        TRoomListForm* form = showList();
        clickCell(0, 1);
        form->RoomEdit->setText(QStringLiteral(" \tBoard "));
        pressAndRelease(form->SearchBtn);
        MainForm->SSDPTimer.stop();

        for (int i : {0, 1, 99})
            QCOMPARE(RX[i].Alive, 0);
        QCOMPARE(form->RXFilteredCount, 0);
        QCOMPARE(column(0, 10), QStringList(10));
        QCOMPARE(form->RoomsStringGrid->selected(), -1);
        QVERIFY(form->LoadingCircle->isVisible());
        QVERIFY(form->BitmapListAnimation2.Running());
        QVERIFY(form->SearchTimer.isActive());
        QCOMPARE(form->SearchTimer.interval(), 5000);
        QCOMPARE(MainForm->SSDPSearchKeyword, QStringLiteral("Board"));
        QVERIFY(MainForm->SSDPSaveToCsv);

        // Busy: a second press does not search again.
        MainForm->SSDPSaveToCsv = false;
        form->RoomEdit->setText(QStringLiteral("Other"));
        pressAndRelease(form->SearchBtn);
        QCOMPARE(MainForm->SSDPSearchKeyword, QStringLiteral("Board"));
        QVERIFY(!MainForm->SSDPSaveToCsv);

        // A room answers meanwhile; the timer's end shows it.
        {
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            RX[0].Alive = 1;
        }
        form->RoomEdit->clear();
        form->SearchTimerTimer();
        QVERIFY(!form->SearchTimer.isActive());
        QVERIFY(!form->LoadingCircle->isVisible());
        QVERIFY(form->BitmapListAnimation2.Running());
        QCOMPARE(column(0, 2), (QStringList{"Room A", ""}));

        // After the busy time a press searches again.
        pressAndRelease(form->SearchBtn);
        MainForm->SSDPTimer.stop();
        QVERIFY(MainForm->SSDPSaveToCsv);
        QCOMPARE(MainForm->SSDPSearchKeyword, QString());
        form->SearchTimer.stop();
    }

    void searchWhileConnectedDoesNothing() {
        setRooms({{"Room A"}, {"Room B"}});
        connectTo(0);
        TRoomListForm* form = showList();
        MainForm->SSDPSearchKeyword = QStringLiteral("before");
        form->SearchBtnMouseUp();
        QCOMPARE(RX[1].Alive, 1);
        QVERIFY(!form->SearchTimer.isActive());
        QVERIFY(!form->LoadingCircle->isVisible());
        QCOMPARE(MainForm->SSDPSearchKeyword, QStringLiteral("before"));
        QCOMPARE(column(0, 2), (QStringList{"Room A", "Room B"}));
    }

    // The busy indicator: 24 different frames of 58 x 58, one cycle in 2.4 s; each tick shows the
    // next frame and the last is followed by the first.
    void busyIndicatorFrames() {
        TRoomListForm* form = showList();
        TBitmapListAnimation& animation = form->BitmapListAnimation2;
        QCOMPARE(animation.frameCount(), 24);
        QCOMPARE(animation.timer().interval() * 24, 2400);
        QList<QImage> frames;
        for (int k = 0; k < 24; ++k) {
            const QImage frame = animation.frameAt(k).toImage();
            QCOMPARE(frame.size(), QSize(58, 58));
            QVERIFY2(!frames.contains(frame), qPrintable(QStringLiteral("frame %1 repeats").arg(k)));
            frames << frame;
        }
        QVERIFY(!form->LoadingCircle->isVisible());
        QVERIFY(!animation.Running());

        form->ShowLoading(true);
        QVERIFY(animation.Running());
        QCOMPARE(animation.frame(), 0);
        for (int k = 1; k <= 24; ++k) {
            animation.Tick();
            QCOMPARE(animation.frame(), k % 24);
            QCOMPARE(form->LoadingCircle->fillPicture().toImage(), frames[k % 24]);
        }
        animation.Tick();
        form->ShowLoading(true); // already running: it goes on where it is
        QCOMPARE(animation.frame(), 1);
        QVERIFY(animation.timer().isActive());
        form->ShowLoading(false);
        QVERIFY(!form->LoadingCircle->isVisible());
        QVERIFY(animation.Running());

        // Started, but its timer runs only while the indicator is on screen; it goes on where it
        // was when shown again.
        QVERIFY(!animation.timer().isActive());
        form->ShowLoading(true);
        QVERIFY(animation.timer().isActive());
        QCOMPARE(animation.frame(), 1);
        form->hide();
        QVERIFY(!animation.timer().isActive());
        QVERIFY(animation.Running());
        form->show();
        QVERIFY(animation.timer().isActive());
        form->ShowLoading(false);
        QVERIFY(!animation.timer().isActive());
    }

    // The address hint shows once the pointer has rested over a listed room's name for two ticks,
    // with that room's address (also while the address column is hidden), its callout at the
    // pointer; it goes at the first tick after the pointer moves.
    void addressHint_data() {
        QTest::addColumn<QString>("roomList1");
        QTest::addColumn<int>("scrolledBy");
        QTest::addColumn<QPoint>("at");    // window coordinates
        QTest::addColumn<QString>("hint"); // empty: no hint
        QTest::newRow("first room") << "1" << 0 << QPoint(60, 190) << "10.1.0.1";
        QTest::newRow("third room") << "1" << 0 << QPoint(200, 180 + 62 + 5) << "10.1.0.3";
        QTest::newRow("address column hidden") << "0" << 0 << QPoint(400, 215) << "10.1.0.2";
        QTest::newRow("over the address column") << "1" << 0 << QPoint(300, 190) << "";
        QTest::newRow("below the listed rooms") << "1" << 0 << QPoint(60, 180 + 31 * 5 + 5) << "";
        QTest::newRow("over the header") << "1" << 0 << QPoint(60, 170) << "";
        QTest::newRow("scrolled list") << "1" << 5 << QPoint(60, 190) << "10.1.0.6";
    }
    void addressHint() {
        QFETCH(QString, roomList1);
        QFETCH(int, scrolledBy);
        QFETCH(QPoint, at);
        QFETCH(QString, hint);
        writeViewSettings(roomList1, "0");
        setRooms(numberedRooms(scrolledBy ? 20 : 3));
        TRoomListForm* form = showList();
        form->RoomsStringGrid->setTopRow(scrolledBy);
        QCursor::setPos(form->mapToGlobal(at));
        QCOMPARE(form->mapFromGlobal(QCursor::pos()), at);

        form->HintTimerTimer(); // the pointer has moved here
        QVERIFY(form->HintRect->isHidden());
        form->HintTimerTimer();
        QVERIFY(form->HintRect->isHidden());
        form->HintTimerTimer();
        QCOMPARE(!form->HintRect->isHidden(), !hint.isEmpty());
        if (!hint.isEmpty()) {
            QCOMPARE(form->HintLabel->text(), hint);
            QCOMPARE(form->HintRect->pos(), at - QPoint(7, 0));
            QCOMPARE(form->HintRect->mapTo(form, form->HintRect->calloutTip().toPoint()), at);
            form->HintTimerTimer(); // still there
            QVERIFY(!form->HintRect->isHidden());
        }
        QCursor::setPos(form->mapToGlobal(at + QPoint(1, 0)));
        form->HintTimerTimer();
        QVERIFY(form->HintRect->isHidden());
        QCOMPARE(form->MouseStay, 0);
    }

    // The hint's timer, which asks the window system where the pointer is, runs only while the
    // window is active and the pointer is over it, in whichever order the two come; the pointer
    // leaving stops it and hides the hint, as does the window's deactivation.
    void activation() {
        TRoomListForm* form = showList();
        QCOMPARE(form->HintTimer.interval(), 500);
        QVERIFY(!form->HintTimer.isActive());
        windowstest::Leave(form);
        form->FormActivate();
        QVERIFY(form->Activated);
        QVERIFY(!form->HintTimer.isActive()); // the pointer is elsewhere: nothing is asked
        windowstest::Enter(form);
        QVERIFY(form->HintTimer.isActive());
        form->HintRect->show();
        form->MouseStay = 2;
        windowstest::Leave(form);
        QVERIFY(!form->HintTimer.isActive());
        QVERIFY(form->HintRect->isHidden());
        QCOMPARE(form->MouseStay, 0);
        windowstest::Enter(form->RoomsStringGrid); // onto a control: still over the window
        windowstest::Enter(form);
        QVERIFY(form->HintTimer.isActive());
        form->HintRect->show();
        form->FormDeactivate();
        QVERIFY(!form->HintTimer.isActive());
        QVERIFY(form->HintRect->isHidden());
        QVERIFY(!form->Activated);
        form->FormActivate(); // the pointer is still over it
        QVERIFY(form->HintTimer.isActive());
        form->FormDeactivate();
        windowstest::Leave(form);
        windowstest::Enter(form); // over the inactive window: nothing is asked
        QVERIFY(!form->HintTimer.isActive());
        form->HintRect->show();
        form->hide();
        QVERIFY(form->HintRect->isHidden());
    }

    // The listeners refresh the shown list at every announcement; the grid is repainted only
    // when what it shows changes: its rows, or the connected room's look.
    void repaintOnlyForAChange_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("repainted");
        QTest::newRow("the same rooms announced again") << "none" << false;
        QTest::newRow("a room added") << "added" << true;
        QTest::newRow("a room renamed") << "renamed" << true;
        QTest::newRow("the listed room connected") << "connected" << true;
    }
    void repaintOnlyForAChange() {
        QFETCH(QString, change);
        QFETCH(bool, repainted);
        setRooms({Room("Room A")});
        TRoomListForm* form = showList();
        PaintCounter paints(form->RoomsStringGrid);
        QTRY_VERIFY(paints.count > 0); // the showing's own
        const auto settle = [] {
            QTest::qWait(50);
            QCoreApplication::processEvents();
        };
        settle();
        paints.count = 0;
        if (change == QLatin1String("added"))
            setRooms({Room("Room A"), Room("Room B")});
        else if (change == QLatin1String("renamed"))
            setRooms({Room("Room A2")});
        else if (change == QLatin1String("connected"))
            connectTo(0);
        form->DoRefresh();
        settle();
        QCOMPARE(paints.count > 0, repainted);
        QCOMPARE(form->RoomsStringGrid->cells(0, 0),
                 change == QLatin1String("renamed") ? "Room A2" : "Room A");
    }

    // Thirty rooms: the grid shows ten rows and scrolls; every room can be selected and
    // connected to, by the wheel, the keys or the scroll bar.
    void thirtyRoomsReachable_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("wheel") << "wheel";
        QTest::newRow("keys") << "keys";
        QTest::newRow("scroll bar") << "scroll bar";
    }
    void thirtyRoomsReachable() {
        QFETCH(QString, way);
        setRooms(numberedRooms(30));
        TRoomListForm* form = showList();
        TStringGrid* grid = form->RoomsStringGrid;
        QCOMPARE(form->RXFilteredCount, 30);
        QCOMPARE(grid->rowCount(), 30);
        QCOMPARE(grid->cells(0, 29), QStringLiteral("Room 29"));
        QVERIFY(grid->scrollBarShown());
        QVERIFY(grid->cellRect(0, 29).isNull()); // not shown yet

        if (way == "wheel") {
            for (int i = 0; i < 10; ++i)
                wheel(grid, cellCentre(0, grid->topRow()), -120);
            QCOMPARE(grid->topRow(), 20);
            clickCell(0, 29);
        } else if (way == "keys") {
            clickCell(0, 0);
            QTest::keyClick(grid, Qt::Key_PageDown);
            QCOMPARE(grid->selected(), 10);
            QTest::keyClick(grid, Qt::Key_End);
            QTest::keyClick(grid, Qt::Key_Up);
            QTest::keyClick(grid, Qt::Key_Down);
        } else {
            const QRect thumb = grid->thumbRect();
            QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, thumb.center());
            QTest::mouseMove(grid, QPoint(thumb.center().x(), grid->scrollBarRect().bottom() + 40));
            QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier,
                                QPoint(thumb.center().x(), grid->scrollBarRect().bottom() + 40));
            QCOMPARE(grid->topRow(), 20);
            QCOMPARE(grid->selected(), -1); // the bar selects nothing
            clickCell(0, 29);
        }
        QCOMPARE(grid->selected(), 29);
        QCOMPARE(grid->topRow(), 20);
        QVERIFY(form->ConnectBtn->isEnabled());

        cutTableTo(29);
        const int failures = failedLogins();
        pressAndRelease(form->ConnectBtn);
        QCOMPARE(failedLogins(), failures + 1);
    }

    // The scroll bar shows only for more than ten rows; the wheel scrolls by three rows a notch
    // and stops at both ends; a refresh with fewer rows brings the top row back within them.
    void scrolling() {
        setRooms(numberedRooms(10));
        TRoomListForm* form = showList();
        TStringGrid* grid = form->RoomsStringGrid;
        QVERIFY(!grid->scrollBarShown());
        wheel(grid, cellCentre(0, 0), -120);
        QCOMPARE(grid->topRow(), 0);

        setRooms(numberedRooms(15));
        form->Refresh();
        QVERIFY(grid->scrollBarShown());
        wheel(grid, cellCentre(0, 0), -120);
        QCOMPARE(grid->topRow(), 3);
        QCOMPARE(grid->rowAt(cellCentre(0, 3)), 3);
        wheel(grid, cellCentre(0, 3), -240);
        QCOMPARE(grid->topRow(), 5);
        wheel(grid, cellCentre(0, 5), 120);
        QCOMPARE(grid->topRow(), 2);

        setRooms(numberedRooms(4));
        form->Refresh();
        QCOMPARE(grid->topRow(), 0);
        QCOMPARE(grid->rowCount(), 10);
        QVERIFY(!grid->scrollBarShown());
    }

    // Drawn offscreen: the header, the connected row (its fill, text colour and check mark, also
    // while selected), a selected row, a plain row and the scroll bar.
    void drawing() {
        setRooms(numberedRooms(12));
        connectTo(3);
        TRoomListForm* form = showList();
        clickCell(0, 2);
        QImage image = form->grab().toImage();
        const int top = 153 + 27;                                             // first data row
        QCOMPARE(pixel(image, 24 + 200, 153 + 10), 0x5D628Cu);                // header
        QCOMPARE(pixel(image, 24 + 220, top + 10), 0x4B507Au);                // connected row
        QCOMPARE(pixel(image, 24 + 220, top + 31), 0x5D6187u);                // line atop row 1
        QCOMPARE(pixel(image, 24 + 220, top + 31 + 10), 0x4B507Au);           // plain row
        QCOMPARE(pixel(image, 24 + 220, top + 62 + 10), 0x90A9EBu);           // selected row
        QCOMPARE(pixel(image, 24 + 240, top + 62 + 10), 0x5D6187u);           // address column's left line
        QVERIFY(hasColour(image, QRect(24 + 7, top + 9, 16, 12), 0x25FFFF));  // check mark
        QVERIFY(hasColour(image, QRect(24 + 30, top + 4, 80, 24), 0x25FFFF)); // connected text
        QVERIFY(hasColour(image, QRect(24 + 30, top + 31 + 4, 80, 24), 0xFFFFFF, 10));
        QVERIFY(hasColour(image, QRect(24 + 30, top + 62 + 4, 80, 24), 0x404040, 10));
        QVERIFY(!hasColour(image, QRect(24 + 7, top + 31 + 9, 16, 12), 0x25FFFF)); // no check mark
        QVERIFY(hasColour(image, QRect(24 + 420 - 9, top, 8, 60), 0xC8D3F2, 10));  // scroll bar thumb

        clickCell(0, 0);
        image = form->grab().toImage();
        QCOMPARE(pixel(image, 24 + 220, top + 10), 0x4B507Au); // never in the selection colour
        QVERIFY(hasColour(image, QRect(24 + 30, top + 4, 80, 24), 0x25FFFF));
    }

    // Dragging by the window's own surface, with the left button alone.
    void dragging_data() {
        QTest::addColumn<QPoint>("pressAt");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("moves");
        QTest::newRow("title strip") << QPoint(200, 15) << Qt::LeftButton << Qt::KeyboardModifiers() << true;
        QTest::newRow("DescLabel") << QPoint(100, 70) << Qt::LeftButton << Qt::KeyboardModifiers() << true;
        QTest::newRow("with Shift") << QPoint(200, 15) << Qt::LeftButton
                                    << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
        QTest::newRow("right button")
            << QPoint(200, 15) << Qt::RightButton << Qt::KeyboardModifiers() << false;
    }
    void dragging() {
        QFETCH(QPoint, pressAt);
        QFETCH(Qt::MouseButton, button);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, moves);
        TRoomListForm* form = showList();
        QWidget* target = form->childAt(pressAt) ? form->childAt(pressAt) : form;
        QCOMPARE(target, static_cast<QWidget*>(form));
        const QPointF start = form->mapToGlobal(QPointF(pressAt));
        QTest::mousePress(form, button, modifiers, pressAt);
        sendMove(form, button, modifiers, start + QPointF(25, -10));
        QCOMPARE(form->pos(), moves ? QPoint(325, 90) : QPoint(300, 100));
        QTest::mouseRelease(form, button, modifiers, form->mapFromGlobal(start.toPoint()));
        QCOMPARE(form->DragX, 0.0f);
        QCOMPARE(form->DragY, 0.0f);
        sendMove(form, Qt::LeftButton, Qt::NoModifier, start + QPointF(80, 80));
        QCOMPARE(form->pos(), moves ? QPoint(325, 90) : QPoint(300, 100));
    }

    // Each step moves by the pointer's travel truncated towards zero.
    void dragStepsTruncate() {
        TRoomListForm* form = showList();
        form->FormMouseDown(Qt::LeftButton, Qt::NoModifier, QPointF(100.5, 200.25));
        form->FormMouseMove(Qt::LeftButton, Qt::NoModifier, QPointF(130.9, 219.6));
        QCOMPARE(form->pos(), QPoint(330, 119));
        form->FormMouseMove(Qt::LeftButton, Qt::NoModifier, QPointF(120.2, 210.0));
        QCOMPARE(form->pos(), QPoint(320, 110));
        QCOMPARE(form->DragX, 120.2f);
        form->FormMouseUp(Qt::LeftButton, Qt::ControlModifier); // not the left button alone
        QCOMPARE(form->DragX, 120.2f);
        form->FormMouseUp(Qt::LeftButton, Qt::NoModifier);
        QCOMPARE(form->DragX, 0.0f);
    }

    void closePictureHides() {
        TRoomListForm* form = showList();
        QTest::mouseClick(form->CloseImage, Qt::LeftButton);
        QVERIFY(!form->isVisible());
    }
};

QTEST_MAIN(TestRoomList)
#include "tst_room_list.moc"
