// Test archives: the system's zip for real password-protected archives, and a small writer of
// plain (stored, unencrypted) ZIP archives for the shapes zip will not make: members that climb
// out of their folder, links, a local header that names another member, bytes hidden between
// members, a second member list in the comment, names in extra fields.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace ziptest {

struct Member {
    Member(const QByteArray& memberName, const QByteArray& content, quint32 mode = 0100644)
        : name(memberName), data(content), unixMode(mode) {}
    QByteArray name;
    QByteArray data;
    quint32 unixMode = 0100644; // 0120777 for a link whose target is `data`
    QByteArray localName;       // when set, the local header names this instead
    QByteArray gapBefore;       // bytes placed before the member's local header
    QByteArray extra;           // extra fields, in the local header and the entry alike
};

inline quint32 Crc32(const QByteArray& data) {
    quint32 crc = 0xFFFFFFFF;
    for (const char c : data) {
        crc ^= uchar(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

inline void put16(QByteArray& b, quint32 v) {
    b += char(v & 0xFF);
    b += char((v >> 8) & 0xFF);
}

inline void put32(QByteArray& b, quint32 v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// An archive whose offsets count from `base`: it can follow other bytes in a file.
inline QByteArray Build(const QList<Member>& members, quint32 base = 0) {
    QByteArray out;
    QByteArray central;
    for (const Member& m : members) {
        out += m.gapBefore;
        const quint32 offset = base + quint32(out.size());
        const QByteArray localName = m.localName.isEmpty() ? m.name : m.localName;
        const quint32 crc = Crc32(m.data);
        put32(out, 0x04034b50);
        put16(out, 10);
        put16(out, 0); // flags
        put16(out, 0); // stored
        put32(out, 0); // time, date
        put32(out, crc);
        put32(out, quint32(m.data.size()));
        put32(out, quint32(m.data.size()));
        put16(out, quint32(localName.size()));
        put16(out, quint32(m.extra.size()));
        out += localName;
        out += m.extra;
        out += m.data;

        put32(central, 0x02014b50);
        put16(central, 0x031E); // made by Unix
        put16(central, 10);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, crc);
        put32(central, quint32(m.data.size()));
        put32(central, quint32(m.data.size()));
        put16(central, quint32(m.name.size()));
        put16(central, quint32(m.extra.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, m.unixMode << 16);
        put32(central, offset);
        central += m.name;
        central += m.extra;
    }
    const quint32 centralOffset = base + quint32(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint32(members.size()));
    put16(out, quint32(members.size()));
    put32(out, quint32(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

// `archive` with `comment` as its comment (it had none).
inline QByteArray WithComment(const QByteArray& archive, const QByteArray& comment) {
    QByteArray out = archive.chopped(2);
    put16(out, quint32(comment.size()));
    return out + comment;
}

// An archive of `shown` whose comment holds a second, complete archive of `hidden`: a member
// list of its own with an end record after the first one's. A byte after it keeps that record
// from closing the file, so only the first one does; unzip and unar take the second all the same.
inline QByteArray WithHiddenList(const QList<Member>& shown, const QList<Member>& hidden) {
    const QByteArray first = Build(shown);
    return WithComment(first, Build(hidden, quint32(first.size())) + '\n');
}

// The "Unicode Path" extra field (0x7075) that names a member `name` instead of `entryName`.
inline QByteArray UnicodePathField(const QByteArray& entryName, const QByteArray& name) {
    QByteArray data;
    data += char(1);
    put32(data, Crc32(entryName));
    data += name;
    QByteArray field;
    put16(field, 0x7075);
    put16(field, quint32(data.size()));
    return field + data;
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Makes `archive` with the system's zip from the files named in `members` (relative to `dir`),
// protected by `password` when it is not empty; symbolic links are stored as links.
inline bool Zip(const QString& archive, const QString& dir, const QStringList& members,
                const QString& password) {
    QFile::remove(archive);
    QDir().mkpath(QFileInfo(archive).absolutePath());
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-y"), QStringLiteral("-X")};
    if (!password.isEmpty())
        arguments << QStringLiteral("-P") << password;
    arguments << archive << members;
    QProcess zip;
    zip.setWorkingDirectory(dir);
    zip.setProcessChannelMode(QProcess::ForwardedChannels);
    zip.start(QStringLiteral("zip"), arguments);
    return zip.waitForFinished(60000) && zip.exitStatus() == QProcess::NormalExit && zip.exitCode() == 0;
}

// A transmitter's archive: the three members with the given contents (a member whose content is
// null is left out), made with the system's zip under `password`.
inline bool TransmitterZip(const QString& archive, const QString& work, const QByteArray& roomName,
                           const QByteArray& ssid, const QByteArray& key, const QString& password) {
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    QStringList members;
    const QList<QPair<QString, QByteArray>> files{{QStringLiteral("rq_roomname"), roomName},
                                                  {QStringLiteral("rq_ssid"), ssid},
                                                  {QStringLiteral("rq_psk"), key}};
    for (const auto& [name, content] : files) {
        if (content.isNull())
            continue;
        if (!WriteFile(work + QLatin1Char('/') + name, content))
            return false;
        members << name;
    }
    return Zip(archive, work, members, password);
}

} // namespace ziptest
