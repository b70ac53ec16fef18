#include "rules/TransmitterArchive.h"

#include "platform/NetworkTool.h"
#include "utils/CommandRunner.h"
#include "utils/Config.h"
#include "utils/Log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <unistd.h>

namespace {
// The first line of `bytes`, read no further than TXLineLimit.
QString firstLine(const QByteArray& bytes) {
    QByteArrayView line(bytes.constData(), qMin<qsizetype>(bytes.size(), TXLineLimit));
    const qsizetype lf = line.indexOf('\n');
    const qsizetype cr = line.indexOf('\r');
    const qsizetype end = lf < 0 ? cr : cr < 0 ? lf : qMin(lf, cr);
    if (end >= 0)
        line = line.first(end);
    return config::TrimControl(QString::fromUtf8(line));
}

// Opens a plain file for reading. A member that points elsewhere is not read: what it points at is
// not the transmitter's.
bool openPlainFile(const QString& path, QFile& file) {
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return false;
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly);
}
} // namespace

QString readFileContent(const QString& path) {
    QFile file;
    return openPlainFile(path, file) ? firstLine(file.read(TXLineLimit)) : QString();
}

namespace {

quint16 u16(const QByteArray& b, qsizetype at) {
    return quint16(uchar(b[at])) | quint16(uchar(b[at + 1])) << 8;
}

quint32 u32(const QByteArray& b, qsizetype at) {
    return quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16;
}

constexpr quint32 kLocalSignature = 0x04034b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kDescriptorSignature = 0x08074b50;
constexpr qsizetype kEndSize = 22;
constexpr qsizetype kCentralSize = 46;
constexpr qsizetype kLocalSize = 30;

// The type bits of a Unix mode: only plain files and folders are unpacked.
bool plainMode(quint32 mode) {
    const quint32 type = mode & 0170000;
    return type == 0 || type == 0100000 || type == 0040000;
}

// A member name that stays inside the folder it is unpacked into, as every tool reads it.
QString nameProblem(const QByteArray& name) {
    if (name.isEmpty())
        return QStringLiteral("a member without a name");
    for (const char c : name) {
        if (uchar(c) < 0x20 || c == '\\')
            return QStringLiteral("a member name with a control character or a backslash");
    }
    if (name.startsWith('/'))
        return QStringLiteral("a member with an absolute name");
    for (const QByteArray& part : name.split('/')) {
        if (part == "..")
            return QStringLiteral("a member name that climbs out of the folder");
    }
    return {};
}

// Calls field(id, data) for each extra field of a member; false when the fields do not fill
// `extra` exactly or `field` refuses one.
template <typename Field> bool eachExtraField(const QByteArray& extra, Field field) {
    qsizetype at = 0;
    while (at + 4 <= extra.size()) {
        const quint16 id = u16(extra, at);
        const quint16 size = u16(extra, at + 2);
        if (at + 4 + size > extra.size() || !field(id, extra.mid(at + 4, size)))
            return false;
        at += 4 + size;
    }
    return at == extra.size();
}

// The Unix mode kept in an extra field of the "ASi Unix" kind (0x756e), when there is one.
bool extraFieldsPlain(const QByteArray& extra) {
    return eachExtraField(extra, [](quint16 id, const QByteArray& data) {
        return id != 0x756e || (data.size() >= 6 && plainMode(u16(data, 4)));
    });
}

// Both tools write a member under the name of its "Unicode Path" field (0x7075: a version byte,
// the CRC of the entry's name, then the name) instead of the entry's own, so that name follows
// the same rules.
QString unicodePathProblem(const QByteArray& extra) {
    QString problem;
    eachExtraField(extra, [&problem](quint16 id, const QByteArray& data) {
        if (id == 0x7075 && problem.isEmpty())
            problem = nameProblem(data.mid(5));
        return true;
    });
    return problem;
}

ArchiveCheck refused(const QString& reason) {
    return {false, reason, {}};
}

} // namespace

