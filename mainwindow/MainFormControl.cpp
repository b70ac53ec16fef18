// The main window's connection to a room: the pin-code check and the login, the keep-alive while
// connected, the logout, and the timers behind their resends and time-outs. Everything here runs
// on the user-interface thread; RXLock is taken only to read or write RXData and RXIP, never
// across a send, a dialog or a call into another window.
#include "mainwindow/MainForm.h"

#include "platform/Exceptions.h"
#include "platform/HandOff.h"
#include "rules/ControlMessage.h"
#include "mainwindow/MainUnit.h"
#include "windows/PCodeUnit.h"
#include "receivers/ReceiverTable.h"
#include "windows/RoomCameraUnit.h"
#include "windows/RoomDisplayUnit.h"
#include "utils/UtilsUnit.h"
#include "windows/ConfirmUnit.h"
#include "windows/RoomListUnit.h"

namespace {
QString classAndError(const std::exception& e) {
    return QStringLiteral("Class = ") + ExceptionClassName(e) + QStringLiteral(", Error = ") +
           ExceptionMessage(e);
}

QString classAndMsg(const std::exception& e) {
    return QStringLiteral("Class = ") + ExceptionClassName(e) + QStringLiteral(", Msg = ") +
           ExceptionMessage(e);
}
} // namespace

void TMainForm::ConnectControlHandlers() {
    connect(&KeepAliveTimer, &QTimer::timeout, this, &TMainForm::KeepAliveTimerTimer);
    connect(&PCodeTimer, &QTimer::timeout, this, &TMainForm::PCodeTimerTimer);
    connect(&PCodeVerifyTimer, &QTimer::timeout, this, &TMainForm::PCodeVerifyTimerTimer);
    connect(&LoginTimer, &QTimer::timeout, this, &TMainForm::LoginTimerTimer);
    connect(&LogoutTimer, &QTimer::timeout, this, &TMainForm::LogoutTimerTimer);
    connect(&LogoutVerifyTimer, &QTimer::timeout, this, &TMainForm::LogoutVerifyTimerTimer);
}

bool TMainForm::LoginPairValid() const {
    // A rebuild may leave fewer pairs than there were at login; the index is never chosen again
    // but by Login, so a send through a pair that is gone is left out.
    return LoginUDPIdx >= 0 && LoginUDPIdx < UDPServerCount && LoginUDPServers[LoginUDPIdx];
}

void TMainForm::SendFromLoginPair(const QByteArray& data, const QString& host, quint16 port) {
    // Receivers announce addresses. A name in their RESOURCE would be looked up here, on the
    // user-interface thread, for as long as the resolver cares to take.
    if (!IsControlAddress(host))
        throw ESocketError(QStringLiteral("Not an IPv4 address: ") + host);
    LoginUDPServers[LoginUDPIdx]->send(data, host, port);
}

QString TMainForm::ControlHost() const {
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    return ControlHostOf(RXData.RESOURCE);
}

void TMainForm::ShowMessageOK(const QString& text) {
    ConfirmForm->SetOKOnly(true);
    ConfirmForm->SetMsg(text);
    ConfirmForm->exec();
}

void TMainForm::EndPreviousAttempt() {
    // Every resend and time-out still running belongs to the room in RXData: once the new room
    // is there it would carry the old pin code or a LOGOUT to it, or end the session it grants.
    ++LoginAttempt;
    PCodeTimer.stop();
    PCodeVerifyTimer.stop();
    LoginTimer.stop();
    // An automatic login can come while the previous room's pin-code dialog is open: left open,
    // it would show the new room's name and take digits that go nowhere, while the new room's
    // own request found a dialog already showing. It closes, so that request opens its own.
    if (PCodeForm->isVisible()) {
        LogConnection(QStringLiteral("Login: Pin-code dialog of the previous attempt closed."));
        PCodeForm->FPCode.clear();
        PCodeForm->done(TPCodeForm::ResultBack);
    }
    if (LogoutVerifyTimer.isActive()) {
        // The logout waiting for its answer ends now: its own room is told once more, and the
        // new login overtakes a room switch that was to follow it.
        LogoutVerifyTimer.stop();
        if (LoginPairValid() && !Closing)
            ResendLogout();
        ForgetRoomSwitch();
        HideDialog();
    }
}

void TMainForm::ResendLogout() {
    try {
        SendFromLoginPair(BuildLogout(), ControlHost(), CommandPort);
    } catch (const std::exception& e) {
        LogConnection(QStringLiteral("LogoutVerifyTimerTimer: ") + classAndMsg(e));
    }
}

