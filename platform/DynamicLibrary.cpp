/*
 * Wraps dlopen, dlsym and dlclose. A failed load keeps the loader's text per thread, so it must be
 * read on the thread that loaded; a later success leaves it unchanged.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace platform {

namespace {
thread_local QString g_lastError;
}

LibraryHandle LoadLibrary(const QString& path) {
    // Discards an error left by an earlier call.
    dlerror();
    void* handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = dlerror();
        g_lastError = err ? QString::fromLocal8Bit(err) : QString();
    }
    return handle;
}

void* GetProcAddress(LibraryHandle handle, const char* name) {
    if (!handle)
        return nullptr;
    return dlsym(handle, name);
}

void FreeLibrary(LibraryHandle handle) {
    if (handle)
        dlclose(handle);
}

QString LastLoadError() {
    return g_lastError;
}

} // namespace platform
