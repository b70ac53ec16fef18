// The program entry: module start-ups, the application object, the twelve windows, the event
// loop, and the module shut-downs in reverse order.
#include "platform/Application.h"
#include "platform/FontWarmUp.h"
#include "platform/SingleInstance.h"
#include "mainwindow/Program.h"
#include "utils/UtilsUnit.h"

#include <QApplication>
#include <QScopeGuard>

int main(int argc, char** argv) {
    // One application per data folder, decided before the host utilities touch anything: a
    // second start would share the first's log, settings and virtual devices, so it only brings
    // the running one forward and ends. Decided before the window system is reached, so that a
    // start without one still says why it ends.
    const QString dataFolder = GetApplicationSupportDir() + QStringLiteral("/ZEQ/");
    platform::SingleInstance instance(dataFolder);
    const OtherRun other = SettleOtherRun(instance, platform::ForwardTimeoutMs);
    if (other.ends) {
        if (!other.message.isEmpty())
            TellEndingStart(argc, argv, dataFolder, other.message);
        return other.exitCode;
    }

    platform::FontWarmUp fonts;
    QApplication qtApp(argc, argv);
    fonts.applicationMade();
    const auto fontsLoaded = qScopeGuard([&fonts] { fonts.wait(); });
    QApplication::setApplicationDisplayName(QStringLiteral("Lumiroom RQ Assist"));
    instance.listen();
    QObject::connect(&instance, &platform::SingleInstance::forwardRequested, &BringMainWindowForward);
    if (!StartModules())
        return 1;
    ReportInstanceProblems(instance);

    TApplication app;
    Application = &app;
    app.Initialize();
    RegisterWindows(app);
    app.Run();
    Application = nullptr;

    StopModules();
    return 0;
}