void TMainForm::Login(int Idx) {
    bool inTable = false;
    TNotifyRec chosen;
    {
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        inTable = Idx >= 0 && Idx < RXCount;
        if (inTable)
            CopyNotifyRec(RX[Idx], chosen);
    }
    if (!inTable) {
        LogConnection(QStringLiteral("Login: Failed."));
        return;
    }
    EndPreviousAttempt();
    QString host, alias, bindingIP;
    {
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        RXData = chosen;
        host = ControlHostOf(RXData.RESOURCE);
        alias = RXData.ALIAS;
        bindingIP = RXData.BindingIP;
    }
    try {
        PCodeCheckCount = 0;
        PCodeIdx = Idx;
        PCodeIP = host.toLatin1();
        PCodeForm->Label5->setText(QStringLiteral("Connect to [") + alias + QStringLiteral("]"));
        if (host.isEmpty()) {
            LogConnection(QStringLiteral("Login: PCodeCheck failed. No RESOURCE IP found."));
            // Nothing was sent, so nothing will end the busy indicator later.
            RoomListForm->ShowLoading(false);
        } else {
            LogConnection(QStringLiteral("Login: Start RESOURCE IP = ") + host);
            QStringList pairAddresses;
            for (int j = 0; j < UDPServerCount; ++j)
                pairAddresses << (LoginUDPServers[j] ? LoginUDPServers[j]->bindingIP() : QString());
            const int pair = ChooseLoginPair(pairAddresses, bindingIP, host);
            if (pair >= 0) {
                LoginUDPIdx = pair;
                LogConnection(QStringLiteral("Login: Found LoginUDPIdx = ") + QString::number(pair));
                SendFromLoginPair(BuildPCodeCheck(), host, CommandPort);
                PCodeTimer.start();
            } else {
                RoomListForm->ShowLoading(false);
                LogConnection(QStringLiteral("Login: Binding IP not found. Login Failed."));
            }
        }
        LogConnection(QStringLiteral("Login: PCodeCheck Sent."));
    } catch (const std::exception& e) {
        LogConnection(QStringLiteral("Login: PCodeCheck Sent."));
        LogConnection(QStringLiteral("Login: Exception ") + classAndError(e));
        // The check did not go out, so no answer or timer will end the busy indicator.
        RoomListForm->ShowLoading(false);
    }
}

void TMainForm::DoLogin(int Idx) {
    bool inTable = false;
    QString host;
    {
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        inTable = Idx >= 0 && Idx < RXCount;
        if (inTable) {
            // The announcement reader may have refreshed the record since Login.
            CopyNotifyRec(RX[Idx], RXData);
            host = ControlHostOf(RXData.RESOURCE);
        }
    }
    if (!inTable) {
        LogConnection(QStringLiteral("DoLogin: Failed."));
        return;
    }
    try {
        const QByteArray request = BuildLoginRequest();
        if (LoginPairValid()) {
            LogConnection(QStringLiteral("DoLogin: Send ZEQ_CMD=LOGIN to RX (") + host +
                QStringLiteral(":7000) LoginUDPIdx = ") + QString::number(LoginUDPIdx));
            SendFromLoginPair(request, host, LoginPort);
            // Sent once: a lost LOGIN only ends the busy indicator when this timer fires.
            LoginTimer.start();
        } else {
            LogConnection(QStringLiteral("DoLogin: Not logged-in. LoginUDPIdx = ") + QString::number(LoginUDPIdx) +
                QStringLiteral(", UDPServerCount = ") + QString::number(UDPServerCount));
            RoomListForm->ShowLoading(false); // the attempt ends here
        }
        LogConnection(QStringLiteral("DoLogin: OK."));
    } catch (const std::exception& e) {
        LogConnection(QStringLiteral("DoLogin: OK."));
        LogConnection(QStringLiteral("DoLogin: Exception ") + classAndError(e));
        RoomListForm->ShowLoading(false);
    }
}

void TMainForm::Logout() {
    const bool keepAliveWasOn = KeepAliveTimer.isActive();
    KeepAliveTimer.stop();
    if (RoomCameraForm && RoomCameraForm->isVisible())
        RoomCameraForm->hide();
    if (RoomDisplayForm && RoomDisplayForm->isVisible())
        RoomDisplayForm->hide();
    if (DriverInitialized) {
        SetCameraOn(false);
        SetDisplayOn(false);
    }

    QString rxip, host;
    {
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        rxip = RXIP;
        host = ControlHostOf(RXData.RESOURCE);
    }
    if (!rxip.isEmpty()) {
        if (LoginPairValid()) {
            try {
                SendFromLoginPair(BuildLogout(), host, CommandPort);
            } catch (const std::exception& e) {
                LogConnection(QStringLiteral("Logout: ") + classAndMsg(e));
            }
        }
        // A closing window sends once and waits for nothing.
        if (!Closing)
            LogoutVerifyTimer.start();
    }

    LoginMsg.clear();
    {
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        RXIP.clear();
    }
    KeepAliveCount = 0;
    RoomEdit->clear();
    DisconnectBtn->setEnabled(false);
    RoomListForm->DoRefresh();
    LogConnection(QStringLiteral("Logout: DONE."));
    if (keepAliveWasOn)
        KeepAliveTimer.start();
}

