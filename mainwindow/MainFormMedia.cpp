// The room's media on the laptop: the camera, microphone and speaker paths and the display path
// switched through the media bridge, the camera watchdog and the device change.
//
// Every switch runs on the user-interface thread. A switch-on starts the library calls on a
// worker thread and processes events until the worker is done, so another switch of the same
// path can be asked for meanwhile (a logout during a login's switch, a status change during a
// login's display switch). Such a request is held in CameraSwitches or DisplaySwitches and
// carried out once the switch under way has completed, so the library never gets calls for one
// path from two threads at once and the tile ends in the look of the request made last. The
// watchdog tick and the device change leave the camera path alone while it is busy.
#include "mainwindow/MainForm.h"

#include "platform/Exceptions.h"
#include "platform/HandOff.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "rules/DisplayMode.h"
#include "mainwindow/MainUnit.h"
#include "media/MediaBridge.h"
#include "receivers/ReceiverTable.h"
#include "windows/RoomCameraUnit.h"
#include "utils/Log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

bool macOS14OrLater() {
    return platform::OSMajorVersion() >= 14;
}

// What a switch and its worker share.
struct SwitchState {
    std::mutex lock;
    std::condition_variable finished;
    bool ThreadFinished = false; // under lock
    std::atomic<bool> BR{false}; // the output start's result (macOS 14 and later)
};

// The switches' workers run on two kept threads, one for each path that may wait at once (a
// display switch can be asked for while a camera switch waits). A thread of its own for every
// switch would leave the C library's allocator with memory that each ended thread freed. The
// queue is ours, on standard locks, so the race detector sees every hand-over.
class SwitchWorkers {
public:
    static constexpr std::size_t kThreads = 2;

    ~SwitchWorkers() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }

    void start(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_jobs.push_back(std::move(job));
            if (m_threads.size() < kThreads && m_idle == 0)
                m_threads.emplace_back([this] { run(); });
        }
        m_wake.notify_one();
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(m_lock);
        while (true) {
            ++m_idle;
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            --m_idle;
            if (m_jobs.empty())
                return;
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    int m_idle = 0;
    bool m_stopping = false;
};

SwitchWorkers& switchWorkers() {
    static SwitchWorkers workers;
    return workers;
}

// Runs `steps` on a worker thread. Every way out of it, a failure included, reports completion.
// The steps touch nothing of Qt: they only flag the state, which both sides own.
void startWorker(const std::shared_ptr<SwitchState>& state, std::function<void(SwitchState&)> steps) {
    switchWorkers().start([state, steps = std::move(steps)]() mutable {
        try {
            steps(*state);
        } catch (...) {
        }
        // What the steps hold (copies of the locations) goes before the switch counts as done,
        // not while the window's thread already goes on with them.
        steps = nullptr;
        {
            std::lock_guard<std::mutex> guard(state->lock);
            state->ThreadFinished = true;
        }
        state->finished.notify_all();
    });
}

// Processes events until the worker has reported completion: timers, hand-offs and user input
// run meanwhile. Between rounds it sleeps at most 2 ms, or until the worker is done.
void waitForWorker(SwitchState& state) {
    while (true) {
        QCoreApplication::processEvents();
        std::unique_lock<std::mutex> lock(state.lock);
        if (state.finished.wait_for(lock, std::chrono::milliseconds(2), [&] { return state.ThreadFinished; }))
            return;
    }
}

// A pause on the user-interface thread in which no timer, paint or user input runs; listener
// threads waiting for a hand-off are served, so none of them is held up for the whole pause.
void pauseServingHandOffs(int milliseconds) {
    const QDeadlineTimer deadline(milliseconds);
    while (true) {
        platform::ServeHandOffs();
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(left, 2)));
    }
}

// Marks a path busy for the lifetime of the guard.
class BusyGuard {
public:
    explicit BusyGuard(SwitchRequests& requests) : m_requests(requests) { m_requests.setBusy(true); }
    ~BusyGuard() { m_requests.setBusy(false); }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    SwitchRequests& m_requests;
};

