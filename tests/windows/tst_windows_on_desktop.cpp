// The real windows on the demo's desktop (scripts/desktop: a virtual screen with its window
// manager), where the window manager itself minimises, brings back and stacks them: the main
// window and the companions it hid come back with one activation from the desktop, and the menu,
// which stays open while its settings dialogs come and go, stays above the main window when the
// main window is clicked. What the window manager did is read from the screen's own records
// (xprop, xwininfo); activations and clicks come through the screen as a task bar and a mouse
// send them (xdotool). With ZEQ_CHECK_PICTURES=DIR the restored screen is saved there.
#include "mainwindow/MainForm.h"
#include "receivers/ReceiverTable.h"
#include "support/BuiltLanguages.h"
#include "support/TestSupport.h"
#include "windows/AboutUnit.h"
#include "windows/MenuUnit.h"
#include "windows/RoomListSettingUnit.h"
#include "windows/RoomListUnit.h"
#include "windows/SearchSettingUnit.h"
#include "windows/SettingsForm.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QWindow>
#include <memory>

namespace {

// Generous: a loaded machine moves windows slowly. Each wait ends as soon as its condition holds.
constexpr int kWaitMs = 30000;

QString tool(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(kWaitMs))
        p.kill();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QString idOf(QWidget* window) {
    return QString::number(window->winId());
}

// On the screen as a normal window: mapped, viewable and in the window manager's normal state.
bool onScreen(QWidget* window) {
    return tool("xwininfo", {"-id", idOf(window)}).contains("Map State: IsViewable") &&
           tool("xprop", {"-id", idOf(window), "WM_STATE"}).contains("window state: Normal");
}

// Shown where the application believes it is: exposed, and at the place on the screen that the
// application maps its controls from, so that a click through the screen meets the control the
// test aims at (the window manager may still be moving a window it has just mapped).
bool settledOnScreen(QWidget* window) {
    if (!onScreen(window) || !window->windowHandle() || !window->windowHandle()->isExposed())
        return false;
    const QString info = tool("xwininfo", {"-id", idOf(window)});
    static const QRegularExpression x(QStringLiteral("Absolute upper-left X:\\s+(-?\\d+)"));
    static const QRegularExpression y(QStringLiteral("Absolute upper-left Y:\\s+(-?\\d+)"));
    const auto mx = x.match(info), my = y.match(info);
    return mx.hasMatch() && my.hasMatch() &&
           QPoint(mx.captured(1).toInt(), my.captured(1).toInt()) == window->mapToGlobal(QPoint(0, 0));
}

bool minimisedByTheWindowManager(QWidget* window) {
    return tool("xprop", {"-id", idOf(window), "WM_STATE"}).contains("window state: Iconic") &&
           tool("xwininfo", {"-id", idOf(window)}).contains("IsUnMapped");
}

bool offScreen(QWidget* window) {
    return !tool("xwininfo", {"-id", idOf(window)}).contains("IsViewable");
}

// The width of the frame the window manager draws around the window, all four sides together.
int frameSize(QWidget* window) {
    const QString line = tool("xprop", {"-id", idOf(window), "_NET_FRAME_EXTENTS"});
    int sum = 0;
    bool any = false;
    static const QRegularExpression number(QStringLiteral("\\d+"));
    for (const auto& m : number.globalMatch(line.section('=', 1))) {
        sum += m.captured().toInt();
        any = true;
    }
    return any ? sum : -1;
}

// The window manager's stacking order of its windows, bottom first.
QStringList stacking() {
    const QString line = tool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    QStringList ids;
    for (const QString& hex : line.section('#', 1).split(',', Qt::SkipEmptyParts))
        ids << QString::number(hex.trimmed().toULongLong(nullptr, 16));
    return ids;
}

bool above(QWidget* upper, QWidget* lower) {
    const QStringList order = stacking();
    const qsizetype u = order.indexOf(idOf(upper));
    const qsizetype l = order.indexOf(idOf(lower));
    return u >= 0 && l >= 0 && u > l;
}

QString activeWindow() {
    const QString line = tool("xprop", {"-root", "_NET_ACTIVE_WINDOW"});
    return QString::number(line.section('#', 1).trimmed().section(',', 0, 0).toULongLong(nullptr, 16));
}

// A press and release of the left button where the user would make them, through the screen.
void clickOnScreen(QWidget* control) {
    const QPoint at = control->mapToGlobal(control->rect().center());
    tool("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

// What the window system reports to a window, noted so that a test goes on once the application
// has taken in what the window manager did: the window minimised, a mouse press that the window
// manager has handled (raising the window) and passed on.
class Reports : public QObject {
public:
    explicit Reports(QWidget* window) : m_window(window->windowHandle()) {
        m_window->installEventFilter(this);
    }
    ~Reports() override { m_window->removeEventFilter(this); }
    bool minimised = false;
    bool pressed = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (!event->spontaneous())
            return false;
        if (event->type() == QEvent::WindowStateChange && (m_window->windowStates() & Qt::WindowMinimized))
            minimised = true;
        if (event->type() == QEvent::MouseButtonPress)
            pressed = true;
        return false;
    }

private:
    QWindow* m_window;
};

void click(QWidget* control) {
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, control->rect().center());
}

} // namespace

