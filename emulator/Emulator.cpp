/*
 * Runs the emulated rooms in one Qt event loop and steers them from standard input. start() binds
 * the rooms first, then the shared multicast socket, and last sets up the streams object and the
 * input notifier. A multicast datagram is read once and handed to each room, which decides for
 * itself whether to answer. Input lines go from onStdin() to command(), which picks rooms with
 * select() and returns the one line to print. Datagrams and commands are handled in event-loop
 * callbacks, so a slow command holds up the sockets too.
 */
#include "Emulator.h"

#include "RoomStreams.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <unistd.h>

Emulator::Emulator(const EmulatorOptions& options, QObject* parent) : QObject(parent), m_options(options) {
    // Room numbers start at 1 while the list starts at 0: room n sits at m_rooms[n - 1], which
    // select() relies on. The rooms are children of this object and are deleted with it.
    for (int i = 0; i < options.rooms.size(); ++i)
        m_rooms << new Room(i + 1, options.rooms[i], options.quiet, this);
}

// Stops at the first failure and leaves its text in m_error. What was bound before the failure is
// not undone here, so after false the object is fit for reporting the error, not for a second
// start().
bool Emulator::start() {
    for (Room* room : m_rooms) {
        if (!room->start()) {
            m_error = room->error();
            return false;
        }
    }
    // Bound to the group itself, so unicast traffic to port 1900 of this host stays with the
    // application's sockets and the rooms' own ones.
    const QHostAddress group(QStringLiteral("239.255.255.250"));
    // Other sockets on this host, the rooms' own among them, use the same port 1900; without
    // sharing, one of the binds would fail.
    const auto mode = QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint;
    if (!m_multicast.bind(group, Room::DiscoveryPort, mode) &&
        !m_multicast.bind(QHostAddress::AnyIPv4, Room::DiscoveryPort, mode)) {
        m_error = QStringLiteral("cannot bind the multicast listener: ") + m_multicast.errorString();
        return false;
    }
    // Every interface that can carry multicast joins, so searches leaving any of them arrive.
    const auto interfaces = QNetworkInterface::allInterfaces();
    // An interface without IPv4 is passed over because the group is an IPv4 address. The join
    // names the interface, since a join without one would take a single interface of the system's
    // choosing.
    for (const QNetworkInterface& iface : interfaces) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::CanMulticast))
            continue;
        bool hasIPv4 = false;
        for (const QNetworkAddressEntry& e : iface.addressEntries())
            hasIPv4 |= e.ip().protocol() == QAbstractSocket::IPv4Protocol;
        if (hasIPv4)
            m_multicast.joinMulticastGroup(group, iface);
    }
    connect(&m_multicast, &QUdpSocket::readyRead, this, &Emulator::onMulticast);
    m_streams = new RoomStreams(m_rooms, m_options.quiet, this);
    m_streams->start();

    m_stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_stdin, &QSocketNotifier::activated, this, &Emulator::onStdin);
    return true;
}

void Emulator::onMulticast() {
    // Drains the socket, as one readyRead can stand for several datagrams. The limit of 65536 is
    // above the largest UDP payload, so nothing is cut.
    while (m_multicast.hasPendingDatagrams()) {
        const QNetworkDatagram d = m_multicast.receiveDatagram(65536);
        for (Room* room : m_rooms)
            room->handleMulticastSearch(d);
    }
}

void Emulator::onStdin() {
    char buffer[4096];
    // One read per activation: the notifier has reported input, so this does not block, and bytes
    // beyond 4096 raise the notifier again.
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        // A descriptor at end of input stays readable, so an enabled notifier would fire without
        // pause.
        m_stdin->setEnabled(false); // end of input: go on running
        return;
    }
    m_stdinBuffer.append(buffer, n);
    qsizetype eol;
    // A read may end in mid-line or hold several lines. "mute 1\nunm" runs "mute 1" and keeps
    // "unm" until the rest arrives.
    while ((eol = m_stdinBuffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_stdinBuffer.left(eol)).trimmed();
        m_stdinBuffer.remove(0, eol + 1);
        if (line.isEmpty())
            continue;
        const QString answer = command(line);
        std::fprintf(stdout, "%s\n", answer.toUtf8().constData());
        // Output to a pipe is block-buffered; without the flush a program waiting for the answer
        // would not see it.
        std::fflush(stdout);
    }
}

// Writes `error` only on failure, so callers pass in an empty string and test it afterwards. "2"
// gives m_rooms[1]; "0", "x" or a number above the room count gives the error.
QList<Room*> Emulator::select(const QString& which, QString& error) const {
    if (which.isEmpty() || which == QLatin1String("all"))
        return m_rooms;
    bool ok = false;
    const int n = which.toInt(&ok);
    if (!ok || n < 1 || n > m_rooms.size()) {
        error = QStringLiteral("ERROR no room ") + which;
        return {};
    }
    return {m_rooms[n - 1]};
}

