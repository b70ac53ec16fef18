// The room's replies on the control port: each datagram is read on its listener thread and handed
// to the user-interface thread, which tests the sender, finds the reply's marker and acts on it.
// The handling may open the pin-code dialog or the message dialog; the listener waits meanwhile,
// while timers, window events and the other listeners' hand-offs go on inside the dialog.
#include "mainwindow/MainForm.h"

#include "platform/Exceptions.h"
#include "platform/HandOff.h"
#include "rules/ControlMessage.h"
#include "windows/PCodeUnit.h"
#include "windows/Placement.h"
#include "receivers/ReceiverTable.h"
#include "utils/UtilsUnit.h"
#include "windows/RoomListUnit.h"

#include <QThread>
#include <QTimer>

void TMainForm::LoginUDPServerUDPRead(const platform::UdpDatagram& Data) {
    QString Msg;
    try {
        Msg = DecodeControlReply(Data.data);
        if (Msg.startsWith(LoginMarker)) {
            bool accepted = false;
            {
                std::lock_guard<std::recursive_mutex> guard(RXLock);
                accepted = IsAcceptedSender(Data.peerIP, RXData.RESOURCE, RXData.LOCATION);
            }
            // Only the room being contacted speaks for the connection; anyone else's line stays
            // within the limits of what arrives from the network.
            const QString line = QStringLiteral("LoginUDPServerUDPRead: Received 3399(LOGIN) msg from ") + Data.peerIP;
            if (accepted)
                LogConnection(line);
            else
                Log(line);
        }
        const QString sender = Data.peerIP;
        // The answer to our keep-alive only says the room is there: taken here, it wakes no other
        // thread, three times every five seconds for as long as the session lasts.
        if (ClassifyControlReply(Msg) == ControlReplyKind::WhatRUTalking) {
            TakeKeepAliveAnswer(sender);
            return;
        }
        platform::RunOnMainThread([this, Msg, sender] { HandleControlReply(Msg, sender); });
    } catch (const std::exception& e) {
        Log(QStringLiteral("LoginUDPServerUDPRead: Exception Class = ") + ExceptionClassName(e) +
            QStringLiteral(", Error = ") + ExceptionMessage(e) + QStringLiteral(", Msg = ") + Msg);
    }
}

void TMainForm::TakeKeepAliveAnswer(const QString& SenderIP) {
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    if (IsAcceptedSender(SenderIP, RXData.RESOURCE, RXData.LOCATION) && !Closing)
        KeepAliveCount = 0;
}

void TMainForm::HandleControlReply(const QString& Msg, const QString& SenderIP) {
    bool accepted = false;
    {
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        accepted = IsAcceptedSender(SenderIP, RXData.RESOURCE, RXData.LOCATION);
    }
    // Anyone on the network can send here: what does not come from the room being contacted is
    // dropped without a trace, so that it cannot fill the log either.
    if (!accepted)
        return;
    const ControlReplyKind kind = ClassifyControlReply(Msg);
    // Once the window closes, the session is over: a reply served while the sockets are being
    // stopped would otherwise open the pin-code dialog, or switch the media on, inside the
    // destruction. The room's answer to the last LOGOUT is still written down; it sends nothing.
    if (Closing && kind != ControlReplyKind::Logout)
        return;

    switch (kind) {
    case ControlReplyKind::Login:
        LoginReplyReceived(Msg);
        break;
    case ControlReplyKind::StatusChange:
        StatusChangeReceived(Msg);
        break;
    case ControlReplyKind::KeepAlive: {
        bool connected = false;
        {
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            connected = !RXIP.isEmpty();
        }
        if (connected && LoginPairValid())
            SendFromLoginPair(BuildKeepAliveAnswer(), ControlHost(), LoginPort);
        break;
    }
    case ControlReplyKind::PCodeCheck:
        PCodeCheckAnswered(Msg);
        break;
    case ControlReplyKind::PCodeVerify:
        PCodeVerifyAnswered(Msg);
        break;
    case ControlReplyKind::Logout:
        LogoutAnswered(Msg);
        break;
    case ControlReplyKind::WhatRUTalking:
        KeepAliveCount = 0;
        break;
    case ControlReplyKind::Unknown:
        LogConnection(QStringLiteral("LoginUDPServerUDPRead: Unknown Msg = ") + Msg);
        break;
    }
}

