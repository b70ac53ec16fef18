// Draws the application's windows as a user sees them, in one language, into PNG files for the
// README: the main window, its quit question, the pop-up menu with its language panel and with
// its view panel, and the auto search settings dialog. Each file is named for the language
// ("main-window.png" in English, "main-window-de.png" in German), so one language's pictures
// never replace another's.
//
// On a display the pictures are taken from the screen, as the window manager and the compositor
// show them (the menu's transparent area shows what lies under it); without one the windows are
// drawn offscreen. docs/screenshots/make runs it on the demo's virtual desktop, in the network
// sandbox, since the main window opens its sockets.
//
// Usage: zeq-screenshots [FOLDER [LANG]]    (LANG: the setting's code, 6001 English by default)
#include "platform/Application.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/MainUnit.h"
#include "mainwindow/Program.h"
#include "rules/LanguageFile.h"
#include "utils/Config.h"
#include "utils/Log.h"
#include "utils/UtilsUnit.h"
#include "windows/ConfirmUnit.h"
#include "windows/MenuUnit.h"
#include "windows/SearchSettingUnit.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>
#include <cstdio>

namespace {
// Lets the window system and the compositor catch up with what was just shown.
void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

bool onScreen() {
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

bool save(QWidget* window, const QString& path) {
    QPixmap picture;
    if (onScreen()) {
        QElapsedTimer timer;
        timer.start();
        while ((!window->windowHandle() || !window->windowHandle()->isExposed()) && timer.elapsed() < 20000)
            settle(50);
        settle(700);
        const QRect frame = window->frameGeometry();
        picture = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    } else {
        picture = window->grab();
    }
    const bool ok = !picture.isNull() && picture.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

// "" for English, whose pictures the README shows first; "-de" and so on for the others, from
// the language's file name.
QString languageSuffix(const QString& lang) {
    const int index = FindLanguage(lang.toInt());
    if (index < 0)
        return QLatin1Char('-') + lang;
    if (LLangs[index].code == 6001)
        return {};
    return QLatin1Char('-') + QFileInfo(LLangs[index].name).completeBaseName();
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const QString lang = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("6001");
    const QString suffix = languageSuffix(lang) + QStringLiteral(".png");

    // A data folder of its own, so the pictures do not depend on the user's settings.
    QTemporaryDir data;
    AppDataPath = data.path() + QStringLiteral("/ZEQ/");
    QDir().mkpath(AppDataPath);
    const ScopedLogPath log(AppDataPath + QStringLiteral("log/"));
    SetStrFromIni(QStringLiteral("Lang"), lang);
    SetStrFromIni(QStringLiteral("Search1"), QStringLiteral("0"));

    // The pointer rests in a corner, away from the items it would light.
    if (onScreen())
        QCursor::setPos(qapp.primaryScreen(), 0, 0);

    MenuUnitInitialize();
    MenuUnit::AppPath = QStringLiteral(ZEQ_BIN_DIR "/");
    MainUnitInitialize(QStringLiteral(ZEQ_BIN_DIR "/"));
    TApplication app;
    RegisterWindows(app);
    app.CreateForms();
    MainForm->show();
    QCoreApplication::processEvents();

    bool ok = save(MainForm, out + QStringLiteral("/main-window") + suffix);
    MainForm->CloseImageMouseUp();
    QCoreApplication::processEvents();
    ok = save(MainForm, out + QStringLiteral("/question-panel") + suffix) && ok;
    MainForm->DisconnectNoLabelClick();

    MainForm->MenuImgMouseUp();
    MenuForm->LangLabelMouseUp();
    QCoreApplication::processEvents();
    ok = save(MenuForm, out + QStringLiteral("/menu") + suffix) && ok;
    MenuForm->ViewLabelMouseUp();
    MenuForm->IPAddrLabelMouseUp();
    QCoreApplication::processEvents();
    ok = save(MenuForm, out + QStringLiteral("/menu-view") + suffix) && ok;
    MenuForm->hide();

    SearchSettingForm->show();
    QCoreApplication::processEvents();
    ok = save(SearchSettingForm, out + QStringLiteral("/settings") + suffix) && ok;
    SearchSettingForm->hide();

    app.DestroyForms();
    MainUnitFinalize();
    MenuUnitFinalize();
    return ok ? 0 : 1;
}