QString Emulator::command(const QString& line) {
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    // Takes the whole remainder, inner spaces included. "set 2 ALIAS Room B" leaves "2 ALIAS Room
    // B", from which the set branch takes "2", "ALIAS" and the value "Room B".
    const QString rest = line.section(QLatin1Char(' '), 1);
    QString error;
    // The streams object sees the line first, so a command it accepts does not reach the verbs
    // below. It is null until start() has created it.
    if (QString answer; m_streams && m_streams->command(line, answer))
        return answer;
    if (verb == QLatin1String("quit")) {
        // Asks the event loop to end but returns here, so the answer is still printed.
        QCoreApplication::quit();
        return QStringLiteral("OK quit");
    }
    if (verb == QLatin1String("mute") || verb == QLatin1String("unmute") ||
        verb == QLatin1String("announce")) {
        const QList<Room*> rooms = select(rest.trimmed(), error);
        if (!error.isEmpty())
            return error;
        for (Room* r : rooms) {
            if (verb == QLatin1String("announce"))
                r->announce();
            else
                r->setMuted(verb == QLatin1String("mute"));
        }
        return QStringLiteral("OK ") + line;
    }
    if (verb == QLatin1String("set")) {
        const QString which = rest.section(QLatin1Char(' '), 0, 0);
        const QString name = rest.section(QLatin1Char(' '), 1, 1);
        const QString value = rest.section(QLatin1Char(' '), 2);
        const QList<Room*> rooms = select(which, error);
        if (!error.isEmpty())
            return error;
        for (Room* r : rooms) {
            // Whether a name is known does not depend on the room, so a bad one fails at the first
            // room, before anything has changed.
            if (!r->setHeader(name, value))
                return QStringLiteral("ERROR unknown header ") + name;
            if (m_streams)
                m_streams->follow(r);
        }
        return QStringLiteral("OK ") + line;
    }
    if (verb == QLatin1String("control")) {
        const QString which = rest.section(QLatin1Char(' '), 0, 0);
        const QString name = rest.section(QLatin1Char(' '), 1, 1);
        const QString value = rest.section(QLatin1Char(' '), 2);
        const QList<Room*> rooms = select(which, error);
        if (!error.isEmpty())
            return error;
        for (Room* r : rooms) {
            // setControl() reports success by `error` still being empty; the check above makes
            // sure it is empty on entry.
            if (!r->setControl(name, value, error))
                return QStringLiteral("ERROR ") + error;
        }
        return QStringLiteral("OK ") + line;
    }
    if (verb == QLatin1String("client") || verb == QLatin1String("keepalive") ||
        verb == QLatin1String("status") || verb == QLatin1String("reply") || verb == QLatin1String("send") ||
        verb == QLatin1String("spoof")) {
        const QString which = rest.section(QLatin1Char(' '), 0, 0);
        const QString args = rest.section(QLatin1Char(' '), 1);
        const QList<Room*> rooms = select(which, error);
        if (!error.isEmpty())
            return error;
        for (Room* r : rooms) {
            QString failed;
            if (verb == QLatin1String("client")) {
                const QString host = args.section(QLatin1Char(':'), 0, 0);
                const QString port = args.section(QLatin1Char(':'), 1);
                const QHostAddress address(host);
                const uint p = port.isEmpty() ? Room::LoginPort : port.toUInt();
                if (address.protocol() != QAbstractSocket::IPv4Protocol || p == 0 || p > 65535)
                    return QStringLiteral("ERROR client needs IP[:PORT]: ") + args;
                r->setClient(address, static_cast<quint16>(p));
            } else if (verb == QLatin1String("keepalive")) {
                bool ok1 = true, ok2 = true;
                const QString countText = args.section(QLatin1Char(' '), 0, 0);
                const QString rateText = args.section(QLatin1Char(' '), 1, 1);
                // ok1 and ok2 start as true so that a word left out counts as valid: "keepalive 1
                // 5" means five datagrams at 1000 a second.
                const int count = countText.isEmpty() ? 1 : countText.toInt(&ok1);
                const int rate = rateText.isEmpty() ? 1000 : rateText.toInt(&ok2);
                if (!ok1 || !ok2 || count < 1 || rate < 1)
                    return QStringLiteral("ERROR keepalive needs [COUNT [PER_SECOND]]: ") + args;
                failed = r->sendToClient("3399(KEEPALIVE)", count, rate);
            } else if (verb == QLatin1String("status")) {
                failed = r->sendToClient("3399(status_change) " + args.toUtf8());
            } else if (verb == QLatin1String("reply")) {
                failed = r->sendToClient(args.toUtf8());
            } else if (verb == QLatin1String("send")) {
                const QByteArray hex = args.trimmed().toLatin1();
                const auto bytes = QByteArray::fromHex(hex);
                // fromHex() skips characters that are not hex, so the bytes are turned back and
                // compared. "0g" or an odd count such as "0a1" comes back different and is
                // refused; an empty text matches and sends an empty datagram.
                if (bytes.toHex() != hex.toLower())
                    return QStringLiteral("ERROR send needs hex bytes: ") + args;
                failed = r->sendToClient(bytes);
            } else {
                const QHostAddress from(args.section(QLatin1Char(' '), 0, 0));
                if (from.protocol() != QAbstractSocket::IPv4Protocol)
                    return QStringLiteral("ERROR spoof needs ADDR TEXT: ") + args;
                failed = r->spoofToClient(from, args.section(QLatin1Char(' '), 1).toUtf8());
            }
            // The first room that fails ends the command; rooms before it have already sent.
            if (!failed.isEmpty())
                return failed;
        }
        return QStringLiteral("OK ") + line;
    }
    return QStringLiteral("ERROR unknown command ") + verb;
}
