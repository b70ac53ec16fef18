// Readers of a receiver's device description ("Video@type/WxHxF rtsp:..+Audio rtsp:..+Speaker
// host:port"): the per-slot record fields for the receiver table, and the stream parameters that
// drive the media bridge.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// Bytes up to and including the blank (0..32) removed at both ends.
QByteArray TrimBytes(const QByteArray& text);

// Decimal integer with optional leading blanks and sign, within 32 bits; throws EConvertError
// ("'<text>' is not a valid integer value") otherwise.
int32_t StrToInt(const QString& text);
bool TryStrToInt(const QString& text, int32_t& value);

struct DeviceItems {
    QByteArray video;   // the whole (trimmed) video item
    QByteArray audio;   // the text after "Audio", trimmed
    QByteArray speaker; // the text after "Speaker", trimmed
};

// Splits at every "+", trims each item and keeps the last item of each kind ("Video", "Audio",
// "Speaker" at the item's start, case-sensitive); other items are ignored.
DeviceItems SplitDeviceItems(const QByteArray& description);

// One slot's description into its five record fields. An empty description does nothing. The log
// entry is written only while no receiver is connected (RXIP, read under RXLock); with `room` (the
// announcing receiver's LOCATION) it is a room line, written once a day while it stays the same
// (LogRoomLine). Every failure is caught and logged; the outputs are then left as they were.
void ParseUSBStr(const QByteArray& headerName, const QByteArray& description, QByteArray& videoType,
                 QByteArray& resolution, QByteArray& videoUrl, QByteArray& audioUrl, QByteArray& speakerUrl,
                 const QString& room = QString());

// The stream parameters of a description. The three texts are emptied first; the integers are
// written only where the description provides them. A width, height or frame rate that is not an
// integer throws EConvertError, leaving written what was written before; a bad speaker port only
// empties the speaker host.
void ParseDevice(const QByteArray& description, QByteArray& videoRtsp, QByteArray& audioRtsp,
                 QByteArray& speakerHost, int32_t& width, int32_t& height, int32_t& frameRate,
                 int32_t& speakerPort);