class TestWindowsOnDesktop : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<TApplication> m_app;
    std::unique_ptr<testsupport::MessageCapture> m_boxes;

    void showMainWindow() {
        m_app = testsupport::CreateProgramWindows();
        MainForm->move(700, 200);
        MainForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(MainForm));
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(MainForm), kWaitMs);
    }

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        if (QGuiApplication::platformName() != "xcb")
            QSKIP("runs on the virtual desktop of scripts/desktop");
    }
    void init() {
        QDir(m_dir.path()).removeRecursively();
        testsupport::UseDataFolder(m_dir.path());
        m_boxes = std::make_unique<testsupport::MessageCapture>();
        ClearReceiverTable();
    }
    void cleanup() {
        if (m_app)
            m_app->DestroyForms();
        m_app.reset();
        ClearReceiverTable();
        m_boxes.reset();
    }

    // After the title bar's minimise, a single activation from the desktop (what a task bar
    // click and the window switcher send) brings back the main window, without its border, and
    // the companion windows it hid.
    void oneActivationRestores_data() {
        QTest::addColumn<QStringList>("open");
        QTest::newRow("room list") << QStringList{"room list"};
        QTest::newRow("room list, About and the search settings")
            << QStringList{"room list", "About", "search settings"};
    }
    void oneActivationRestores() {
        QFETCH(QStringList, open);
        showMainWindow();
        QList<QWidget*> companions;
        if (open.contains("room list")) {
            click(MainForm->RoomListBtn);
            companions << RoomListForm;
        }
        if (open.contains("About")) {
            click(MainForm->AboutImg);
            companions << AboutForm;
        }
        if (open.contains("search settings")) {
            SearchSettingForm->show();
            companions << SearchSettingForm;
        }
        for (QWidget* w : companions)
            QTRY_VERIFY2_WITH_TIMEOUT(onScreen(w), w->metaObject()->className(), kWaitMs);

        Reports reports(MainForm);
        click(MainForm->MinImage);
        QTRY_VERIFY_WITH_TIMEOUT(minimisedByTheWindowManager(MainForm), kWaitMs);
        // A person clicks the task bar well after the application has heard of the minimising.
        QTRY_VERIFY_WITH_TIMEOUT(reports.minimised, kWaitMs);
        for (QWidget* w : companions)
            QTRY_VERIFY2_WITH_TIMEOUT(offScreen(w), w->metaObject()->className(), kWaitMs);

        tool("xdotool", {"windowactivate", idOf(MainForm)}); // _NET_ACTIVE_WINDOW, once
        QTRY_VERIFY_WITH_TIMEOUT(!MainForm->RestoreTimer.isActive(), kWaitMs);
        // After the restore: the window manager has nothing left to bring back.
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(MainForm), kWaitMs);
        for (QWidget* w : companions)
            QTRY_VERIFY2_WITH_TIMEOUT(onScreen(w), w->metaObject()->className(), kWaitMs);
        QVERIFY(!MainForm->isMinimized());
        QVERIFY(MainForm->windowFlags().testFlag(Qt::FramelessWindowHint));
        QTRY_COMPARE_WITH_TIMEOUT(frameSize(MainForm), 0, kWaitMs);
        QVERIFY(onScreen(MainForm)); // still: the border went without a new start minimised

        const QByteArray pictures = qgetenv("ZEQ_CHECK_PICTURES");
        if (!pictures.isEmpty() && companions.size() > 1) {
            for (QWidget* w : QList<QWidget*>{MainForm} + companions)
                w->repaint();
            QTest::qWait(500); // for the compositor; the picture only
            tool("import", {"-window", "root", QString::fromLocal8Bit(pictures) + "/restored.png"});
        }
    }

    // The menu stays open when its settings dialog is answered; a click on the main window's title
    // bar then raises the main window, and the menu stays above it.
    void menuStaysAboveMainWindow_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("ok");
        QTest::newRow("no dialog") << QString() << false;
        for (bool ok : {true, false}) {
            const char* answer = ok ? "OK" : "Cancel";
            QTest::addRow("search settings, %s", answer) << "search settings" << ok;
            QTest::addRow("room list view settings, %s", answer) << "room list view settings" << ok;
        }
    }
    void menuStaysAboveMainWindow() {
        QFETCH(QString, dialog);
        QFETCH(bool, ok);
        showMainWindow();
        click(MainForm->MenuImg);
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(MenuForm), kWaitMs);
        if (!dialog.isEmpty()) {
            TSettingsForm* settings = nullptr;
            if (dialog == "search settings") {
                click(MenuForm->AdvancedLabel);
                click(MenuForm->SearchSettingLabel);
                settings = SearchSettingForm;
            } else {
                click(MenuForm->ViewLabel);
                click(MenuForm->RoomSettingLabel);
                settings = RoomListSettingForm;
            }
            QTRY_VERIFY_WITH_TIMEOUT(settledOnScreen(settings), kWaitMs);
            clickOnScreen(ok ? settings->YesBtn : settings->NoBtn);
            QTRY_VERIFY_WITH_TIMEOUT(!settings->isVisible(), kWaitMs);
        }
        QVERIFY(MenuForm->isVisible());

        Reports reports(MainForm);
        clickOnScreen(MainForm->TitleLabel);
        QTRY_VERIFY_WITH_TIMEOUT(reports.pressed, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), idOf(MainForm), kWaitMs);
        QVERIFY(MenuForm->isVisible());
        QVERIFY(onScreen(MenuForm));
        QVERIFY2(above(MenuForm, MainForm), qPrintable(stacking().join(' ')));
    }
};

QTEST_MAIN(TestWindowsOnDesktop)
#include "tst_windows_on_desktop.moc"