// The code is asked for before the text.
QString errorBoxText(const QString& prefix) {
    const int32_t code = gstzeq_errcode();
    return prefix + QString::number(code) + QStringLiteral("\r\nErrStr = ") +
           MediaBridgeText(gstzeq_errstr());
}

bool noSignalPanelRequested() {
    return RoomCameraForm && RoomCameraForm->ShowNoCameraRect();
}

void requestNoSignalPanel() {
    if (RoomCameraForm)
        RoomCameraForm->SetShowNoCameraRect(true);
}

} // namespace

void TMainForm::ConnectMediaHandlers() {
    connect(&vCamTimer, &QTimer::timeout, this, &TMainForm::vCamTimerTimer);
    connect(&ChangeDeviceTimer, &QTimer::timeout, this, &TMainForm::ChangeDeviceTimerTimer);
    connect(&MediaProblemTimer, &QTimer::timeout, this, &TMainForm::MediaProblemTimerTimer);
}

void TMainForm::MediaProblemTimerTimer() {
    // A switch under way reads the status for its own error box; it tells its problem when done.
    if (!CameraSwitches.busy() && !DisplaySwitches.busy())
        LogMediaProblem();
}

void TMainForm::MediaProblemTimerFollowPaths() {
    const bool pathOn =
        !vCamRtsp.isEmpty() || !AudioRtsp.isEmpty() || !SpeakerHost.isEmpty() || m_displayPathOn;
    if (MediaBridgeReady() && (pathOn || CameraSwitches.busy() || DisplaySwitches.busy())) {
        if (!MediaProblemTimer.isActive())
            MediaProblemTimer.start();
    } else {
        MediaProblemTimer.stop();
    }
}

// The library writes no log of its own: without this nothing would say why there is no sound or
// picture (no sound server, a stream the room refuses).
void TMainForm::LogMediaProblem() {
    if (!MediaBridgeReady() || !DriverInitialized)
        return;
    const QString line =
        MediaProblems.Line(gstzeq_errcode(), [] { return MediaBridgeText(gstzeq_errstr()); });
    if (!line.isEmpty())
        Log(line);
}

// --- Camera, microphone and speaker -------------------------------------------------------------

void TMainForm::SetCameraOn(bool On) {
    if (!MediaBridgeReady())
        return;
    if (CameraSwitches.busy()) {
        CameraSwitches.request(On);
        return;
    }
    On ? CameraOn() : CameraOff();
    RunHeldCameraSwitches();
    LogMediaProblem();
    MediaProblemTimerFollowPaths();
}

void TMainForm::RunHeldCameraSwitches() {
    while (const std::optional<bool> next = CameraSwitches.takeNext())
        *next ? CameraOn() : CameraOff();
}

void TMainForm::CameraOn() {
    // Busy from the first step: the events processed before the worker starts may ask for a
    // switch too, and the preparation's fields must stay as they are until the worker is done.
    BusyGuard busy(CameraSwitches);
    std::lock_guard<std::recursive_mutex> cs(*CS1);

    try {
        AudioRtsp.clear();
        SpeakerHost.clear();
        SpeakerPort = 0;
        bool connected = false;
        QByteArray description;
        {
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            connected = !RXIP.isEmpty();
            description = RXData.USB1.toUtf8();
        }
        if (connected) {
            vCamRtsp.clear();
            if (!description.isEmpty())
                ParseDevice(description, vCamRtsp, AudioRtsp, SpeakerHost, vCamW, vCamH, vCamF, SpeakerPort);
        }
    } catch (const std::exception& e) {
        Log(QStringLiteral("SetCameraOn: Class = ") + ExceptionClassName(e) + QStringLiteral(", Msg = ") +
            ExceptionMessage(e));
        return;
    }

    QCoreApplication::processEvents();

    const bool extension = macOS14OrLater();
    auto state = std::make_shared<SwitchState>();
    try {
        const QByteArray camera = vCamRtsp;
        const QByteArray audio = AudioRtsp;
        const QByteArray speaker = SpeakerHost;
        const int32_t w = vCamW, h = vCamH, f = vCamF, port = SpeakerPort;
        startWorker(state, [=](SwitchState& s) {
            if (!camera.isEmpty()) {
                if (extension)
                    s.BR = virtualcam_output_start_ext(0, w, h);
                gstzeq_vCamOn(camera.constData(), 0, w, h, f, 1);
            }
            if (!audio.isEmpty())
                gstzeq_micOn(audio.constData());
            if (!speaker.isEmpty())
                gstzeq_speakerOn(speaker.constData(), port);
        });
        waitForWorker(*state);
    } catch (...) {
    }

    try {
        if (extension && !vCamRtsp.isEmpty() && !state->BR)
            platform::ShowMessage(errorBoxText(QStringLiteral("vCam ErrCode = ")));
    } catch (...) {
    }
    try {
        SetCameraTileOn(true);
    } catch (...) {
    }
}

