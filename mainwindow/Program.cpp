#include "mainwindow/Program.h"

#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "platform/MessageBox.h"
#include "platform/SingleInstance.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/MainUnit.h"
#include "windows/PCodeUnit.h"
#include "windows/RoomCameraUnit.h"
#include "windows/RoomDisplayUnit.h"
#include "utils/Log.h"
#include "utils/UtilsUnit.h"
#include "windows/AboutUnit.h"
#include "windows/ConfirmCheckUnit.h"
#include "windows/ConfirmUnit.h"
#include "windows/ConnectSettingUnit.h"
#include "windows/MenuUnit.h"
#include "windows/RoomListSettingUnit.h"
#include "windows/RoomListUnit.h"
#include "windows/SearchSettingUnit.h"

#include <QApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <pthread.h>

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

namespace {
QString runningName(const platform::SingleInstance& instance) {
    const qint64 pid = instance.runningProcessId();
    return pid > 0 ? QStringLiteral("Lumiroom RQ Assist is already running (process %1)").arg(pid)
                   : QStringLiteral("Lumiroom RQ Assist is already running");
}
} // namespace

OtherRun SettleOtherRun(const platform::SingleInstance& instance, int timeoutMs) {
    using platform::SingleInstance;
    if (instance.lock() == SingleInstance::Lock::Taken)
        return {};
    QString detail;
    const SingleInstance::Forward forward = instance.askRunningForward(timeoutMs, &detail);
    switch (forward) {
    case SingleInstance::Forward::Done:
        return {true, 0, {}};
    case SingleInstance::Forward::NotAnswering:
        return {true, 1,
                runningName(instance) +
                    QStringLiteral(" but does not answer. Wait for it, or end it and start the application "
                                   "again.")};
    case SingleInstance::Forward::NoSocket:
        return {true, 1,
                runningName(instance) +
                    QStringLiteral(", but its window cannot be brought forward: it has no local socket (") +
                    detail + QStringLiteral(").")};
    case SingleInstance::Forward::NotFound:
        break;
    }
    // Without the lock nobody can tell; nobody listening on the socket means nobody runs.
    if (instance.lock() == SingleInstance::Lock::Problem)
        return {};
    return {true, 1,
            runningName(instance) + QStringLiteral(", but its window cannot be brought forward: ") + detail +
                QLatin1Char('.')};
}

void TellEndingStart(int& argc, char** argv, const QString& dataFolder, const QString& message) {
    // A quit request of the system that comes before the box can take it waits for it; without
    // a box the start ends anyway.
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    for (const int quit : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&quitSignals, quit);
    pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    // The running one's log: that is where the user and support look.
    SetLogPath(dataFolder + QStringLiteral("log/"));
    Log(QStringLiteral("SingleInstance: ") + message);
    if (!platform::WindowSystemAvailable())
        return;
    QApplication qtApp(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Lumiroom RQ Assist"));
    TApplication app;
    app.Initialize();
    pthread_sigmask(SIG_UNBLOCK, &quitSignals, nullptr);
    // Shown from within the event loop: a quit request of the system ends that loop only, and
    // the box with it.
    QTimer::singleShot(0, &qtApp, [&message] {
        platform::ShowMessage(message);
        QApplication::quit();
    });
    QApplication::exec();
}

void ReportInstanceProblems(const platform::SingleInstance& instance) {
    if (!instance.listenProblem().isEmpty())
        Log(QStringLiteral("SingleInstance: ") + instance.listenProblem() +
            QStringLiteral("; a later start cannot bring this window forward"));
    if (instance.lock() != platform::SingleInstance::Lock::Problem)
        return;
    Log(QStringLiteral("SingleInstance: ") + instance.lockProblem());
    platform::ShowMessage(QStringLiteral("Lumiroom RQ Assist cannot tell whether it is already running for "
                                         "this data folder (") +
                          instance.lockProblem() +
                          QStringLiteral("). A second start may share this one's log and settings."));
}

void StopModules() {
    MainUnitFinalize();
    MenuUnitFinalize();
    UtilsUnitFinalize();
}
