// The main window joins the room of a transmitter that is plugged in: AutoConnectTimer watches the
// transmitter volume for its configuration archive; when the archive appears it is unpacked, the
// user is asked, Wi-Fi is switched on and joined where the laptop has no wired connection, and the
// room is searched for; AutoLoginTimer then looks for the room by name and logs in to it.
#include "platform/Exceptions.h"
#include "platform/NetworkTool.h"
#include "platform/TransmitterVolume.h"
#include "rules/TransmitterArchive.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/MainUnit.h"
#include "receivers/ReceiverTable.h"
#include "mainwindow/TransmitterJoin.h"
#include "utils/Address.h"
#include "utils/InstallSettings.h"
#include "utils/Log.h"
#include "utils/WiFi.h"
#include "windows/ConfirmCheckUnit.h"
#include "windows/ConfirmUnit.h"

void TMainForm::ConnectJoinHandlers() {
    connect(&AutoConnectTimer, &QTimer::timeout, this, &TMainForm::AutoConnectTimerTimer);
    connect(&AutoLoginTimer, &QTimer::timeout, this, &TMainForm::AutoLoginTimerTimer);
}

namespace {
QString failureLine(const QString& routine, const std::exception& e) {
    return routine + QStringLiteral(": Class = ") + ExceptionClassName(e) + QStringLiteral(", Msg = ") +
           ExceptionMessage(e);
}
} // namespace

void TMainForm::AutoConnectTimerTimer() {
    const QString archive = platform::FindTransmitterArchive();
    if (TXConnected) {
        if (archive.isEmpty())
            TXConnected = false;
        return;
    }
    if (archive.isEmpty())
        return;

    // One handling per arrival: the watch pauses until the room was found or given up, and the
    // archive must go away before it is handled again.
    AutoConnectTimer.stop();
    TXConnected = true;
    try {
        JoinFromTransmitter(archive);
    } catch (const std::exception& e) {
        Log(failureLine(QStringLiteral("AutoConnectTimerTimer"), e));
    }
    if (AutoLoginTimer.isActive())
        AutoConnectTimer.stop();
    else
        AutoConnectTimer.start();
}

void TMainForm::JoinFromTransmitter(const QString& archive) {
    UnpackSetup setup;
    setup.unarPath = AppPath + platform::BundledUnarName();
    setup.unzipPath = platform::SystemUnzipPath();
    setup.folder = TempPath + QStringLiteral("config/");
    setup.password = Installation().ArchivePassword;
    const TransmitterConfig tx =
        UnpackTransmitterArchive(archive, setup, QStringLiteral("AutoConnectTimerTimer: Found RX. "));
    if (tx.refused)
        return; // its log line says why; nothing of it is asked about or joined
    Log(QStringLiteral("AutoConnectTimerTimer: TX config RoomName = ") + tx.roomName +
        QStringLiteral(", SSID = ") + tx.ssid + QStringLiteral(", Pass = ") + platform::SecretMask());

    {
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        if (!RXIP.isEmpty() && RXData.ALIAS == tx.roomName)
            return; // already in the transmitter's room
    }

    if (!ConfirmCheckForm->Check2() && ConfirmCheckForm->exec() != 6)
        return;

    bool hasWiFi = false;
    QString activeLan;
    const QString activeWiFi = GetActiveWiFi(hasWiFi, activeLan);
    if (!hasWiFi || !activeLan.isEmpty()) {
        // A wired connection stays as it is: the room is looked for on every network.
        Log(QStringLiteral("AutoConnectTimerTimer: Find RoomName from existing network"));
        SSDPSearch(QString(), true, true, false);
        StartAutoLogin(tx.roomName);
        return;
    }

    Log(QStringLiteral("AutoConnectTimerTimer: hasWiFi (activeWiFi = \"") + activeWiFi +
        QStringLiteral("\") but No ActiveLAN"));
    if (activeWiFi.isEmpty() && AskTransmitterMessage(ConfirmForm->Msg4007, false) != 6) {
        Log(QStringLiteral("AutoConnectTimerTimer: No WiFi AND LAN activated. Canceled WiFi activation."));
        return;
    }
    if (!WiFiPowerOn()) {
        Log(QStringLiteral("AutoConnectTimerTimer: WiFi power failed"));
        AskTransmitterMessage(ConfirmForm->Msg4011, true);
        return;
    }
    Log(QStringLiteral("AutoConnectTimerTimer: WiFi Powered ON"));
    Log(QStringLiteral("AutoConnectTimerTimer: CheckAvailableWiFiSSID 1"));
    const int h = CheckAvailableWiFiSSID(tx.ssid);
    if (h < 0) {
        Log(QStringLiteral("AutoLoginTimerTimer: SSID not found"));
        AutoLoginRoomName.clear();
        AskTransmitterMessage(ConfirmForm->Msg4011, true);
        return;
    }
    if (h > 0) {
        Log(QStringLiteral("AutoConnectTimerTimer: WiFiConnectToSSID 1"));
        if (!WiFiConnectToSSID(tx.ssid, tx.key)) {
            Log(QStringLiteral("AutoLoginTimerTimer: WiFi connect to SSID ") + tx.ssid +
                QStringLiteral(" failed."));
            AskTransmitterMessage(StrWithVar(ConfirmForm->Msg4010, tx.ssid), true);
            return;
        }
        // The new network's address needs its own pair before the search can go out on it.
        UpdateUDPServer();
    }
    Log(QStringLiteral("AutoConnectTimerTimer: RoomName ") + tx.roomName +
        QStringLiteral(" not in RX[]. Do Search"));
    SSDPSearch(QString(), false, false, true);
    StartAutoLogin(tx.roomName);
}

void TMainForm::StartAutoLogin(const QString& roomName) {
    AutoLoginCounter = 0;
    AutoLoginRoomName = roomName;
    AutoLoginTimer.start();
}

int TMainForm::AskTransmitterMessage(const QString& text, bool okOnly) {
    ConfirmForm->SetMsg(text);
    ConfirmForm->SetOKOnly(okOnly);
    return ConfirmForm->exec();
}

void TMainForm::AutoLoginTimerTimer() {
    AutoLoginTimer.stop();
    ++AutoLoginCounter;
    try {
        if (!AutoLoginRoomName.isEmpty()) {
            Log(QStringLiteral("AutoLoginTimerTimer: RoomName = ") + AutoLoginRoomName);
            const int i = FindTransmitterRoom(AutoLoginRoomName, [this](const QString& address) {
                return DiscoveryPairBoundTo(address, false) >= 0;
            });
            if (i >= 0) {
                AutoLoginRoomName.clear();
                Log(QStringLiteral("AutoLoginTimerTimer: RoomName found. Do login..."));
                Login(i);
            } else if (AutoLoginCounter > 5) {
                Log(QStringLiteral("AutoLoginTimerTimer: RoomName not found."));
                AskTransmitterMessage(StrWithVar(ConfirmForm->Msg4008, AutoLoginRoomName), true);
                AutoLoginRoomName.clear();
            } else {
                AutoLoginTimer.start();
            }
        }
    } catch (const std::exception& e) {
        Log(failureLine(QStringLiteral("AutoLoginTimerTimer"), e));
    }
    if (AutoLoginTimer.isActive())
        AutoConnectTimer.stop();
    else
        AutoConnectTimer.start();
}
