// The main window's socket pairs: building them from the local addresses, and deciding on an
// address change whether the laptop has left the connected room's network.
#include "platform/Exceptions.h"
#include "platform/LocalAddresses.h"
#include "mainwindow/MainForm.h"
#include "receivers/ReceiverTable.h"
#include "receivers/SocketPairs.h"
#include "receivers/Ssdp.h"
#include "utils/Log.h"

#include <memory>
#include <utility>

namespace {
platform::UdpServer* startServer(const QString& address, quint16 port,
                                 platform::UdpServer::ReadHandler onRead,
                                 platform::UdpServer::ExceptionHandler onException) {
    auto server = std::make_unique<platform::UdpServer>(address, port);
    if (onRead)
        server->setOnRead(std::move(onRead));
    server->setOnException(std::move(onException));
    server->start();
    return server.release();
}
} // namespace

void TMainForm::FreeSocketPairs() {
    // Stopping waits for each listener and serves its hand-offs to this thread meanwhile; a
    // hand-off never finds a pair that is being stopped, because the pair leaves the slots first.
    // A listener whose own reply is being handled further down this stack (a rebuild from inside
    // the pin-code dialog) is not waited for: its socket closes now and its thread ends later.
    for (int i = UDPServerCount - 1; i >= 0; --i) {
        UDPServerCount = i;
        std::unique_ptr<platform::UdpServer> discovery(std::exchange(SSDPUDPServers[i], nullptr));
        std::unique_ptr<platform::UdpServer> control(std::exchange(LoginUDPServers[i], nullptr));
        discovery.reset();
        control.reset();
    }
    UDPServerCount = 0;
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    RXPairNetworks.clear();
}

void TMainForm::UpdateUDPServer() {
    // A rebuild asked for while one runs (from a hand-off served while the listeners stop) runs
    // once this one has ended instead of replacing pairs that are being built.
    if (m_rebuilding) {
        UpdateUDPServerTimer.start();
        return;
    }
    m_rebuilding = true;
    IPAddrMon->setActive(false);
    Log(QStringLiteral("UpdateUDPServer Start"));
    FreeSocketPairs();

    auto onSsdpRead = [this](const platform::UdpDatagram& d) { SSDPUDPServerUDPRead(d); };
    auto onSsdpException = [this](const QString& m, const QString& c) { SSDPUDPServerUDPException(m, c); };
    auto onLoginRead = [this](const platform::UdpDatagram& d) { LoginUDPServerUDPRead(d); };
    auto onLoginException = [this](const QString& m, const QString& c) { LoginUDPServerUDPException(m, c); };
    auto buildPair = [&](const QString& address, int prefixLength) {
        const int slot = UDPServerCount;
        SSDPUDPServers[slot] = startServer(address, SsdpPort, onSsdpRead, onSsdpException);
        try {
            LoginUDPServers[slot] = startServer(address, LoginPort, onLoginRead, onLoginException);
        } catch (...) {
            delete SSDPUDPServers[slot]; // the incomplete pair does not stay
            SSDPUDPServers[slot] = nullptr;
            throw;
        }
        UDPServerCount = slot + 1;
        if (slot > 0) {
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            RXPairNetworks << PairNetwork{address, prefixLength};
        }
    };

    QStringList builtFrom;
    bool current = true;
    try {
        const QList<platform::LocalAddress> addresses = platform::LocalAddresses(&current);
        for (const platform::LocalAddress& a : addresses)
            builtFrom << a.address;
        buildPair(QStringLiteral("0.0.0.0"), 0);
        for (const PairNetwork& pair : PairNetworks(addresses)) {
            Log(QStringLiteral("UpdateUDPServer add ") + QString::number(UDPServerCount) +
                QStringLiteral(" = ") + pair.address);
            buildPair(pair.address, pair.prefixLength);
        }
    } catch (const std::exception& e) {
        Log(QStringLiteral("UpdateUDPServer exception : Class = ") + ExceptionClassName(e) +
            QStringLiteral(", Msg = ") + ExceptionMessage(e));
    }
    IPAddrMon->setActive(true);
    Log(QStringLiteral("UpdateUDPServer End"));
    m_rebuilding = false;
    // When the read above failed, the pairs were built from the list read before it (or from
    // none at the start). The monitor has read its reference anew; when that read succeeded, no
    // change will be reported for what the two lists differ in, so the pairs are built again.
    if (!current && IPAddrMon->reference() != builtFrom)
        UpdateUDPServerTimer.start();
}

void TMainForm::UpdateUDPServerTimerTimer() {
    UpdateUDPServerTimer.stop();
    UpdateUDPServer();
}

void TMainForm::IPAddrMonStatusChanged(int, const QString& OldIP, const QString& NewIP) {
    QString rxip;
    {
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        rxip = RXIP;
    }
    const AddressChangeDecision decision =
        DecideAddressChange(rxip, OldIP, NewIP, platform::LocalAddresses());
    // Lines only while connected: they say whether the connection ends.
    for (const QString& line : decision.logLines)
        LogConnection(line);
    if (decision.logout) {
        vCamTimer.stop();
        LogoutTimer.start();
    }
    if (decision.rebuild)
        UpdateUDPServerTimer.start();
}

void TMainForm::SSDPUDPServerUDPException(const QString& Message, const QString&) {
    Log(QStringLiteral("SSDPUDPServerUDPException: Msg = ") + Message);
}

void TMainForm::LoginUDPServerUDPException(const QString& Message, const QString&) {
    Log(QStringLiteral("LoginUDPServerUDPException: Msg = ") + Message);
}

int TMainForm::DiscoveryPairBoundTo(const QString& address, bool requireActive) const {
    return FindPair(SSDPUDPServers, UDPServerCount, address, requireActive);
}
