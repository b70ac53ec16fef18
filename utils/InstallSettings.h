// The installation settings: values that belong to an installation of the application rather than
// to its user (the update service's address and key, the transmitter archive's password, ...). The
// bundle ships them in Resources/installation.conf; they are read once at start and only read
// afterwards. Window-free.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct InstallSettings {
    // The update service's origin: "https://" and a host (and port), no trailing "/" (those of
    // the file are dropped with the blanks beside them).
    QString UpdateOrigin;
    // Keys the signature of every update check. A secret: never logged, never shown.
    QString UpdateApiKey;
    // Seconds subtracted from the local time taken as UTC to form the signature time; matches the
    // clock convention of the update service.
    qint64 UpdateTimeOffset = 0;
    bool UpdateTimeOffsetSet = false;
    // The package identifier sent with every update check.
    QString UpdatePackageName;
    // An extra certificate authority (PEM) trusted for the update service besides the system's,
    // as an absolute path; empty when none.
    QString UpdateCaFile;
    // How long, in seconds, the application waits for the update service: a whole request for
    // the check and the probe of a download, and silence during a download.
    int UpdateTimeout = 15;
    // The most bytes a download takes when its reply announces no length (key
    // UpdateDownloadLimitMiB, in MiB); a reply with a length stops at that length.
    qint64 UpdateDownloadLimit = qint64(1024) * 1024 * 1024;
    // The password of the transmitter volume's configuration archive. A secret.
    QString ArchivePassword;
    // What was wrong with the file, by key (never with the value): each refused value keeps its
    // default.
    QStringList Problems;
};

// Resources/installation.conf beside the bundle's bin/ folder.
QString InstallSettingsPath();

// The form: UTF-8 text (a byte-order mark is skipped), one "key=value" per line (LF, CR LF or CR
// end a line); key and value are trimmed; blank lines and lines beginning with "#" are comments;
// unknown keys are ignored; a key given twice takes its last value. A relative UpdateCaFile is
// taken from `baseDir`. Values that do not fit their key (control characters among them) are left
// at their defaults and named in the settings' Problems and in `problems` (by key, never with the
// value).
InstallSettings ParseInstallSettings(const QByteArray& bytes, const QString& baseDir,
                                     QStringList* problems = nullptr);

// The settings in force. Read-only after the start-up has loaded them; safe to read from any
// thread then.
const InstallSettings& Installation();

// Reads `path` into the settings in force. A missing or unreadable file leaves every value empty
// (the update check then says that the service is not configured). Returns what was wrong.
QStringList LoadInstallation(const QString& path);

// Puts `settings` in force (tests, before any window exists).
void SetInstallation(const InstallSettings& settings);

// Why the update service cannot be asked with `settings`; empty when it can. A value the file
// held but that was refused is named as such rather than as missing.
QString UpdateServiceProblem(const InstallSettings& settings);
