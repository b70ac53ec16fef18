// Loading a shared library by path and looking up its entry points by name.
#pragma once

#include <QString>

namespace platform {

using LibraryHandle = void*;

// Returns nullptr on failure; LastLoadError() then holds the loader's text (may be empty).
LibraryHandle LoadLibrary(const QString& path);
void* GetProcAddress(LibraryHandle handle, const char* name);
void FreeLibrary(LibraryHandle handle);
QString LastLoadError();

} // namespace platform
