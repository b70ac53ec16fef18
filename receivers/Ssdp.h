// Discovery on the wire and in the table: the search request, the reading of receivers'
// announcements into the receiver table, and the periodic probe bookkeeping.
#pragma once

#include "platform/LocalAddresses.h"
#include "receivers/ReceiverTable.h"
#include "receivers/SocketPairs.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

constexpr quint16 SsdpPort = 1900;
extern const char* const SsdpMulticastGroup; // "239.255.255.250"

// The seven-line M-SEARCH request with HOST = localAddress:1900.
QByteArray BuildSearchRequest(const QString& localAddress);

// Whether an announcement's ST is one of the two accepted device types (versions 8 and 14).
bool IsAcceptedDeviceType(const QString& st);

// The datagram as UTF-8; invalid UTF-8 is taken byte by byte as ASCII (bytes above 127 as "?").
QString DecodeDatagram(const QByteArray& data);

// Fills rec's header fields from the announcement text: lines split at CR and trimmed; a known
// upper-case prefix at the line's start; repeated USB1..USB3 lines joined with "+"; every other
// field takes its last line.
void ReadAnnouncementHeaders(const QString& text, TNotifyRec& rec);

struct AnnouncementResult {
    bool notify = false;       // a NOTIFY: the room list should be refreshed when it is visible
    bool accepted = false;     // the device type was accepted and the table was consulted
    bool entered = false;      // a new receiver took a slot
    bool changeDevice = false; // the connected receiver announced a different USB1
    // What the room list shows of the table changed: a new receiver, or a known one whose state,
    // name or MAC address differs now. A room repeating itself changes nothing on screen.
    bool listChanged = false;
    // When reading failed: the log line "SSDPUDPServerUDPRead: Class = ..., Msg = ...", to be
    // written after the room list has been refreshed (whether it is visible or not).
    QString failureLine;
};

// The address pairs 1, 2, ... as the last socket rebuild made them, for placing announcements
// that only the wildcard pair heard (multicast ones). Guarded by RXLock.
extern QList<PairNetwork> RXPairNetworks;

// The BindingIP of an announcement from senderIP heard only on the wildcard pair. A known
// receiver keeps its BindingIP while that still names a pair's address, so that it goes on being
// probed; otherwise the receiver takes the address of the pair whose network holds the sender
// most narrowly, and "0.0.0.0" when no pair's does. knownBindingIP is empty for a receiver not in the table.
QString WildcardBindingIP(const QString& knownBindingIP, const QString& senderIP,
                          const QList<PairNetwork>& pairs);

// Reads one datagram from senderIP of a discovery socket bound to bindingIP ("0.0.0.0" for pair 0)
// on the listener thread. searchKeyword is the main window's SSDPSearchKeyword, read under RXLock;
// doChangeDevice is set (never cleared) under RXLock together with RXData.USB1. Holds RXLock only
// for the table operation; never throws.
AnnouncementResult ReadAnnouncement(const QByteArray& data, const QString& bindingIP, const QString& senderIP,
                                    const QString& searchKeyword, bool& doChangeDevice);

// The pair (1..UDPServerCount - 1) whose discovery socket is bound to an address, or -1.
using PairFinder = std::function<int(const QString& address)>;

// Periodic search with Search2 on: every entry that is not live on a current address pair gets
// Alive 0. Returns whether any entry was set (the room list is then refreshed).
bool MarkUnpairedReceivers(const PairFinder& boundPair);

// Sends one probe: the request (HOST = bindingIP) from pair `pair`'s discovery socket to host:1900.
using ProbeSender = std::function<void(int pair, const QString& host, const QByteArray& request)>;

// One listed room of the periodic search: skipped unless search2 or host is the connected RXIP, unless
// idx < RXCount with a non-empty BindingIP, and unless an active pair is bound to that BindingIP;
// otherwise its Alive becomes 2 (under RXLock) and the probe is sent (outside it). Returns whether a
// probe was sent. A send failure is thrown.
bool ProbeListedRoom(const QString& host, int idx, bool search2, const PairFinder& activePair,
                     const ProbeSender& send);

// The probes for the room list's rows (anything with LOCATION and Tag, such as TFilteredRec).
// `probed` becomes true as soon as one probe was sent (PeriodicalConfirmTimer is then switched
// on), and stays so when a later send fails and ends the probes: the rooms probed before the
// failure still get their confirmation.
template <typename FilteredRec>
void ProbeListedRooms(const FilteredRec* rows, int count, bool search2, const PairFinder& activePair,
                      const ProbeSender& send, bool& probed) {
    for (int k = 0; k < count; ++k) {
        if (ProbeListedRoom(rows[k].LOCATION, rows[k].Tag, search2, activePair, send))
            probed = true;
    }
}

// The confirmation two seconds after the probes: entries still at Alive 2 get 0. Returns whether
// any did (the room list is then refreshed).
bool ConfirmProbes();

// One datagram of a full or Wi-Fi-only search.
struct SearchDatagram {
    int pair = -1;
    QString destination; // the gateway or the multicast group
    bool broadcast = false;
    QByteArray request;
};
using SearchSender = std::function<void(const SearchDatagram&)>;

// The sending part of a full (broadcast) or Wi-Fi-only search over the local addresses: for each
// private IPv4 address of a network port (and of the Wi-Fi device when wifiOnly) that has an active
// pair, the request to its gateway (when it has one) and, when broadcast, to the multicast group.
// wifiDevice and gateway are asked only when needed; a send failure is thrown and ends the search.
void SendSearchRequests(const QList<platform::LocalAddress>& addresses, bool broadcast, bool wifiOnly,
                        const std::function<QString()>& wifiDevice,
                        const std::function<QString(const QString& interfaceName)>& gateway,
                        const PairFinder& activePair, const SearchSender& send);
