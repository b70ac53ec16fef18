// The windows that open beside the main window, through the real windows on a virtual desktop of
// two small screens: opened by the main window's controls with the main window at the screens'
// middles and edges, each lies inside the available area of the main window's screen, on the
// wanted side where there is room and on the other side where only that one has it.
#include "mainwindow/MainForm.h"
#include "media/FakeCapture.h"
#include "receivers/ReceiverTable.h"
#include "support/BuiltLanguages.h"
#include "support/TestSupport.h"
#include "windows/AboutUnit.h"
#include "windows/MenuUnit.h"
#include "windows/RoomCameraUnit.h"
#include "windows/RoomDisplayUnit.h"
#include "windows/RoomListUnit.h"
#include "windows/SearchSettingUnit.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

namespace {

// A laptop screen and, right of it, a smaller one.
const QRect kLaptop(0, 0, 1280, 800);
const QRect kSecond(1280, 0, 1024, 768);

QByteArray screensConfig() {
    auto screen = [](const char* name, const QRect& r) {
        return QStringLiteral("{\"name\": \"%1\", \"x\": %2, \"y\": %3, \"width\": %4, \"height\": %5}")
            .arg(QLatin1String(name))
            .arg(r.x())
            .arg(r.y())
            .arg(r.width())
            .arg(r.height())
            .toUtf8();
    };
    return "{\"screens\": [" + screen("laptop", kLaptop) + ", " + screen("second", kSecond) + "]}";
}

// A release where the system delivers it: to the control under the pointer.
void click(QWidget* control) {
    QWidget* window = control->window();
    const QPoint pos = control->mapTo(window, control->rect().center());
    QWidget* target = window->childAt(pos);
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(window, pos));
}

QString describe(const QRect& r) {
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TestBesideMainWindow : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<TApplication> m_app;
    std::unique_ptr<testsupport::MessageCapture> m_boxes;
    std::unique_ptr<fakecapture::FakeService> m_devices;

    static QList<QWidget*> companions() {
        return {RoomListForm, AboutForm, MenuForm, SearchSettingForm, RoomCameraForm, RoomDisplayForm};
    }

    void verifyInside(QWidget* window, const QRect& area) {
        QVERIFY(window->isVisible());
        const QRect frame = window->frameGeometry();
        QVERIFY2(area.contains(frame), qPrintable(QLatin1String(window->metaObject()->className()) + " at " +
                                                  describe(frame) + " leaves " + describe(area)));
    }

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        QCOMPARE(QGuiApplication::screens().size(), 2);
        QCOMPARE(QGuiApplication::screens().at(1)->availableGeometry(), kSecond);
        testsupport::UseDataFolder(m_dir.path());
        m_boxes = std::make_unique<testsupport::MessageCapture>();
        m_devices = std::make_unique<fakecapture::FakeService>();
        m_app = testsupport::CreateProgramWindows();
        MainForm->show();
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        RXIP = QStringLiteral("10.1.1.9");
    }
    void cleanupTestCase() {
        if (m_app)
            m_app->DestroyForms();
        m_app.reset();
        m_devices.reset();
        ClearReceiverTable();
    }
    void cleanup() {
        if (!m_app)
            return;
        for (QWidget* w : companions())
            w->hide();
    }

    // Each window opened by its control, with the main window at a place of the row; `at` is
    // where it opens (its top-left corner), or (-1, -1) where only the screen is checked.
    void opensInsideTheScreen_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QPoint>("mainAt");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("at");
        const QPoint any(-1, -1);
        struct Place {
            const char* name;
            QPoint mainAt;
            QRect area;
            QPoint roomList, about, menu;
        };
        // The main window is 424 x 628, the room list 468 x 553, About 426 x 627, the menu 652 x 604,
        // a settings dialog 316 x 224, a preview 1280 x 720 without its frame.
        const Place places[] = {
            {"centred on the laptop", {428, 86}, kLaptop, {1280 - 468, 86 + 75}, {0, 87}, {428, 164}},
            {"laptop, right edge",
             {856, 100},
             kLaptop,
             {856 - 2 - 468, 175},
             {856 - 2 - 426, 101},
             {1280 - 652, 178}},
            {"laptop, left edge", {0, 100}, kLaptop, {426, 175}, {426, 101}, {0, 178}},
            {"laptop, bottom", {400, 172}, kLaptop, {1280 - 468, 247}, {826, 173}, {400, 800 - 604}},
            {"laptop, half off the left edge",
             {-200, 300},
             kLaptop,
             {226, 800 - 553},
             {226, 800 - 627},
             {0, 800 - 604}},
            {"second screen, left part", {1380, 70}, kSecond, {1806, 145}, {1806, 71}, {1380, 148}},
            {"second screen, right edge",
             {1880, 100},
             kSecond,
             {1410, 175},
             {1452, 101},
             {2304 - 652, 768 - 604}},
        };
        for (const Place& p : places) {
            auto row = [&](const char* window, const QPoint& at) {
                QTest::addRow("%s, %s", window, p.name)
                    << QString::fromLatin1(window) << p.mainAt << p.area << at;
            };
            row("room list", p.roomList);
            row("About", p.about);
            row("menu", p.menu);
            // Centred on the main window as far as the screen allows.
            row("settings", QPoint(std::max(p.area.left(), p.mainAt.x() + 54), p.mainAt.y() + 202));
            row("camera preview", any);
            row("display preview", any);
        }
    }
    void opensInsideTheScreen() {
        QFETCH(QString, window);
        QFETCH(QPoint, mainAt);
        QFETCH(QRect, area);
        QFETCH(QPoint, at);
        MainForm->move(mainAt);
        QCOMPARE(MainForm->frameGeometry().topLeft(), mainAt);
        MainForm->vCamRtsp = "rtsp://h/v";
        MainForm->vCamDelay = 0;
        MainForm->displayRtsp = "rtsp://h:58554/stream";

        QWidget* opened = nullptr;
        if (window == "room list") {
            click(MainForm->RoomListBtn);
            opened = RoomListForm;
        } else if (window == "About") {
            click(MainForm->AboutImg);
            opened = AboutForm;
        } else if (window == "menu") {
            click(MainForm->MenuImg);
            opened = MenuForm;
        } else if (window == "settings") {
            click(MainForm->MenuImg);
            MenuForm->SearchSettingLabelMouseUp();
            opened = SearchSettingForm;
        } else if (window == "camera preview") {
            click(MainForm->CameraRect);
            opened = RoomCameraForm;
        } else {
            click(MainForm->DisplayRect);
            opened = RoomDisplayForm;
        }
        verifyInside(opened, area);
        if (at != QPoint(-1, -1))
            QCOMPARE(opened->pos(), at);
    }

    // A preview moved by the user stays where it is when its tile is clicked again.
    void openPreviewStaysWhereTheUserPutIt() {
        MainForm->move(428, 86);
        MainForm->displayRtsp = "rtsp://h:58554/stream";
        click(MainForm->DisplayRect);
        RoomDisplayForm->move(10, 20);
        click(MainForm->DisplayRect);
        QCOMPARE(RoomDisplayForm->pos(), QPoint(10, 20));
    }
};

int main(int argc, char** argv) {
    // The virtual desktop, before the application connects to it.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(screensConfig()) < 0)
        return 2;
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toUtf8());
    QApplication app(argc, argv);
    TestBesideMainWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_beside_main_window.moc"
