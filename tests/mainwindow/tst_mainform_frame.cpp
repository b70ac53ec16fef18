// The main window's drawn frame (dragging, minimising with the companion windows, the room list
// button, the menu bar, the tiles) and its question panel, with the real windows in the network
// sandbox.
#include "platform/Application.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/Program.h"
#include "receivers/ReceiverTable.h"
#include "windows/RoomCameraUnit.h"
#include "windows/RoomDisplayUnit.h"
#include "support/BuiltLanguages.h"
#include "support/TestSupport.h"
#include "windows/AboutUnit.h"
#include "windows/ConfirmUnit.h"
#include "windows/ConnectSettingUnit.h"
#include "windows/MenuUnit.h"
#include "windows/RoomListSettingUnit.h"
#include "windows/RoomListUnit.h"
#include "windows/SearchSettingUnit.h"

#include <QTest>
#include <memory>

namespace {
// The seven companion windows in the order they minimise and restore.
QList<QWidget*> companions() {
    return {AboutForm,           ConnectSettingForm, RoomCameraForm,   RoomDisplayForm,
            RoomListSettingForm, RoomListForm,       SearchSettingForm};
}

QList<bool> restoreFlags(const TMainForm* f) {
    return {f->RestoreAbout,        f->RestoreConnectSetting,  f->RestoreRoomCamera,
            f->RestoreRoomDisplay,  f->RestoreRoomListSetting, f->RestoreRoomList,
            f->RestoreSearchSetting};
}

bool shows(const TImage* image, const QPixmap& picture) {
    return image->picture().cacheKey() == picture.cacheKey();
}

// A press or release where the system would deliver it: to the control under the pointer that
// takes the mouse, else to the window itself.
void mouseAt(bool press, QWidget* window, Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
             const QPoint& pos) {
    QWidget* target = window->childAt(pos);
    if (!target)
        target = window;
    const QPoint local = target->mapFrom(window, pos);
    if (press)
        QTest::mousePress(target, button, modifiers, local);
    else
        QTest::mouseRelease(target, button, modifiers, local);
}

QPoint centreOf(QWidget* control) {
    return control->mapTo(control->window(), control->rect().center());
}

void pressOn(QWidget* control, Qt::MouseButton button = Qt::LeftButton) {
    mouseAt(true, control->window(), button, Qt::NoModifier, centreOf(control));
}

void releaseOn(QWidget* control, Qt::MouseButton button = Qt::LeftButton) {
    mouseAt(false, control->window(), button, Qt::NoModifier, centreOf(control));
}

void click(QWidget* control) {
    pressOn(control);
    releaseOn(control);
}

void sendMove(QWidget* w, Qt::MouseButtons buttons, const QPointF& screenPos) {
    QMouseEvent move(QEvent::MouseMove, w->mapFromGlobal(screenPos), screenPos, Qt::NoButton, buttons,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

void sendEnter(QWidget* w) {
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(w, &enter);
}

void sendLeave(QWidget* w) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
}

// Right edges of the panel's buttons, relative to the panel.
int rightEdge(const QWidget* w) {
    return w->x() + w->width();
}
} // namespace

class TestMainFormFrame : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<TApplication> m_app;
    std::unique_ptr<testsupport::MessageCapture> m_boxes;

    // The windows of the program, the main one shown at a known place.
    TMainForm* showMainWindow() {
        m_app = testsupport::CreateProgramWindows();
        MainForm->move(500, 100);
        MainForm->show();
        return MainForm;
    }

    // A connected room: RX[0] at 192.168.50.10, also in RXData.
    void connectRoom(const QString& alias) {
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        RX[0] = TNotifyRec();
        RX[0].ALIAS = alias;
        RX[0].LOCATION = QStringLiteral("192.168.50.10:1900");
        RX[0].Alive = 1;
        RXCount = 1;
        CopyNotifyRec(RX[0], RXData);
        RXIP = QStringLiteral("192.168.50.10");
    }

    void setPanelTexts() {
        YesText = QStringLiteral("Yes");
        NoText = QStringLiteral("No");
        ConfirmText = QStringLiteral("Confirm");
        CancelText = QStringLiteral("Cancel");
        DisconnectLabel4001Text = QStringLiteral("Do you really want to disconnect with \\\"%s\\\" ?");
        DisconnectLabel4012Text = QStringLiteral("Do you really want to quit ?");
        ConfirmForm->Msg4009 = QStringLiteral("The connection with %s was lost.");
    }

