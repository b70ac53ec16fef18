// The main window's discovery: searches, the periodic probes and their confirmation, the reading
// of announcements on the listener threads, and the receiver cache.
#include "platform/Exceptions.h"
#include "platform/LocalAddresses.h"
#include "receivers/DeviceDescription.h"
#include "mainwindow/MainForm.h"
#include "receivers/ReceiverTable.h"
#include "receivers/Ssdp.h"
#include "utils/Address.h"
#include "utils/Log.h"
#include "utils/WiFi.h"
#include "windows/RoomListUnit.h"
#include "windows/SearchSettingUnit.h"

#include <cstdlib>

namespace {
// Turns an exception into one log line: routine "SSDPSearch" gives "SSDPSearch: Class = ..., Msg =
// ...".
QString failureLine(const QString& routine, const std::exception& e) {
    return routine + QStringLiteral(": Class = ") + ExceptionClassName(e) + QStringLiteral(", Msg = ") +
           ExceptionMessage(e);
}
} // namespace

// Sends one round of search datagrams and then arms SSDPTimer, whose tick calls this again, so the
// search keeps itself going. With Broadcast or WiFiOnly set it sends general search requests; with
// both false it probes the rooms already listed.
void TMainForm::SSDPSearch(const QString& Keyword, bool Broadcast, bool SaveToCsv, bool WiFiOnly) {
    SSDPTimer.stop();
    // Read at the next SSDPTimer tick, not here, so the answers to this search have one interval
    // to come in before the cache is written.
    SSDPSaveToCsv = SaveToCsv;
    {
        // The listener threads read the keyword in SSDPUDPServerUDPRead, hence the lock, which is
        // let go before anything is sent.
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        SSDPSearchKeyword = Keyword;
    }
    bool probed = false;
    try {
        const QList<platform::LocalAddress> addresses = platform::LocalAddresses();
        if (!addresses.isEmpty()) {
            const PairFinder activePair = [this](const QString& a) { return DiscoveryPairBoundTo(a, true); };
            if (Broadcast || WiFiOnly) {
                SendSearchRequests(
                    addresses, Broadcast, WiFiOnly,
                    [] {
                        QString lan;
                        return GetWiFiInterface(lan);
                    },
                    [](const QString& interfaceName) { return GetGateway(interfaceName); }, activePair,
                    [this](const SearchDatagram& d) {
                        SSDPUDPServers[d.pair]->send(d.request, d.destination, SsdpPort, d.broadcast);
                    });
            } else {
                const bool search2 = SearchSettingForm->Check2();
                // The order matters: without search2 the marking is not run at all, and the list
                // is redrawn only when the marking reports true.
                if (search2 && MarkUnpairedReceivers(
                                   [this](const QString& a) { return DiscoveryPairBoundTo(a, false); }))
                    RoomListForm->DoRefresh();
                ProbeListedRooms(
                    RoomListForm->RXFiltered, RoomListForm->RXFilteredCount, search2, activePair,
                    [this](int pair, const QString& host, const QByteArray& request) {
                        SSDPUDPServers[pair]->send(request, host, SsdpPort);
                    },
                    probed);
            }
        }
    } catch (const std::exception& e) {
        Log(failureLine(QStringLiteral("SSDPSearch"), e));
    }
    // Stands after the catch, so probes that went out before an exception still get their
    // confirmation.
    if (probed)
        PeriodicalConfirmTimer.start();
    // Reached after a failure and with no local address too; otherwise one bad round would end the
    // periodic search for good.
    SSDPTimer.start();
    KeepIdleTicksInStep();
}

void TMainForm::KeepIdleTicksInStep() {
    // The idle timers tick on whole seconds: in step means due within the same second. One due
    // now, in the same wake-up as the search, is moved too; its tick comes with the search's next.
    const auto inStep = [this](const QTimer& timer) {
        // Both times are in milliseconds. With the search due in 5000, a timer due in 4700 differs
        // by 300 and is left alone; one due now differs by 5000 and is restarted.
        return std::abs(timer.remainingTime() - SSDPTimer.remainingTime()) < 500;
    };
    bool connected = false;
    {
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        connected = !RXIP.isEmpty();
    }
    // Restarting begins a whole new interval. While connected that could put off the keep-alive
    // again and again, so it is moved only when RXIP is empty and its tick would send nothing.
    if (!connected && KeepAliveTimer.isActive() && !inStep(KeepAliveTimer))
        KeepAliveTimer.start();
    if (MediaProblemTimer.isActive() && !inStep(MediaProblemTimer))
        MediaProblemTimer.start();
}

void TMainForm::SSDPTimerTimer() {
    if (SSDPSaveToCsv) {
        try {
            SaveRXToCsv();
        } catch (const std::exception& e) {
            // The search goes on; the cache is written again at the next occasion.
            Log(failureLine(QStringLiteral("SSDPTimerTimer"), e));
        }
    }
    // Cleared after a failed write as well, so the write is not repeated at each tick.
    SSDPSaveToCsv = false;
    SSDPSearch(QString(), false, false, false);
}

// Runs once for each start: it stops its own timer, and only a search that sent probes starts it
// again.
void TMainForm::PeriodicalConfirmTimerTimer() {
    PeriodicalConfirmTimer.stop();
    if (ConfirmProbes())
        RoomListForm->DoRefresh();
}

// Works on a copy of the keyword, so this function does not hold RXLock while it reads the
// announcement.
void TMainForm::SSDPUDPServerUDPRead(const platform::UdpDatagram& Data) {
    QString keyword;
    {
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        keyword = SSDPSearchKeyword;
    }
    const AnnouncementResult result =
        ReadAnnouncement(Data.data, Data.bindingIP, Data.peerIP, keyword, DoChangeDevice);
    if (result.changeDevice)
        ChangeDeviceRaised();
    // Announcements can arrive before the windows exist, so RoomListForm must not be touched until
    // this flag is set.
    const bool listExists = m_windowsReady.load();
    if (!result.failureLine.isEmpty()) {
        if (listExists)
            RoomListForm->DoRefresh();
        Log(result.failureLine);
    } else if (result.listChanged && listExists && RoomListForm->Shown()) {
        // Only for a change: rooms repeat themselves every few seconds, and waking the
        // user-interface thread for an unchanged list would cost a laptop its sleep.
        RoomListForm->DoRefresh();
    }
}

void TMainForm::SaveRXToCsv() {
    SaveRXToCsvFile(DeviceListPath());
}

// The leading :: picks the free function; without it this method would call itself without end.
void TMainForm::ParseUSBStr(const QByteArray& HeaderName, const QByteArray& Description,
                            QByteArray& VideoType, QByteArray& VideoResolution, QByteArray& VideoUrl,
                            QByteArray& AudioUrl, QByteArray& SpeakerUrl) {
    ::ParseUSBStr(HeaderName, Description, VideoType, VideoResolution, VideoUrl, AudioUrl, SpeakerUrl);
}

void TMainForm::ParseDevice(const QByteArray& Description, QByteArray& VideoRtsp, QByteArray& AudioRtsp,
                            QByteArray& SpeakerHostOut, int32_t& Width, int32_t& Height, int32_t& FrameRate,
                            int32_t& SpeakerPortOut) {
    ::ParseDevice(Description, VideoRtsp, AudioRtsp, SpeakerHostOut, Width, Height, FrameRate,
                  SpeakerPortOut);
}
