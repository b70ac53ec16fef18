/*
 * Holds the process-wide receiver table and turns it into CSV text and back. Saving runs from RX
 * through DeviceListRow and the quoting helpers into the file; loading runs from the file through
 * ReadRows into records, matched by column position alone. Some columns are shortened forms of
 * record fields, so the loader puts the cut prefixes back and rebuilds a USB description for
 * ParseUSBStr to take apart again. RXLock is held while records are read or replaced, and the file
 * itself is read or written outside it.
 */
#include "receivers/ReceiverTable.h"

#include "platform/Exceptions.h"
#include "platform/FileWrite.h"
#include "receivers/DeviceDescription.h"
#include "utils/UtilsUnit.h"

#include <QFile>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

TNotifyRec RX[RXCapacity];
int32_t RXCount = 0;
TNotifyRec RXData;
QString RXIP;
TNotifyRec EmptyRec;
// Must be recursive: LoadRXFromCsvFile holds it while calling ParseUSBStr, which locks it again to
// read RXIP. A plain mutex would deadlock there.
std::recursive_mutex RXLock;

// Follows the order in which DeviceListRow writes its values. The loader skips this line, so
// renaming a column changes nothing on reading, but moving one needs the same move in the writer
// and in the loader's indexes.
const char* const DeviceListHeader =
    "dataType,conn_addr,max_age,localtion,resource,local,panovidDeviceType,name,model,sn,mac,version,"
    "usb1_existed,usb1_media_type,usb1_video_type,usb1_video_resotuion,usb1_video_url,usb1_audio_url,"
    "usb1_speaker_url,usb2_existed,usb2_media_type,usb2_video_type,usb2_video_resotuion,usb2_video_url,"
    "usb2_audio_url,usb2_speaker_url,usb3_existed,usb3_media_type,usb3_video_type,usb3_video_resotuion,"
    "usb3_video_url,usb3_audio_url,usb3_speaker_url,seed,searchKeyword";

// Copies field by field, so a field added to TNotifyRec has to be added here too or it is lost in
// copies. The copy is not live until the caller sets Alive, and SaveRXToCsvFile would pass over
// it. No lock is taken here; a caller copying to or from RX holds RXLock itself.
void CopyNotifyRec(const TNotifyRec& Source, TNotifyRec& Dest) {
    if (&Source == &Dest) {
        Dest.Alive = 0;
        return;
    }
    Dest.Alive = 0;
    Dest.dataType = Source.dataType;
    Dest.BindingIP = Source.BindingIP;
    Dest.HOST = Source.HOST;
    Dest.CACHE_CONTROL = Source.CACHE_CONTROL;
    Dest.LOCATION = Source.LOCATION;
    Dest.ALIAS = Source.ALIAS;
    Dest.SERVER = Source.SERVER;
    Dest.RESOURCE = Source.RESOURCE;
    Dest.ST = Source.ST;
    Dest.USN = Source.USN;
    Dest.MODEL = Source.MODEL;
    Dest.SN = Source.SN;
    Dest.MAC = Source.MAC;
    Dest.VERSION = Source.VERSION;
    Dest.BUILDTIME = Source.BUILDTIME;
    Dest.SEED = Source.SEED;
    Dest.USB1 = Source.USB1;
    Dest.USB2 = Source.USB2;
    Dest.USB3 = Source.USB3;
    Dest.usb1_media_type = Source.usb1_media_type;
    Dest.usb1_video_type = Source.usb1_video_type;
    Dest.usb1_video_resotuion = Source.usb1_video_resotuion;
    Dest.usb1_video_url = Source.usb1_video_url;
    Dest.usb1_audio_url = Source.usb1_audio_url;
    Dest.usb1_speaker_url = Source.usb1_speaker_url;
    Dest.usb2_media_type = Source.usb2_media_type;
    Dest.usb2_video_type = Source.usb2_video_type;
    Dest.usb2_video_resotuion = Source.usb2_video_resotuion;
    Dest.usb2_video_url = Source.usb2_video_url;
    Dest.usb2_audio_url = Source.usb2_audio_url;
    Dest.usb2_speaker_url = Source.usb2_speaker_url;
    Dest.usb3_media_type = Source.usb3_media_type;
    Dest.usb3_video_type = Source.usb3_video_type;
    Dest.usb3_video_resotuion = Source.usb3_video_resotuion;
    Dest.usb3_video_url = Source.usb3_video_url;
    Dest.usb3_audio_url = Source.usb3_audio_url;
    Dest.usb3_speaker_url = Source.usb3_speaker_url;
    Dest.Keyword = Source.Keyword;
}

