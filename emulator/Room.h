// One emulated room receiver: its headers and its sockets, each port with its own handler: the
// discovery port on the room's address, the control ports on its RESOURCE host.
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
    static constexpr quint16 LoginPort = 7000;   // LOGIN and keep-alive; the client's replies port
    static constexpr quint16 CommandPort = 7005; // pin code and LOGOUT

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

    // Control settings (see SetControlSetting); false with `error` when not understood.
    bool setControl(const QString& name, const QString& value, QString& error);
    // Where unsolicited datagrams go: the sender of the last control request, or this.
    void setClient(const QHostAddress& address, quint16 port);
    // Sends `data` from the room's port 7000 to its client: once, or with a rate `count` times
    // at `perSecond` (ending with a KEEPALIVE-DONE line); an empty error when it went (or started).
    QString sendToClient(const QByteArray& data, int count = 1, int perSecond = 0);
    // Sends `data` to the client from a socket bound to `from`, not the room's own address.
    QString spoofToClient(const QHostAddress& from, const QByteArray& data);

private:
    using Handler = std::function<void(QUdpSocket* socket, const QNetworkDatagram&)>;

    void addPort(const QString& address, quint16 port, Handler handler);
    void onReadyRead(QUdpSocket* socket);
    void handleDiscovery(QUdpSocket* socket, const QNetworkDatagram& datagram);
    void handleControl(QUdpSocket* socket, const QNetworkDatagram& datagram);
    void answer(QUdpSocket* socket, const QByteArray& data, const QHostAddress& to, quint16 port);
    void sendBatch();
    void answerSearch(const QNetworkDatagram& datagram, const QString& to);
    void print(const QString& line) const;

    int m_number;
    RoomConfig m_config;
    bool m_quiet;
    bool m_muted = false;
    QString m_error;
    QMap<quint16, QUdpSocket*> m_sockets;
    QMap<quint16, Handler> m_handlers;
    QMap<quint16, QString> m_addresses;
    QTimer m_announceTimer;
    QHostAddress m_client;
    quint16 m_clientPort = 0;
    // A paced run of datagrams to the client (the keepalive command).
    QTimer m_batchTimer;
    QByteArray m_batchData;
    int m_batchLeft = 0;
    int m_batchSent = 0;
    int m_batchPerTick = 0;
};
