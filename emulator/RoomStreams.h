// The emulated rooms' media: each room serves its camera (an H.264 test picture at the size of
// its USB1 description), its microphone (a test tone) and its display (a second picture) over
// RTSP at the locations its description and its display mode name, and counts what arrives on
// its speaker port. Built on gst-rtsp-server, whose objects live on a GLib thread of their own.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class Room;
class QUdpSocket;

// The media items of a USB1 description, as far as a room needs them to serve its streams.
struct RoomMediaPlan {
    QString cameraLocation; // rtsp://HOST:PORT/PATH, empty without a camera
    QString codec = QStringLiteral("H264");
    int width = 1280, height = 720, fps = 30;
    QString audioLocation;
    QString speakerHost;
    quint16 speakerPort = 0;
};
RoomMediaPlan ParseRoomMedia(const QString& usb1);

class RoomStreams : public QObject {
    Q_OBJECT
public:
    // The display is served at this path on the ports below, on the room's RESOURCE host.
    static constexpr const char* DisplayPath = "/stream";
    static constexpr quint16 HdmiDisplayPort = 58554;
    static constexpr quint16 ShareDisplayPort = 48556;

    RoomStreams(const QList<Room*>& rooms, bool quiet, QObject* parent = nullptr);
    ~RoomStreams() override;

    // Starts serving every room. A location that cannot be served (its address is not here, its
    // port is taken) is reported on standard error and the rest goes on.
    void start();

    // Follows the room's USB1 description when it has changed since it was served.
    void follow(Room* room);

    // A media command ("camera 1 pause", "display 1 1 MIRACAST", "speaker 1", "streams"): true
    // with the answer to print when the line is one, false when it belongs to someone else.
    bool command(const QString& line, QString& answer);

    // The display location for a mode, by the rules the application derives it with from the
    // SCREEN_MODE and DISPLAYING values of the room's replies; empty when no rule gives one.
    static QString DisplayLocation(const QString& resourceHost, const QString& screenMode,
                                   const QString& displaying);
    // The room's display mode (room numbers from 1), as its LOGIN and status replies state it.
    QString screenMode(int room) const;
    QString displaying(int room) const;
    QString displayLocation(int room) const;

signals:
    // The room's display mode changed ("display N MODE VALUE"): its status reply changes too.
    void displayModeChanged(int room);

private:
    struct RoomMedia;
    struct Glib;

    RoomMedia* media(int room) const;
    void serve(RoomMedia& m);
    void unserve(RoomMedia& m);
    void serveDisplay(RoomMedia& m);
    void bindSpeaker(RoomMedia& m);
    void onSpeaker(RoomMedia& m);
    QString speakerReport(const RoomMedia& m) const;
    void print(const QString& line) const;

    bool m_quiet;
    std::unique_ptr<Glib> m_glib;
    QList<RoomMedia*> m_rooms;
};

QString RoomStreamsHelpText();
