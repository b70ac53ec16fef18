/*
 * Turns the command line into one complete RoomConfig per room, and holds the help text. Parsing
 * has two passes: the first reads the arguments into either the shared defaults or the newest
 * room, the second fills whatever still depends on the room's final bind address or its position.
 * The checks for control settings live in one function, which the parser and the running rooms'
 * control command both go through, so the two accept the same values. Errors are returned as text
 * in the result and nothing is printed here.
 */
#include "EmulatorOptions.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {

bool SplitHostPort(const QString& text, QString& host, quint16& port) {
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
        host = text;
        return !host.isEmpty();
    }
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    // The number is checked while still a uint: 70000 is refused here, whereas the cast below
    // would turn it into 4464. An empty port, as in "host:", fails in toUInt().
    if (!ok || p == 0 || p > 65535)
        return false;
    host = text.left(colon);
    port = static_cast<quint16>(p);
    return !host.isEmpty();
}

// Accepts exactly "on" and "off", in lower case. Any other word leaves `out` untouched, so a
// refused value does not disturb the setting.
bool OnOff(const QString& value, bool& out) {
    if (value == QLatin1String("on"))
        out = true;
    else if (value == QLatin1String("off"))
        out = false;
    else
        return false;
    return true;
}

} // namespace

// `error` must be empty on entry, because the result is simply whether it is still empty at the
// end. A refused value leaves the configuration as it was. The special words "auto" and "none" are
// stored as plain text here; Room::handleControl() gives them their meaning when a request comes
// in.
bool SetControlSetting(RoomConfig& c, const QString& name, const QString& value, QString& error) {
    if (name == QLatin1String("pin")) {
        // The pin is kept as text so that leading zeros survive: "0042" stays four characters, as
        // the client sends it. "123" and "12a4" are refused. Being static, the pattern is built
        // once.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{4}$"));
        if (value == QLatin1String("off"))
            c.pin.clear();
        else if (digits.match(value).hasMatch())
            c.pin = value;
        else
            error = QStringLiteral("pin is four digits or off: ") + value;
    } else if (name == QLatin1String("check-answer")) {
        if (!OnOff(value, c.checkAnswer))
            error = QStringLiteral("check-answer is on or off: ") + value;
    } else if (name == QLatin1String("verify-answer")) {
        // Any single word passes, so a test can have the room send a value such as 2 that "auto"
        // would not produce.
        if (value.isEmpty() || value.contains(QLatin1Char(' ')))
            error = QStringLiteral("verify-answer is auto, none or one word: ") + value;
        else
            c.verifyAnswer = value;
    } else if (name == QLatin1String("login-reply")) {
        // An empty reply would make the room send nothing, which already has the explicit word
        // "none", so a missing text is treated as a mistake.
        if (value.isEmpty())
            error = QStringLiteral("login-reply needs a text or none");
        else
            c.loginReply = value;
    } else if (name == QLatin1String("keepalive-answer")) {
        if (!OnOff(value, c.keepAliveAnswer))
            error = QStringLiteral("keepalive-answer is on or off: ") + value;
    } else if (name == QLatin1String("logout-status")) {
        // Unlike the LOGIN reply, this text is appended to a fixed beginning, so an empty one
        // would still send an answer, ending in "STATUS=".
        if (value.isEmpty())
            error = QStringLiteral("logout-status needs a text or none");
        else
            c.logoutStatus = value;
    } else {
        // The option parser passes on just the six names handled above, so this answers a mistyped
        // name in a control command.
        error = QStringLiteral("unknown control setting: ") + name;
    }
    return error.isEmpty();
}

