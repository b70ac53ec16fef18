// One emulated room receiver: its headers and its sockets, each port with its own handler, so
// that the control ports join the discovery port the same way.
#pragma once

#include "EmulatorOptions.h"

#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>
#include <functional>

class QNetworkDatagram;

class Room : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 DiscoveryPort = 1900;

    Room(int number, const RoomConfig& config, bool quiet, QObject* parent = nullptr);

    // Binds every port of the room and starts announcing; false with error() when a bind fails.
    bool start();
    QString error() const { return m_error; }

    int number() const { return m_number; }
    const RoomConfig& config() const { return m_config; }

    // The room's NOTIFY, as sent both as the answer to a search and as the announcement.
    QByteArray notifyMessage() const;

    // A search that reached the shared multicast listener: answered when it is in the room's scope.
    void handleMulticastSearch(const QNetworkDatagram& datagram);

    void setMuted(bool muted) { m_muted = muted; }
    void announce();
    // Changes a header for later NOTIFYs; false for an unknown name.
    bool setHeader(const QString& name, const QString& value);

private:
    using Handler = std::function<void(QUdpSocket* socket, const QNetworkDatagram&)>;

    void addPort(quint16 port, Handler handler);
    void onReadyRead(QUdpSocket* socket);
    void handleDiscovery(QUdpSocket* socket, const QNetworkDatagram& datagram);
    void answerSearch(const QNetworkDatagram& datagram, const QString& to);
    void print(const QString& line) const;

    int m_number;
    RoomConfig m_config;
    bool m_quiet;
    bool m_muted = false;
    QString m_error;
    QMap<quint16, QUdpSocket*> m_sockets;
    QMap<quint16, Handler> m_handlers;
    QTimer m_announceTimer;
};
