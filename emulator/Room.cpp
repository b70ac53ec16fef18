/*
 * Plays one receiver: it announces itself by multicast, answers searches and replies to control
 * requests. The constructor only notes which handler belongs to which port; start() opens the
 * sockets, after which onReadyRead() passes each datagram to the handler of its port. Multicast
 * searches come from outside through handleMulticastSearch() and are answered from the room's own
 * socket. Messages and replies are built from m_config at the moment of sending, so a changed
 * setting counts from the next one. The last control sender is remembered as the client, the
 * target of what is sent unasked.
 */
#include "Room.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <algorithm>
#include <cstdio>

namespace {

const QHostAddress kGroup(QStringLiteral("239.255.255.250"));

// Looks at the request line alone, in exactly this spelling; the search's headers are not
// examined.
bool IsSearch(const QByteArray& data) {
    return data.startsWith("M-SEARCH * HTTP/1.1");
}

// The first three parts of a dotted address.
QString Net24(const QString& address) {
    return address.section(QLatin1Char('.'), 0, 2);
}

// Milliseconds since the emulator started, for the times of the control lines.
qint64 SinceStart() {
    // A static local, so the clock starts on the first call and is shared by the rooms.
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

QString HexOf(const QByteArray& data) {
    return QString::fromLatin1(data.toHex());
}

} // namespace

Room::Room(int number, const RoomConfig& config, bool quiet, QObject* parent)
    : QObject(parent), m_number(number), m_config(config), m_quiet(quiet) {
    // Called for its side effect: it starts the clock now, not at the first control request.
    SinceStart();
    addPort(m_config.bindAddress, DiscoveryPort,
            [this](QUdpSocket* s, const QNetworkDatagram& d) { handleDiscovery(s, d); });
    // A RESOURCE without an IPv4 host has nowhere to take control requests.
    if (QHostAddress(m_config.resourceHost).protocol() == QAbstractSocket::IPv4Protocol) {
        // One handler serves both control ports; the socket it is given tells which port was used
        // and sends the reply.
        const auto control = [this](QUdpSocket* s, const QNetworkDatagram& d) { handleControl(s, d); };
        addPort(m_config.resourceHost, CommandPort, control);
        addPort(m_config.resourceHost, LoginPort, control);
    }
    connect(&m_announceTimer, &QTimer::timeout, this, &Room::announce);
    connect(&m_batchTimer, &QTimer::timeout, this, &Room::sendBatch);
}

// Both tables use the port as key, which lets start() find the address for each handler. The
// address is kept per port because the control ports may be on another host address than
// discovery.
void Room::addPort(const QString& address, quint16 port, Handler handler) {
    m_handlers.insert(port, std::move(handler));
    m_addresses.insert(port, address);
}

bool Room::start() {
    for (auto it = m_handlers.cbegin(); it != m_handlers.cend(); ++it) {
        const QHostAddress address(m_addresses.value(it.key()));
        auto* socket = new QUdpSocket(this);
        // Sharing lets several sockets on this host use the same port, such as 1900, which the
        // emulator's multicast listener also binds.
        if (!socket->bind(address, it.key(), QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
            m_error = QStringLiteral("room %1: cannot bind %2:%3: %4")
                          .arg(m_number)
                          .arg(address.toString())
                          .arg(it.key())
                          .arg(socket->errorString());
            return false;
        }
        const auto interfaces = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface& iface : interfaces) {
            for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
                // Sends the room's multicast out of the interface that owns its address. Left to
                // the system, rooms on different networks could all announce on the default one.
                if (entry.ip() == address)
                    socket->setMulticastInterface(iface);
            }
        }
        connect(socket, &QUdpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        m_sockets.insert(it.key(), socket);
    }
    // Started after the sockets are bound, because announce() uses the discovery socket without a
    // null check. The first NOTIFY comes one interval later, not at once.
    if (m_config.announceIntervalMs > 0)
        m_announceTimer.start(m_config.announceIntervalMs);
    return true;
}

void Room::onReadyRead(QUdpSocket* socket) {
    // Reads until nothing is pending: QUdpSocket does not signal again for later datagrams while
    // earlier ones are left unread.
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram(65536);
        const auto handler = m_handlers.constFind(static_cast<quint16>(socket->localPort()));
        if (handler != m_handlers.cend())
            (*handler)(socket, datagram);
    }
}

