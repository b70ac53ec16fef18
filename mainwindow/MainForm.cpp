#include "mainwindow/MainForm.h"

#include "platform/Exceptions.h"
#include "platform/MessageBox.h"
#include "rules/LanguageFile.h"
#include "mainwindow/MainUnit.h"
#include "media/MediaBridge.h"
#include "receivers/ReceiverTable.h"
#include "utils/UtilsUnit.h"
#include "windows/ConfirmCheckUnit.h"
#include "windows/ConfirmUnit.h"
#include "windows/ConnectSettingUnit.h"
#include "windows/MenuUnit.h"
#include "windows/RoomListSettingUnit.h"
#include "windows/SearchSettingUnit.h"

#include <QApplication>
#include <QCloseEvent>

TMainForm* MainForm = nullptr;

namespace {
void declareTimer(QTimer& timer, int intervalMs, Qt::TimerType type = Qt::CoarseTimer) {
    timer.setInterval(intervalMs);
    timer.setSingleShot(false);
    timer.setTimerType(type);
}

// The timers that tick while the application idles: the periodic search, the keep-alive, the
// transmitter-volume check, the probe's confirmation and the media problem check. None needs
// better than half a second, so they tick on whole seconds, where the event loop wakes once for
// all that fall due together instead of once for each.
constexpr Qt::TimerType IdleTicks = Qt::VeryCoarseTimer;
} // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent) {
    declareTimer(SSDPTimer, 5000, IdleTicks);
    declareTimer(KeepAliveTimer, 5000, IdleTicks);
    declareTimer(AutoConnectTimer, 2000, IdleTicks);
    declareTimer(AutoLoginTimer, 1000);
    declareTimer(LoginTimer, 3000);
    declareTimer(PCodeTimer, 1000);
    declareTimer(PCodeVerifyTimer, 3000);
    declareTimer(PeriodicalConfirmTimer, 2000, IdleTicks);
    declareTimer(LogoutTimer, 100);
    declareTimer(LogoutVerifyTimer, 2000);
    declareTimer(UpdateUDPServerTimer, 100);
    declareTimer(vCamTimer, 200);
    declareTimer(DriverTimer, 100);
    declareTimer(ChangeDeviceTimer, 100);
    declareTimer(RestoreTimer, 100);
    declareTimer(MediaProblemTimer, 5000, IdleTicks);
    connect(&DriverTimer, &QTimer::timeout, this, &TMainForm::DriverTimerTimer);
    connect(&SSDPTimer, &QTimer::timeout, this, &TMainForm::SSDPTimerTimer);
    connect(&PeriodicalConfirmTimer, &QTimer::timeout, this, &TMainForm::PeriodicalConfirmTimerTimer);
    connect(&UpdateUDPServerTimer, &QTimer::timeout, this, &TMainForm::UpdateUDPServerTimerTimer);
    ConnectMediaHandlers();
    ConnectJoinHandlers();

    IPAddrMon = new platform::AddressMonitor(this, 200);
    connect(IPAddrMon, &platform::AddressMonitor::statusChanged, this, &TMainForm::IPAddrMonStatusChanged);

    BuildLayout();
    // ChangeDeviceTimer waits for a raised flag (ChangeDeviceRaised): idle, nothing ticks.
    FormCreate();
}

TMainForm::~TMainForm() {
    FormDestroy();
}

QList<QTimer*> TMainForm::Timers() {
    return {&SSDPTimer,   &KeepAliveTimer,    &AutoConnectTimer,     &AutoLoginTimer,
            &LoginTimer,  &PCodeTimer,        &PCodeVerifyTimer,     &PeriodicalConfirmTimer,
            &LogoutTimer, &LogoutVerifyTimer, &UpdateUDPServerTimer, &vCamTimer,
            &DriverTimer, &ChangeDeviceTimer, &RestoreTimer,         &MediaProblemTimer};
}

int TMainForm::LanguageCodeFromSetting(const QString& text) {
    const QString value = text.isEmpty() ? QStringLiteral("6001") : text;
    bool ok = false;
    const int code = value.toInt(&ok, 10);
    return ok ? code : 6001;
}

void TMainForm::FormCreate() {
    Log(QStringLiteral("MainForm.FormCreate: Start"));
    CS1 = std::make_unique<std::recursive_mutex>();
    CS2 = std::make_unique<std::recursive_mutex>();
    CS3 = std::make_unique<std::recursive_mutex>();
    TXConnected = false;
    SSDPSaveToCsv = false;
    {
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        RXCount = 0;
    }

    if (DriverInitialized) {
        SetCameraOn(false);
        SetDisplayOn(false);
    } else if (MediaBridgeReady()) {
        DriverTimer.start();
    } else {
        SetCameraTileOn(false);
        SetDisplayTileOn(false);
    }
    MediaProblemTimerFollowPaths();

    DisconnectRect->hide();
    Initialized = false;
    AutoLoginCounter = 0;
    AutoLoginRoomName.clear();
    UpdateUDPServer();
    KeepAliveTimer.start();
    UsePCode = false;
    LastTimestamp = 0;
    Closing = false;
    DoChangeDevice = false;
    Log(QStringLiteral("MainForm.FormCreate: Done"));
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous() && !m_changingBorder)
        FormShow();
}