void TMainForm::KeepAliveTimerTimer() {
    try {
        QString rxip, host;
        {
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            rxip = RXIP;
            host = ControlHostOf(RXData.RESOURCE);
        }
        if (LoginMsg.isEmpty() || rxip.isEmpty())
            return;
        // Four ticks (20 to 25 s) without an answer: the room is gone.
        if (KeepAliveCount >= 4) {
            LogConnection(QStringLiteral("KeepAliveTimerTimer: KeepAliveCount >= 5. Do Logout."));
            ForgetRoomSwitch(); // the end of this logout must not log in to a room asked for before
            Logout();
            ShowDialog(2);
            return;
        }
        if (!LoginPairValid())
            return;
        // Three datagrams a tick, so that one lost datagram does not cost a tick.
        const QByteArray request = BuildKeepAlive();
        for (int i = 0; i < 3; ++i)
            SendFromLoginPair(request, host, LoginPort);
        ++KeepAliveCount;
    } catch (const std::exception& e) {
        LogConnection(QStringLiteral("KeepAliveTimerTimer: Exception ") + classAndError(e));
    }
}

void TMainForm::PCodeTimerTimer() {
    PCodeTimer.stop();
    ++PCodeCheckCount;
    // The check goes out at 0 and 1 s; a room that answers neither (an older receiver without pin
    // codes) is logged in to at 2 s.
    if (PCodeCheckCount > 1) {
        LogConnection(QStringLiteral("PCodeTimerTimer: PCodeCheck failed. Do normal login."));
        UsePCode = false;
        DoLogin(PCodeIdx);
        return;
    }
    if (LoginPairValid()) {
        try {
            SendFromLoginPair(BuildPCodeCheck(), QString::fromLatin1(PCodeIP), CommandPort);
            PCodeTimer.start();
        } catch (const std::exception&) {
            LogConnection(QStringLiteral("PCodeTimerTimer: PCodeCheck Sent again exception occured."));
        }
    }
    if (!PCodeTimer.isActive())
        RoomListForm->ShowLoading(false); // the attempt stops here
    LogConnection(QStringLiteral("PCodeTimerTimer: PCodeCheck Sent again."));
}

void TMainForm::PCodeVerifyTimerTimer() {
    PCodeVerifyTimer.stop();
    ++PCodeVerifyCount;
    // The pin code goes out at 0, 3, 6 and 9 s; without an answer the login ends at 12 s.
    if (PCodeVerifyCount > 3) {
        LogConnection(QStringLiteral("PCodeVerifyTimerTimer: PCodeVerify failed. Cancel the login"));
        const int attempt = LoginAttempt;
        ShowMessageOK(QStringLiteral("Failed to verify PIN code."));
        // The attempt is over, as after an expired pin code; one started meanwhile keeps its indicator.
        if (AttemptGoesOn(attempt))
            RoomListForm->ShowLoading(false);
        return;
    }
    if (LoginPairValid()) {
        try {
            SendFromLoginPair(BuildPCodeVerify(PCodeForm->FPCode), QString::fromLatin1(PCodeIP), CommandPort);
            PCodeVerifyTimer.start();
        } catch (const std::exception&) {
            LogConnection(QStringLiteral("PCodeVerifyTimerTimer: PCodeVerify Sent again exception occured."));
        }
    }
    if (!PCodeVerifyTimer.isActive())
        RoomListForm->ShowLoading(false); // the attempt stops here
    LogConnection(QStringLiteral("PCodeVerifyTimerTimer: PCodeVerify Sent again."));
}

void TMainForm::LoginTimerTimer() {
    LoginTimer.stop();
    RoomListForm->ShowLoading(false);
}

void TMainForm::LogoutTimerTimer() {
    LogoutTimer.stop();
    platform::RunOnMainThread([this] {
        ForgetRoomSwitch(); // the end of this logout must not log in to a room asked for before
        Logout();
        ShowDialog(2);
    });
}

void TMainForm::LogoutVerifyTimerTimer() {
    LogoutVerifyTimer.stop();
    // No answer within 2 s: the LOGOUT goes once more, and the logout counts as done.
    if (LoginPairValid() && !Closing)
        ResendLogout();
    AfterLogout();
}
