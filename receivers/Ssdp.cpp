/*
 * Builds the search requests, reads announcements into the shared receiver table RX and keeps each
 * entry's Alive mark. ReadAnnouncement decodes a datagram, fills a fresh record from its header
 * lines, settles its pair and then updates or adds the entry with the same LOCATION. Alive is 1
 * after an announcement and 2 once ProbeListedRoom is about to send; ConfirmProbes turns what is
 * still 2 into 0, so it must run only after receivers had time to answer. RXLock guards the table,
 * while pair lookup and sending go through callbacks.
 */
#include "receivers/Ssdp.h"

#include "platform/Exceptions.h"
#include "receivers/DeviceDescription.h"
#include "utils/Address.h"
#include "utils/Config.h"
#include "utils/Log.h"

#include <QStringDecoder>

const char* const SsdpMulticastGroup = "239.255.255.250";

// HOST carries the local address of the sending pair, not the destination, so one request serves
// both the gateway and the multicast group but differs from pair to pair. The empty line at the
// end closes the headers.
QByteArray BuildSearchRequest(const QString& localAddress) {
    return "M-SEARCH * HTTP/1.1\r\n"
           "HOST:" +
           localAddress.toLatin1() +
           ":1900\r\n"
           "MAN:\"ssdp:discover\"\r\n"
           "MX:1\r\n"
           "ST:urn:schemas-upnp-org:device:PanovidDevice:15\r\n"
           "USER-AGENT:ZEQ/1.0 Windows/10.0.10240\r\n"
           "\r\n";
}

bool IsAcceptedDeviceType(const QString& st) {
    return st == QLatin1String("urn:schemas-upnp-org:device:PanovidDevice:8") ||
           st == QLatin1String("urn:schemas-upnp-org:device:PanovidDevice:14");
}

QString DecodeDatagram(const QByteArray& data) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion takes place when the decoder's result becomes a QString, so hasError() may be
    // asked only after this line.
    QString text = decoder.decode(data);
    if (!decoder.hasError())
        return text;
    // The failed attempt can have another length than the datagram. The fallback writes one
    // character per byte: the bytes 41 FF 42 (hex) become "A?B".
    text.resize(data.size());
    QChar* out = text.data();
    for (qsizetype i = 0; i < data.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(data[i]);
        out[i] = b < 128 ? QChar(b) : QLatin1Char('?');
    }
    return text;
}

namespace {

enum class Field {
    HOST,
    CACHE_CONTROL,
    LOCATION,
    ALIAS,
    SERVER,
    RESOURCE,
    ST,
    USN,
    MODEL,
    SN,
    MAC,
    VERSION,
    BUILDTIME,
    SEED,
    USB1,
    USB2,
    USB3
};

struct Prefix {
    QLatin1String text;
    Field field;
};

// The order is free: each text ends in its only colon, so no prefix begins another, and "USN:" is
// not taken for "SN:" because the match is made at the start of the line.
const Prefix kPrefixes[] = {
    {QLatin1String("HOST:"), Field::HOST},
    {QLatin1String("CACHE-CONTROL:"), Field::CACHE_CONTROL},
    {QLatin1String("LOCATION:"), Field::LOCATION},
    {QLatin1String("ALIAS:"), Field::ALIAS},
    {QLatin1String("SERVER:"), Field::SERVER},
    {QLatin1String("RESOURCE:"), Field::RESOURCE},
    {QLatin1String("ST:"), Field::ST},
    {QLatin1String("USN:"), Field::USN},
    {QLatin1String("MODEL:"), Field::MODEL},
    {QLatin1String("SN:"), Field::SN},
    {QLatin1String("MAC:"), Field::MAC},
    {QLatin1String("VERSION:"), Field::VERSION},
    {QLatin1String("BUILDTIME:"), Field::BUILDTIME},
    {QLatin1String("SEED:"), Field::SEED},
    {QLatin1String("USB1:"), Field::USB1},
    {QLatin1String("USB2:"), Field::USB2},
    {QLatin1String("USB3:"), Field::USB3},
};

// A Field added to the table above needs a case here too, since ReadAnnouncementHeaders uses the
// pointer without testing it.
QString* FieldOf(TNotifyRec& rec, Field field) {
    switch (field) {
    case Field::HOST:
        return &rec.HOST;
    case Field::CACHE_CONTROL:
        return &rec.CACHE_CONTROL;
    case Field::LOCATION:
        return &rec.LOCATION;
    case Field::ALIAS:
        return &rec.ALIAS;
    case Field::SERVER:
        return &rec.SERVER;
    case Field::RESOURCE:
        return &rec.RESOURCE;
    case Field::ST:
        return &rec.ST;
    case Field::USN:
        return &rec.USN;
    case Field::MODEL:
        return &rec.MODEL;
    case Field::SN:
        return &rec.SN;
    case Field::MAC:
        return &rec.MAC;
    case Field::VERSION:
        return &rec.VERSION;
    case Field::BUILDTIME:
        return &rec.BUILDTIME;
    case Field::SEED:
        return &rec.SEED;
    case Field::USB1:
        return &rec.USB1;
    case Field::USB2:
        return &rec.USB2;
    case Field::USB3:
        return &rec.USB3;
    }
    return nullptr;
}

} // namespace