ArchiveCheck ReadTransmitterArchive(const QString& path, QByteArray& bytes) {
    bytes.clear();
    const QFileInfo info(path);
    if (!info.isFile())
        return refused(QStringLiteral("not a plain file"));
    if (info.size() > TXArchiveSizeLimit)
        return refused(QStringLiteral("larger than a transmitter's archive"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refused(QStringLiteral("cannot be read"));
    bytes = file.read(TXArchiveSizeLimit + 1);
    if (bytes.size() > TXArchiveSizeLimit)
        return refused(QStringLiteral("larger than a transmitter's archive"));
    return CheckTransmitterArchiveBytes(bytes);
}

ArchiveCheck CheckTransmitterArchive(const QString& path) {
    QByteArray bytes;
    return ReadTransmitterArchive(path, bytes);
}

ArchiveCheck CheckTransmitterArchiveBytes(const QByteArray& b) {
    const QString notZip = QStringLiteral("not a ZIP archive");
    const qsizetype size = b.size();
    if (size < kEndSize)
        return refused(notZip);

    // The end record closes the file exactly (its comment included); a ZIP archive written by
    // other means than the transmitter's (several disks, 64-bit sizes) is not one of them.
    qsizetype end = -1;
    for (qsizetype at = size - kEndSize; at >= 0 && at >= size - kEndSize - 0xFFFF; --at) {
        if (u32(b, at) == kEndSignature && at + kEndSize + u16(b, at + 20) == size) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return refused(notZip);
    // The tools take the last end record they find anywhere, also one inside the comment of this
    // one, and would then unpack a member list that was never looked at.
    if (b.indexOf(QByteArrayView("PK\x05\x06", 4), end + 1) >= 0)
        return refused(QStringLiteral("another end record after the archive's own"));
    const quint16 entries = u16(b, end + 10);
    const quint32 centralSize = u32(b, end + 12);
    const quint32 centralOffset = u32(b, end + 16);
    if (u16(b, end + 4) != 0 || u16(b, end + 6) != 0 || u16(b, end + 8) != entries || entries == 0xFFFF ||
        centralOffset == 0xFFFFFFFF)
        return refused(QStringLiteral("a ZIP archive of an unexpected kind"));
    if (qint64(centralOffset) + centralSize != end)
        return refused(notZip);
    // A ZIP64 locator just before the end record (inside the last entry's comment, say) sends
    // unzip to a ZIP64 end record, whose matching counts and an offset shifted by where that
    // record lies give a member list read elsewhere. The transmitter's tool writes neither, so
    // either signature from the member list to the file's end is refused, wherever it stands.
    if (b.indexOf(QByteArrayView("PK\x06\x07", 4), centralOffset) >= 0 ||
        b.indexOf(QByteArrayView("PK\x06\x06", 4), centralOffset) >= 0)
        return refused(QStringLiteral("a ZIP64 end record or locator"));
    if (entries > TXMemberLimit)
        return refused(QStringLiteral("too many members"));

    // Each member's entry in the central directory, and its local header, which a tool reading
    // the archive from the front finds instead: both must name the same member, and the members
    // must follow one another without a gap where another could hide.
    struct Span {
        qint64 from;
        qint64 to;
        bool descriptor;
    };
    QList<Span> spans;
    QList<quint32> checksums;
    qint64 unpacked = 0;
    qsizetype at = centralOffset;
    for (int i = 0; i < entries; ++i) {
        if (at + kCentralSize > end || u32(b, at) != kCentralSignature)
            return refused(notZip);
        const quint16 flags = u16(b, at + 8);
        const quint32 packed = u32(b, at + 20);
        const quint32 plain = u32(b, at + 24);
        const quint16 nameLength = u16(b, at + 28);
        const quint16 extraLength = u16(b, at + 30);
        const quint16 commentLength = u16(b, at + 32);
        const quint32 attributes = u32(b, at + 38);
        const quint32 localOffset = u32(b, at + 42);
        const qsizetype next = at + kCentralSize + nameLength + extraLength + commentLength;
        if (next > end || packed == 0xFFFFFFFF || plain == 0xFFFFFFFF || localOffset == 0xFFFFFFFF)
            return refused(notZip);
        const QByteArray name = b.mid(at + kCentralSize, nameLength);
        const QByteArray extra = b.mid(at + kCentralSize + nameLength, extraLength);
        QString problem = nameProblem(name);
        if (problem.isEmpty())
            problem = unicodePathProblem(extra);
        if (!problem.isEmpty())
            return refused(problem);
        // Unix-made archives keep the file type in the high half of the attributes.
        if (!plainMode(attributes >> 16) || !extraFieldsPlain(extra))
            return refused(QStringLiteral("a member that is not a plain file or folder"));
        unpacked += plain;
        if (unpacked > TXUnpackedSizeLimit)
            return refused(QStringLiteral("members larger than a transmitter's"));

        if (qint64(localOffset) + kLocalSize > centralOffset || u32(b, localOffset) != kLocalSignature)
            return refused(notZip);
        const quint16 localName = u16(b, localOffset + 26);
        const quint16 localExtra = u16(b, localOffset + 28);
        const qint64 dataFrom = qint64(localOffset) + kLocalSize + localName + localExtra;
        const QByteArray localExtraBytes = b.mid(localOffset + kLocalSize + localName, localExtra);
        if (dataFrom > centralOffset || b.mid(localOffset + kLocalSize, localName) != name ||
            !extraFieldsPlain(localExtraBytes))
            return refused(QStringLiteral("a member whose local name differs from its entry"));
        problem = unicodePathProblem(localExtraBytes);
        if (!problem.isEmpty())
            return refused(problem);
        spans.append({qint64(localOffset), dataFrom + packed, (flags & 0x0008) != 0});
        checksums.append(u32(b, at + 16));
        at = next;
    }
    if (at != end)
        return refused(notZip);

    std::sort(spans.begin(), spans.end(), [](const Span& x, const Span& y) { return x.from < y.from; });
    qint64 expected = 0;
    for (const Span& s : spans) {
        if (s.from != expected)
            return refused(QStringLiteral("data outside the listed members"));
        expected = s.to;
        if (s.descriptor) {
            // The sizes follow the data: 12 bytes, or 16 with their own signature.
            if (expected + 4 <= centralOffset && u32(b, expected) == kDescriptorSignature)
                expected += 16;
            else
                expected += 12;
        }
        if (expected > centralOffset)
            return refused(notZip);
    }
    if (expected != centralOffset)
        return refused(QStringLiteral("data outside the listed members"));
    return {true, {}, checksums};
}

QStringList UnarCommand(const QString& unarPath, const QString& password, const QString& archive,
                        const QString& folder) {
    return {unarPath,
            QStringLiteral("-f"),
            QStringLiteral("-D"),
            QStringLiteral("-p"),
            password,
            archive,
            QStringLiteral("-o"),
            folder};
}

QStringList UnzipCommand(const QString& unzipPath, const QString& password, const QString& archive,
                         const QString& folder) {
    return {unzipPath, QStringLiteral("-P"), password, archive, QStringLiteral("-d"), folder};
}

QString CommandLogText(const QStringList& command, const QString& secret, const QString& mask) {
    QStringList words;
    for (int i = 0; i < command.size(); ++i) {
        const QString& word = command.at(i);
        if (i > 0 && word == secret)
            words << mask;
        else if (i == 0 || word.contains(QLatin1Char('/')))
            words << QLatin1Char('"') + word + QLatin1Char('"');
        else
            words << word;
    }
    return words.join(QLatin1Char(' '));
}

bool EmptyFolder(const QString& folder) {
    bool ok = true;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink()) {
            // A member folder may have come without the owner's rights.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            ok = EmptyFolder(path) && QDir().rmdir(path) && ok;
        } else {
            ok = QFile::remove(path) && ok;
        }
    }
    return ok;
}

bool PrepareUnpackFolder(const QString& folderPath, QString& reason) {
    // Without its trailing "/", so that a link is seen as the link and not as what it points to.
    QString folder = folderPath;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    // The temporary folder is shared with other users on some systems: a folder that somebody
    // else placed there, or a link to one, would receive the room's key; so would ours inside a
    // folder of theirs, where they could swap it for a link while the tools run. Nothing is made
    // inside a folder before it is known to be ours.
    const QString parentPath = QFileInfo(folder).absolutePath();
    QFileInfo parent(parentPath);
    if (!parent.exists() && !parent.isSymLink())
        QDir().mkpath(parentPath);
    parent = QFileInfo(parentPath);
    if (parent.isSymLink() || !parent.isDir()) {
        reason = QStringLiteral("the unpacking folder is not a folder of its own");
        return false;
    }
    if (parent.ownerId() != uint(::getuid())) {
        reason = QStringLiteral("the unpacking folder belongs to another user");
        return false;
    }
    // The checked copy of the archive lies here.
    QFile::setPermissions(parentPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFileInfo info(folder);
    if (!info.exists() && !info.isSymLink())
        QDir().mkdir(folder);
    info = QFileInfo(folder);
    if (info.isSymLink() || !info.isDir()) {
        reason = QStringLiteral("the unpacking folder is not a folder of its own");
        return false;
    }
    if (info.ownerId() != uint(::getuid())) {
        reason = QStringLiteral("the unpacking folder belongs to another user");
        return false;
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!EmptyFolder(folder)) {
        reason = QStringLiteral("what an earlier transmitter left cannot be removed");
        return false;
    }
    return true;
}

namespace {
quint32 crc32(const QByteArray& data) {
    quint32 crc = 0xFFFFFFFF;
    for (const char c : data) {
        crc ^= uchar(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// The first line of a member the tools wrote, when the file holds what one of the archive's
// members holds by its recorded checksum; empty otherwise (the file cut at the tools' limit is no
// member either).
QString readMember(const QString& path, const QList<quint32>& checksums, const QString& logPrefix) {
    QFile file;
    if (!openPlainFile(path, file))
        return {};
    const QByteArray content = file.read(TXMemberFileLimit + 1);
    if (content.size() > TXMemberFileLimit || !checksums.contains(crc32(content))) {
        Log(logPrefix + QStringLiteral("Not read: ") + QFileInfo(path).fileName() +
            QStringLiteral(" does not hold what the archive records"));
        return {};
    }
    return firstLine(content);
}

// The archive's bytes as they were checked, in a file of the owner's alone; false when it cannot
// be written.
bool writeCopy(const QString& path, const QByteArray& bytes) {
    QFile::remove(path);
    QFile copy(path);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
        return false;
    const bool written = copy.write(bytes) == bytes.size();
    copy.close();
    return written;
}

// Where the checked copy lies while the tools unpack it: beside the unpacking folder, in the
// folder that PrepareUnpackFolder keeps for the owner alone.
QString archiveCopyPath(const QString& folder) {
    QString path = folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QFileInfo(path).absolutePath() + QStringLiteral("/config.zip");
}
} // namespace

TransmitterConfig UnpackTransmitterArchive(const QString& archive, const UnpackSetup& setup,
                                           const QString& logPrefix) {
    const QString mask = platform::SecretMask();
    const QString roomNameFile = setup.folder + TXRoomNameMember;
    // A device may serve other bytes at every read: the tools unpack the copy that was checked,
    // never the volume's file.
    const QString copy = archiveCopyPath(setup.folder);
    const QStringList unar = UnarCommand(setup.unarPath, setup.password, copy, setup.folder);
    Log(logPrefix + QStringLiteral("UnarCmd = ") + CommandLogText(unar, setup.password, mask));

    QString reason;
    QByteArray bytes;
    ArchiveCheck check;
    if (PrepareUnpackFolder(setup.folder, reason))
        check = ReadTransmitterArchive(archive, bytes);
    else
        check = refused(reason);
    if (check.safe && !writeCopy(copy, bytes))
        check = refused(QStringLiteral("the archive cannot be copied for unpacking"));
    if (!check.safe) {
        QFile::remove(copy);
        Log(logPrefix + QStringLiteral("Not unpacked: ") + check.reason);
        TransmitterConfig none;
        none.refused = true;
        return none;
    }

    // What the declared sizes promise is not what a tool writes: each file it writes is held to
    // the archive's share per member, and a tool that hangs is stopped.
    RunAndWaitLimited(unar, TXMemberFileLimit, setup.timeLimitMs);
    if (!QFileInfo::exists(roomNameFile)) {
        const QStringList unzip = UnzipCommand(setup.unzipPath, setup.password, copy, setup.folder);
        Log(logPrefix + QStringLiteral("UnzipCmd = ") + CommandLogText(unzip, setup.password, mask));
        RunAndWaitLimited(unzip, TXMemberFileLimit, setup.timeLimitMs);
    }
    QFile::remove(copy);

    TransmitterConfig config;
    config.roomName = readMember(roomNameFile, check.checksums, logPrefix);
    config.ssid = readMember(setup.folder + TXSsidMember, check.checksums, logPrefix);
    config.key = readMember(setup.folder + TXPskMember, check.checksums, logPrefix);
    EmptyFolder(setup.folder);
    return config;
}
