// For tests that create the application's windows in-process: the language loader reads the
// language files laid out beside the built application's bin/, as the application does.
#pragma once

#include "windows/MenuUnit.h"

namespace testsupport {

inline void UseBuiltLanguageFiles() {
    MenuUnit::AppPath = QStringLiteral(ZEQ_BIN_DIR "/");
}

} // namespace testsupport
