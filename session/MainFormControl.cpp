// The main window's connection to a room: login and logout. The control protocol's requests and
// their timers are sent from here.
#include "session/MainForm.h"

#include "session/ReceiverTable.h"
#include "session/RoomCameraUnit.h"
#include "session/RoomDisplayUnit.h"
#include "utils/UtilsUnit.h"
#include "windows/RoomListUnit.h"

void TMainForm::Login(int Idx) {
    {
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        if (Idx < 0 || Idx >= RXCount) {
            Log(QStringLiteral("Login: Failed."));
            return;
        }
    }
    // The pin-code check for RX[Idx] starts here once the control protocol sends it.
}

void TMainForm::Logout() {
    const bool keepAliveWasOn = KeepAliveTimer.isActive();
    KeepAliveTimer.stop();
    if (RoomCameraForm && RoomCameraForm->isVisible())
        RoomCameraForm->hide();
    if (RoomDisplayForm && RoomDisplayForm->isVisible())
        RoomDisplayForm->hide();

    bool wasConnected = false;
    {
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        wasConnected = !RXIP.isEmpty();
        RXIP.clear();
    }
    LoginMsg.clear();
    KeepAliveCount = 0;
    RoomEdit->clear();
    DisconnectBtn->setEnabled(false);
    if (RoomListForm)
        RoomListForm->DoRefresh();
    Log(QStringLiteral("Logout: DONE."));
    if (keepAliveWasOn)
        KeepAliveTimer.start();

    // Until the LOGOUT request goes out on the control protocol, its answer counts as received at
    // once; a closing window has no after-logout step.
    if (wasConnected && !Closing)
        AfterLogout();
}
