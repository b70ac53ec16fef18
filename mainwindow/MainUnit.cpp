/*
 * Start-up loads the media library, binds its functions, and brings up audio, GStreamer and the
 * virtual outputs in that order; shut-down releases GStreamer and the outputs before unloading the
 * library. LibHandle is the state both share: it is set once binding succeeds and cleared by
 * unload, so a start that failed leaves shut-down nothing to do. Failures are shown in a message
 * box and end the start-up early without an exception or a result for the caller.
 */
#include "mainwindow/MainUnit.h"

#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "media/MediaBridge.h"
#include "receivers/ReceiverTable.h"
#include "utils/Log.h"

#include <QDir>

QString AppPath;
QString TempPath;
platform::LibraryHandle LibHandle = nullptr;
QByteArray ErrStr;
QByteArray GstPath1;
QByteArray GstPath2;
bool DriverInitialized = false;

namespace {

bool macOS14OrLater() {
    return platform::OSMajorVersion() >= 14;
}

// Unbinds first, while the library is still mapped, so that no bound function is left pointing
// into freed code. Clearing LibHandle makes MediaBridgeReady() false.
void unload(platform::LibraryHandle library) {
    UnbindMediaBridge();
    platform::FreeLibrary(library);
    LibHandle = nullptr;
}

} // namespace

void MainUnitInitialize(const QString& executableDir) {
    const QString libraryName = platform::MediaLibraryFileName();

    AppPath = executableDir;
    TempPath = platform::AppTempDir();
    // mkpath also succeeds when the folder already exists. A failure is only reported, and
    // start-up goes on.
    if (!QDir().mkpath(TempPath + QStringLiteral("config")))
        platform::ShowMessage(
            QStringLiteral("Unable to create directory %1").arg(TempPath + QStringLiteral("config")));

    Log(QStringLiteral("MainUnit: init"));
    EmptyRec = TNotifyRec();
    DriverInitialized = false;
    LibHandle = nullptr;

    // Looked for beside the executable only, so no other copy on the search path can stand in.
    platform::LibraryHandle library = platform::LoadLibrary(AppPath + libraryName);
    if (!library) {
        Log(QStringLiteral("MainUnit: libtarnic not found or loading failed"));
        const QString loaderError = platform::LastLoadError();
        // The loader may give no text; ErrStr then holds "UNKNOWN", so the message never ends up
        // with an empty reason.
        ErrStr = loaderError.isEmpty() ? QByteArray("UNKNOWN") : loaderError.toLocal8Bit();
        platform::ShowMessage(QStringLiteral("LoadLibrary(") + libraryName +
                              QStringLiteral(") Failed.\r\nError = ") + QString::fromLocal8Bit(ErrStr) +
                              QStringLiteral("\r\nCurrent dir = ") + QDir::currentPath());
        return;
    }

    Log(QStringLiteral("MainUnit: loading libtarnic..."));
    if (!BindMediaBridge(library)) {
        Log(QStringLiteral("MainUnit: libtarnic corrupted"));
        platform::ShowMessage(libraryName + QStringLiteral(" corrupted."));
        unload(library);
        return;
    }
    LibHandle = library;

    Log(QStringLiteral("MainUnit: libtarnic loaded. "));
    get_device_from_uid("ZEQ2ch_UID");
    gstzeq_audio_init();
    Log(QStringLiteral("MainUnit: audio init"));

    // Kept in globals, so the pointers handed to gstzeq_init stay valid after this function
    // returns, until the arrays are changed.
    GstPath1 = (AppPath + QStringLiteral("gst/lib/gstreamer")).toLocal8Bit();
    GstPath2 = (AppPath + QStringLiteral("gst/bin/gst-plugin-scanner")).toLocal8Bit();
    const int32_t r = gstzeq_init(GstPath1.constData(), GstPath2.constData());
    // Zero counts as failure too; only a positive result lets start-up continue.
    if (r <= 0) {
        Log(QStringLiteral("MainUnit: gst init failed"));
        platform::ShowMessage(QStringLiteral("gst initialization failed."));
        virtualcam_output_destroy();
        unload(library);
        return;
    }

    if (macOS14OrLater()) {
        Log(QStringLiteral("MainUnit: init extension for macOS >= 14"));
        virtualcam_output_init_ext();
        Log(QStringLiteral("MainUnit: init extension done"));
    } else {
        Log(QStringLiteral("MainUnit: virtualcam start for macOS < 14"));
        virtualcam_output_create();
        virtualcam_output_start(0);
        virtualcam_output_start(1);
        Log(QStringLiteral("MainUnit: virtualcam start done"));
        // Set on this branch only; after the extension branch this function leaves it false.
        DriverInitialized = true;
    }
    Log(QStringLiteral("MainUnit: init done"));
}

void MainUnitInitialize() {
    MainUnitInitialize(platform::ExecutableDir());
}

void MainUnitFinalize() {
    // Also makes a second call harmless, since the first one cleared LibHandle.
    if (!MediaBridgeReady())
        return;
    gstzeq_release();
    if (macOS14OrLater()) {
        virtualcam_output_destroy_ext();
    } else {
        virtualcam_output_stop(1);
        virtualcam_output_stop(0);
        virtualcam_output_destroy();
    }
    unload(LibHandle);
    DriverInitialized = false;
}