void TMainForm::LoginReplyReceived(const QString& Msg) {
    // A login reply connects whatever the state: also after LoginTimer has given up.
    LogConnection(QStringLiteral("LoginUDPServerUDPRead: Login Msg = ") + Msg);
    LoginMsg = Msg;
    {
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        RXIP = ControlHostOf(RXData.LOCATION);
    }
    SetCameraOn(true);
    SetDisplayOn(true);
    vCamDelay = 0;
    LastTimestamp = 0;
    if (vCamRtsp.isEmpty())
        vCamTimer.stop();
    else
        vCamTimer.start();
    KeepAliveCount = 0;
    QString alias;
    {
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        alias = RXData.ALIAS;
    }
    RoomEdit->setText(alias);
    DisconnectBtn->setEnabled(true);
    LoginTimer.stop();
    RoomListForm->hide();
    RoomListForm->ShowLoading(false);
    RoomListForm->DoRefresh();
}

void TMainForm::StatusChangeReceived(const QString& Msg) {
    LogConnection(QStringLiteral("LoginUDPServerUDPRead: Change Msg = ") + Msg);
    bool connected = false;
    {
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        connected = !RXIP.isEmpty();
    }
    if (!connected || Msg == LoginMsg)
        return;
    SetDisplayOn(false);
    LoginMsg = Msg;
    // A plain pause: nothing else runs on this thread until the display is on again.
    QThread::msleep(2000);
    SetDisplayOn(true);
}

void TMainForm::PCodeCheckAnswered(const QString& Msg) {
    LogConnection(QStringLiteral("LoginUDPServerUDPRead: PCODE CHECK Msg = ") + Msg);
    PCodeTimer.stop();
    UsePCode = ControlReplyValue(Msg) == QLatin1String("1");
    if (!UsePCode) {
        DoLogin(PCodeIdx);
        return;
    }
    // The answer to the resent check finds the dialog of the first answer still open.
    if (PCodeForm->isVisible())
        return;
    ShowPCodeForm(true);
}

void TMainForm::ShowPCodeForm(bool place) {
    const int attempt = LoginAttempt;
    if (m_pinCodeDialogRunning) {
        // The previous attempt's dialog was closed, but its modal loop, further down this stack,
        // has not ended yet and the dialog cannot be shown again inside it: it opens once that
        // loop is left, for this attempt only.
        QTimer::singleShot(0, this, [this, attempt, place] {
            if (AttemptGoesOn(attempt) && UsePCode && !PCodeForm->isVisible())
                ShowPCodeForm(place);
        });
        return;
    }
    if (place) {
        QWidget* reference = RoomListForm->isVisible() ? static_cast<QWidget*>(RoomListForm) : this;
        placement::PlaceBeside(PCodeForm, reference, placement::Side::Centre, 0);
    }
    m_pinCodeDialogRunning = true;
    const int result = PCodeForm->exec();
    m_pinCodeDialogRunning = false;
    // A login started while the dialog was open, or the closing window, has taken over: the
    // digits were meant for the room of this attempt and go nowhere else.
    if (!AttemptGoesOn(attempt))
        return;
    if (result == 6) {
        PCodeVerifyCount = 0;
        LogConnection(QStringLiteral("PCodeForm.ShowModal = mrYes"));
        if (LoginPairValid()) {
            SendFromLoginPair(BuildPCodeVerify(PCodeForm->FPCode), QString::fromLatin1(PCodeIP), CommandPort);
            // Resent every 3 s, three times, while the room does not answer.
            PCodeVerifyTimer.start();
        }
    } else {
        LogConnection(QStringLiteral("PCodeForm.ShowModal = mrNo"));
        RoomListForm->ShowLoading(false);
    }
}

void TMainForm::PCodeVerifyAnswered(const QString& Msg) {
    LogConnection(QStringLiteral("LoginUDPServerUDPRead: PCODE VERIFY Msg = ") + Msg);
    PCodeVerifyTimer.stop();
    const QString value = ControlReplyValue(Msg);
    const int attempt = LoginAttempt;
    if (value == QLatin1String("1")) {
        LogConnection(QStringLiteral("LoginUDPServerUDPRead: PCODE Verified. DoLogin."));
        DoLogin(PCodeIdx);
    } else if (value == QLatin1String("2")) {
        ShowMessageOK(QStringLiteral("Pin code is expired, please connect again."));
        if (AttemptGoesOn(attempt))
            RoomListForm->ShowLoading(false);
    } else {
        ShowMessageOK(QStringLiteral("Failed to verify PIN code."));
        if (AttemptGoesOn(attempt))
            ShowPCodeForm(false);
    }
}

void TMainForm::LogoutAnswered(const QString& Msg) {
    LogConnection(QStringLiteral("LoginUDPServerUDPRead: LOGOUT Status = ") + Msg);
    // Only a logout that waits for its answer takes one; a late answer has no effect.
    if (!LogoutVerifyTimer.isActive())
        return;
    LogoutVerifyTimer.stop();
    if (ControlReplyValue(Msg) != QLatin1String("SUCCESS") && !Closing && LoginPairValid())
        SendFromLoginPair(BuildLogout(), ControlHost(), CommandPort);
    AfterLogout();
}
