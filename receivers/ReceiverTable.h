// The receiver table shared by the discovery listeners and the user-interface thread, its lock,
// and the receiver cache device_list.csv that keeps the live receivers between runs.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <mutex>

struct TNotifyRec {
    int32_t Alive = 0; // 0 gone, 1 answered, 2 probed and not answered yet
    int32_t dataType = 0;
    QString BindingIP;
    QString HOST;
    QString CACHE_CONTROL;
    QString LOCATION;
    QString ALIAS;
    QString SERVER;
    QString RESOURCE;
    QString ST;
    QString USN;
    QString MODEL;
    QString SN;
    QString MAC;
    QString VERSION;
    QString BUILDTIME;
    QString SEED;
    QString USB1;
    QString USB2;
    QString USB3;
    QByteArray usb1_media_type;
    QByteArray usb1_video_type;
    QByteArray usb1_video_resotuion;
    QByteArray usb1_video_url;
    QByteArray usb1_audio_url;
    QByteArray usb1_speaker_url;
    QByteArray usb2_media_type;
    QByteArray usb2_video_type;
    QByteArray usb2_video_resotuion;
    QByteArray usb2_video_url;
    QByteArray usb2_audio_url;
    QByteArray usb2_speaker_url;
    QByteArray usb3_media_type;
    QByteArray usb3_video_type;
    QByteArray usb3_video_resotuion;
    QByteArray usb3_video_url;
    QByteArray usb3_audio_url;
    QByteArray usb3_speaker_url;
    QString Keyword;
};

constexpr int RXCapacity = 101; // slots 0..100; slot 100 always stays empty
constexpr int RXMaxCount = 100;

// Guarded by RXLock whenever a listener thread may run; see RXLock.
extern TNotifyRec RX[RXCapacity];
extern int32_t RXCount;
extern TNotifyRec RXData;
extern QString RXIP;
extern TNotifyRec EmptyRec;

// The one lock for RX, RXCount, RXData and RXIP. Held for a table operation only: never across a
// wait for another thread, and no other lock is taken while it is held.
extern std::recursive_mutex RXLock;

// Copies dataType and every text field; Dest.Alive becomes 0.
void CopyNotifyRec(const TNotifyRec& Source, TNotifyRec& Dest);

// Resets EmptyRec, the table and the connection record (module start-up and tests).
void ClearReceiverTable();

// The host part of a "host:port" text: before the first ":", all of it without one.
QString HostPart(const QString& hostAndPort);

// --- Receiver cache ---------------------------------------------------------------------------

extern const char* const DeviceListHeader;

// AppDataPath + "device_list.csv".
QString DeviceListPath();

// One row of the cache for a receiver, with its line feed.
QByteArray DeviceListRow(const TNotifyRec& rec);

// Writes the header and one row per live receiver (Alive > 0), table order, under RXLock.
// Values holding a comma, a double quote, CR or LF are enclosed in double quotes with inner
// quotes doubled; every other value is written as it stands. Failures to create or write the file
// are thrown (EFCreateError, EInOutError) after the file has been closed.
void SaveRXToCsvFile(const QString& path);

// Reads the cache into the table (see LoadRXFromCsvFile) from DeviceListPath().
void LoadRXFromCsv();
// A missing file or one without rows leaves the table as it is. Lines end with LF, optionally
// preceded by CR; the first line is skipped; at most 100 rows are taken. A field that begins with
// a double quote is read up to its closing quote (doubled quotes inside, commas and line breaks
// kept); other fields are taken as they stand. Fields missing from a short row read as empty.
void LoadRXFromCsvFile(const QString& path);