void ClearReceiverTable() {
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    EmptyRec = TNotifyRec{};
    // Goes over the whole array, not just the first RXCount slots, so no old record can show up
    // again when the count grows.
    for (TNotifyRec& r : RX)
        r = TNotifyRec{};
    RXCount = 0;
    RXData = TNotifyRec{};
    RXIP.clear();
}

QString HostPart(const QString& hostAndPort) {
    const qsizetype colon = hostAndPort.indexOf(QLatin1Char(':'));
    return colon < 0 ? hostAndPort : hostAndPort.left(colon);
}

QString DeviceListPath() {
    // The name is appended directly, so AppDataPath has to end with a separator.
    return AppDataPath + QStringLiteral("device_list.csv");
}

namespace {

// Only values that would break the row's shape are quoted, so ordinary files stay byte for byte
// in the plain comma-terminated form.
QByteArray CsvValue(const QByteArray& value) {
    if (value.indexOf(',') < 0 && value.indexOf('"') < 0 && value.indexOf('\n') < 0 &&
        value.indexOf('\r') < 0)
        return value;
    QByteArray quoted = value;
    // Inner quotes are doubled before the outer pair is added, or that pair would be doubled as
    // well. The value a"b,c becomes "a""b,c".
    quoted.replace("\"", "\"\"");
    return '"' + quoted + '"';
}

// The comma follows each value, the last one included. A saved row therefore reads back with one
// more, empty field at its end, which the loader does not look at.
void AppendValue(QByteArray& row, const QByteArray& value) {
    row += CsvValue(value);
    row += ',';
}

// Writes seven values whether or not the slot is in use, since a shorter slot would shift the
// columns behind it.
void AppendSlot(QByteArray& row, const QString& description, const QByteArray& videoType,
                const QByteArray& resolution, const QByteArray& videoUrl, const QByteArray& audioUrl,
                const QByteArray& speakerUrl) {
    if (description.isEmpty()) {
        row += "0,,,,,,,";
        return;
    }
    AppendValue(row, "1");
    // Derived from the video type, not taken from the record's media type field. The loader
    // rebuilds a video item only when this column is filled.
    AppendValue(row, videoType.isEmpty() ? QByteArray() : QByteArray("Video"));
    AppendValue(row, videoType);
    AppendValue(row, resolution);
    AppendValue(row, videoUrl);
    AppendValue(row, audioUrl);
    AppendValue(row, speakerUrl);
}

// "max-age=1800" with the marker "max-age=" gives "1800". When the marker is missing, the caller's
// fallback is used: the whole text for CACHE_CONTROL, an empty one for ST.
QString AfterFirst(const QString& text, const QString& marker, const QString& otherwise) {
    const qsizetype at = text.indexOf(marker);
    return at < 0 ? otherwise : text.mid(at + marker.size());
}

// Turns a failed write into an exception carrying the system's error text; SaveRXToCsvFile closes
// the descriptor before passing it on.
void WriteAll(int fd, const QByteArray& bytes, const QString& path) {
    if (!platform::WriteAll(fd, bytes))
        throw EInOutError(
            QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
}

// The cache's rows: the first line is skipped raw; then records end at LF outside quotes.
QList<QStringList> ReadRows(const QString& text, int maxRows) {
    QList<QStringList> rows;
    // The header ends at the first line feed, quoted or not. A text without one has no rows.
    qsizetype pos = text.indexOf(QLatin1Char('\n'));
    if (pos < 0)
        return rows;
    ++pos;
    const qsizetype n = text.size();
    while (pos < n && rows.size() < maxRows) {
        const qsizetype lineStart = pos;
        QStringList fields;
        QString field;
        bool unterminated = false;
        // A double quote opens a quoted value only as the first character of a field; in ab"c it
        // is an ordinary character.
        bool atFieldStart = true;
        while (true) {
            if (pos >= n) {
                // The last row needs no line feed: the end of the text closes its last field.
                fields << field;
                break;
            }
            const QChar c = text[pos];
            if (atFieldStart && c == QLatin1Char('"')) {
                // Quoted value: up to the closing quote, a doubled quote standing for one.
                ++pos;
                bool closed = false;
                while (pos < n) {
                    if (text[pos] == QLatin1Char('"')) {
                        if (pos + 1 < n && text[pos + 1] == QLatin1Char('"')) {
                            field += QLatin1Char('"');
                            pos += 2;
                            continue;
                        }
                        ++pos;
                        closed = true;
                        break;
                    }
                    field += text[pos++];
                }
                if (!closed) {
                    unterminated = true;
                    break;
                }
                // Text between the closing quote and the next comma is added to the same field, so
                // "a"b reads as ab.
                atFieldStart = false;
                continue;
            }
            atFieldStart = false;
            if (c == QLatin1Char(',')) {
                fields << field;
                field.clear();
                atFieldStart = true;
                ++pos;
            } else if (c == QLatin1Char('\n')) {
                fields << field;
                ++pos;
                break;
            } else if (c == QLatin1Char('\r') && pos + 1 < n && text[pos + 1] == QLatin1Char('\n')) {
                // CR counts as part of the line end only directly before LF; elsewhere it stays in
                // the value.
                fields << field;
                pos += 2;
                break;
            } else {
                field += c;
                ++pos;
            }
        }
        if (unterminated) {
            // A quote that never closes is taken literally: this line alone is the row.
            qsizetype end = text.indexOf(QLatin1Char('\n'), lineStart);
            if (end < 0)
                end = n;
            QString line = text.mid(lineStart, end - lineStart);
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            // Drops what was gathered and splits the raw line at each comma, quotes kept: 1,"ab
            // gives the fields 1 and "ab.
            fields = line.split(QLatin1Char(','));
            // The search for the closing quote ran to the end of the text. Going back to the line
            // after this one lets the later rows be read on their own; after the last line pos is
            // n + 1, which ends the loop.
            pos = end + 1;
        }
        rows << fields;
    }
    return rows;
}

QString FieldAt(const QStringList& fields, int index) {
    return index < fields.size() ? fields[index] : QString();
}

} // namespace

// The order of these calls is the file format. LoadRXFromCsvFile fetches fields by number, for
// example LOCATION from 3 and the first USB slot from 12 to 18, so a value inserted here must be
// matched there.
QByteArray DeviceListRow(const TNotifyRec& r) {
    QByteArray row;
    AppendValue(row, QByteArray::number(r.dataType));
    AppendValue(row, HostPart(r.LOCATION).toUtf8());
    AppendValue(row, AfterFirst(r.CACHE_CONTROL, QStringLiteral("max-age="), r.CACHE_CONTROL).toUtf8());
    AppendValue(row, r.LOCATION.toUtf8());
    AppendValue(row, r.RESOURCE.toUtf8());
    AppendValue(row, "1");
    AppendValue(row, AfterFirst(r.ST, QStringLiteral("PanovidDevice:"), QString()).toUtf8());
    AppendValue(row, r.ALIAS.toUtf8());
    AppendValue(row, r.MODEL.toUtf8());
    AppendValue(row, r.SN.toUtf8());
    AppendValue(row, r.MAC.toUtf8());
    AppendValue(row, r.VERSION.toUtf8());
    AppendSlot(row, r.USB1, r.usb1_video_type, r.usb1_video_resotuion, r.usb1_video_url, r.usb1_audio_url,
               r.usb1_speaker_url);
    AppendSlot(row, r.USB2, r.usb2_video_type, r.usb2_video_resotuion, r.usb2_video_url, r.usb2_audio_url,
               r.usb2_speaker_url);
    AppendSlot(row, r.USB3, r.usb3_video_type, r.usb3_video_resotuion, r.usb3_video_url, r.usb3_audio_url,
               r.usb3_speaker_url);
    row += '\n';
    return row;
}

void SaveRXToCsvFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // O_CLOEXEC keeps the descriptor from being inherited by programs the application starts
    // meanwhile.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2")
                                .arg(path, QString::fromLocal8Bit(strerror(errno))));
    try {
        QByteArray content = QByteArray(DeviceListHeader) + '\n';
        {
            // Covers only the building of the text in memory. The lock is released before the disk
            // write, so a slow disk does not hold up other users of the table.
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            // The second limit keeps the index inside RX even if RXCount were larger. Alive values
            // 1 and 2 both count as live, so a receiver that was probed and has yet to answer is
            // saved too.
            for (int i = 0; i < RXCount && i < RXMaxCount; ++i) {
                if (RX[i].Alive > 0)
                    content += DeviceListRow(RX[i]);
            }
        }
        WriteAll(fd, content, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // Some file systems report a failed write only on close, so its result is checked here. In the
    // catch block it is ignored, because the first error is the one to pass on.
    if (::close(fd) != 0)
        throw EInOutError(
            QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
}

void LoadRXFromCsv() {
    LoadRXFromCsvFile(DeviceListPath());
}

void LoadRXFromCsvFile(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    const QString text = QString::fromUtf8(file.readAll());
    file.close();

    // Parsed before the lock is taken. The row limit also keeps RX[k] below within the array.
    const QList<QStringList> rows = ReadRows(text, RXMaxCount);
    if (rows.isEmpty())
        return;

    std::lock_guard<std::recursive_mutex> guard(RXLock);
    // The rows replace the table from slot 0 on. Slots past the new count are not cleared, but the
    // loop in SaveRXToCsvFile stops at RXCount.
    RXCount = static_cast<int32_t>(rows.size());
    for (int k = 0; k < rows.size(); ++k) {
        const QStringList& f = rows[k];
        TNotifyRec& r = RX[k];
        // Starts from a fresh record, so fields the cache does not hold cannot keep values of the
        // receiver that had this slot.
        r = TNotifyRec{};
        int32_t dataType = 0;
        r.dataType = TryStrToInt(FieldAt(f, 0), dataType) ? dataType : 0;
        // Puts back the prefix that DeviceListRow cut off: 1800 becomes "max-age=1800". ST is
        // treated the same way below. Column 1 is not read, being only the host part of LOCATION.
        r.CACHE_CONTROL = QStringLiteral("max-age=") + FieldAt(f, 2);
        r.LOCATION = FieldAt(f, 3);
        r.RESOURCE = FieldAt(f, 4);
        r.ST = QStringLiteral("PanovidDevice:") + FieldAt(f, 6);
        r.ALIAS = FieldAt(f, 7);
        r.MODEL = FieldAt(f, 8);
        r.SN = FieldAt(f, 9);
        r.MAC = FieldAt(f, 10);
        r.VERSION = FieldAt(f, 11);
        // Joins the separate columns into one description again. Video, H264, 1920x1080x30 and
        // rtsp:x become "Video@H264/1920x1080x30 rtsp:x", the form ParseUSBStr expects. USB1 has
        // to be filled as well as the parsed fields, because AppendSlot takes an empty description
        // for an unused slot.
        if (FieldAt(f, 12) == QLatin1String("1")) {
            QStringList items;
            if (!FieldAt(f, 13).isEmpty())
                items << FieldAt(f, 13) + QLatin1Char('@') + FieldAt(f, 14) + QLatin1Char('/') +
                             FieldAt(f, 15) + QLatin1Char(' ') + FieldAt(f, 16);
            const QString audio = config::TrimControl(FieldAt(f, 17));
            if (!audio.isEmpty())
                items << QStringLiteral("Audio ") + audio;
            const QString speaker = config::TrimControl(FieldAt(f, 18));
            if (!speaker.isEmpty())
                items << QStringLiteral("Speaker ") + speaker;
            // "+" is where SplitDeviceItems cuts. If no item was found, USB1 stays empty and
            // parsing is skipped.
            r.USB1 = items.join(QLatin1Char('+'));
            if (!r.USB1.isEmpty())
                ParseUSBStr("USB1", r.USB1.toUtf8(), r.usb1_video_type, r.usb1_video_resotuion,
                            r.usb1_video_url, r.usb1_audio_url, r.usb1_speaker_url);
        }
        // Loaded receivers count as live at once, so the next save keeps them unless Alive is set
        // to 0 before.
        r.Alive = 1;
    }
}