void ReadAnnouncementHeaders(const QString& text, TNotifyRec& rec) {
    qsizetype start = 0;
    const qsizetype n = text.size();
    // With start equal to n, after a closing CR or for an empty text, one last empty line is read
    // and matches nothing; start then becomes n + 1 and ends the loop.
    while (start <= n) {
        qsizetype end = text.indexOf(QLatin1Char('\r'), start);
        if (end < 0)
            end = n;
        // Splitting at CR leaves the LF at the head of the next line. Without the trim, no prefix
        // after the first line would match.
        const QString line = config::TrimControl(text.mid(start, end - start));
        start = end + 1;
        for (const Prefix& p : kPrefixes) {
            if (!line.startsWith(p.text))
                continue;
            const QString value = config::TrimControl(line.mid(p.text.size()));
            QString* field = FieldOf(rec, p.field);
            // "USB1:a" followed by "USB1:b" gives "a+b"; while the field is still empty the value
            // is stored without a "+".
            const bool joined = p.field == Field::USB1 || p.field == Field::USB2 || p.field == Field::USB3;
            if (joined && !field->isEmpty())
                *field += QLatin1Char('+') + value;
            else
                *field = value;
            break;
        }
    }
}

QList<PairNetwork> RXPairNetworks;

QString WildcardBindingIP(const QString& knownBindingIP, const QString& senderIP,
                          const QList<PairNetwork>& pairs) {
    if (!knownBindingIP.isEmpty()) {
        for (const PairNetwork& p : pairs) {
            if (p.address == knownBindingIP)
                return knownBindingIP;
        }
    }
    const QString pairAddress = PairAddressForHost(pairs, senderIP);
    return pairAddress.isEmpty() ? QStringLiteral("0.0.0.0") : pairAddress;
}

AnnouncementResult ReadAnnouncement(const QByteArray& data, const QString& bindingIP, const QString& senderIP,
                                    const QString& searchKeyword, bool& doChangeDevice) {
    AnnouncementResult result;
    try {
        const QString text = DecodeDatagram(data);
        if (!text.contains(QLatin1String("NOTIFY * HTTP/1.1")))
            return result;
        result.notify = true;

        TNotifyRec rec;
        {
            // Only the copy of the shared blank record needs the lock; the parsing that follows
            // works on the local rec, without holding it.
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            CopyNotifyRec(EmptyRec, rec);
            rec.Keyword = searchKeyword;
        }
        rec.BindingIP = bindingIP;
        ReadAnnouncementHeaders(text, rec);

        // What the log counts a room's repeated lines under: the room's own address, else the
        // sender's.
        const QString room = rec.LOCATION.isEmpty() ? senderIP : rec.LOCATION;
        // The USB texts are parsed only now because repeated lines must first have been joined
        // into one value.
        if (!rec.USB1.isEmpty())
            ParseUSBStr("USB1", rec.USB1.toUtf8(), rec.usb1_video_type, rec.usb1_video_resotuion,
                        rec.usb1_video_url, rec.usb1_audio_url, rec.usb1_speaker_url, room);
        if (!rec.USB2.isEmpty())
            ParseUSBStr("USB2", rec.USB2.toUtf8(), rec.usb2_video_type, rec.usb2_video_resotuion,
                        rec.usb2_video_url, rec.usb2_audio_url, rec.usb2_speaker_url, room);
        if (!rec.USB3.isEmpty())
            ParseUSBStr("USB3", rec.USB3.toUtf8(), rec.usb3_video_type, rec.usb3_video_resotuion,
                        rec.usb3_video_url, rec.usb3_audio_url, rec.usb3_speaker_url, room);

        // A refused type leaves the table untouched, yet notify stays true for the caller.
        if (!IsAcceptedDeviceType(rec.ST)) {
            LogRoomLine(room, QStringLiteral("SSDPUDPServerUDPRead: Unknown ST = ") + rec.ST);
            return result;
        }
        result.accepted = true;

        // Held from the lookup to the end of the update, so that found still names the same entry
        // when it is written.
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        int found = -1;
        for (int i = 0; i < RXCount; ++i) {
            if (RX[i].LOCATION == rec.LOCATION) {
                found = i;
                break;
            }
        }
        // Must stand between the lookup and the copy into RX: it needs the entry's old BindingIP,
        // which that copy overwrites.
        if (bindingIP == QLatin1String("0.0.0.0"))
            rec.BindingIP =
                WildcardBindingIP(found >= 0 ? RX[found].BindingIP : QString(), senderIP, RXPairNetworks);
        if (found >= 0) {
            // known refers to the entry itself, so the comparison has to come before the copy;
            // afterwards name and MAC address would always look unchanged.
            const TNotifyRec& known = RX[found];
            // Listed at all (a probed room, at 2, shows as one at 1), its name, its MAC address.
            result.listChanged = known.Alive <= 0 || known.ALIAS != rec.ALIAS || known.MAC != rec.MAC;
            CopyNotifyRec(rec, RX[found]);
            RX[found].Alive = 1;
        }
        // Storing the new USB1 in RXData makes a repeat of the same announcement raise no second
        // device change.
        if (!RXIP.isEmpty() && RXData.LOCATION == rec.LOCATION && RXData.USB1 != rec.USB1) {
            RXData.USB1 = rec.USB1;
            doChangeDevice = true;
            result.changeDevice = true;
        }
        // With the table full a new receiver is dropped: accepted is true, entered stays false.
        if (found < 0 && RXCount < RXMaxCount) {
            rec.dataType = searchKeyword.isEmpty() ? 0 : 1;
            CopyNotifyRec(rec, RX[RXCount]);
            RX[RXCount].Alive = 1;
            ++RXCount;
            result.entered = true;
            result.listChanged = true;
        }
    } catch (const std::exception& e) {
        // Flags set before the exception are kept, so a NOTIFY whose parsing failed still reports
        // notify.
        result.failureLine = QStringLiteral("SSDPUDPServerUDPRead: Class = ") + ExceptionClassName(e) +
                             QStringLiteral(", Msg = ") + ExceptionMessage(e);
    }
    return result;
}

