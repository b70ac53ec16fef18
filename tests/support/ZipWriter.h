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
    QByteArray localExtra;      // extra fields after `extra`, in the local header only
    QByteArray centralExtra;    // extra fields after `extra`, in the entry only
    QByteArray comment;         // the entry's comment
    bool wrongChecksum = false; // the CRC-32 recorded is not that of `data`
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

inline void PutLocalHeader(QByteArray& out, const Member& m, quint32 crc) {
    const QByteArray localName = m.localName.isEmpty() ? m.name : m.localName;
    const QByteArray extra = m.extra + m.localExtra;
    put32(out, 0x04034b50);
    put16(out, 10);
    put16(out, 0); // flags
    put16(out, 0); // stored
    put32(out, 0); // time, date
    put32(out, crc);
    put32(out, quint32(m.data.size()));
    put32(out, quint32(m.data.size()));
    put16(out, quint32(localName.size()));
    put16(out, quint32(extra.size()));
    out += localName;
    out += extra;
}

inline void PutCentralEntry(QByteArray& central, const Member& m, quint32 crc, quint32 offset) {
    const QByteArray extra = m.extra + m.centralExtra;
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
    put16(central, quint32(extra.size()));
    put16(central, quint32(m.comment.size()));
    put16(central, 0);
    put16(central, 0);
    put32(central, m.unixMode << 16);
    put32(central, offset);
    central += m.name;
    central += extra;
    central += m.comment;
}

inline qsizetype CentralEntrySize(const Member& m) {
    return 46 + m.name.size() + m.extra.size() + m.centralExtra.size() + m.comment.size();
}

inline void PutEndRecord(QByteArray& out, qsizetype entries, qsizetype centralSize, quint32 centralOffset) {
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint32(entries));
    put16(out, quint32(entries));
    put32(out, quint32(centralSize));
    put32(out, centralOffset);
    put16(out, 0);
}

// An archive whose offsets count from `base`: it can follow other bytes in a file.
inline QByteArray Build(const QList<Member>& members, quint32 base = 0) {
    QByteArray out;
    QByteArray central;
    for (const Member& m : members) {
        out += m.gapBefore;
        const quint32 offset = base + quint32(out.size());
        const quint32 crc = Crc32(m.data) ^ (m.wrongChecksum ? 1 : 0);
        PutLocalHeader(out, m, crc);
        out += m.data;
        PutCentralEntry(central, m, crc, offset);
    }
    const quint32 centralOffset = base + quint32(out.size());
    out += central;
    PutEndRecord(out, members.size(), central.size(), centralOffset);
    return out;
}

// An archive of `shown` (at least one member) whose member list unzip does not read: the last
// entry's comment ends with a ZIP64 locator, which unzip finds just before the end record. It
// points at a ZIP64 end record with the archive's own counts, size and offset, placed at the end
// of the last member's data after a member list of `hidden` of the same size. unzip takes the
// record's place for where the member list ends and so reads `hidden`, whose entries point at
// the shown members' headers. The hidden list must fit in the shown one's size.
inline QByteArray WithZip64Locator(QList<Member> shown, QList<Member> hidden) {
    constexpr qsizetype kRecord = 56;
    constexpr qsizetype kLocator = 20;
    shown.last().comment = QByteArray(kLocator, '\0'); // written below
    qsizetype centralSize = 0;
    for (const Member& m : shown)
        centralSize += CentralEntrySize(m);
    qsizetype hiddenSize = 0;
    for (const Member& m : hidden)
        hiddenSize += CentralEntrySize(m);
    if (hidden.isEmpty() || hiddenSize > centralSize)
        return {};
    hidden.last().comment += QByteArray(centralSize - hiddenSize, ' ');

    // Where each local header lands once the last member carries the hidden list and the record.
    QList<quint32> offsets;
    qsizetype at = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        at += shown[i].gapBefore.size();
        offsets << quint32(at);
        const Member& m = shown[i];
        const qsizetype name = (m.localName.isEmpty() ? m.name : m.localName).size();
        at += 30 + name + m.extra.size() + m.localExtra.size() + m.data.size();
    }
    const qsizetype record = at + centralSize;           // after the last member's own data
    const qsizetype centralOffset = record + kRecord;    // the real member list
    const qsizetype shift = centralOffset + centralSize - record; // what unzip takes away

    QByteArray hiddenList;
    for (qsizetype i = 0; i < hidden.size(); ++i)
        PutCentralEntry(hiddenList, hidden[i], Crc32(hidden[i].data),
                        quint32(offsets[i % offsets.size()] + shift));
    QByteArray zip64;
    put32(zip64, 0x06064b50);
    put32(zip64, kRecord - 12);
    put32(zip64, 0);
    put16(zip64, 0x031E);
    put16(zip64, 45);
    put32(zip64, 0); // this disk
    put32(zip64, 0); // the member list's disk
    for (int k = 0; k < 2; ++k) {
        put32(zip64, quint32(shown.size()));
        put32(zip64, 0);
    }
    put32(zip64, quint32(centralSize));
    put32(zip64, 0);
    put32(zip64, quint32(centralOffset));
    put32(zip64, 0);
    shown.last().data += hiddenList + zip64;

    QByteArray locator;
    put32(locator, 0x07064b50);
    put32(locator, 0);
    put32(locator, quint32(record));
    put32(locator, 0);
    put32(locator, 1); // disks
    shown.last().comment = locator;
    return Build(shown);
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