namespace {
// A step of the showing that fails is logged and the showing goes on: the remaining steps do not
// depend on it, and an exception must not leave the window system's event handler.
template <class Step> bool showingStep(Step&& step) {
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        Log(QStringLiteral("MainForm.FormShow: Class = ") + ExceptionClassName(e) +
            QStringLiteral(", Msg = ") + ExceptionMessage(e));
        return false;
    }
}
} // namespace

void TMainForm::FormShow() {
    Log(QStringLiteral("MainForm.FormShow: Start0222"));
    if (MediaBridgeReady())
        sysinit();
    ApplyLanguageSetting();

    if (MenuForm)
        MenuForm->hide();
    CoverRect->hide();

    if (!Initialized) {
        Initialized = true;
        m_windowsReady = true;
        CoverRect->setFill(0xFF000000);
        CoverRect->setOpacity(0.5);
        showingStep([] { ConfirmCheckForm->Reload(); });
        showingStep([] { RoomListSettingForm->Reload(); });
        showingStep([] { ConnectSettingForm->Reload(); });
        AutoConnectTimer.start();
        showingStep([this] {
            SearchSettingForm->Reload();
            if (SearchSettingForm->Check1())
                SSDPSearch(QString(), true, true, false);
            else
                LoadRXFromCsv();
        });
    }
    SSDPTimer.start();
    Log(QStringLiteral("MainForm.FormShow: Done"));
}

void TMainForm::ApplyLanguageSetting() {
    int code = 6001;
    // An unreadable settings file leaves the language at its default.
    showingStep([&] {
        code = LanguageCodeFromSetting(GetStrFromIni(QStringLiteral("Lang"), QStringLiteral("6001")));
    });
    const bool applied = showingStep([&] { MenuForm->SetLanguage(code); });
    if (!applied && !m_languageFailureTold) {
        // Told once per run: every showing reads the file again and would fail again.
        m_languageFailureTold = true;
        // Shown once the showing has ended, so its remaining steps are not held up.
        QTimer::singleShot(0, this, [code] { ShowMessageDialog(LanguageFileUnreadableMessage(code)); });
    }
}

void TMainForm::DriverTimerTimer() {
    const int32_t code = gstzeq_errcode();
    switch (code) {
    case -9999:
        virtualcam_output_create_ext();
        return;
    case -9998:
        return;
    case 2001:
        DriverTimer.stop();
        DriverInitialized = true;
        SetCameraOn(false);
        SetDisplayOn(false);
        return;
    case 2002:
        DriverTimer.stop();
        platform::ShowMessage(QStringLiteral("Please reboot to complete driver installation"));
        close();
        return;
    case 2003:
        DriverTimer.stop();
        platform::ShowMessage(QStringLiteral("Need user approval and restart app"));
        close();
        return;
    default:
        DriverTimer.stop();
        platform::ShowMessage(QStringLiteral("ErrCode = ") + QString::number(code) +
                              QStringLiteral("\r\nErrStr = ") + MediaBridgeText(gstzeq_errstr()));
        close();
        return;
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    FormCloseQuery();
    event->accept();
    QApplication::quit();
}

void TMainForm::FormCloseQuery() {
    try {
        SaveRXToCsv();
    } catch (const std::exception& e) {
        // The close is never refused; the cache keeps its last content.
        Log(QStringLiteral("MainForm.FormCloseQuery: Class = ") + ExceptionClassName(e) +
            QStringLiteral(", Msg = ") + ExceptionMessage(e));
    }
    Closing = true;
    Logout();
}

void TMainForm::FormDestroy() {
    m_windowsReady = false;
    // Also when the windows go without a close: no reply is acted on from here on.
    Closing = true;
    // Nothing may start once the pairs go: no rebuild, search or probe after this point.
    for (QTimer* timer : Timers())
        timer->stop();
    if (IPAddrMon)
        IPAddrMon->setActive(false);
    FreeSocketPairs();
    CS3.reset();
    CS2.reset();
    CS1.reset();
}

void TMainForm::SetCameraTileOn(bool on) {
    SetTileLook(CameraRect, on);
    CameraImg->setPicture(RoomImageList.at(0));
}

void TMainForm::SetDisplayTileOn(bool on) {
    SetTileLook(DisplayRect, on);
    DisplayImg->setPicture(RoomImageList.at(4));
}

void TMainForm::SetTileLook(TRectangle* tile, bool on) {
    tile->setFill(on ? 0xFF272A43 : 0xFF000000);
    tile->setOpacity(on ? 1.0 : 0.3);
}