void TMainForm::CameraOff() {
    std::lock_guard<std::recursive_mutex> cs(*CS1);
    try {
        vCamTimer.stop();
        vCamDelay = 0;
        LastTimestamp = 0;
        if (!SpeakerHost.isEmpty())
            gstzeq_speakerOff();
        if (!AudioRtsp.isEmpty())
            gstzeq_micOff();
        if (!macOS14OrLater()) {
            // Output 0 is the plug-in's, created at start-up: stopped at every switch-off.
            gstzeq_vCamOff();
            virtualcam_output_stop(0);
        } else if (!vCamRtsp.isEmpty()) {
            gstzeq_vCamOff();
            virtualcam_output_stop_ext(0);
        }
        SpeakerHost.clear();
        AudioRtsp.clear();
        vCamRtsp.clear();
        SetCameraTileOn(false);
    } catch (const std::exception& e) {
        Log(QStringLiteral("SetCameraOn: Class = ") + ExceptionClassName(e) + QStringLiteral(", Msg = ") +
            ExceptionMessage(e));
    }
}

// --- Display ------------------------------------------------------------------------------------

void TMainForm::SetDisplayOn(bool On) {
    if (!MediaBridgeReady())
        return;
    if (DisplaySwitches.busy()) {
        DisplaySwitches.request(On);
        return;
    }
    On ? DisplayOn() : DisplayOff();
    RunHeldDisplaySwitches();
    LogMediaProblem();
    MediaProblemTimerFollowPaths();
}

void TMainForm::RunHeldDisplaySwitches() {
    while (const std::optional<bool> next = DisplaySwitches.takeNext())
        *next ? DisplayOn() : DisplayOff();
}

void TMainForm::DisplayOn() {
    BusyGuard busy(DisplaySwitches);
    std::lock_guard<std::recursive_mutex> cs(*CS2);

    // Without a reply text (a logout ran while the login's camera switch waited) the location,
    // size and rate stay as they are.
    if (!LoginMsg.isEmpty()) {
        try {
            displayW = 1920;
            displayH = 1080;
            displayF = 30;
            displayRtsp.clear();
            QString resource, location;
            {
                std::lock_guard<std::recursive_mutex> guard(RXLock);
                resource = RXData.RESOURCE;
                location = RXData.LOCATION;
            }
            displayRtsp = DisplayLocation(LoginMsg, resource, location).toUtf8();
            if (!displayRtsp.isEmpty()) {
                Log(QStringLiteral("SetDisplayOn: LoginMsg = ") + LoginMsg);
                Log(QStringLiteral("SetDisplayOn: rtsp location = ") + QString::fromUtf8(displayRtsp));
            } else {
                Log(QStringLiteral("SetDisplayOn: Parse error. LoginMsg = ") + LoginMsg);
            }
        } catch (const std::exception& e) {
            Log(QStringLiteral("SetDisplayOn: Class = ") + ExceptionClassName(e) +
                QStringLiteral(", Error = ") + ExceptionMessage(e));
        }
    }

    m_displayPathOn = true;
    QCoreApplication::processEvents();

    const bool extension = macOS14OrLater();
    auto state = std::make_shared<SwitchState>();
    try {
        const QByteArray display = displayRtsp;
        const int32_t w = displayW, h = displayH, f = displayF;
        startWorker(state, [=](SwitchState& s) {
            if (extension)
                s.BR = virtualcam_output_start_ext(1, w, h);
            // An empty location is handed over as an empty text.
            gstzeq_displayOn(display.constData(), 1, w, h, f, 1);
        });
        waitForWorker(*state);
    } catch (...) {
    }

    try {
        if (extension && !state->BR)
            platform::ShowMessage(errorBoxText(QStringLiteral("Display ErrCode = ")));
    } catch (...) {
    }
    try {
        SetDisplayTileOn(true);
    } catch (...) {
    }
}

