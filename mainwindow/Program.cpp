#include "mainwindow/Program.h"

#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/MainUnit.h"
#include "windows/PCodeUnit.h"
#include "windows/RoomCameraUnit.h"
#include "windows/RoomDisplayUnit.h"
#include "utils/UtilsUnit.h"
#include "windows/AboutUnit.h"
#include "windows/ConfirmCheckUnit.h"
#include "windows/ConfirmUnit.h"
#include "windows/ConnectSettingUnit.h"
#include "windows/MenuUnit.h"
#include "windows/RoomListSettingUnit.h"
#include "windows/RoomListUnit.h"
#include "windows/SearchSettingUnit.h"

#include <cstdio>

bool StartModules() {
    // A failed start of the host utilities (the administrator batch, the settings file) ends
    // the process before any window exists, the way an unhandled error would.
    try {
        UtilsUnitInitialize();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Exception %s: %s\n", ExceptionClassName(e).toLocal8Bit().constData(), e.what());
        return false;
    }
    MenuUnitInitialize();
    MainUnitInitialize();
    return true;
}

void RegisterWindows(TApplication& app) {
    app.CreateForm(MainForm);
    app.CreateForm(RoomListForm);
    app.CreateForm(SearchSettingForm);
    app.CreateForm(RoomCameraForm);
    app.CreateForm(RoomDisplayForm);
    app.CreateForm(MenuForm);
    app.CreateForm(AboutForm);
    app.CreateForm(ConnectSettingForm);
    app.CreateForm(ConfirmCheckForm);
    app.CreateForm(ConfirmForm);
    app.CreateForm(RoomListSettingForm);
    app.CreateForm(PCodeForm);
}

void BringMainWindowForward() {
    QWidget* main = Application ? Application->mainForm() : nullptr;
    if (!main)
        return;
    Log(QStringLiteral("MainForm: brought forward by another start"));
    // Restoring through the window state keeps it one showing; the restore timer then brings
    // back the companion windows that were minimised with it.
    if (main->windowState() & Qt::WindowMinimized)
        main->setWindowState(main->windowState() & ~Qt::WindowMinimized);
    main->raise();
    main->activateWindow();
}

void StopModules() {
    MainUnitFinalize();
    MenuUnitFinalize();
    UtilsUnitFinalize();
}
