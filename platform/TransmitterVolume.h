// Where a transmitter's volume shows its configuration archive, and the archive tools that unpack
// it. The desktop mounts a removable volume labelled "Lumiroom" in a place of its own: macOS under
// /Volumes, Linux desktops under /media/$USER or /run/media/$USER.
#pragma once

#include "platform/HostForm.h"

#include <QString>
#include <QStringList>

namespace platform {

// The places the archive can appear on the given form, in the order they are looked at.
QStringList TransmitterArchiveCandidates(HostForm form, const QString& userName);

// The first candidate of the running system that exists (a symbolic link counts as its target),
// or empty text when the archive is nowhere. Tests point this at a file of their own.
QString FindTransmitterArchive();
void SetTransmitterArchiveForTesting(const QString& path); // empty text: the system's places

// The name of the bundled archive tool in the executable's folder.
QString BundledUnarName();

// The system's unzip, the fallback unpacker ("/usr/bin/unzip"). Tests may name another program.
QString SystemUnzipPath();
void SetSystemUnzipPathForTesting(const QString& path); // empty text: the system's

} // namespace platform