// The defaults named in this text are written out by hand. Their real values are in RoomConfig and
// in the last loop of ParseEmulatorOptions(), so a change there, say to the 3000 ms interval, has
// to be repeated here. The same goes for the commands, which Emulator::command() implements.
QString EmulatorHelpText() {
    return QStringLiteral(
        "Usage: zeq-rx-emulator [GLOBAL OPTIONS] [ROOM OPTIONS] [--room ROOM OPTIONS]...\n"
        "\n"
        "Stands in for one or more meeting-room receivers on the local network. Each room answers\n"
        "an SSDP M-SEARCH on its own address (unicast, or multicast to 239.255.255.250:1900) with a\n"
        "unicast NOTIFY to the sender, and multicasts its NOTIFY every --interval milliseconds.\n"
        "It speaks the control protocol on ports 7005 and 7000 of its RESOURCE host: it answers the\n"
        "pin-code check and the pin code, LOGIN, ZEQ_KEEPALIVE and LOGOUT, each as set below.\n"
        "\n"
        "Room options given before the first --room apply to every room; each --room starts a room\n"
        "whose options follow it. Without --room there is one room.\n"
        "\n"
        "Room options:\n"
        "  --bind ADDR            IPv4 address the room listens on, port 1900 (default 127.0.0.1)\n"
        "  --location HOST[:PORT] LOCATION header (default BIND:1900); the application's key\n"
        "  --resource HOST[:PORT] RESOURCE header, where control requests go (default BIND:7000);\n"
        "                         the control ports are bound on HOST. \":PORT\" names no host: the\n"
        "                         room has no control ports\n"
        "  --alias NAME           room name, ALIAS header (default \"Room N\")\n"
        "  --mac MAC              MAC header (default 02:00:00:00:00:0N)\n"
        "  --type 8|14|15         device type version in ST (default 14; the application rejects 15)\n"
        "  --usb1 TEXT            USB1 device description (default: camera, microphone and speaker\n"
        "                         on BIND: Video@H264/1280x720x30 rtsp://BIND:554/video+Audio\n"
        "                         rtsp://BIND:554/audio+Speaker BIND:6000); \"\" sends no USB1 line\n"
        "  --usb2 TEXT, --usb3 TEXT  the other slots (default: none)\n"
        "  --header \"NAME:VALUE\"  one more header line, sent as given (repeatable)\n"
        "  --interval MS          multicast NOTIFY period in milliseconds, 0 for none (default 3000)\n"
        "  --no-answer            do not answer searches or probes (the room looks gone)\n"
        "  --any-scope            answer multicast searches from any sender (default: only senders\n"
        "                         whose address shares the first three parts with BIND)\n"
        "\n"
        "Control options of a room (the same settings as the control command below):\n"
        "  --pin DIGITS|off       ask for a pin code and accept these four digits (default off: the\n"
        "                         pin-code check is answered \"3399(PCODE) Ans PCODE_CHECK=0\")\n"
        "  --check-answer on|off  answer the pin-code check at all (default on)\n"
        "  --verify-answer auto|none|VALUE\n"
        "                         the pin code's answer \"3399(PCODE) Ans PCODE_VERIFY=VALUE\": auto\n"
        "                         gives 1 for the right pin and 0 otherwise; 2 means expired; none\n"
        "                         sends nothing (default auto)\n"
        "  --login-reply TEXT|none  the LOGIN reply, sent as given; none sends no reply (default\n"
        "                         \"3399(LOGIN) SCREEN_MODE=0&DISPLAYING=HDMIIN1\")\n"
        "  --keepalive-answer on|off  answer ZEQ_CMD=ZEQ_KEEPALIVE with \"3399 Ans what r u talking\"\n"
        "                         (default on; off makes a room that goes silent)\n"
        "  --logout-status TEXT|none  answer LOGOUT with \"3399(LOGOUT) Ans STATUS=TEXT\" (default\n"
        "                         SUCCESS; none sends no answer)\n"
        "\n"
        "Global options:\n"
        "  --quiet                print only READY and errors\n"
        "  -h, --help             this text\n"
        "\n"
        "Standard output: \"READY\" once every socket is bound, then one line per event:\n"
        "  M-SEARCH room=N from=IP:PORT to=ADDR hex=BYTES   (the request's exact bytes in hex)\n"
        "  NOTIFY room=N to=IP:PORT\n"
        "  CONTROL room=N port=7005|7000 from=IP:PORT len=BYTES at=MS hex=BYTES\n"
        "                         every datagram a control port receives: its exact length and\n"
        "                         bytes, and the milliseconds since the emulator started\n"
        "  REPLY room=N from=IP:PORT to=IP:PORT len=BYTES hex=BYTES   a datagram the room sent\n"
        "  KEEPALIVE-DONE room=N sent=COUNT                 the end of a keepalive command\n"
        "Commands on standard input, one per line (N is a room number from 1, or all when left out):\n"
        "  mute [N]               stop answering searches and probes, and stop announcing\n"
        "  unmute [N]             answer and announce again\n"
        "  announce [N]           multicast the NOTIFY now\n"
        "  set N NAME VALUE       change a header (ALIAS, USB1, ...) for later NOTIFYs\n"
        "  control N NAME VALUE   change a control setting: pin, check-answer, verify-answer,\n"
        "                         login-reply, keepalive-answer or logout-status, as the options\n"
        "Sent from the room's port 7000 to its client (the sender of its last control request):\n"
        "  client N IP[:PORT]     send to this client instead (default port 7000)\n"
        "  keepalive N [COUNT [PER_SECOND]]  send \"3399(KEEPALIVE)\" COUNT times (default 1),\n"
        "                         PER_SECOND of them a second (default 1000)\n"
        "  status N TEXT          send \"3399(status_change) TEXT\"\n"
        "  reply N TEXT           send TEXT as given\n"
        "  send N [HEX]           send these bytes (none: an empty datagram)\n"
        "  spoof N ADDR TEXT      send TEXT from another address of this host (ADDR, any port)\n"
        "  quit                   end the emulator\n"
        "\n"
        "Example, two rooms in the test network sandbox (tests/net/sandbox), room B asking for\n"
        "the pin code 1234:\n"
        "  zeq-rx-emulator --room --bind 192.168.50.10 --alias \"Room A\" \\\n"
        "                  --room --bind 10.20.0.10 --alias \"Room B\" --type 8 --pin 1234\n");
}

