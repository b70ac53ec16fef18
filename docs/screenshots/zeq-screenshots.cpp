// Draws the application's windows as a user sees them, in one language, into PNG files for the
// README: the main window, its quit question, the pop-up menu with its language panel and with
// its view panel, and the auto search settings dialog. Run it in the network
// sandbox, since the main window opens its sockets:
//
//     tests/net/sandbox build/docs/screenshots/zeq-screenshots docs 6006
#include "platform/Application.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/MainUnit.h"
#include "mainwindow/Program.h"
#include "utils/Config.h"
#include "utils/Log.h"
#include "utils/UtilsUnit.h"
#include "windows/ConfirmUnit.h"
#include "windows/MenuUnit.h"
#include "windows/SearchSettingUnit.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {
bool save(QWidget* window, const QString& path) {
    const bool ok = window->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const QString lang = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("6001");

    // A data folder of its own, so the pictures do not depend on the user's settings.
    QTemporaryDir data;
    AppDataPath = data.path() + QStringLiteral("/ZEQ/");
    QDir().mkpath(AppDataPath);
    const ScopedLogPath log(AppDataPath + QStringLiteral("log/"));
    SetStrFromIni(QStringLiteral("Lang"), lang);
    SetStrFromIni(QStringLiteral("Search1"), QStringLiteral("0"));

    MenuUnitInitialize();
    MenuUnit::AppPath = QStringLiteral(ZEQ_BIN_DIR "/");
    MainUnitInitialize(QStringLiteral(ZEQ_BIN_DIR "/"));
    TApplication app;
    RegisterWindows(app);
    app.CreateForms();
    MainForm->show();
    QCoreApplication::processEvents();

    bool ok = save(MainForm, out + QStringLiteral("/main-window.png"));
    MainForm->CloseImageMouseUp();
    QCoreApplication::processEvents();
    ok = save(MainForm, out + QStringLiteral("/question-panel.png")) && ok;
    MainForm->DisconnectNoLabelClick();

    MainForm->MenuImgMouseUp();
    MenuForm->LangLabelMouseUp();
    QCoreApplication::processEvents();
    ok = save(MenuForm, out + QStringLiteral("/menu.png")) && ok;
    MenuForm->ViewLabelMouseUp();
    MenuForm->IPAddrLabelMouseUp();
    QCoreApplication::processEvents();
    ok = save(MenuForm, out + QStringLiteral("/menu-view.png")) && ok;
    MenuForm->hide();

    SearchSettingForm->show();
    QCoreApplication::processEvents();
    ok = save(SearchSettingForm, out + QStringLiteral("/settings.png")) && ok;
    SearchSettingForm->hide();

    app.DestroyForms();
    MainUnitFinalize();
    MenuUnitFinalize();
    return ok ? 0 : 1;
}
