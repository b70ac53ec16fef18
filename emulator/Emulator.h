// The emulator process: its rooms, the multicast listener they share, and the commands read
// from standard input.
#pragma once

#include "EmulatorOptions.h"
#include "Room.h"

#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QUdpSocket>

class RoomStreams;

class Emulator : public QObject {
    Q_OBJECT
public:
    explicit Emulator(const EmulatorOptions& options, QObject* parent = nullptr);

    // Binds everything; false with error() when something cannot be bound.
    bool start();
    QString error() const { return m_error; }

    // One command line ("mute 1", "set 2 ALIAS Room B", ...); returns an answer to print.
    QString command(const QString& line);

private:
    void onMulticast();
    void onStdin();
    QList<Room*> select(const QString& which, QString& error) const;

    EmulatorOptions m_options;
    QList<Room*> m_rooms;
    RoomStreams* m_streams = nullptr;
    QUdpSocket m_multicast;
    QSocketNotifier* m_stdin = nullptr;
    QByteArray m_stdinBuffer;
    QString m_error;
};
