// Folders and facts about the running system that the application reads at start-up.
#pragma once

#include <QString>

namespace platform {

// The user's data folder without a trailing separator (macOS: Application Support;
// Linux: the first GenericDataLocation, i.e. $XDG_DATA_HOME or ~/.local/share).
QString ApplicationSupportDir();

// The system's temporary folder without a trailing separator.
QString SystemTempDir();

// The user's runtime folder without a trailing separator: $XDG_RUNTIME_DIR when it is a folder of
// the user's own and not a link; empty when there is none. It is local to this machine and the
// user's alone.
QString UserRuntimeDir();

// The application's temporary folder, with a trailing "/", which must be the user's alone: the
// transmitter's key is unpacked there. macOS's temporary folder is already the user's own, so it
// is that folder + "zeq/". Linux's is shared by all users, where anybody could take a name first,
// so it is the user's runtime folder + "zeq/", else the user's cache folder ($XDG_CACHE_HOME,
// else ~/.cache) + "zeq/".
QString AppTempDir();

// Folder of the running executable, with a trailing "/".
QString ExecutableDir();

// The bundle version (CFBundleVersion on macOS; the compiled-in project version elsewhere).
QString BundleVersion();

// The operating system's major version as the macOS rules read it. Linux follows the
// "below 14" media path, so it reports 0 there.
int OSMajorVersion();

// Tests exercise the macOS 14 rules on any system with this override; -1 removes it.
void SetOSMajorVersionOverride(int version);

// The name of the media bridge library on this system.
QString MediaLibraryFileName();

// The name of the module with the platform's video capture devices (the previews).
QString CaptureModuleFileName();

} // namespace platform