bool MarkUnpairedReceivers(const PairFinder& boundPair) {
    bool marked = false;
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    for (int i = 0; i < RXCount; ++i) {
        // A probed entry, at 2, also counts as live here. The finder is called with RXLock held,
        // and only for entries above 0.
        if (RX[i].Alive > 0 && boundPair(RX[i].BindingIP) >= 1)
            continue;
        // Entries already at 0 come here too, so true means that some entry is not live, not that
        // one has just changed.
        RX[i].Alive = 0;
        marked = true;
    }
    return marked;
}

bool ProbeListedRoom(const QString& host, int idx, bool search2, const PairFinder& activePair,
                     const ProbeSender& send) {
    QString bindingIP;
    int pair = -1;
    {
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        // Without Search2 only the connected room is probed; with none connected, nothing is.
        if (!search2 && (RXIP.isEmpty() || host != RXIP))
            return false;
        // idx comes from a row of the room list, so it is checked against the table as it is now.
        if (idx < 0 || idx >= RXCount || RX[idx].BindingIP.isEmpty())
            return false;
        bindingIP = RX[idx].BindingIP;
        pair = activePair(bindingIP);
        if (pair < 1)
            return false;
        // Set before sending: an answer read on the listener thread then puts 1 over the 2. The
        // other way round, a quick answer's 1 could be overwritten and ConfirmProbes would drop a
        // live room.
        RX[idx].Alive = 2;
    }
    // Sent from copies, with the lock released. If send throws, the entry stays at 2 until
    // ConfirmProbes or an announcement changes it.
    send(pair, host, BuildSearchRequest(bindingIP));
    return true;
}

bool ConfirmProbes() {
    bool marked = false;
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    for (int i = 0; i < RXCount; ++i) {
        // Rooms that answered are back at 1 and are passed over.
        if (RX[i].Alive == 2) {
            RX[i].Alive = 0;
            marked = true;
        }
    }
    return marked;
}

void SendSearchRequests(const QList<platform::LocalAddress>& addresses, bool broadcast, bool wifiOnly,
                        const std::function<QString()>& wifiDevice,
                        const std::function<QString(const QString& interfaceName)>& gateway,
                        const PairFinder& activePair, const SearchSender& send) {
    QString wifi;
    if (wifiOnly)
        wifi = wifiDevice();
    for (const platform::LocalAddress& a : addresses) {
        if (!a.isIPv4 || !platform::IsNetworkPortName(a.interfaceName) || !IsLocalIP(a.address))
            continue;
        if (wifiOnly && a.interfaceName != wifi)
            continue;
        const QString gw = gateway(a.interfaceName);
        const int pair = activePair(a.address);
        // Addresses beyond the cap in PairNetworks have no pair and drop out here.
        if (pair < 1)
            continue;
        const QByteArray request = BuildSearchRequest(a.address);
        if (!gw.isEmpty())
            send(SearchDatagram{pair, gw, false, request});
        // Does not depend on the gateway: an address without one still searches by multicast.
        if (broadcast)
            send(SearchDatagram{pair, QString::fromLatin1(SsdpMulticastGroup), true, request});
    }
}