    bool panelShown(TMainForm* f) { return f->DisconnectRect->isVisible() && f->CoverRect->isVisible(); }

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
    }
    void init() {
        QDir(m_dir.path()).removeRecursively();
        testsupport::UseDataFolder(m_dir.path());
        m_boxes = std::make_unique<testsupport::MessageCapture>();
        ClearReceiverTable();
        for (QString* text : {&YesText, &NoText, &ConfirmText, &CancelText, &DisconnectLabel4001Text,
                              &DisconnectLabel4003Text, &DisconnectLabel4012Text})
            text->clear();
    }
    void cleanup() {
        if (m_app)
            m_app->DestroyForms();
        m_app.reset();
        ClearReceiverTable();
        m_boxes.reset();
    }

    // A drag starts only from a left-button press without modifiers on the window's own surface
    // and moves by whole units, truncated towards zero.
    void dragging_data() {
        QTest::addColumn<QPoint>("pressAt");
        QTest::addColumn<Qt::MouseButton>("pressButton");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<Qt::MouseButtons>("moveButtons");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<bool>("moves");
        const QPoint titleBar(200, 20), background(300, 195), tile(100, 300);
        const Qt::KeyboardModifiers none = Qt::NoModifier;
        QTest::newRow("title bar") << titleBar << Qt::LeftButton << none << Qt::MouseButtons(Qt::LeftButton)
                                   << true << true;
        QTest::newRow("background") << background << Qt::LeftButton << none
                                    << Qt::MouseButtons(Qt::LeftButton) << true << true;
        QTest::newRow("with Shift") << titleBar << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                    << Qt::MouseButtons(Qt::LeftButton) << false << false;
        QTest::newRow("with Control")
            << titleBar << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ControlModifier)
            << Qt::MouseButtons(Qt::LeftButton) << false << false;
        QTest::newRow("with Alt") << titleBar << Qt::LeftButton << Qt::KeyboardModifiers(Qt::AltModifier)
                                  << Qt::MouseButtons(Qt::LeftButton) << false << false;
        QTest::newRow("right button")
            << titleBar << Qt::RightButton << none << Qt::MouseButtons(Qt::LeftButton) << false << false;
        QTest::newRow("moved with two buttons")
            << titleBar << Qt::LeftButton << none << Qt::MouseButtons(Qt::LeftButton | Qt::RightButton)
            << true << false;
        QTest::newRow("pressed on a tile")
            << tile << Qt::LeftButton << none << Qt::MouseButtons(Qt::LeftButton) << false << false;
    }
    void dragging() {
        QFETCH(QPoint, pressAt);
        QFETCH(Qt::MouseButton, pressButton);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(Qt::MouseButtons, moveButtons);
        QFETCH(bool, starts);
        QFETCH(bool, moves);
        TMainForm* form = showMainWindow();
        const QPointF start = form->mapToGlobal(QPointF(pressAt));

        mouseAt(true, form, pressButton, modifiers, pressAt);
        QCOMPARE(form->DragX, starts ? float(start.x()) : 0.0f);
        QCOMPARE(form->DragY, starts ? float(start.y()) : 0.0f);

        sendMove(form, moveButtons, start + QPointF(30, 19));
        QCOMPARE(form->pos(), moves ? QPoint(530, 119) : QPoint(500, 100));
        sendMove(form, moveButtons, start + QPointF(20, 10));
        QCOMPARE(form->pos(), moves ? QPoint(520, 110) : QPoint(500, 100));

        mouseAt(false, form, pressButton, modifiers, form->mapFromGlobal(start.toPoint()));
        QCOMPARE(form->DragX, 0.0f);
        QCOMPARE(form->DragY, 0.0f);
        const QPoint ended = form->pos();
        sendMove(form, Qt::LeftButton, start + QPointF(80, 80));
        QCOMPARE(form->pos(), ended);
    }

    // Each step moves by the pointer's travel truncated towards zero; a drag needs both
    // coordinates of the press non-zero.
    void dragSteps_data() {
        QTest::addColumn<QPointF>("press");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<QPoint>("moved");
        QTest::newRow("forward fractions")
            << QPointF(100.5, 200.25) << QPointF(130.9, 219.6) << QPoint(30, 19);
        QTest::newRow("backward fractions")
            << QPointF(130.9, 219.6) << QPointF(120.2, 210.0) << QPoint(-10, -9);
        QTest::newRow("press on the screen's left edge")
            << QPointF(0, 200) << QPointF(50, 250) << QPoint(0, 0);
    }
    void dragSteps() {
        QFETCH(QPointF, press);
        QFETCH(QPointF, to);
        QFETCH(QPoint, moved);
        TMainForm* form = showMainWindow();
        form->FormMouseDown(Qt::LeftButton, Qt::NoModifier, press);
        form->FormMouseMove(Qt::LeftButton, to);
        QCOMPARE(form->pos(), QPoint(500, 100) + moved);
        if (!moved.isNull()) {
            QCOMPARE(form->DragX, float(to.x()));
            QCOMPARE(form->DragY, float(to.y()));
        }
    }

    // Minimising hides the companion windows that are open and restores exactly those.
    void minimiseAndRestore_data() {
        QTest::addColumn<QList<bool>>("visible"); // About .. SearchSetting, in the handler's order
        QTest::newRow("none") << QList<bool>{false, false, false, false, false, false, false};
        QTest::newRow("room list and About") << QList<bool>{true, false, false, false, false, true, false};
        QTest::newRow("previews and settings") << QList<bool>{false, true, true, true, true, false, true};
        QTest::newRow("all seven") << QList<bool>{true, true, true, true, true, true, true};
    }
    void minimiseAndRestore() {
        QFETCH(QList<bool>, visible);
        TMainForm* form = showMainWindow();
        const QList<QWidget*> windows = companions();
        for (int i = 0; i < windows.size(); ++i)
            windows[i]->setVisible(visible[i]);
        MenuForm->show();
        const int showings = testsupport::LogTexts().count("MainForm.FormShow: Start0222");

        click(form->MinImage);
        QCOMPARE(restoreFlags(form), visible);
        for (QWidget* w : windows)
            QVERIFY2(!w->isVisible(), w->metaObject()->className());
        QVERIFY(form->isMinimized());
        QVERIFY(!form->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(form->RestoreTimer.isActive());
        QVERIFY(MenuForm->isVisible()); // the menu is not touched

        form->RestoreTimerTimer(); // still minimised: nothing
        QVERIFY(form->RestoreTimer.isActive());
        QVERIFY(!form->windowFlags().testFlag(Qt::FramelessWindowHint));
        for (QWidget* w : windows)
            QVERIFY(!w->isVisible());

        form->setWindowState(Qt::WindowNoState); // the user brings the window back
        form->RestoreTimerTimer();
        QVERIFY(!form->RestoreTimer.isActive());
        QVERIFY(form->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(form->isVisible());
        QCOMPARE(form->pos(), QPoint(500, 100));
        for (int i = 0; i < windows.size(); ++i)
            QCOMPARE(windows[i]->isVisible(), visible[i]);
        // Taking the border off and on is not a showing of the window.
        QCOMPARE(testsupport::LogTexts().count("MainForm.FormShow: Start0222"), showings);
    }

    void roomListButtonTogglesBesideTheWindow() {
        TMainForm* form = showMainWindow();
        QVERIFY(!RoomListForm->isVisible());
        click(form->RoomListBtn);
        QVERIFY(RoomListForm->isVisible());
        // 2 units right of the main window, bottom edges on one line.
        QCOMPARE(RoomListForm->geometry(), QRect(500 + 424 + 2, 100 + 628 - 553, 468, 553));
        click(form->RoomListBtn);
        QVERIFY(!RoomListForm->isVisible());
    }

    // The gear and About pictures: pressed while held, normal on enter, leave and release; the
    // release opens the menu at the menu bar's bottom-left corner, or toggles the About window
    // 2 units left of the main window with bottom edges aligned.
    void menuBarPictures_data() {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("normal");
        QTest::addColumn<int>("pressed");
        QTest::addColumn<QPoint>("opensAt");
        QTest::newRow("gear") << "MenuImg" << 0 << 1 << QPoint(500, 100 + 78);
        // The About window is 426 x 627.
        QTest::newRow("about") << "AboutImg" << 2 << 3 << QPoint(500 - 426 - 2, 100 + 628 - 627);
    }
    void menuBarPictures() {
        QFETCH(QString, picture);
        QFETCH(int, normal);
        QFETCH(int, pressed);
        QFETCH(QPoint, opensAt);
        TMainForm* form = showMainWindow();
        const bool gear = picture == "MenuImg";
        TImage* image = gear ? form->MenuImg : form->AboutImg;
        QWidget* opened = gear ? static_cast<QWidget*>(MenuForm) : AboutForm;
        const QPixmap normalPicture = form->BtnImageList.at(normal);
        const QPixmap pressedPicture = form->BtnImageList.at(pressed);

        pressOn(image);
        QVERIFY(shows(image, pressedPicture));
        sendLeave(image);
        QVERIFY(shows(image, normalPicture));
        releaseOn(image);
        QVERIFY(shows(image, normalPicture));
        QVERIFY(opened->isVisible());
        QCOMPARE(opened->pos(), opensAt);
        if (gear)
            QCOMPARE(opened->pos(), form->mapToGlobal(QPoint(0, 78)));

        pressOn(image);
        QVERIFY(shows(image, pressedPicture));
        sendEnter(image);
        QVERIFY(shows(image, normalPicture));
        releaseOn(image);
        QCOMPARE(opened->isVisible(), gear); // About toggles; the gear shows the menu again
    }

    // Tiles swap pictures only at opacity exactly 1.0, for any button; the off look keeps the
    // normal picture.
    void tilePictures_data() {
        QTest::addColumn<bool>("camera");
        QTest::addColumn<qreal>("opacity");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("swaps");
        QTest::newRow("camera on") << true << 1.0 << Qt::LeftButton << true;
        QTest::newRow("camera on, right button") << true << 1.0 << Qt::RightButton << true;
        QTest::newRow("camera off") << true << 0.3 << Qt::LeftButton << false;
        QTest::newRow("display on") << false << 1.0 << Qt::LeftButton << true;
        QTest::newRow("display off") << false << 0.3 << Qt::LeftButton << false;
        QTest::newRow("display nearly on") << false << 0.99 << Qt::LeftButton << false;
    }
    void tilePictures() {
        QFETCH(bool, camera);
        QFETCH(qreal, opacity);
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, swaps);
        TMainForm* form = showMainWindow();
        connectRoom(QStringLiteral("Room A")); // a connected room changes nothing in the looks
        TRectangle* tile = camera ? form->CameraRect : form->DisplayRect;
        TImage* image = camera ? form->CameraImg : form->DisplayImg;
        const QPixmap normal = form->RoomImageList.at(camera ? 0 : 4);
        const QPixmap pressed = form->RoomImageList.at(camera ? 1 : 5);
        camera ? form->SetCameraTileOn(true) : form->SetDisplayTileOn(true);
        tile->setOpacity(opacity);

        // Over the picture, which lets the press through to its tile.
        pressOn(image, button);
        QVERIFY(shows(image, swaps ? pressed : normal));
        releaseOn(image, button);
        QVERIFY(shows(image, normal));
        pressOn(image, button);
        sendLeave(tile);
        QVERIFY(shows(image, normal));
        releaseOn(image, button);
        QCOMPARE(form->DragX, 0.0f); // a tile's press is not a drag
    }

    // Close asks to quit, Disconnect to disconnect; a room switch keeps the room list's text.
    void questionTexts_data() {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<int>("purpose");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("yes");
        QTest::addColumn<QString>("no");
        QTest::newRow("disconnect button")
            << "DisconnectBtn" << 1 << "Do you really want to disconnect with \"Room 5\" ?"
            << "Yes"
            << "No";
        QTest::newRow("close picture") << "CloseImage" << 3 << "Do you really want to quit ?"
                                       << "Confirm"
                                       << "Cancel";
        QTest::newRow("room switch") << "" << 2 << "Switch from Room 5 to Room 6 ?"
                                     << "Yes"
                                     << "No";
    }
    void questionTexts() {
        QFETCH(QString, opener);
        QFETCH(int, purpose);
        QFETCH(QString, text);
        QFETCH(QString, yes);
        QFETCH(QString, no);
        TMainForm* form = showMainWindow();
        setPanelTexts();
        connectRoom(QStringLiteral("Room 5"));
        form->DisconnectBtn->setEnabled(true);
        form->ShowDialog(2); // a notice waiting: the question replaces it

        if (opener == "DisconnectBtn") {
            form->DisconnectBtnMouseUp();
        } else if (opener == "CloseImage") {
            form->CloseImageMouseUp();
        } else { // the room list writes its purpose and text, then opens the question
            form->DisconnectLabel->Tag = 2;
            form->DisconnectLabel->setText(QStringLiteral("Switch from Room 5 to Room 6 ?"));
            form->Disconnect();
        }
        QCOMPARE(form->DisconnectLabel->Tag, purpose);
        QCOMPARE(form->DisconnectLabel->text(), text);
        QCOMPARE(form->DisconnectLabel->alignment() & Qt::AlignVertical_Mask, Qt::AlignTop);
        QCOMPARE(form->DisconnectYesLabel->text(), yes);
        QCOMPARE(form->DisconnectNoLabel->text(), no);
        QVERIFY(panelShown(form));
        QVERIFY(!form->Locked);
        QVERIFY(!form->OKRect->isVisible());
        QVERIFY(form->DisconnectYesLabel->isVisible() && form->DisconnectNoLabel->isVisible());
        // The panel lies above the cover, which lies above every other control.
        QCOMPARE(form->childAt(200, 300), form->DisconnectRect);
        QCOMPARE(form->childAt(200, 600), form->CoverRect);
    }

    // Yes ends 16 units from the panel's right edge and No 16 units left of Yes, whatever the
    // lengths of their texts.
    void yesNoPlacement_data() {
        QTest::addColumn<QString>("yes");
        QTest::addColumn<QString>("no");
        QTest::newRow("short") << "Yes"
                               << "No";
        QTest::newRow("long yes") << "Yes, disconnect now"
                                  << "No";
        QTest::newRow("long no") << "OK"
                                 << "Keep the connection";
        QTest::newRow("empty before a language") << ""
                                                 << "";
    }
    void yesNoPlacement() {
        QFETCH(QString, yes);
        QFETCH(QString, no);
        TMainForm* form = showMainWindow();
        YesText = yes;
        NoText = no;
        form->DisconnectLabel->Tag = 1;
        form->Disconnect();
        TLabel* yesLabel = form->DisconnectYesLabel;
        TLabel* noLabel = form->DisconnectNoLabel;
        QCOMPARE(yesLabel->size(), yesLabel->sizeHint()); // sized to its text
        QCOMPARE(noLabel->size(), noLabel->sizeHint());
        QCOMPARE(rightEdge(yesLabel), 372 - 16);
        QCOMPARE(rightEdge(noLabel), yesLabel->x() - 16);
        QCOMPARE(yesLabel->y(), 132);
        QCOMPARE(noLabel->y(), 132);
        QCOMPARE(yesLabel->palette().color(QPalette::WindowText), QColor(Qt::white));
        QCOMPARE(noLabel->palette().color(QPalette::WindowText), QColor(Qt::white));
    }

    // The lost-connection notice stays through the logout's answer until OK.
    void noticeStaysUntilOK() {
        TMainForm* form = showMainWindow();
        setPanelTexts();
        connectRoom(QStringLiteral("Room 5"));
        form->DisconnectLabel->Tag = 1;
        form->Logout();
        form->ShowDialog(2);
        QVERIFY(form->Locked);
        QVERIFY(panelShown(form));
        QCOMPARE(form->DisconnectLabel->text(), QStringLiteral("The connection with Room 5 was lost."));
        QCOMPARE(form->DisconnectLabel->alignment() & Qt::AlignVertical_Mask, Qt::AlignVCenter);
        QVERIFY(form->OKRect->isVisible());
        QVERIFY(!form->DisconnectYesLabel->isVisible() && !form->DisconnectNoLabel->isVisible());

        form->AfterLogout(); // the logout's answer
        form->HideDialog();
        click(form->CloseImage); // the cover takes the click
        QVERIFY(panelShown(form));
        QVERIFY(form->Locked);
        QCOMPARE(form->DisconnectLabel->Tag, 1);

        click(form->OKRect);
        QVERIFY(!form->Locked);
        QVERIFY(!form->DisconnectRect->isVisible());
        QVERIFY(!form->CoverRect->isVisible());
    }

    // No hides the panel; for a room switch also the room list's loading indicator, and the
    // declined switch is forgotten (a later logout must not carry it out).
    void noHidesThePanel_data() {
        QTest::addColumn<int>("purpose");
        QTest::addColumn<bool>("loadingAfter");
        QTest::addColumn<int>("purposeAfter");
        QTest::newRow("disconnect") << 1 << true << 1;
        QTest::newRow("room switch") << 2 << false << 0;
        QTest::newRow("quit") << 3 << true << 3;
    }
    void noHidesThePanel() {
        QFETCH(int, purpose);
        QFETCH(bool, loadingAfter);
        QFETCH(int, purposeAfter);
        TMainForm* form = showMainWindow();
        setPanelTexts();
        RoomListForm->show();
        RoomListForm->ShowLoading(true);
        form->DisconnectLabel->Tag = purpose;
        form->Disconnect();
        click(form->DisconnectNoLabel);
        QVERIFY(!form->DisconnectRect->isVisible());
        QVERIFY(!form->CoverRect->isVisible());
        QCOMPARE(RoomListForm->LoadingCircle->isVisible(), loadingAfter);
        QCOMPARE(form->DisconnectLabel->Tag, purposeAfter); // other purposes survive hiding
        QCOMPARE(RoomListForm->RXFilteredTag, -1);
    }

    void quitYesClosesTheWindow() {
        TMainForm* form = showMainWindow();
        setPanelTexts();
        click(form->CloseImage); // no room connected: the question opens
        QVERIFY(panelShown(form));
        click(form->DisconnectYesLabel);
        QVERIFY(!form->isVisible());
        QVERIFY(form->Closing);
        QVERIFY(QFile::exists(DeviceListPath()));
    }

    // Yes to a disconnect ends the connection; the panel goes once the logout is over.
    void disconnectYes() {
        TMainForm* form = showMainWindow();
        setPanelTexts();
        connectRoom(QStringLiteral("Room 5"));
        form->RoomEdit->setText(QStringLiteral("Room 5"));
        form->DisconnectBtn->setEnabled(true);
        click(form->DisconnectBtn);
        click(form->DisconnectYesLabel);
        QVERIFY(RXIP.isEmpty());
        QVERIFY(form->RoomEdit->text().isEmpty());
        QVERIFY(!form->DisconnectBtn->isEnabled());
        QVERIFY(form->KeepAliveTimer.isActive());
        // The panel waits for the logout's answer or its time-out.
        QVERIFY(panelShown(form));
        QVERIFY(form->LogoutVerifyTimer.isActive());
        form->LogoutVerifyTimerTimer();
        QVERIFY(!form->DisconnectRect->isVisible());
        QVERIFY(!form->CoverRect->isVisible());
        QVERIFY(testsupport::LogTexts().contains("Logout: DONE."));
    }

    // After the logout of a room switch: the list is refreshed, a picked room is logged in to,
    // and the indicator and the panel go in both cases.
    void roomSwitchAfterLogout_data() {
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("loginStarts");
        QTest::newRow("no room picked") << -1 << false;
        // Index 7 lies outside the table, so the login itself stops at once with its log line.
        QTest::newRow("room picked") << 7 << true;
    }
    void roomSwitchAfterLogout() {
        QFETCH(int, target);
        QFETCH(bool, loginStarts);
        TMainForm* form = showMainWindow();
        connectRoom(QStringLiteral("Room 5"));
        {
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            RXIP.clear(); // logged out
        }
        RoomListForm->show();
        RoomListForm->ShowLoading(true);
        RoomListForm->RXFilteredTag = target;
        RoomListForm->RXFilteredCount = 0;
        form->DisconnectLabel->Tag = 2;
        form->Disconnect();

        form->AfterLogout();
        QCOMPARE(RoomListForm->RXFilteredCount, 1); // refreshed
        QCOMPARE(testsupport::LogTexts().contains("Login: Failed."), loginStarts);
        QVERIFY(!RoomListForm->LoadingCircle->isVisible());
        QVERIFY(!form->DisconnectRect->isVisible());
        QVERIFY(!form->CoverRect->isVisible());

        // Carried out, the switch is over: the end of a later logout does not log in again.
        form->AfterLogout();
        QCOMPARE(testsupport::LogTexts().count("Login: Failed."), loginStarts ? 1 : 0);
    }

    void afterLogoutWhileClosingDoesNothing() {
        TMainForm* form = showMainWindow();
        connectRoom(QStringLiteral("Room 5"));
        RoomListForm->show();
        RoomListForm->ShowLoading(true);
        RoomListForm->RXFilteredTag = 7;
        RoomListForm->RXFilteredCount = 0;
        form->DisconnectLabel->Tag = 2;
        form->Disconnect();
        form->Closing = true;

        form->AfterLogout();
        QCOMPARE(RoomListForm->RXFilteredCount, 0);
        QVERIFY(!testsupport::LogTexts().contains("Login: Failed."));
        QVERIFY(RoomListForm->LoadingCircle->isVisible());
        QVERIFY(panelShown(form));
        form->Closing = false;
    }
};

QTEST_MAIN(TestMainFormFrame)
#include "tst_mainform_frame.moc"