// A failure here reaches the caller.
void TMainForm::DisplayOff() {
    std::lock_guard<std::recursive_mutex> cs(*CS2);
    gstzeq_displayOff();
    if (macOS14OrLater())
        virtualcam_output_stop_ext(1);
    else
        virtualcam_output_stop(1);
    displayRtsp.clear();
    m_displayPathOn = false;
    SetDisplayTileOn(false);
}

// --- Camera watchdog ----------------------------------------------------------------------------

void TMainForm::vCamTimerTimer() {
    if (!MediaBridgeReady()) {
        vCamTimer.stop();
        return;
    }
    // A camera switch waiting for its worker (or a restart) owns the camera path: this tick makes
    // no call and counts nothing.
    if (CameraSwitches.busy())
        return;

    const uint64_t stamp = gstzeq_vcamtimestamp();
    if (stamp > LastTimestamp) {
        LastTimestamp = stamp;
        vCamDelay = 0;
        if (RoomCameraForm && RoomCameraForm->isVisible() && RoomCameraForm->ShowNoCameraRect())
            RoomCameraForm->SetShowNoCameraRect(false);
        return;
    }

    ++vCamDelay;
    if (vCamDelay <= 5)
        return;
    if (!noSignalPanelRequested()) {
        requestNoSignalPanel();
        QCoreApplication::processEvents();
    }
    // The first restart comes about 2 s after the last new frame, then one every 2 s. The count is
    // read again: the events just processed may have reset it (a new login, a switch-off).
    if (vCamDelay > 5 && vCamDelay % 10 == 0)
        RestartCameraStream();
}

void TMainForm::RestartCameraStream() {
    vCamTimer.stop();
    {
        BusyGuard busy(CameraSwitches);
        std::lock_guard<std::recursive_mutex> cs(*CS3);
        if (!vCamRtsp.isEmpty()) {
            gstzeq_vCamOff();
            if (!AudioRtsp.isEmpty())
                gstzeq_micOff();
            pauseServingHandOffs(vCamRestartPauseMs);
            gstzeq_vCamOn(vCamRtsp.constData(), 0, vCamW, vCamH, vCamF, 1);
            if (!AudioRtsp.isEmpty())
                gstzeq_micOn(AudioRtsp.constData());
        }
    }
    vCamTimer.start();
    RunHeldCameraSwitches();
    LogMediaProblem();
    MediaProblemTimerFollowPaths();
}

// --- Device change ------------------------------------------------------------------------------

void TMainForm::ChangeDeviceRaised() {
    QMetaObject::invokeMethod(this, "StartChangeDeviceTimer", Qt::QueuedConnection);
}

void TMainForm::StartChangeDeviceTimer() {
    if (!ChangeDeviceTimer.isActive())
        ChangeDeviceTimer.start();
}

