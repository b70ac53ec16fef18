// zeq-rx-emulator: a stand-in for meeting-room receivers, for people testing the application
// without a room and for the end-to-end tests.
#include "Emulator.h"
#include "EmulatorOptions.h"
#include "RoomStreams.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const EmulatorOptions options = ParseEmulatorOptions(app.arguments().mid(1));
    if (options.help) {
        std::fputs((EmulatorHelpText() + RoomStreamsHelpText()).toUtf8().constData(), stdout);
        return 0;
    }
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "zeq-rx-emulator: %s\n(see --help)\n", options.error.toUtf8().constData());
        return 2;
    }
    Emulator emulator(options);
    if (!emulator.start()) {
        std::fprintf(stderr, "zeq-rx-emulator: %s\n", emulator.error().toUtf8().constData());
        return 1;
    }
    std::fprintf(stdout, "READY\n");
    std::fflush(stdout);
    return app.exec();
}
