// The configuration archive of a transmitter volume: a password-protected ZIP archive whose
// top-level members "rq_roomname", "rq_ssid" and "rq_psk" hold the room's name and its Wi-Fi
// network's name and key, each as the first line of a text file.
//
// The archive comes from a device that anybody can plug in, so before either tool unpacks it its
// structure is read here: only a plain ZIP archive of ordinary files and folders whose names stay
// inside the unpacking folder, of a transmitter's size, is handed to them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

inline const QString TXRoomNameMember = QStringLiteral("rq_roomname");
inline const QString TXSsidMember = QStringLiteral("rq_ssid");
inline const QString TXPskMember = QStringLiteral("rq_psk");

// The first line of a text file (ended by LF, CR or the file's end), without the characters up to
// and including the blank at both ends; empty when the file is missing, is not a plain file (a
// symbolic link, a folder, a device) or has no line. At most TXLineLimit bytes are read.
QString readFileContent(const QString& path);
inline constexpr qint64 TXLineLimit = 64 * 1024;

// Limits of an archive that is handed to the unpacking tools.
inline constexpr qint64 TXArchiveSizeLimit = 16 * 1024 * 1024;
inline constexpr qint64 TXUnpackedSizeLimit = 16 * 1024 * 1024;
inline constexpr int TXMemberLimit = 256;
// What a tool may write into one file while it unpacks: the members' share of the unpacked limit,
// so that all of them together stay within it whatever sizes the archive declares. A member is
// read no further than its first line anyway.
inline constexpr qint64 TXMemberFileLimit = TXUnpackedSizeLimit / TXMemberLimit;
static_assert(TXMemberFileLimit >= TXLineLimit);
// How long one tool may take to unpack.
inline constexpr int TXToolTimeLimitMs = 10000;

// Whether the archive at `path` may be unpacked. When not, `reason` says why, for the log.
struct ArchiveCheck {
    bool safe = false;
    QString reason;
    QList<quint32> checksums; // each member's CRC-32 as the archive records it, when safe
};
ArchiveCheck CheckTransmitterArchive(const QString& path);
// The same, reading the file once; `bytes` holds what was checked.
ArchiveCheck ReadTransmitterArchive(const QString& path, QByteArray& bytes);
// The same for the archive's bytes.
ArchiveCheck CheckTransmitterArchiveBytes(const QByteArray& bytes);

// The command lines of the two unpacking tools: the program, then each argument on its own. Every
// member lands in `folder` itself (the bundled unar is told to make no folder of its own).
QStringList UnarCommand(const QString& unarPath, const QString& password, const QString& archive,
                        const QString& folder);
QStringList UnzipCommand(const QString& unzipPath, const QString& password, const QString& archive,
                         const QString& folder);

// A command as the log shows it: single blanks between the words, the program and every path in
// double quotes, and the word equal to `secret` replaced by the mask.
QString CommandLogText(const QStringList& command, const QString& secret, const QString& mask);

// Prepares `folder` for unpacking: it is created when missing and emptied of what an earlier
// transmitter left (symbolic links are removed, never followed), and only its owner may enter it.
// False, with `reason` set, when the folder or the folder holding it is a symbolic link or belongs
// to another user, or when it cannot be emptied; nothing may be unpacked there then.
bool PrepareUnpackFolder(const QString& folder, QString& reason);

// Removes everything inside `folder` without following symbolic links; the folder stays.
bool EmptyFolder(const QString& folder);

// The three values of a transmitter.
struct TransmitterConfig {
    QString roomName;
    QString ssid;
    QString key;
    bool refused = false; // the archive or the folder might not be used: nothing was unpacked
};

// Where the tools are, where they unpack and with which password.
struct UnpackSetup {
    QString unarPath;  // the bundled unar beside the executable
    QString unzipPath; // the system's unzip
    QString folder;    // TempPath + "config/"
    QString password;
    int timeLimitMs = TXToolTimeLimitMs; // per tool
};

// Reads the archive once, checks those bytes and copies them beside the folder; unpacks that copy
// with unar and, when that left no room-name member, with unzip; each is started without a shell,
// held to TXMemberFileLimit per file written and to the time limit, and awaited; its outcome is
// not read. Reads the three members, each only when its content is that of a member as the
// archive records it (a wrong password passes the archive's one-byte check now and then, and both
// tools then write what they deciphered), then removes the copy and empties the folder again so the
// key does not stay on the disk. Logs each command with the password masked, under `logPrefix`
// ("AutoConnectTimerTimer: Found RX. "), and a refusal when the archive or the folder may not be
// used; the values are empty and `refused` is set then.
TransmitterConfig UnpackTransmitterArchive(const QString& archive, const UnpackSetup& setup,
                                           const QString& logPrefix);
