// The program entry: module start-ups, the application object, the twelve windows, the event
// loop, and the module shut-downs in reverse order.
#include "platform/Application.h"
#include "platform/FontWarmUp.h"
#include "session/Program.h"

#include <QApplication>
#include <QScopeGuard>

int main(int argc, char** argv) {
    platform::FontWarmUp fonts;
    QApplication qtApp(argc, argv);
    fonts.applicationMade();
    const auto fontsLoaded = qScopeGuard([&fonts] { fonts.wait(); });
    QApplication::setApplicationDisplayName(QStringLiteral("Lumiroom RQ Assist"));
    if (!StartModules())
        return 1;

    TApplication app;
    Application = &app;
    app.Initialize();
    RegisterWindows(app);
    app.Run();
    Application = nullptr;

    StopModules();
    return 0;
}
