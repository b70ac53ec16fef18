// The installation's own settings: values that belong to the installed product rather than to
// the user, shipped in the bundle as Resources/install.ini beside the language files and never
// written by the application. The user's settings live in config.txt.
//
// Format: one key, "=" and a value per line (UTF-8); blanks around key and value are dropped;
// empty lines and lines beginning with "#" or ";" are remarks. Keys are matched exactly.
#pragma once

#include <QString>

// The password of the transmitter archive (ArchivePassword): the same for every transmitter.
// Empty when the file or the key is missing.
QString InstallationArchivePassword();

// Where the file is: the executable's folder + "../Resources/install.ini".
QString InstallSettingsPath();

// The file is read once, at the first request. Tests read another file instead; empty text
// returns to the installation's own. Either way the next request reads afresh.
void SetInstallSettingsPathForTesting(const QString& path);
