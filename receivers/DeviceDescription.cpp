/*
 * Cuts a device description into its parts at two depths. SplitDeviceItems is the common first
 * step and hands the trimmed items to both readers. ParseUSBStr turns them into text fields for a
 * table record, while ParseDevice goes on to numbers for the picture size, frame rate and speaker
 * port. The one shared value read here is RXIP, which decides whether ParseUSBStr logs.
 */
#include "receivers/DeviceDescription.h"

#include "platform/Exceptions.h"
#include "receivers/ReceiverTable.h"
#include "utils/Log.h"

#include <QList>

QByteArray TrimBytes(const QByteArray& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Compared as unsigned: where char is signed, UTF-8 bytes from 128 up would be negative and be
    // trimmed like blanks.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return text.mid(begin, end - begin);
}

bool TryStrToInt(const QString& text, int32_t& value) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // Refuses a text without a digit, such as "" or "-".
    if (i == n)
        return false;
    int64_t v = 0;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        v = v * 10 + (c.unicode() - '0');
        // Stops long digit strings before the 64-bit sum can overflow. One past INT32_MAX is let
        // through because the sign is applied later: "-2147483648" is valid, while "2147483648"
        // fails at the range check below.
        if (v > int64_t(INT32_MAX) + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX || v < INT32_MIN)
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

int32_t StrToInt(const QString& text) {
    int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

DeviceItems SplitDeviceItems(const QByteArray& description) {
    DeviceItems items;
    const QList<QByteArray> parts = description.split('+');
    for (const QByteArray& part : parts) {
        const QByteArray item = TrimBytes(part);
        if (item.startsWith("Video"))
            items.video = item;
        else if (item.startsWith("Audio"))
            items.audio = TrimBytes(item.mid(5));
        else if (item.startsWith("Speaker"))
            items.speaker = TrimBytes(item.mid(7));
    }
    return items;
}

void ParseUSBStr(const QByteArray& headerName, const QByteArray& description, QByteArray& videoType,
                 QByteArray& resolution, QByteArray& videoUrl, QByteArray& audioUrl, QByteArray& speakerUrl,
                 const QString& room) {
    if (description.isEmpty())
        return;
    try {
        QByteArray entry = "ParseUSBStr: " + headerName + " = " + description + "\n";
        const DeviceItems items = SplitDeviceItems(description);
        entry += "  Video = " + items.video + "\n" + "  Audio = " + items.audio + "\n" +
                 "  Speaker = " + items.speaker + "\n";

        QByteArray type;
        QByteArray rest = items.video;
        // "Video@H264/1920x1080x30 rtsp:x" gives type "H264", resolution "1920x1080x30" and
        // location "rtsp:x". Without "rtsp:" both resolution and location stay empty.
        const qsizetype at = rest.indexOf('@');
        if (at >= 0) {
            rest = rest.mid(at + 1);
            const qsizetype slash = rest.indexOf('/');
            if (slash >= 0) {
                type = rest.left(slash);
                rest = TrimBytes(rest.mid(slash + 1));
            }
        }
        QByteArray res;
        QByteArray location;
        const qsizetype rtsp = rest.indexOf("rtsp:");
        if (rtsp >= 0) {
            res = TrimBytes(rest.left(rtsp));
            location = TrimBytes(rest.mid(rtsp));
        }
        entry += "  rtsp location = " + location;

        bool connected;
        {
            // Only the flag is taken under the lock, so this function's own hold on it ends before
            // anything is logged.
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            connected = !RXIP.isEmpty();
        }
        if (!connected && room.isEmpty())
            Log(QString::fromUtf8(entry));
        else if (!connected)
            LogRoomLine(room, QString::fromUtf8(entry));

        // Assigned last, from locals, so an exception above cannot leave the outputs half changed.
        videoType = type;
        resolution = res;
        videoUrl = location;
        audioUrl = items.audio;
        speakerUrl = items.speaker;
    } catch (const std::exception& e) {
        Log(QStringLiteral("ParseUSBStr: Exception Class = ") + ExceptionClassName(e) +
            QStringLiteral(", Error = ") + ExceptionMessage(e));
    }
}

void ParseDevice(const QByteArray& description, QByteArray& videoRtsp, QByteArray& audioRtsp,
                 QByteArray& speakerHost, int32_t& width, int32_t& height, int32_t& frameRate,
                 int32_t& speakerPort) {
    videoRtsp.clear();
    audioRtsp.clear();
    speakerHost.clear();
    Log(QStringLiteral("ParseDevice: ") + QString::fromUtf8(description));

    const DeviceItems items = SplitDeviceItems(description);
    Log(QStringLiteral("ParseDevice: Video = ") + QString::fromUtf8(items.video));
    Log(QStringLiteral("ParseDevice: Audio = ") + QString::fromUtf8(items.audio));
    Log(QStringLiteral("ParseDevice: Speaker = ") + QString::fromUtf8(items.speaker));

    audioRtsp = items.audio;

    // "host:7000" gives both values. Without a colon the host stays empty, and a port that is no
    // integer leaves speakerPort as the caller had it.
    const qsizetype colon = items.speaker.indexOf(':');
    if (!items.speaker.isEmpty() && colon >= 0) {
        speakerHost = items.speaker.left(colon);
        int32_t port = 0;
        if (TryStrToInt(QString::fromUtf8(items.speaker.mid(colon + 1)), port))
            speakerPort = port;
        else
            speakerHost.clear();
    }

    const QByteArray& video = items.video;
    // Without a stream address the audio and speaker results stand, but width, height and frame
    // rate are not touched.
    const qsizetype p = video.indexOf("rtsp:");
    if (p < 0)
        return;
    videoRtsp = video.mid(p);
    // The first slash tells whether a resolution precedes the address. In "Video@H264/1920x1080x30
    // rtsp:x" it is at 10 and "rtsp:" at 24, so the 13 bytes between are taken and trimmed. A
    // first slash behind "rtsp:" belongs to the address itself, and the default is used.
    const qsizetype s = video.indexOf('/');
    QByteArray resolutionText;
    if (s < 0)
        resolutionText = TrimBytes(video.left(p));
    else if (s < p)
        resolutionText = TrimBytes(video.mid(s + 1, p - s - 1));
    else
        resolutionText = "1280x720x30";

    QList<QByteArray> parts = resolutionText.split('x');
    // TryStrToInt refuses trailing blanks, so "1920 x 1080" is readable only after this trim.
    for (QByteArray& part : parts)
        part = TrimBytes(part);
    if (parts.size() >= 2) {
        width = StrToInt(QString::fromUtf8(parts[0]));
        height = StrToInt(QString::fromUtf8(parts[1]));
    }
    frameRate = parts.size() >= 3 ? StrToInt(QString::fromUtf8(parts[2])) : 30;
    Log(QStringLiteral("ParseDevice: rtsp location = ") + QString::fromUtf8(videoRtsp));
}
