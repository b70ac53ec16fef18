// For tests that create the application's windows in-process: the language loader reads the
// language files laid out beside the built application's bin/, as the application does.
#pragma once

#include "platform/Application.h"
#include "mainwindow/Program.h"
#include "windows/MenuUnit.h"

#include <memory>

namespace testsupport {

inline void UseBuiltLanguageFiles() {
    MenuUnit::AppPath = QStringLiteral(ZEQ_BIN_DIR "/");
}

// The program's twelve windows, created in the program's order over the built language files.
inline std::unique_ptr<TApplication> CreateProgramWindows() {
    auto app = std::make_unique<TApplication>();
    UseBuiltLanguageFiles();
    RegisterWindows(*app);
    app->CreateForms();
    return app;
}

} // namespace testsupport
