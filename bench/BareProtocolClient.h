// The least a client of the rooms' protocol does while it idles, as a yardstick for the
// application's own idle cost: one thread, a Qt application object like the application's, the
// protocol's timers and the datagrams they cause, and nothing else.
//
//  - every 5 s the periodic search: an M-SEARCH to the listed room, whose answer is read;
//  - every 5 s the keep-alive: while connected, three ZEQ_KEEPALIVE datagrams to the room's
//    control port, whose answers are read;
//  - every 2 s the transmitter-volume check: whether the volume's archive is there;
//  - the room's announcements (every 3 s), read as they come: a room list must hear them.
//
// The timers start together and tick on the same half second (precise timers, whose multiples
// fall due in one wake-up), so the yardstick is as frugal as the job allows. The half second keeps
// them off the whole seconds where the application's idle timers tick (and the quarter where the
// timers-alone yardstick ticks): measured side by side, a processor woken by one of them would be
// found awake by the other, which would then look cheaper than it is. Each datagram is read and its LOCATION line looked up, no more.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QString>
#include <QTimer>
#include <QUdpSocket>
#include <ctime>
#include <initializer_list>
#include <utility>
#include <vector>

namespace yardstick {

constexpr quint16 SsdpPort = 1900;
constexpr quint16 ControlPort = 7000;

// Starts `timers` together, precise, `intoSecond` ms past the next whole second of the monotonic
// clock (Qt's whole seconds are that clock's).
inline void startInto(int intoSecond, std::initializer_list<std::pair<QTimer*, int>> timers) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int past = int(now.tv_nsec / 1000000);
    const int wait = (past < intoSecond ? intoSecond : 1000 + intoSecond) - past;
    const std::vector<std::pair<QTimer*, int>> all(timers);
    for (const auto& [timer, interval] : all)
        timer->setTimerType(Qt::PreciseTimer);
    QTimer::singleShot(wait, Qt::PreciseTimer, [all] {
        for (const auto& [timer, interval] : all)
            timer->start(interval);
    });
}

inline void readAll(QUdpSocket& socket, qint64& seen) {
    while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket.receiveDatagram(8192);
        if (datagram.data().indexOf("LOCATION:") >= 0)
            ++seen;
    }
}

// Arguments: the room's address, the local address to search and keep alive from, and "1" when
// connected. Runs until killed.
inline int RunBareProtocolClient(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 5)
        return 2;
    const QHostAddress room(QString::fromLatin1(argv[2]));
    const QHostAddress local(QString::fromLatin1(argv[3]));
    const bool connected = QByteArray(argv[4]) == "1";
    qint64 seen = 0;

    // The announcements, on the discovery port of every address, as the group's members.
    QUdpSocket announcements;
    announcements.bind(QHostAddress::AnyIPv4, SsdpPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        if (i.flags().testFlag(QNetworkInterface::CanMulticast))
            announcements.joinMulticastGroup(QHostAddress(QStringLiteral("239.255.255.250")), i);
    }
    QObject::connect(&announcements, &QUdpSocket::readyRead, [&] { readAll(announcements, seen); });

    // Searches and keep-alives go out from the local address and their answers come back to it.
    QUdpSocket control;
    control.bind(local, 0);
    QObject::connect(&control, &QUdpSocket::readyRead, [&] { readAll(control, seen); });

    const QByteArray search = "M-SEARCH * HTTP/1.1\r\nHOST:" + local.toString().toLatin1() +
                              ":1900\r\nMAN:\"ssdp:discover\"\r\nMX:3\r\nST:ssdp:all\r\n\r\n";
    const QByteArray keepAlive = "ZEQ_CMD=ZEQ_KEEPALIVE";
    const QString volumes[] = {QStringLiteral("/media/%1/Lumiroom/config.zip").arg(qEnvironmentVariable("USER")),
                               QStringLiteral("/run/media/%1/Lumiroom/config.zip").arg(qEnvironmentVariable("USER"))};

    QTimer searchTimer, keepAliveTimer, volumeTimer;
    QObject::connect(&searchTimer, &QTimer::timeout, [&] { control.writeDatagram(search, room, SsdpPort); });
    QObject::connect(&keepAliveTimer, &QTimer::timeout, [&] {
        if (!connected)
            return;
        for (int i = 0; i < 3; ++i)
            control.writeDatagram(keepAlive, room, ControlPort);
    });
    bool volumeThere = false;
    QObject::connect(&volumeTimer, &QTimer::timeout, [&] {
        volumeThere = QFile::exists(volumes[0]) || QFile::exists(volumes[1]);
    });
    startInto(500, {{&searchTimer, 5000}, {&keepAliveTimer, 5000}, {&volumeTimer, 2000}});
    return app.exec();
}

// The same timers with handlers that do nothing, reading nothing: the floor under any client. It
// ticks a quarter of a second from both others.
inline int RunProtocolTimersAlone(int argc, char** argv) {
    QApplication app(argc, argv);
    QTimer searchTimer, keepAliveTimer, volumeTimer;
    for (QTimer* t : {&searchTimer, &keepAliveTimer, &volumeTimer})
        QObject::connect(t, &QTimer::timeout, [] {});
    startInto(250, {{&searchTimer, 5000}, {&keepAliveTimer, 5000}, {&volumeTimer, 2000}});
    return app.exec();
}

} // namespace yardstick