// Built afresh for each NOTIFY. For room 1 with the default MAC, the USN contains
// "zeq-rx-emulator-020000000001" and the serial number is EMU000001.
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
    // Extra lines go last, unchanged, ahead of the empty line that closes the headers.
    lines << c.extraHeaders;
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n")).toUtf8();
}

void Room::handleDiscovery(QUdpSocket*, const QNetworkDatagram& datagram) {
    // No sender check here, unlike for multicast: whoever reaches the room's own address is
    // answered. Other datagrams are dropped without a log line.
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
    // Printed before the mute check, so a silent room still shows which searches reached it.
    print(QStringLiteral("M-SEARCH room=%1 from=%2:%3 to=%4 hex=%5")
              .arg(m_number)
              .arg(sender)
              .arg(port)
              .arg(to, QString::fromLatin1(datagram.data().toHex())));
    if (m_muted || !m_config.answerSearches) {
        print(QStringLiteral("MUTED room=%1").arg(m_number));
        return;
    }
    // Sent from the room's own socket even when the search came in on the shared one, so the
    // sender sees the room's address and port 1900 as the source.
    m_sockets.value(DiscoveryPort)->writeDatagram(notifyMessage(), datagram.senderAddress(), port);
    print(QStringLiteral("NOTIFY room=%1 to=%2:%3").arg(m_number).arg(sender).arg(port));
}

void Room::announce() {
    // Muting leaves the timer running, so announcements resume at the next tick after unmute.
    if (m_muted)
        return;
    m_sockets.value(DiscoveryPort)->writeDatagram(notifyMessage(), kGroup, DiscoveryPort);
    print(QStringLiteral("NOTIFY room=%1 to=%2:%3").arg(m_number).arg(kGroup.toString()).arg(DiscoveryPort));
}

// Names match in any case: "alias" works like "ALIAS". LOCATION, RESOURCE and the extra header
// lines cannot be changed here and give false.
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

void Room::handleControl(QUdpSocket* socket, const QNetworkDatagram& datagram) {
    const QByteArray data = datagram.data();
    const QHostAddress from = datagram.senderAddress();
    const quint16 fromPort = static_cast<quint16>(datagram.senderPort());
    print(QStringLiteral("CONTROL room=%1 port=%2 from=%3:%4 len=%5 at=%6 hex=%7")
              .arg(m_number)
              .arg(socket->localPort())
              .arg(from.toString())
              .arg(fromPort)
              .arg(data.size())
              .arg(SinceStart())
              .arg(HexOf(data)));
    // Set for each datagram, even one not understood below, so the newest sender replaces the
    // previous client and any address given through setClient().
    m_client = from;
    m_clientPort = fromPort;

    // Read as the receiver does: a C string, so the LOGIN request's padding ends it.
    const qsizetype nul = data.indexOf('\0');
    // The comparisons below are exact, so the padding has to go: "ZEQ_CMD=LOGIN" followed by zero
    // bytes becomes just the command. The log line above still shows the full datagram.
    const QByteArray request = nul < 0 ? data : data.left(nul);
    const RoomConfig& c = m_config;
    static const QByteArray verifyPrefix("ZEQ_CMD=PCODE_VERIFY&PCODE=");
    // Stays empty for an unknown request or a setting that says not to answer, and then nothing is
    // sent.
    QByteArray reply;
    if (request == "ZEQ_CMD=PCODE_CHECK") {
        if (c.checkAnswer)
            reply = QByteArray("3399(PCODE) Ans PCODE_CHECK=") + (c.pin.isEmpty() ? "0" : "1");
    } else if (request.startsWith(verifyPrefix)) {
        QString value = c.verifyAnswer;
        if (value == QLatin1String("auto")) {
            // With pin 1234, "PCODE=1234" gives 1 and "PCODE=0000" gives 0. The isEmpty() test
            // matters when no pin is set: an empty code would otherwise equal the empty pin and
            // count as right.
            const bool right = !c.pin.isEmpty() && request.mid(verifyPrefix.size()) == c.pin.toLatin1();
            value = right ? QStringLiteral("1") : QStringLiteral("0");
        }
        if (value != QLatin1String("none"))
            reply = "3399(PCODE) Ans PCODE_VERIFY=" + value.toLatin1();
    } else if (request == "ZEQ_CMD=LOGIN") {
        if (c.loginReply != QLatin1String("none"))
            reply = c.loginReply.toUtf8();
    } else if (request == "ZEQ_CMD=ZEQ_KEEPALIVE") {
        if (c.keepAliveAnswer)
            reply = "3399 Ans what r u talking";
    } else if (request == "ZEQ_CMD=LOGOUT") {
        if (c.logoutStatus != QLatin1String("none"))
            reply = "3399(LOGOUT) Ans STATUS=" + c.logoutStatus.toUtf8();
    }
    if (!reply.isEmpty())
        answer(socket, reply, from, fromPort);
}

