// TMainForm: the main window. Its methods are spread over files by concern: MainForm.cpp holds
// creation, showing, the output poll, closing and destruction; MainFormLayout.cpp its controls;
// MainFormFrame.cpp the drawn frame, the companion windows and the tiles; MainFormQuestion.cpp the
// question panel; MainFormControl.cpp the connection to a room (login, keep-alive, logout and
// their timers); MainFormReplies.cpp the room's replies; MainFormMedia.cpp the room's camera,
// microphone, speaker and display, the camera watchdog and the device change; MainFormSockets.cpp
// the socket pairs and network changes; MainFormDiscovery.cpp discovery and the receiver cache.
#pragma once

#include "platform/AddressMonitor.h"
#include "platform/Controls.h"
#include "platform/UdpServer.h"
#include "rules/MediaProblem.h"
#include "rules/SwitchRequests.h"

#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    void FormCreate();
    void FormShow();
    void DriverTimerTimer();
    void FormCloseQuery();
    void FormDestroy();

    // Socket pairs and network changes.
    void UpdateUDPServer();
    void UpdateUDPServerTimerTimer();
    void IPAddrMonStatusChanged(int Adapter, const QString& OldIP, const QString& NewIP);
    void SSDPUDPServerUDPException(const QString& Message, const QString& ExceptionClass);
    void LoginUDPServerUDPException(const QString& Message, const QString& ExceptionClass);

    // Discovery and the receiver cache.
    void SSDPSearch(const QString& Keyword, bool Broadcast, bool SaveToCsv, bool WiFiOnly);
    void SSDPTimerTimer();
    // After a search: the timers whose next tick may move (the keep-alive while not connected,
    // when its ticks have nothing to do; the media problem check) are restarted with SSDPTimer
    // unless they already tick with it, so that an idle application wakes once for all three.
    void KeepIdleTicksInStep();
    void PeriodicalConfirmTimerTimer();
    void SSDPUDPServerUDPRead(const platform::UdpDatagram& Data); // on a listener thread
    void SaveRXToCsv();
    void ParseUSBStr(const QByteArray& HeaderName, const QByteArray& Description, QByteArray& VideoType,
                     QByteArray& VideoResolution, QByteArray& VideoUrl, QByteArray& AudioUrl,
                     QByteArray& SpeakerUrl);
    void ParseDevice(const QByteArray& Description, QByteArray& VideoRtsp, QByteArray& AudioRtsp,
                     QByteArray& SpeakerHostOut, int32_t& Width, int32_t& Height, int32_t& FrameRate,
                     int32_t& SpeakerPortOut);

    // Joining a room from a transmitter volume (MainFormJoin.cpp): AutoConnectTimer watches for the volume's
    // archive and handles its arrival (unpacking, the question, Wi-Fi, the search); AutoLoginTimer then looks
    // for the room by name for six ticks and logs in to it.
    void AutoConnectTimerTimer();
    void AutoLoginTimerTimer();

    // The drawn frame: dragging the window by its own surface, the title bar's buttons, minimising
    // together with the companion windows, the menu bar, the room list button and the tiles.
    void FormMouseDown(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, const QPointF& screenPos);
    void FormMouseMove(Qt::MouseButtons buttons, const QPointF& screenPos);
    void FormMouseUp();
    void CloseImageMouseUp();
    void MinImageMouseUp();
    void RestoreTimerTimer();
    void RoomListBtnMouseUp();
    void DisconnectBtnMouseUp();
    void MenuImgMouseDown();
    void MenuImgMouseEnter();
    void MenuImgMouseLeave();
    void MenuImgMouseUp();
    void AboutImgMouseDown();
    void AboutImgMouseEnter();
    void AboutImgMouseLeave();
    void AboutImgMouseUp();
    void CameraRectMouseDown();
    void CameraRectMouseLeave();
    void CameraRectMouseUp();
    void DisplayRectMouseDown();
    void DisplayRectMouseLeave();
    void DisplayRectMouseUp();

    // The question panel. The purpose is DisconnectLabel->Tag; mode 1 asks it, mode 2 is the
    // lost-connection notice, which stays (Locked) until OK.
    void Disconnect();
    void ShowDialog(int mode);
    void HideDialog();
    void AfterLogout();
    void DisconnectYesLabelClick();
    void DisconnectNoLabelClick();
    void OKRectClick();
    // Drops a room switch that was asked for: its purpose and its target (RXFilteredTag). Once
    // the switch is declined, done, or overtaken by a lost connection, no later logout may log
    // in to that room on its own.
    void ForgetRoomSwitch();
    bool Locked = false;

    // The connection to a room, on the user-interface thread. Login starts the pin-code check
    // with RX[Idx] and chooses the socket pair every request leaves from (LoginUDPIdx); DoLogin
    // sends the LOGIN request; Logout ends the connection at once and tells the room.
    void Login(int Idx);
    // Counts the calls of Login: the pin-code dialog and the messages of an attempt act for it
    // only while no later attempt has started.
    int LoginAttempt = 0;
    void DoLogin(int Idx);
    void Logout();
    void KeepAliveTimerTimer();
    void PCodeTimerTimer();
    void PCodeVerifyTimerTimer();
    void LoginTimerTimer();
    void LogoutTimerTimer();
    void LogoutVerifyTimerTimer();

    // The room's replies. The read handler of every port-7000 socket runs on its listener thread
    // and hands the reply over to the user-interface thread, waiting until HandleControlReply has
    // ended, modal dialogs included; only the answer to our keep-alive is taken on the listener.
    void LoginUDPServerUDPRead(const platform::UdpDatagram& Data); // on a listener thread
    void HandleControlReply(const QString& Msg, const QString& SenderIP);
    // The room's answer to our keep-alive ("3399 Ans what r u talking"), on the listener thread
    // that read it: the count of unanswered ticks starts again, as HandleControlReply would do it,
    // without a hand-off.
    void TakeKeepAliveAnswer(const QString& SenderIP);

    // Tile looks: on is the layout's look, off is black at opacity 0.3.
    void SetCameraTileOn(bool on);
    void SetDisplayTileOn(bool on);

    // The room's media, user-interface thread only. Switching on runs the library calls on a
    // worker thread and processes events until it is done; switching off runs here alone. A switch
    // of a path requested while a switch of that path waits for its worker is held back and carried
    // out once that switch has completed (CameraSwitches, DisplaySwitches). Nothing is called
    // while the media bridge is not ready.
    void SetCameraOn(bool On);
    void SetDisplayOn(bool On);
    // The camera watchdog's tick (vCamTimer): the no-signal panel from the sixth tick without a
    // new frame, a restart of the camera stream at every tenth.
    void vCamTimerTimer();
    // Applies a changed USB1 description of the connected receiver (DoChangeDevice); waits while
    // a camera switch or restart is under way. The timer runs only while a raised flag waits: it
    // stops itself at a tick that finds the flag down or takes it.
    void ChangeDeviceTimerTimer();
    // Any thread, after raising DoChangeDevice: starts ChangeDeviceTimer on the user-interface
    // thread (queued; it does not wait), so the flag is taken at most one interval later.
    void ChangeDeviceRaised();
    // The user-interface thread's half of ChangeDeviceRaised, called by name: the queued call is
    // made and freed inside Qt alone and carries nothing of ours across threads.
    Q_INVOKABLE void StartChangeDeviceTimer();
    // Restarts only the camera, microphone and speaker paths whose parameters `Description` changes.
    void ChangeDevice(const QByteArray& Description);
    // Logs the media bridge's problem when it is new (code and text, once), after every switch and
    // every MediaProblemTimer tick. Not while the output poll runs: the status is its own then.
    void LogMediaProblem();
    void MediaProblemTimerTimer();
    // MediaProblemTimer runs while a camera, microphone, speaker or display path is switched on:
    // with all of them off nothing in the library comes to report a problem on its own.
    void MediaProblemTimerFollowPaths();

    // Controls of the layout.
    TRectangle* MainRect = nullptr;
    TRectangle* TitleRect = nullptr;
    TLabel* TitleLabel = nullptr;
    TImage* CloseImage = nullptr;
    TImage* MaxImage = nullptr;
    TImage* MinImage = nullptr;
    TRectangle* MenuBarRect = nullptr;
    TImage* MenuImg = nullptr;
    TImage* AboutImg = nullptr;
    TLabel* MainLabel = nullptr;
    TRectangle* RoomEditRect = nullptr;
    QLineEdit* RoomEdit = nullptr; // read-only: the connected room's name
    TCornerButton* RoomListBtn = nullptr;
    TLine* Line1 = nullptr;
    TRectangle* CameraRect = nullptr;
    TImage* CameraImg = nullptr;
    TLabel* CameraLabel = nullptr;
    TRectangle* DisplayRect = nullptr;
    TImage* DisplayImg = nullptr;
    TLabel* DisplayLabel = nullptr;
    TCornerButton* DisconnectBtn = nullptr;
    TRectangle* CoverRect = nullptr;
    // The question panel: DisconnectLabel's Tag is the purpose (1 disconnect, 2 switch room, 3 quit).
    TRectangle* DisconnectRect = nullptr;
    TLabel* DisconnectLabel = nullptr;
    TLabel* DisconnectYesLabel = nullptr;
    TLabel* DisconnectNoLabel = nullptr;
    TRectangle* OKRect = nullptr;
    TLabel* OKLabel = nullptr;
    platform::AddressMonitor* IPAddrMon = nullptr;
    TImageList RoomImageList;
    TImageList BtnImageList;

    // Timers of the layout, with their intervals; all off at creation.
    QTimer SSDPTimer;
    QTimer KeepAliveTimer;
    QTimer AutoConnectTimer;
    QTimer AutoLoginTimer;
    QTimer LoginTimer;
    QTimer PCodeTimer;
    QTimer PCodeVerifyTimer;
    QTimer PeriodicalConfirmTimer;
    QTimer LogoutTimer;
    QTimer LogoutVerifyTimer;
    QTimer UpdateUDPServerTimer;
    QTimer vCamTimer;
    QTimer DriverTimer;
    QTimer ChangeDeviceTimer;
    QTimer RestoreTimer;
    QTimer MediaProblemTimer; // on while a media path is switched on
    QList<QTimer*> Timers();  // all of the above

    // Private state of the window (public so the window's other units and tests can reach it).
    bool Initialized = false;
    bool TXConnected = false;
    float DragX = 0;
    float DragY = 0;
    QString LoginMsg;
    // Also reset by the login listener, which takes the room's answers to the keep-alive itself.
    std::atomic<int> KeepAliveCount{0};
    QByteArray vCamRtsp;
    int vCamW = 0, vCamH = 0, vCamF = 0;
    QByteArray displayRtsp;
    int displayW = 0, displayH = 0, displayF = 0;
    QByteArray AudioRtsp;
    QByteArray SpeakerHost;
    int SpeakerPort = 0;
    bool SSDPSaveToCsv = false;
    QString SSDPSearchKeyword;
    bool RestoreAbout = false, RestoreConnectSetting = false, RestoreRoomCamera = false,
         RestoreRoomDisplay = false, RestoreRoomListSetting = false, RestoreRoomList = false,
         RestoreSearchSetting = false;
    int AutoLoginCounter = 0;
    QString AutoLoginRoomName;
    bool UsePCode = false;
    int PCodeIdx = 0;
    QByteArray PCodeIP;
    int PCodeCheckCount = 0, PCodeVerifyCount = 0;
    platform::UdpServer* SSDPUDPServers[10] = {};
    platform::UdpServer* LoginUDPServers[10] = {};
    int UDPServerCount = 0;
    int LoginUDPIdx = 0;
    uint64_t LastTimestamp = 0;
    int vCamDelay = 0;
    std::unique_ptr<std::recursive_mutex> CS1, CS2, CS3;
    std::atomic<bool> Closing{false}; // also read by the login listener
    bool DoChangeDevice = false; // written under RXLock

    // Switch requests held back while a switch of the path is under way; the camera path is also
    // busy during a watchdog restart.
    SwitchRequests CameraSwitches;
    SwitchRequests DisplaySwitches;
    TMediaProblemLog MediaProblems;
    // The watchdog restart's pause between stopping and starting the camera stream; only the
    // listeners' hand-offs are served meanwhile. Tests that drive many restarts shorten it.
    int vCamRestartPauseMs = 1000;

    // The language code of the settings key Lang: its decimal value, 6001 when empty or not a number.
    static int LanguageCodeFromSetting(const QString& text);
    // Reads Lang and applies that language; a failure is logged, and told to the user once.
    void ApplyLanguageSetting();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void BuildLayout();
    void ConnectFrameHandlers();
    void ShowPreview(QWidget* preview);
    void ConnectQuestionHandlers();
    void ConnectMediaHandlers();
    void CameraOn();
    void CameraOff();
    void DisplayOn();
    void DisplayOff();
    void RestartCameraStream();
    void RunHeldCameraSwitches();
    void RunHeldDisplaySwitches();
    void ConnectControlHandlers();
    // Sends go through the pair LoginUDPIdx, and only while that index names a pair.
    bool LoginPairValid() const;
    // Throws ESocketError for a host that is not an IPv4 address: no name is looked up.
    void SendFromLoginPair(const QByteArray& data, const QString& host, quint16 port);
    // Ends what the previous attempt still waits for, before a new Login takes RXData over.
    void EndPreviousAttempt();
    // The LOGOUT sent once more to the room in RXData, when its logout is not answered.
    void ResendLogout();
    // Whether attempt `attempt` still stands: no later Login and no closing since.
    bool AttemptGoesOn(int attempt) const { return !Closing && attempt == LoginAttempt; }
    QString ControlHost() const; // of RXData, read under RXLock
    void ShowMessageOK(const QString& text);
    void LoginReplyReceived(const QString& Msg);
    void StatusChangeReceived(const QString& Msg);
    void PCodeCheckAnswered(const QString& Msg);
    void PCodeVerifyAnswered(const QString& Msg);
    void LogoutAnswered(const QString& Msg);
    void ShowPCodeForm(bool place);
    bool m_pinCodeDialogRunning = false; // inside the pin-code dialog's modal loop
    // Set while the system border comes for minimising: the window is shown again then, and that
    // is not one of its showings.
    bool m_changingBorder = false;
    void SetTileLook(TRectangle* tile, bool on);
    void FreeSocketPairs();

    // The pairs' listeners start while the main window is created, before the other windows
    // exist; they reach the room list only once the first showing has found all windows there.
    std::atomic<bool> m_windowsReady{false};
    bool m_rebuilding = false;
    bool m_languageFailureTold = false;
    bool m_displayPathOn = false; // the last display switch was a switch-on
    // The pair j (1 .. UDPServerCount - 1) whose discovery socket is bound to `address`, or -1.
    int DiscoveryPairBoundTo(const QString& address, bool requireActive) const;

    void ConnectJoinHandlers();
    // Steps of a transmitter's handling after its archive appeared; the caller re-arms the watch.
    void JoinFromTransmitter(const QString& archive);
    void StartAutoLogin(const QString& roomName);
    // The message dialog, modal: OK alone or Yes and No; returns its modal result.
    int AskTransmitterMessage(const QString& text, bool okOnly);
};

extern TMainForm* MainForm;
