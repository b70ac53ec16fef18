#include "Room.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <cstdio>

namespace {

const QHostAddress kGroup(QStringLiteral("239.255.255.250"));

bool IsSearch(const QByteArray& data) {
    return data.startsWith("M-SEARCH * HTTP/1.1");
}

// The first three parts of a dotted address.
QString Net24(const QString& address) {
    return address.section(QLatin1Char('.'), 0, 2);
}

} // namespace

Room::Room(int number, const RoomConfig& config, bool quiet, QObject* parent)
    : QObject(parent), m_number(number), m_config(config), m_quiet(quiet) {
    addPort(DiscoveryPort, [this](QUdpSocket* s, const QNetworkDatagram& d) { handleDiscovery(s, d); });
    connect(&m_announceTimer, &QTimer::timeout, this, &Room::announce);
}

void Room::addPort(quint16 port, Handler handler) {
    m_handlers.insert(port, std::move(handler));
}

bool Room::start() {
    const QHostAddress address(m_config.bindAddress);
    for (auto it = m_handlers.cbegin(); it != m_handlers.cend(); ++it) {
        auto* socket = new QUdpSocket(this);
        if (!socket->bind(address, it.key(), QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
            m_error = QStringLiteral("room %1: cannot bind %2:%3: %4")
                          .arg(m_number)
                          .arg(m_config.bindAddress)
                          .arg(it.key())
                          .arg(socket->errorString());
            return false;
        }
        const auto interfaces = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface& iface : interfaces) {
            for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
                if (entry.ip() == address)
                    socket->setMulticastInterface(iface);
            }
        }
        connect(socket, &QUdpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        m_sockets.insert(it.key(), socket);
    }
    if (m_config.announceIntervalMs > 0)
        m_announceTimer.start(m_config.announceIntervalMs);
    return true;
}

void Room::onReadyRead(QUdpSocket* socket) {
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram(65536);
        const auto handler = m_handlers.constFind(static_cast<quint16>(socket->localPort()));
        if (handler != m_handlers.cend())
            (*handler)(socket, datagram);
    }
}

QByteArray Room::notifyMessage() const {
    const RoomConfig& c = m_config;
    const QString st = QStringLiteral("urn:schemas-upnp-org:device:PanovidDevice:%1").arg(c.deviceType);
    QStringList lines{
        QStringLiteral("NOTIFY * HTTP/1.1"),
        QStringLiteral("HOST:239.255.255.250:1900"),
        QStringLiteral("CACHE-CONTROL:max-age=1800"),
        QStringLiteral("LOCATION:%1:%2").arg(c.locationHost).arg(c.locationPort),
        QStringLiteral("ALIAS:") + c.alias,
        QStringLiteral("SERVER:Linux UPnP/1.0 zeq-rx-emulator/1.0"),
        QStringLiteral("RESOURCE:%1:%2").arg(c.resourceHost).arg(c.resourcePort),
        QStringLiteral("ST:") + st,
        QStringLiteral("USN:uuid:zeq-rx-emulator-%1::%2").arg(QString(c.mac).remove(QLatin1Char(':')), st),
        QStringLiteral("MODEL:ZEQ-RX-EMULATOR"),
        QStringLiteral("SN:EMU%1").arg(m_number, 6, 10, QLatin1Char('0')),
        QStringLiteral("MAC:") + c.mac,
        QStringLiteral("VERSION:1.0.0"),
        QStringLiteral("BUILDTIME:2024-01-01 00:00:00"),
        QStringLiteral("SEED:%1").arg(m_number)};
    if (!c.usb1.isEmpty())
        lines << QStringLiteral("USB1:") + c.usb1;
    if (!c.usb2.isEmpty())
        lines << QStringLiteral("USB2:") + c.usb2;
    if (!c.usb3.isEmpty())
        lines << QStringLiteral("USB3:") + c.usb3;
    lines << c.extraHeaders;
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n")).toUtf8();
}

void Room::handleDiscovery(QUdpSocket*, const QNetworkDatagram& datagram) {
    if (IsSearch(datagram.data()))
        answerSearch(datagram, m_config.bindAddress);
}

void Room::handleMulticastSearch(const QNetworkDatagram& datagram) {
    if (!IsSearch(datagram.data()))
        return;
    const QString sender = datagram.senderAddress().toString();
    if (!m_config.anyScope && Net24(sender) != Net24(m_config.bindAddress))
        return;
    answerSearch(datagram, kGroup.toString());
}

void Room::answerSearch(const QNetworkDatagram& datagram, const QString& to) {
    const QString sender = datagram.senderAddress().toString();
    const quint16 port = static_cast<quint16>(datagram.senderPort());
    print(QStringLiteral("M-SEARCH room=%1 from=%2:%3 to=%4 hex=%5")
              .arg(m_number)
              .arg(sender)
              .arg(port)
              .arg(to, QString::fromLatin1(datagram.data().toHex())));
    if (m_muted || !m_config.answerSearches) {
        print(QStringLiteral("MUTED room=%1").arg(m_number));
        return;
    }
    m_sockets.value(DiscoveryPort)->writeDatagram(notifyMessage(), datagram.senderAddress(), port);
    print(QStringLiteral("NOTIFY room=%1 to=%2:%3").arg(m_number).arg(sender).arg(port));
}

void Room::announce() {
    if (m_muted)
        return;
    m_sockets.value(DiscoveryPort)->writeDatagram(notifyMessage(), kGroup, DiscoveryPort);
    print(QStringLiteral("NOTIFY room=%1 to=%2:%3").arg(m_number).arg(kGroup.toString()).arg(DiscoveryPort));
}

bool Room::setHeader(const QString& name, const QString& value) {
    RoomConfig& c = m_config;
    const QString n = name.toUpper();
    if (n == QLatin1String("ALIAS"))
        c.alias = value;
    else if (n == QLatin1String("MAC"))
        c.mac = value;
    else if (n == QLatin1String("USB1"))
        c.usb1 = value;
    else if (n == QLatin1String("USB2"))
        c.usb2 = value;
    else if (n == QLatin1String("USB3"))
        c.usb3 = value;
    else if (n == QLatin1String("TYPE"))
        c.deviceType = value.toInt();
    else
        return false;
    return true;
}

void Room::print(const QString& line) const {
    if (m_quiet)
        return;
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}