// The datagram leaves through the given socket, so a reply comes from the same port the request
// was sent to.
void Room::answer(QUdpSocket* socket, const QByteArray& data, const QHostAddress& to, quint16 port) {
    socket->writeDatagram(data, to, port);
    print(QStringLiteral("REPLY room=%1 from=%2:%3 to=%4:%5 len=%6 hex=%7")
              .arg(m_number)
              .arg(socket->localAddress().toString())
              .arg(socket->localPort())
              .arg(to.toString())
              .arg(port)
              .arg(data.size())
              .arg(HexOf(data)));
}

bool Room::setControl(const QString& name, const QString& value, QString& error) {
    return SetControlSetting(m_config, name, value, error);
}

void Room::setClient(const QHostAddress& address, quint16 port) {
    m_client = address;
    m_clientPort = port;
}

// Returns an empty string on success, otherwise the error line to print. With perSecond at 0 or
// below it sends one datagram at once and ignores `count`; otherwise it starts a timed run.
QString Room::sendToClient(const QByteArray& data, int count, int perSecond) {
    QUdpSocket* socket = m_sockets.value(LoginPort);
    if (!socket)
        return QStringLiteral("ERROR room %1 has no control ports").arg(m_number);
    if (m_client.isNull())
        return QStringLiteral("ERROR room %1 has no client yet (see client)").arg(m_number);
    if (perSecond <= 0) {
        answer(socket, data, m_client, m_clientPort);
        return {};
    }
    // The batch fields describe a single run, so a second one is refused until the first is done.
    // Single sends return above and are still possible meanwhile.
    if (m_batchLeft > 0)
        return QStringLiteral("ERROR room %1 is still sending").arg(m_number);
    // Paced in 10 ms steps, so that a fast run does not overflow the client's receive buffer in
    // one burst but arrives at the asked rate.
    m_batchData = data;
    m_batchLeft = count;
    m_batchSent = 0;
    // 1000 a second makes 10 per tick, so a count of 25 goes out as 10, 10 and 5. The lower bound
    // of 1 matters because a step of 0 would leave m_batchLeft unchanged and the run would not
    // end.
    m_batchPerTick = std::max(1, perSecond / 100);
    // The timer starts before the first step because sendBatch() stops it when a short run is
    // finished at once. In the other order it would keep ticking after the end.
    m_batchTimer.start(10);
    sendBatch();
    return {};
}

void Room::sendBatch() {
    QUdpSocket* socket = m_sockets.value(LoginPort);
    const int n = std::min(m_batchLeft, m_batchPerTick);
    for (int i = 0; i < n; ++i) {
        if (socket->writeDatagram(m_batchData, m_client, m_clientPort) >= 0)
            ++m_batchSent;
    }
    // Counts attempts, while m_batchSent counts accepted writes. A run therefore ends even if
    // writes fail, and the closing line shows the smaller number.
    m_batchLeft -= n;
    if (m_batchLeft <= 0) {
        m_batchTimer.stop();
        print(QStringLiteral("KEEPALIVE-DONE room=%1 sent=%2").arg(m_number).arg(m_batchSent));
    }
}

QString Room::spoofToClient(const QHostAddress& from, const QByteArray& data) {
    if (m_client.isNull())
        return QStringLiteral("ERROR room %1 has no client yet (see client)").arg(m_number);
    QUdpSocket socket;
    // Port 0 lets the system pick a free port. The bind fails unless `from` is an address of this
    // host. The socket lives just for this one datagram, so a reply to it is not read.
    if (!socket.bind(from, 0))
        return QStringLiteral("ERROR cannot bind %1: %2").arg(from.toString(), socket.errorString());
    answer(&socket, data, m_client, m_clientPort);
    return {};
}

// Quiet mode drops the room's event lines; errors travel as return values or through m_error and
// are not affected. The flush lets a program reading a pipe see each event as it happens.
void Room::print(const QString& line) const {
    if (m_quiet)
        return;
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}