void TMainForm::ChangeDeviceTimerTimer() {
    // The flag stays raised while the camera path is busy: its worker reads the fields a change
    // rewrites. A later tick applies it, so the timer runs on.
    if (CameraSwitches.busy())
        return;
    QByteArray description;
    {
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        // Stopped under the lock that guards the flag: a flag raised after this point comes with
        // its own start, queued behind this tick.
        ChangeDeviceTimer.stop();
        if (!DoChangeDevice)
            return;
        DoChangeDevice = false;
        if (RXIP.isEmpty())
            return;
        description = RXData.USB1.toUtf8();
    }
    if (!MediaBridgeReady())
        return;
    std::lock_guard<std::recursive_mutex> cs(*CS3);
    ChangeDevice(description);
    LogMediaProblem();
    MediaProblemTimerFollowPaths();
}

void TMainForm::ChangeDevice(const QByteArray& Description) {
    if (!MediaBridgeReady())
        return;
    Log(QStringLiteral("ChangeDevice: USB1 = ") + QString::fromUtf8(Description));

    QByteArray v, a, h;
    int32_t W = vCamW, H = vCamH, F = vCamF, P = 0;
    try {
        ParseDevice(Description, v, a, h, W, H, F, P);
    } catch (const std::exception& e) {
        Log(QStringLiteral("ChangeDevice: Class = ") + ExceptionClassName(e) + QStringLiteral(", Msg = ") +
            ExceptionMessage(e));
        return;
    }
    Log(QStringLiteral("  vRtsp = ") + QString::fromUtf8(v) + QStringLiteral(", aRtsp = ") +
        QString::fromUtf8(a) + QStringLiteral(", sHost = ") + QString::fromUtf8(h) +
        QStringLiteral(", sPort = ") + QString::number(P));

    const bool extension = macOS14OrLater();

    // The camera is compared by its location only.
    if (v != vCamRtsp) {
        Log(QStringLiteral("ChangeDevice: Old vCamRtsp = ") + QString::fromUtf8(vCamRtsp));
        if (!vCamRtsp.isEmpty()) {
            vCamTimer.stop();
            gstzeq_vCamOff();
            if (extension)
                virtualcam_output_stop_ext(0);
            else
                virtualcam_output_stop(0);
            if (!noSignalPanelRequested())
                requestNoSignalPanel();
        }
        vCamRtsp = v;
        vCamW = W;
        vCamH = H;
        vCamF = F;
        if (!vCamRtsp.isEmpty()) {
            Log(QStringLiteral("ChangeDevice: New vCamRtsp = ") + QString::fromUtf8(vCamRtsp));
            // A failed start is not reported here; the stream is started all the same.
            if (extension)
                virtualcam_output_start_ext(0, vCamW, vCamH);
            else
                virtualcam_output_start(0);
            LastTimestamp = 0;
            vCamDelay = 0;
            gstzeq_vCamOn(vCamRtsp.constData(), 0, vCamW, vCamH, vCamF, 1);
            vCamTimer.start();
        }
    }

    if (a != AudioRtsp) {
        Log(QStringLiteral("ChangeDevice: Old AudioRtsp = ") + QString::fromUtf8(AudioRtsp));
        if (!AudioRtsp.isEmpty())
            gstzeq_micOff();
        AudioRtsp = a;
        if (!a.isEmpty()) {
            Log(QStringLiteral("ChangeDevice: New AudioRtsp = ") + QString::fromUtf8(a));
            gstzeq_micOn(AudioRtsp.constData());
        }
    }

    if (h != SpeakerHost || P != SpeakerPort) {
        Log(QStringLiteral("ChangeDevice: Old SpeakerHost = ") + QString::fromUtf8(SpeakerHost) +
            QStringLiteral(", SpeakerPort = ") + QString::number(SpeakerPort));
        if (!SpeakerHost.isEmpty())
            gstzeq_speakerOff();
        SpeakerHost = h;
        SpeakerPort = P;
        if (!h.isEmpty()) {
            Log(QStringLiteral("ChangeDevice: New SpeakerHost = ") + QString::fromUtf8(h) +
                QStringLiteral(", SpeakerPort = ") + QString::number(P));
            gstzeq_speakerOn(SpeakerHost.constData(), SpeakerPort);
        }
    }
}