// Stops at the first argument it cannot use and puts the reason in options.error. The rooms are
// completed even then, so a filled list is no sign of success and the caller has to look at
// `error` and `help` first. As an example, "--type 8 --room --alias A --room --type 14" gives room
// 1 type 8 and alias A, and room 2 type 14 and the alias "Room 2".
EmulatorOptions ParseEmulatorOptions(const QStringList& arguments) {
    EmulatorOptions options;
    RoomConfig defaults;
    bool inRoom = false;
    // Looked up anew at each use, because adding a room may move the list's elements and leave an
    // older reference dangling.
    auto current = [&]() -> RoomConfig& { return inRoom ? options.rooms.last() : defaults; };

    for (int i = 0; i < arguments.size(); ++i) {
        const QString arg = arguments[i];
        // Takes the next argument whatever it looks like, so "--alias --quiet" names the room
        // "--quiet". It captures `i` by reference and moves it on; otherwise the loop would read
        // the value again as an option.
        auto value = [&](QString& out) {
            if (i + 1 >= arguments.size()) {
                options.error = arg + QStringLiteral(" needs a value");
                return false;
            }
            out = arguments[++i];
            return true;
        };
        QString v;
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            // Parsing goes on after this, so `help` and `error` can both be set.
            options.help = true;
        } else if (arg == QLatin1String("--quiet")) {
            options.quiet = true;
        } else if (arg == QLatin1String("--room")) {
            // Copies the shared defaults as they stand, not the previous room, so what one room
            // sets does not leak into the next. From here on options go to the new room, and the
            // defaults no longer change.
            options.rooms << defaults;
            inRoom = true;
        } else if (arg == QLatin1String("--bind")) {
            if (!value(v))
                break;
            // Text that is no address has an unknown protocol, so this one comparison refuses host
            // names as well as IPv6. The room binds to this value and compares its first three
            // parts with a searcher's address.
            if (QHostAddress(v).protocol() != QAbstractSocket::IPv4Protocol) {
                options.error = QStringLiteral("--bind needs an IPv4 address: ") + v;
                break;
            }
            current().bindAddress = v;
        } else if (arg == QLatin1String("--location") || arg == QLatin1String("--resource")) {
            if (!value(v))
                break;
            RoomConfig& r = current();
            const bool location = arg == QLatin1String("--location");
            // Handled before SplitHostPort(), which would refuse the missing host. ":7005" leaves
            // the host empty and sets the port to 7005, so the header reads "RESOURCE::7005".
            if (!location && v.startsWith(QLatin1Char(':'))) {
                bool ok = false;
                const uint p = v.mid(1).toUInt(&ok);
                if (!ok || p == 0 || p > 65535) {
                    options.error = arg + QStringLiteral(" needs HOST, HOST:PORT or :PORT: ") + v;
                    break;
                }
                // Drops a host that an earlier --resource or the shared defaults may have set. The
                // flag then keeps the last loop from putting the bind address in its place.
                r.resourceHost.clear();
                r.resourceNoHost = true;
                r.resourcePort = static_cast<quint16>(p);
                continue;
            }
            // Takes back a ":PORT" given earlier, for example among the shared defaults.
            if (!location)
                r.resourceNoHost = false;
            // Writes straight into the fields of the chosen header. When no port is given, the one
            // already there stays: 1900 or 7000, or what the shared defaults had set.
            if (!SplitHostPort(v, location ? r.locationHost : r.resourceHost,
                               location ? r.locationPort : r.resourcePort)) {
                options.error = arg + QStringLiteral(" needs HOST or HOST:PORT: ") + v;
                break;
            }
        } else if (arg == QLatin1String("--alias")) {
            if (!value(v))
                break;
            current().alias = v;
        } else if (arg == QLatin1String("--mac")) {
            if (!value(v))
                break;
            current().mac = v;
        } else if (arg == QLatin1String("--type")) {
            if (!value(v))
                break;
            // Compared as text, so "08" is refused and the toInt() below cannot fail.
            if (v != QLatin1String("8") && v != QLatin1String("14") && v != QLatin1String("15")) {
                options.error = QStringLiteral("--type is 8, 14 or 15: ") + v;
                break;
            }
            current().deviceType = v.toInt();
        } else if (arg == QLatin1String("--usb1")) {
            if (!value(v))
                break;
            current().usb1 = v;
            // Tells an empty description from one that was not given: `--usb1 ""` must stay empty,
            // so that the USB1 line is left out, while a missing option gets the built-in
            // description.
            current().usb1Given = true;
        } else if (arg == QLatin1String("--usb2")) {
            if (!value(v))
                break;
            current().usb2 = v;
        } else if (arg == QLatin1String("--usb3")) {
            if (!value(v))
                break;
            current().usb3 = v;
        } else if (arg == QLatin1String("--header")) {
            if (!value(v))
                break;
            // Adds to the list, so header lines from the shared defaults come before the room's
            // own.
            current().extraHeaders << v;
        } else if (arg == QLatin1String("--interval")) {
            if (!value(v))
                break;
            bool ok = false;
            const int ms = v.toInt(&ok);
            // 0 is allowed and means that Room::start() does not start the announce timer.
            if (!ok || ms < 0) {
                options.error = QStringLiteral("--interval needs milliseconds: ") + v;
                break;
            }
            current().announceIntervalMs = ms;
        } else if (arg == QLatin1String("--no-answer")) {
            current().answerSearches = false;
        } else if (arg == QLatin1String("--any-scope")) {
            current().anyScope = true;
        } else if (arg == QLatin1String("--pin") || arg == QLatin1String("--check-answer") ||
                   arg == QLatin1String("--verify-answer") || arg == QLatin1String("--login-reply") ||
                   arg == QLatin1String("--keepalive-answer") || arg == QLatin1String("--logout-status")) {
            if (!value(v))
                break;
            QString error;
            // The setting names are the option names without the two dashes: "--pin" becomes
            // "pin". `error` is a new string for each option because the function expects an empty
            // one.
            if (!SetControlSetting(current(), arg.mid(2), v, error)) {
                options.error = error;
                break;
            }
        } else {
            options.error = QStringLiteral("unknown option: ") + arg;
            break;
        }
    }
    // Without --room the shared defaults themselves become the single room.
    if (options.rooms.isEmpty())
        options.rooms << defaults;
    // Done after all arguments are read, since --bind may follow the other options of its room.
    // Filling these in when --room is met would use the bind address from before.
    for (int n = 0; n < options.rooms.size(); ++n) {
        RoomConfig& r = options.rooms[n];
        const QString number = QString::number(n + 1);
        if (r.locationHost.isEmpty())
            r.locationHost = r.bindAddress;
        // An empty host has two meanings, told apart by the flag: not given, which takes the bind
        // address, or left out on purpose, which stays empty.
        if (r.resourceHost.isEmpty() && !r.resourceNoHost)
            r.resourceHost = r.bindAddress;
        if (r.alias.isEmpty())
            r.alias = QStringLiteral("Room ") + number;
        // The room number is written as two hex digits: room 1 ends in 01, room 10 in 0a. The USN
        // header is built from the MAC, so different numbers also keep the rooms' USNs apart.
        if (r.mac.isEmpty())
            r.mac = QStringLiteral("02:00:00:00:00:%1").arg(n + 1, 2, 16, QLatin1Char('0'));
        // arg() replaces each %1, so the three addresses in the text all become the bind address.
        if (!r.usb1Given) {
            const QString h = r.bindAddress;
            r.usb1 =
                QStringLiteral(
                    "Video@H264/1280x720x30 rtsp://%1:554/video+Audio rtsp://%1:554/audio+Speaker %1:6000")
                    .arg(h);
        }
    }
    return options;
}
