// Switching the room's camera, microphone, speaker and display through the reference media
// library, the camera watchdog and the device change, asserted on the library's journal, the log
// and the tiles, on both operating-system paths. The room is connected the way a login leaves it:
// RXData, RXIP and LoginMsg set directly.
#include "FakeCapture.h"
#include "MediaSpy.h"
#include "platform/Application.h"
#include "platform/HandOff.h"
#include "platform/Paths.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/MainUnit.h"
#include "mainwindow/Program.h"
#include "receivers/ReceiverTable.h"
#include "windows/RoomCameraUnit.h"
#include "support/BuiltLanguages.h"
#include "support/TestSupport.h"

#include <QTest>
#include <memory>
#include <thread>

namespace {

// Three parts joined by plus signs: video with codec, size and rate, then audio, then the
// speaker's host and port. Switching it on must give the three calls in FullOn, with 1280, 720 and
// 30 taken from the size text. Other rows drop or change single parts of it to show which calls
// depend on which part.
const QString Full =
    QStringLiteral("Video@H264/1280x720x30 rtsp://h:554/v+Audio rtsp://h:554/a+Speaker h:600");
// RESOURCE and LOCATION carry different hosts on purpose. The display rows can then tell which one
// a location was built from: the HDMI input row expects RESOURCE's host with port 58554, the
// device address row expects LOCATION's host with port 4023.
const QString Resource = QStringLiteral("10.1.1.5:7005");
const QString Location = QStringLiteral("10.1.1.9:1900");
const QByteArray ErrorText = "camera extension not approved";
// 3,600,000 ms, an hour. A timer with this interval can still be started and asked whether it is
// active, but it does not fire within a test, so ticks happen where a test calls the handler
// itself.
constexpr int Never = 3600 * 1000;

// Writes a text argument the way the journal shows it. Backslashes have to be doubled before the
// quotes are escaped: in the other order the backslash put in front of a quote would itself be
// doubled. The text a"b becomes "a\"b" with its outer quotes.
QString quoted(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}
// Builds the journal line expected for a camera start; the defaults match the size and rate in
// Full. The arg calls run one after another over text that is already filled in, so a location
// passed here must not contain a place marker such as %2.
QString camOn(const QString& location, int w = 1280, int h = 720, int f = 30) {
    return QStringLiteral("gstzeq_vCamOn(%1, 0, %2, %3, %4, 1)").arg(quoted(location)).arg(w).arg(h).arg(f);
}
QString micOn(const QString& location) {
    return QStringLiteral("gstzeq_micOn(%1)").arg(quoted(location));
}
QString speakerOn(const QString& host, int port) {
    return QStringLiteral("gstzeq_speakerOn(%1, %2)").arg(quoted(host)).arg(port);
}
// The defaults are the size and rate that a display switch sets when it has a reply text to read.
// The row without a reply passes 1280, 720 and 25 instead, because there the form's own values
// stay.
QString displayOnCall(const QString& location, int w = 1920, int h = 1080, int f = 30) {
    return QStringLiteral("gstzeq_displayOn(%1, 1, %2, %3, %4, 1)")
        .arg(quoted(location))
        .arg(w)
        .arg(h)
        .arg(f);
}
// The output start expected from 14 on. Index 0 goes with the camera path and index 1 with the
// display path, and the line comes before the library's own start call of that path.
QString startExt(int index, int w, int h) {
    return QStringLiteral("virtualcam_output_start_ext(%1, %2, %3)").arg(index).arg(w).arg(h);
}
// The order is part of the expectation: camera, microphone, speaker. Below 14 this is the whole
// journal of a switch-on, without an output start; a device change below 14 does start output 0
// before the camera.
const QStringList FullOn{camOn("rtsp://h:554/v"), micOn("rtsp://h:554/a"), speakerOn("h", 600)};
// The pair read to fill an error box. Since the text read follows the status read directly,
// journal() keeps both lines, while a status read standing alone is filtered out.
const QStringList ErrorBoxCalls{"gstzeq_errcode()", "gstzeq_errstr()"};

// Not the opposite of tileOff: a tile in some other look, such as the layout's own, satisfies
// neither. Tests that need a definite state therefore set the tile first or check both functions.
bool tileOn(const TRectangle* tile) {
    return tile->fill() == 0xFF272A43 && tile->opacity() == 1.0;
}
bool tileOff(const TRectangle* tile) {
    return tile->fill() == 0xFF000000 && qFuzzyCompare(tile->opacity(), 0.3);
}

// Gives the form's camera size and rate as one text, for example 1280x720x30, so one comparison
// covers three fields. Tests with a fetched variable named size must call it as ::size, since the
// local name hides the function.
QString size(const TMainForm* f) {
    return QStringLiteral("%1x%2x%3").arg(f->vCamW).arg(f->vCamH).arg(f->vCamF);
}

// Lines of `all` that are not camera timestamp reads.
QStringList withoutTimestamps(const QStringList& all) {
    QStringList calls;
    for (const QString& line : all) {
        if (line != QStringLiteral("gstzeq_vcamtimestamp()"))
            calls << line;
    }
    return calls;
}

} // namespace

// Each test calls start() for an operating-system version, sets the room with connectRoom(), runs
// a switch or a timer handler directly and compares journal() with the expected calls. The
// functions ending in _data supply the rows of the test with the same name, and init() and
// cleanup() run around each row, so no row sees the windows or the journal of another.
class TestMediaSwitching : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // The path init() hands to the reference library through the environment. The file is the
    // record all call expectations are read from, so it is removed rather than rewritten whenever
    // a test wants to look at later calls alone.
    QString m_journal;
    // Collects the texts of message boxes, so a test can compare them with an expected list; an
    // empty list proves that no box came up. It is renewed for each row.
    std::unique_ptr<testsupport::MessageCapture> m_boxes;
    // Owns the program's windows from start() until cleanup(). It is null in a row that ended
    // before start(), which is why cleanup() asks first.
    std::unique_ptr<TApplication> m_app;

    // Starts the module (with the reference library unless told otherwise) on an OS version and
    // creates the windows. From 14 on the output poll runs until the outputs are ready, unless
    // `outputsReady` is false: then the camera extension's outputs do not exist and every output
    // start fails. The journal starts empty; the timers the tests drive do not fire by themselves.
    TMainForm* start(int os, bool outputsReady = true, bool withLibrary = true) {
        // The library is installed into the same folder that MainUnitInitialize is then given, and
        // the version override is set before it too. Both therefore have to be in place before
        // this call; with withLibrary false the folder stays without the library and the bridge is
        // not ready.
        const QString app = m_dir.path() + QStringLiteral("/app/bin/");
        QDir().mkpath(app);
        if (withLibrary)
            testsupport::InstallLibrary(testsupport::BuiltLibrary(), app);
        platform::SetOSMajorVersionOverride(os);
        MainUnitInitialize(app);
        m_app = testsupport::CreateProgramWindows();
        TMainForm* form = MainForm;
        if (withLibrary && os >= 14) {
            // At most five polls are made, so outputs that do not become ready cannot keep the
            // loop going. With outputsReady false the condition fails at once and no poll runs,
            // which leaves DriverInitialized as it was.
            for (int tick = 0; outputsReady && !DriverInitialized && tick < 5; ++tick)
                form->DriverTimerTimer();
            // From here on a poll happens just where a test calls the handler. Otherwise one could
            // fall into a wait that serves events and add its status read to the journal, or
            // switch the paths off.
            form->DriverTimer.stop();
        }
        form->vCamTimer.setInterval(Never);
        form->ChangeDeviceTimer.setInterval(Never);
        form->MediaProblemTimer.setInterval(Never);
        // Comes last, after the polls, so that calls made while starting up are not counted as
        // calls of the switch under test.
        QFile::remove(m_journal);
        return form;
    }

    static void connectRoom(const QString& usb1, const QString& location = Location) {
        // RXData and RXIP are shared with the listener's thread, so they are written together
        // under RXLock. Assigning a fresh record first clears what an earlier connection left in
        // the other fields. RXIP being set is what counts as connected: changeFlagAfterLogout ends
        // the connection by clearing it.
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        RXData = TNotifyRec();
        RXData.USB1 = usb1;
        RXData.RESOURCE = Resource;
        RXData.LOCATION = location;
        RXIP = HostPart(location);
    }

    static void announce(const QString& usb1) {
        // Description and flag change under one lock, so no reader finds the flag raised beside
        // the old description. This does not start ChangeDeviceTimer, unlike the real listener;
        // the tests call the tick themselves or start the timer by hand.
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        RXData.USB1 = usb1;
        MainForm->DoChangeDevice = true;
    }

    // The unfiltered lines, needed where the status reads themselves are part of the expected
    // order, as in outputsReadyWhileConnected.
    QStringList rawJournal() const { return testsupport::FileLines(m_journal); }
    // The calls of the switches themselves: without the status reads after each switch that look
    // for a problem to log (a status read with no text read after it: the reference library has
    // no problem to tell).
    QStringList journal() const {
        const QStringList all = rawJournal();
        QStringList calls;
        // Looks one line ahead. From a camera-off call, a status read and a display-off call, the
        // status read is dropped; from a status read followed by a text read, both stay. A status
        // read on the last line has nothing after it, and the bounds check makes it count as
        // dropped.
        for (qsizetype i = 0; i < all.size(); ++i) {
            const bool textFollows = i + 1 < all.size() && all.at(i + 1) == QStringLiteral("gstzeq_errstr()");
            if (all.at(i) != QStringLiteral("gstzeq_errcode()") || textFollows)
                calls << all.at(i);
        }
        return calls;
    }
    // Deletes the file instead of emptying it, so a file that exists afterwards means that a call
    // was made. libraryNotReady relies on that difference.
    void clearJournal() { QFile::remove(m_journal); }

private slots:
    void initTestCase() {
        // A skip in initTestCase ends the whole run, so none of the rows starts outside the
        // sandbox.
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
    }
    void init() {
        // The folder is emptied for each row, which removes the installed library, the journal and
        // the data of the row before. The environment is set here, ahead of start(), so that it is
        // in place when the library is loaded and called.
        QDir(m_dir.path()).removeRecursively();
        testsupport::UseDataFolder(m_dir.path());
        m_journal = m_dir.path() + QStringLiteral("/journal.txt");
        qputenv("TARNIC_JOURNAL", m_journal.toLocal8Bit());
        qputenv("TARNIC_ERRSTR", ErrorText);
        // Clears scripted status codes that may come from the surroundings; a switch that works
        // then has no problem to report, as journal() assumes when it drops lone status reads.
        qunsetenv("TARNIC_ERRCODES");
        m_boxes = std::make_unique<testsupport::MessageCapture>();
        ClearReceiverTable();
    }
    void cleanup() {
        // The order matters: the forms go while the application object still exists, then that
        // object, then the module. The message capture is released last, so a box raised during
        // the teardown is still caught instead of waiting for someone to close it.
        if (m_app)
            m_app->DestroyForms();
        m_app.reset();
        MainUnitFinalize();
        platform::SetOSMajorVersionOverride(-1);
        ClearReceiverTable();
        m_boxes.reset();
    }

    // --- Camera, microphone and speaker ----------------------------------------------------------

    void cameraOn_data() {
        // The columns from camera to size are what the form must hold afterwards, not what it
        // starts with. cameraOn() first fills the form with other values, so each column shows
        // whether a field was set, cleared or left alone.
        QTest::addColumn<int>("os");
        QTest::addColumn<bool>("outputsReady");
        QTest::addColumn<QString>("usb1");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("speaker");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<bool>("tileTurnsOn");

        // The box expected when the output start fails. The row that uses it still expects all of
        // FullOn and a lit tile: a failed output is told to the user but does not hold back the
        // streams.
        const QString box =
            QStringLiteral("vCam ErrCode = -9999\r\nErrStr = ") + QString::fromUtf8(ErrorText);
        QTest::newRow("full, below 14") << 13 << true << Full << true << FullOn << ""
                                        << "rtsp://h:554/v"
                                        << "rtsp://h:554/a"
                                        << "h" << 600 << "1280x720x30"
                                        << "" << true;
        QTest::newRow("full, from 14")
            << 14 << true << Full << true << QStringList{startExt(0, 1280, 720)} + FullOn << ""
            << "rtsp://h:554/v"
            << "rtsp://h:554/a"
            << "h" << 600 << "1280x720x30"
            << "" << true;
        QTest::newRow("output start fails, from 14")
            << 14 << false << Full << true << QStringList{startExt(0, 1280, 720)} + FullOn + ErrorBoxCalls
            << box << "rtsp://h:554/v"
            << "rtsp://h:554/a"
            << "h" << 600 << "1280x720x30"
            << "" << true;
        // Without a video part the camera and speaker fields are cleared and the port becomes 0,
        // but the size keeps the seeded 640x480x15. The tile still turns on, since it shows the
        // switch and not whether a camera stream exists.
        QTest::newRow("audio only, below 14")
            << 13 << true << "Audio rtsp://h:554/a" << true << QStringList{micOn("rtsp://h:554/a")} << ""
            << ""
            << "rtsp://h:554/a"
            << "" << 0 << "640x480x15"
            << "" << true;
        // The outputs are not ready here either, yet no box is expected: without a camera location
        // no output start is tried, so there is nothing that could fail.
        QTest::newRow("audio only, from 14: no output, no box")
            << 14 << false << "Audio rtsp://h:554/a" << true << QStringList{micOn("rtsp://h:554/a")} << ""
            << ""
            << "rtsp://h:554/a"
            << "" << 0 << "640x480x15"
            << "" << true;
        QTest::newRow("empty USB1") << 13 << true << "" << true << QStringList() << ""
                                    << ""
                                    << ""
                                    << "" << 0 << "640x480x15"
                                    << "" << true;
        QTest::newRow("empty USB1, from 14") << 14 << false << "" << true << QStringList() << ""
                                             << ""
                                             << ""
                                             << "" << 0 << "640x480x15"
                                             << "" << true;
        // The number error comes after the three parts were taken over: locations, host and port
        // are the new ones, while the size stays at the seeded one. No call is made and the tile
        // stays off. A device change with a bad width behaves differently and keeps all the old
        // values.
        QTest::newRow("width not a number")
            << 13 << true << "Video@H264/abcx720x30 rtsp://h:554/v+Audio rtsp://h:554/a+Speaker h:600" << true
            << QStringList() << ""
            << "rtsp://h:554/v"
            << "rtsp://h:554/a"
            << "h" << 600 << "640x480x15"
            << "SetCameraOn: Class = EConvertError, Msg = 'abc' is not a valid integer value" << false;
        // The prefix is 13 characters long, so 3,987 fill characters bring the location to exactly
        // 4,000. It must reach both the form's field and the library call without being cut.
        const QString longLocation = QStringLiteral("rtsp://h:554/") + QString(4000 - 13, QLatin1Char('x'));
        QTest::newRow("a 4,000-character location")
            << 13 << true << "Video@H264/1920x1080x30 " + longLocation << true
            << QStringList{camOn(longLocation, 1920, 1080, 30)} << "" << longLocation << ""
            << "" << 0 << "1920x1080x30"
            << "" << true;
        // Here connectRoom() is not called. The seeded camera location survives and is started
        // with the seeded 640x480x15, while the audio and speaker fields are cleared, so the
        // camera call is the single one.
        QTest::newRow("no room connected: the camera location stays")
            << 13 << true << Full << false << QStringList{camOn("rtsp://kept/v", 640, 480, 15)} << ""
            << "rtsp://kept/v"
            << ""
            << "" << 0 << "640x480x15"
            << "" << true;
    }
    void cameraOn() {
        QFETCH(int, os);
        QFETCH(bool, outputsReady);
        QFETCH(QString, usb1);
        QFETCH(bool, connected);
        QFETCH(QStringList, calls);
        QFETCH(QString, box);
        QFETCH(QString, camera);
        QFETCH(QString, audio);
        QFETCH(QString, speaker);
        QFETCH(int, port);
        QFETCH(QString, size);
        QFETCH(QString, logLine);
        QFETCH(bool, tileTurnsOn);
        TMainForm* form = start(os, outputsReady);
        if (connected)
            connectRoom(usb1);
        // These starting values differ from those in Full, so a value that was kept cannot be
        // mistaken for one that was newly read. A port of 1, for example, must turn into 600 or 0.
        form->vCamRtsp = "rtsp://kept/v";
        form->vCamW = 640;
        form->vCamH = 480;
        form->vCamF = 15;
        form->AudioRtsp = "rtsp://old/a";
        form->SpeakerHost = "old";
        form->SpeakerPort = 1;
        form->SetCameraTileOn(false); // from 14 the tiles keep the layout's look until the outputs are ready

        form->SetCameraOn(true);
        QCOMPARE(journal(), calls);
        QCOMPARE(m_boxes->messages, box.isEmpty() ? QStringList() : QStringList{box});
        QCOMPARE(QString::fromUtf8(form->vCamRtsp), camera);
        QCOMPARE(QString::fromUtf8(form->AudioRtsp), audio);
        QCOMPARE(QString::fromUtf8(form->SpeakerHost), speaker);
        QCOMPARE(form->SpeakerPort, port);
        QCOMPARE(::size(form), size);
        if (!logLine.isEmpty())
            QVERIFY2(testsupport::LogTexts().contains(logLine),
                     qPrintable(testsupport::LogTexts().join('\n')));
        QCOMPARE(tileOn(form->CameraRect), tileTurnsOn);
        // Checked along with tileOn because the two looks do not cover all cases: a tile left in a
        // third look would fail here.
        QCOMPARE(tileOff(form->CameraRect), !tileTurnsOn);
        // Comparing cache keys asks for the very same picture, not one that looks alike. Picture 0
        // is expected in all rows, including the one whose switch failed and left the tile off.
        QCOMPARE(form->CameraImg->picture().cacheKey(), form->RoomImageList.at(0).cacheKey());
        QVERIFY(!form->CameraSwitches.busy());
    }

    // The problem timer runs while a camera, microphone, speaker or display path is on: with all
    // of them off nothing is there to report a problem.
    void problemTimerRunsWhileAPathIsOn_data() {
        QTest::addColumn<QString>("usb1");
        QTest::addColumn<bool>("cameraPaths");
        // The second column tells whether the camera switch alone gets the timer going. A
        // microphone or a speaker by itself is enough; an empty description starts nothing, so
        // there the timer waits for the display.
        QTest::newRow("camera, microphone, speaker") << Full << true;
        QTest::newRow("microphone only") << QStringLiteral("Audio rtsp://h:554/a") << true;
        QTest::newRow("speaker only") << QStringLiteral("Speaker h:600") << true;
        QTest::newRow("nothing described") << QString() << false;
    }
    // The order of the steps separates the paths. The camera side goes on first, then the display;
    // after the camera is off the display alone must keep the timer running, and once that is off
    // too the timer must stop. The last switch-on shows that the timer can be started again.
    void problemTimerRunsWhileAPathIsOn() {
        QFETCH(QString, usb1);
        QFETCH(bool, cameraPaths);
        TMainForm* form = start(13);
        QVERIFY(!form->MediaProblemTimer.isActive());
        connectRoom(usb1);
        form->SetCameraOn(true);
        QCOMPARE(form->MediaProblemTimer.isActive(), cameraPaths);
        form->LoginMsg = QStringLiteral("SCREEN_MODE=1&DISPLAYING=HDMIIN1");
        form->SetDisplayOn(true);
        QVERIFY(form->MediaProblemTimer.isActive());
        form->SetCameraOn(false);
        QVERIFY(form->MediaProblemTimer.isActive());
        form->SetDisplayOn(false);
        QVERIFY(!form->MediaProblemTimer.isActive());
        form->SetCameraOn(true);
        QCOMPARE(form->MediaProblemTimer.isActive(), cameraPaths);
        form->SetCameraOn(false);
        QVERIFY(!form->MediaProblemTimer.isActive());
    }

    // The worker runs on a thread of its own; the waiting user-interface thread goes on serving
    // its events meanwhile.
    void cameraWorkerRunsOnItsOwnThread() {
        TMainForm* form = start(13);
        connectRoom(Full);
        mediaspy::Spy spy;
        bool servedDuringWait = false;
        // The held worker is released from a zero-delay timer and from nowhere else. The switch-on
        // can therefore finish as intended just when its wait serves events; a wait that blocked
        // the thread would leave the worker held.
        spy.holdNext("gstzeq_vCamOn", [&] {
            QTimer::singleShot(0, [&] {
                servedDuringWait = true;
                spy.release();
            });
        });
        form->SetCameraOn(true);
        QVERIFY(servedDuringWait);
        // One thread id for the camera path that is not this thread's means that the worker made
        // the calls by itself, none of them from the user-interface thread.
        const std::set<std::thread::id> threads = spy.threads(mediaspy::Camera);
        QCOMPARE(threads.size(), size_t(1));
        QVERIFY(!threads.count(std::this_thread::get_id()));
        QCOMPARE(journal(), FullOn);
    }

    void cameraOff_data() {
        QTest::addColumn<int>("os");
        QTest::addColumn<bool>("onBefore");
        QTest::addColumn<int>("times");
        QTest::addColumn<QStringList>("calls"); // of the last switch-off
        // Below 14 the camera stop and the output stop are made even with nothing on; speaker and
        // microphone are stopped if their fields are set. From 14 on a switch-off with nothing on
        // makes no call at all, as the next row shows.
        QTest::newRow("nothing on, below 14")
            << 13 << false << 1 << QStringList{"gstzeq_vCamOff()", "virtualcam_output_stop(0)"};
        QTest::newRow("nothing on, from 14") << 14 << false << 1 << QStringList();
        // Stopping runs against the order of starting: speaker, microphone, camera and finally the
        // output that the camera feeds.
        QTest::newRow("after a switch-on, below 14")
            << 13 << true << 1
            << QStringList{"gstzeq_speakerOff()", "gstzeq_micOff()", "gstzeq_vCamOff()",
                           "virtualcam_output_stop(0)"};
        QTest::newRow("after a switch-on, from 14")
            << 14 << true << 1
            << QStringList{"gstzeq_speakerOff()", "gstzeq_micOff()", "gstzeq_vCamOff()",
                           "virtualcam_output_stop_ext(0)"};
        // The first switch-off has cleared the speaker and microphone fields, so the second is
        // left with the two calls that do not depend on them.
        QTest::newRow("the second of two, below 14")
            << 13 << true << 2 << QStringList{"gstzeq_vCamOff()", "virtualcam_output_stop(0)"};
        QTest::newRow("the second of two, from 14") << 14 << true << 2 << QStringList();
    }
    void cameraOff() {
        QFETCH(int, os);
        QFETCH(bool, onBefore);
        QFETCH(int, times);
        QFETCH(QStringList, calls);
        TMainForm* form = start(os);
        connectRoom(Full);
        if (onBefore)
            form->SetCameraOn(true);
        form->vCamTimer.start(); // as the LOGIN reply leaves it
        // The timer, the count and the timestamp are given values other than zero so that the
        // checks below prove a reset instead of finding untouched fields.
        form->vCamDelay = 7;
        form->LastTimestamp = 1234;
        for (int i = 0; i < times; ++i) {
            // Clearing inside the loop leaves the calls of the last switch-off in the journal,
            // which is what the calls column describes.
            clearJournal();
            form->SetCameraOn(false);
        }
        QCOMPARE(journal(), calls);
        QVERIFY(form->vCamRtsp.isEmpty() && form->AudioRtsp.isEmpty() && form->SpeakerHost.isEmpty());
        QVERIFY(!form->vCamTimer.isActive());
        QCOMPARE(form->vCamDelay, 0);
        QCOMPARE(form->LastTimestamp, uint64_t(0));
        QVERIFY(tileOff(form->CameraRect));
        if (onBefore) {
            // Size, rate and port keep the last values.
            QCOMPARE(::size(form), QStringLiteral("1280x720x30"));
            QCOMPARE(form->SpeakerPort, 600);
        }
    }

    // A worker whose library call fails still ends the wait; the calls after it are not made.
    void failingWorkerEndsTheWait() {
        TMainForm* form = start(13);
        connectRoom(Full);
        mediaspy::Spy spy;
        // The failing call leaves no line in the journal, and the microphone and speaker calls
        // after it are skipped, so the journal is empty. The tile is lit all the same, because the
        // switch itself was carried out.
        spy.failNext("gstzeq_vCamOn");
        form->SetCameraOn(true);
        QCOMPARE(journal(), QStringList());
        QVERIFY(tileOn(form->CameraRect));
        QVERIFY(!form->CameraSwitches.busy());
        form->SetCameraOn(false); // the path is usable again
        // The journal was empty up to here, so its first line belongs to this switch-off. That it
        // is the speaker's stop shows that the fields were set although the worker did not get as
        // far as starting the speaker.
        QCOMPARE(journal().first(), QStringLiteral("gstzeq_speakerOff()"));
    }

    // --- Display -----------------------------------------------------------------------------------

    void displayOn_data() {
        QTest::addColumn<int>("os");
        QTest::addColumn<bool>("outputsReady");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("logs");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("display");

        const QString login = QStringLiteral("3399 ZEQ_CMD=LOGIN&STATUS=SUCCESS&");
        const QString hdmi = login + "SCREEN_MODE=0&DISPLAYING=HDMIIN1";
        const QString hdmiAt = QStringLiteral("rtsp://10.1.1.5:58554/stream");
        // A location that could be derived gives two log lines, the reply and the result. A reply
        // that cannot be read gives the single parse error line instead.
        const QStringList found{"SetDisplayOn: LoginMsg = " + hdmi,
                                "SetDisplayOn: rtsp location = " + hdmiAt};
        QTest::newRow("HDMI input, below 14")
            << 13 << true << hdmi << QStringList{displayOnCall(hdmiAt)} << found << "" << hdmiAt;
        QTest::newRow("HDMI input, from 14")
            << 14 << true << hdmi << QStringList{startExt(1, 1920, 1080), displayOnCall(hdmiAt)} << found
            << "" << hdmiAt;
        // The address of the sharing device chooses the port, not the host: an address ending in
        // 23 gives port 4023, and the host is the one from LOCATION.
        const QString device = login + "SCREEN_MODE=0&DISPLAYING=LAN&DEVICEIP=10.0.0.23";
        QTest::newRow("a device's address")
            << 13 << true << device << QStringList{displayOnCall("rtsp://10.1.1.9:4023/s")}
            << QStringList{"SetDisplayOn: LoginMsg = " + device,
                           "SetDisplayOn: rtsp location = rtsp://10.1.1.9:4023/s"}
            << ""
            << "rtsp://10.1.1.9:4023/s";

        const auto parseError = [&](const QString& reply) {
            return QStringList{"SetDisplayOn: Parse error. LoginMsg = " + reply};
        };
        // The reply ends right after the DISPLAYING value. For HDMIIN1 that ending is fine, as the
        // first rows show, but another value needs more fields after it. The location becomes
        // empty instead of staying at the seeded one, and the library is still called with it.
        const QString noAmp = login + "SCREEN_MODE=0&DISPLAYING=LAN";
        QTest::newRow("DISPLAYING= without &")
            << 13 << true << noAmp << QStringList{displayOnCall("")} << parseError(noAmp) << ""
            << "";
        const QString noMode = login + "DISPLAYING=HDMIIN1";
        QTest::newRow("reply without SCREEN_MODE=")
            << 13 << true << noMode << QStringList{displayOnCall("")} << parseError(noMode) << ""
            << "";
        // What remains after the DISPLAYING field is IP=1.2, six characters, while the key
        // DEVICEIP= has nine. Looking for the key must cope with text that is shorter than the key
        // itself.
        const QString shortRest = login + "SCREEN_MODE=0&DISPLAYING=LAN&IP=1.2";
        QTest::newRow("rest shorter than the key")
            << 13 << true << shortRest << QStringList{displayOnCall("")} << parseError(shortRest) << ""
            << "";
        // Two independent problems in one switch: the reply gives no location and the output does
        // not start. The library call is made between the output start and the status reads, and
        // the box names the display, not the camera.
        QTest::newRow("no location, output start fails, from 14")
            << 14 << false << noAmp << QStringList{startExt(1, 1920, 1080), displayOnCall("")} + ErrorBoxCalls
            << parseError(noAmp)
            << QStringLiteral("Display ErrCode = -9999\r\nErrStr = ") + QString::fromUtf8(ErrorText) << "";
        const QString digits(3975, QLatin1Char('7'));
        const QString longReply = login + "SCREEN_MODE=0&DISPLAYING=LAN&DEVICEIP=10.0.0." + digits;
        // Its thousands of digits make no port: no location reaches the library.
        QTest::newRow("a 4,000-character reply")
            << 13 << true << longReply << QStringList{displayOnCall("")} << parseError(longReply) << ""
            << "";
        // A logout ran while the LOGIN reply's camera switch waited: nothing is derived.
        QTest::newRow("no reply text: location, size and rate as they stand")
            << 13 << true << "" << QStringList{displayOnCall("rtsp://kept/s", 1280, 720, 25)} << QStringList()
            << ""
            << "rtsp://kept/s";
    }
    void displayOn() {
        QFETCH(int, os);
        QFETCH(bool, outputsReady);
        QFETCH(QString, reply);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, logs);
        QFETCH(QString, box);
        QFETCH(QString, display);
        TMainForm* form = start(os, outputsReady);
        connectRoom(Full);
        form->LoginMsg = reply;
        // Values that no reply in the table produces. Rows with a reply must end at 1920x1080 and
        // 30 in the call, even where parsing failed; the row without one must pass on exactly
        // these.
        form->displayRtsp = "rtsp://kept/s";
        form->displayW = 1280;
        form->displayH = 720;
        form->displayF = 25;
        // Remembers how many log lines exist already, so that lines from starting up are left out.
        // The loop below then picks those of the display switch, since other parts may log in
        // between.
        const int first = testsupport::LogTexts().size();

        form->SetDisplayOn(true);
        QCOMPARE(journal(), calls);
        QStringList displayLogs;
        for (const QString& line : testsupport::LogTexts().mid(first)) {
            if (line.startsWith(QStringLiteral("SetDisplayOn")))
                displayLogs << line;
        }
        QCOMPARE(displayLogs, logs);
        QCOMPARE(m_boxes->messages, box.isEmpty() ? QStringList() : QStringList{box});
        QCOMPARE(QString::fromUtf8(form->displayRtsp), display);
        QVERIFY(tileOn(form->DisplayRect));
        QCOMPARE(form->DisplayImg->picture().cacheKey(), form->RoomImageList.at(4).cacheKey());
    }

    void displayOff_data() {
        QTest::addColumn<int>("os");
        QTest::addColumn<QStringList>("calls");
        // The display has no case for nothing being on: both passes of the loop in displayOff()
        // expect the same two calls, on either version. The camera path differs here, where a
        // repeated switch-off makes fewer calls or none.
        QTest::newRow("below 14") << 13 << QStringList{"gstzeq_displayOff()", "virtualcam_output_stop(1)"};
        QTest::newRow("from 14") << 14 << QStringList{"gstzeq_displayOff()", "virtualcam_output_stop_ext(1)"};
    }
    void displayOff() {
        QFETCH(int, os);
        QFETCH(QStringList, calls);
        TMainForm* form = start(os);
        connectRoom(Full);
        form->LoginMsg = "SCREEN_MODE=1&DISPLAYING=X";
        form->SetDisplayOn(true);
        for (int i = 0; i < 2; ++i) { // the second with nothing on
            clearJournal();
            form->SetDisplayOn(false);
            QCOMPARE(journal(), calls);
            QVERIFY(form->displayRtsp.isEmpty());
            QVERIFY(tileOff(form->DisplayRect));
        }
    }

    // Status 2001 while a room is connected: every path goes off with the tiles; the connection stays.
    void outputsReadyWhileConnected() {
        TMainForm* form = start(14, false);
        // Makes the outputs exist behind the program's back. start() ran no poll, so the program
        // still takes them as not ready, and the tick below is the one that notices the change.
        virtualcam_output_create_ext();
        connectRoom(Full);
        form->LoginMsg = "SCREEN_MODE=0&DISPLAYING=HDMIIN1";
        form->SetCameraOn(true);
        form->SetDisplayOn(true);
        QVERIFY(tileOn(form->CameraRect) && tileOn(form->DisplayRect));
        clearJournal();
        // The timer is started and its handler called by hand, so the tick runs in the state a
        // real one would find, at a known point.
        form->DriverTimer.start();
        form->DriverTimerTimer();
        // The poll's status read, then each switch and its look for a problem to log.
        QCOMPARE(rawJournal(),
                 QStringList({"gstzeq_errcode()", "gstzeq_speakerOff()", "gstzeq_micOff()",
                              "gstzeq_vCamOff()", "virtualcam_output_stop_ext(0)", "gstzeq_errcode()",
                              "gstzeq_displayOff()", "virtualcam_output_stop_ext(1)", "gstzeq_errcode()"}));
        QVERIFY(tileOff(form->CameraRect) && tileOff(form->DisplayRect));
        QVERIFY(DriverInitialized);
        // RXIP is read under the lock that guards it. Its value must be unchanged: the outputs
        // becoming ready switches the paths off but is not a logout.
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        QCOMPARE(RXIP, HostPart(Location));
    }

    // Without the media bridge nothing is called and nothing changes.
    void libraryNotReady() {
        // The third argument keeps the library from being installed, so the bridge cannot load.
        // All entry points are then tried in turn: both switches, the watchdog tick and the device
        // change.
        TMainForm* form = start(13, true, false);
        QVERIFY(!MediaBridgeReady());
        connectRoom(Full);
        form->LoginMsg = "SCREEN_MODE=0&DISPLAYING=HDMIIN1";
        form->SetCameraOn(true);
        form->SetDisplayOn(true);
        QVERIFY(form->vCamRtsp.isEmpty() && form->AudioRtsp.isEmpty() && form->displayRtsp.isEmpty());
        // The display size is still the form's initial 0, which shows that the switch returned
        // before it read the reply or set its defaults.
        QCOMPARE(form->displayW, 0);
        QVERIFY(tileOff(form->CameraRect) && tileOff(form->DisplayRect));
        form->SetCameraOn(false);
        form->SetDisplayOn(false);
        form->vCamTimer.start();
        form->vCamTimerTimer();
        QVERIFY(!form->vCamTimer.isActive());
        announce(Full);
        form->ChangeDeviceTimerTimer();
        // The flag is taken back although nothing can be applied; left raised, it would stay
        // waiting for a bridge that is not there. The log check at the end shows that the change
        // itself was not begun.
        QVERIFY(!form->DoChangeDevice);
        QVERIFY(form->vCamRtsp.isEmpty());
        QVERIFY(tileOff(form->CameraRect) && tileOff(form->DisplayRect));
        QVERIFY(!QFile::exists(m_journal));
        QVERIFY(!testsupport::LogTexts().contains("ChangeDevice: USB1 = " + Full));
    }

    // The device-change timer runs only while a raised flag waits: off when the window is made
    // and while nothing changes, started by the listener that raises the flag, stopped by the tick
    // that applies the change. The connected room announcing its running description again
    // starts nothing.
    void deviceChangeTimerRunsForARaisedFlag() {
        TMainForm* form = start(13);
        QVERIFY(!form->ChangeDeviceTimer.isActive());
        connectRoom(Full);
        // Delivers a notification the way the network does, on a thread other than the form's. A
        // timer may be started just from its own thread, so the start is queued and needs the
        // event processing at the end. Joining first makes sure the request is already in the
        // queue.
        const auto announceOnListener = [form](const QString& usb1) {
            platform::UdpDatagram d;
            d.data = "NOTIFY * HTTP/1.1\r\nLOCATION:" + Location.toLatin1() +
                     "\r\nRESOURCE:" + Resource.toLatin1() +
                     "\r\nST:urn:schemas-upnp-org:device:PanovidDevice:14\r\nUSB1:" + usb1.toUtf8() +
                     "\r\n\r\n";
            d.peerIP = HostPart(Location);
            d.bindingIP = QStringLiteral("0.0.0.0");
            std::thread listener([form, d] { form->SSDPUDPServerUDPRead(d); });
            listener.join();
            QCoreApplication::processEvents(); // the queued start, if any
        };
        // The description equals the one connectRoom() stored, so the comparison finds no change.
        // This is the repeated announcement of a room that is already in use.
        announceOnListener(Full);
        QVERIFY(!form->DoChangeDevice);
        QVERIFY(!form->ChangeDeviceTimer.isActive());

        const QString changed = QStringLiteral("Video@H264/1280x720x30 rtsp://h:554/v2+Audio rtsp://h:554/a");
        announceOnListener(changed);
        QVERIFY(form->DoChangeDevice);
        QVERIFY(form->ChangeDeviceTimer.isActive());
        form->ChangeDeviceTimerTimer();
        QVERIFY(!form->DoChangeDevice);
        QVERIFY(!form->ChangeDeviceTimer.isActive());
        QVERIFY(testsupport::LogTexts().contains("ChangeDevice: USB1 = " + changed));
        // No camera switch ran before, so there is nothing to stop and the journal starts with the
        // output. The changed description has no speaker part, and no speaker was set, so the
        // speaker is not touched.
        QCOMPARE(journal(), QStringList({"virtualcam_output_start(0)", camOn("rtsp://h:554/v2"),
                                         micOn("rtsp://h:554/a")}));

        // A tick with no flag raised (one that fell due just after another tick took the flag)
        // stops the timer too.
        form->ChangeDeviceTimer.start();
        form->ChangeDeviceTimerTimer();
        QVERIFY(!form->ChangeDeviceTimer.isActive());
    }

    // --- Serialised switches -------------------------------------------------------------------------

    // A logout while the login's camera worker is inside the library: the switch-off waits until the
    // worker has reported completion, so no two threads are in the camera path at once; the display
    // path is not held up.
    void logoutDuringTheLoginsCameraSwitch_data() {
        QTest::addColumn<int>("os");
        QTest::addColumn<QStringList>("calls");
        // The display's stop stands ahead of the camera start because the camera call is held
        // before it writes its line. From 14 on the output start comes first of all, as it was
        // made before the worker reached the held call. The camera's stop calls follow once the
        // worker is done.
        QTest::newRow("below 14") << 13
                                  << QStringList{"gstzeq_displayOff()",      "virtualcam_output_stop(1)",
                                                 camOn("rtsp://h:554/v"),    micOn("rtsp://h:554/a"),
                                                 speakerOn("h", 600),        "gstzeq_speakerOff()",
                                                 "gstzeq_micOff()",          "gstzeq_vCamOff()",
                                                 "virtualcam_output_stop(0)"};
        QTest::newRow("from 14") << 14 << QStringList{startExt(0, 1280, 720),
                                                      "gstzeq_displayOff()",
                                                      "virtualcam_output_stop_ext(1)",
                                                      camOn("rtsp://h:554/v"),
                                                      micOn("rtsp://h:554/a"),
                                                      speakerOn("h", 600),
                                                      "gstzeq_speakerOff()",
                                                      "gstzeq_micOff()",
                                                      "gstzeq_vCamOff()",
                                                      "virtualcam_output_stop_ext(0)"};
    }
    void logoutDuringTheLoginsCameraSwitch() {
        QFETCH(int, os);
        QFETCH(QStringList, calls);
        TMainForm* form = start(os);
        connectRoom(Full);
        mediaspy::Spy spy;
        bool switchOffReturnedWhileHeld = false;
        QStringList journalThen;
        spy.holdNext("gstzeq_vCamOn", [&] {
            // The logout, as the control protocol runs it.
            form->SetCameraOn(false);
            form->SetDisplayOn(false);
            // Still held at this point means that both switch-offs came back without waiting for
            // the worker: the camera's was put aside for later and the display's was carried out
            // at once. The journal copy taken next proves both.
            switchOffReturnedWhileHeld = spy.held();
            journalThen = journal();
            spy.release();
        });
        form->SetCameraOn(true);

        QVERIFY(switchOffReturnedWhileHeld);
        QVERIFY(!journalThen.contains("gstzeq_speakerOff()"));
        QVERIFY(!journalThen.contains("gstzeq_vCamOff()"));
        QVERIFY(journalThen.contains("gstzeq_displayOff()"));
        // Two threads use the camera path over the whole test, but at most one is inside it at a
        // time. That count is the point of putting the switches in a row.
        QCOMPARE(spy.maxInFlight(mediaspy::Camera), 1);
        QCOMPARE(spy.threads(mediaspy::Camera).size(), size_t(2)); // the worker and this thread, in turn
        QCOMPARE(journal(), calls);
        QVERIFY(tileOff(form->CameraRect) && tileOff(form->DisplayRect));
        QVERIFY(form->vCamRtsp.isEmpty() && form->AudioRtsp.isEmpty() && form->SpeakerHost.isEmpty());
    }

    // Switches asked for while a camera switch waits run afterwards, and the tile ends in the look
    // of the last one ("0" off, "1" on).
    void cameraSwitchesDuringAWait_data() {
        QTest::addColumn<QString>("requests");
        QTest::addColumn<QStringList>("after"); // calls after the first switch-on's
        QTest::addColumn<bool>("endsOn");
        const QStringList off{"gstzeq_speakerOff()", "gstzeq_micOff()", "gstzeq_vCamOff()",
                              "virtualcam_output_stop(0)"};
        // Requests made during a wait are not simply replayed. An on after an off needs both, so
        // all calls appear. Two ons give one more start, and an on followed by an off leaves the
        // off alone, because its effect would be undone at once. Off, on, off therefore shrinks to
        // a single off.
        QTest::newRow("off, then on") << "01" << off + FullOn << true;
        QTest::newRow("on") << "1" << FullOn << true;
        QTest::newRow("on, on") << "11" << FullOn << true;
        QTest::newRow("on, off") << "10" << off << false;
        QTest::newRow("off, on, off") << "010" << off << false;
    }
    void cameraSwitchesDuringAWait() {
        QFETCH(QString, requests);
        QFETCH(QStringList, after);
        QFETCH(bool, endsOn);
        TMainForm* form = start(13);
        connectRoom(Full);
        mediaspy::Spy spy;
        QStringList journalThen;
        spy.holdNext("gstzeq_vCamOn", [&] {
            for (QChar c : requests)
                form->SetCameraOn(c == QLatin1Char('1'));
            journalThen = journal();
            spy.release();
        });
        form->SetCameraOn(true);
        // Empty because the first call is held before it is written, and none of the requests made
        // meanwhile reached the library.
        QCOMPARE(journalThen, QStringList());
        QCOMPARE(journal(), FullOn + after);
        QCOMPARE(spy.maxInFlight(mediaspy::Camera), 1);
        QCOMPARE(tileOn(form->CameraRect), endsOn);
        QCOMPARE(form->vCamRtsp.isEmpty(), !endsOn);
        QVERIFY(form->CameraSwitches.pending().empty());
    }

    // A status change handed over while the LOGIN reply's display switch waits: off, the new text,
    // on, carried out after the first worker in that order.
    void statusChangeDuringTheLoginsDisplaySwitch() {
        TMainForm* form = start(13);
        connectRoom(Full);
        form->LoginMsg = "SCREEN_MODE=0&DISPLAYING=HDMIIN1";
        mediaspy::Spy spy;
        QStringList journalThen;
        spy.holdNext("gstzeq_displayOn", [&] {
            // The reply text is replaced between the two requests. The first worker already has
            // its location, derived from the old text, so it must finish with port 58554, while
            // the queued switch-on must use the new text and arrive at port 48556.
            form->SetDisplayOn(false);
            form->LoginMsg = "SCREEN_MODE=1&DISPLAYING=AIRPLAY";
            form->SetDisplayOn(true);
            journalThen = journal();
            spy.release();
        });
        form->SetDisplayOn(true);
        QCOMPARE(journalThen, QStringList());
        QCOMPARE(journal(),
                 QStringList({displayOnCall("rtsp://10.1.1.5:58554/stream"), "gstzeq_displayOff()",
                              "virtualcam_output_stop(1)", displayOnCall("rtsp://10.1.1.5:48556/stream")}));
        QCOMPARE(spy.maxInFlight(mediaspy::Display), 1);
        QVERIFY(tileOn(form->DisplayRect));
        QCOMPARE(form->displayRtsp, QByteArray("rtsp://10.1.1.5:48556/stream"));
    }

    // A device change and a watchdog tick falling due while the camera worker runs make no call;
    // the change is applied by the first tick after the switch.
    void deviceChangeAndWatchdogWaitForTheCameraSwitch() {
        TMainForm* form = start(13);
        connectRoom(Full);
        form->vCamTimer.start();
        mediaspy::Spy spy;
        const QString changed = QStringLiteral("Video@H264/1280x720x30 rtsp://h:554/v2+Audio rtsp://h:554/a");
        QStringList journalThen;
        bool flagStillRaised = false;
        bool tickStillOn = false;
        spy.holdNext("gstzeq_vCamOn", [&] {
            announce(changed);
            form->ChangeDeviceTimer.start(); // what the raise does
            // Both handlers are called while the worker is held. The device change must leave its
            // flag and its timer as they are, so that a later tick finds the work, and the
            // watchdog must not read the timestamp.
            form->ChangeDeviceTimerTimer();
            form->vCamTimerTimer();
            flagStillRaised = form->DoChangeDevice;
            tickStillOn = form->ChangeDeviceTimer.isActive(); // a later tick applies it
            journalThen = journal();
            spy.release();
        });
        form->SetCameraOn(true);
        QVERIFY(flagStillRaised);
        QVERIFY(tickStillOn);
        QCOMPARE(journalThen, QStringList());
        QCOMPARE(journal(), FullOn);
        QVERIFY(!testsupport::LogTexts().contains("ChangeDevice: USB1 = " + changed));

        form->ChangeDeviceTimerTimer();
        QVERIFY(!form->DoChangeDevice);
        QVERIFY(!form->ChangeDeviceTimer.isActive());
        // Skips the three lines of the login's switch. The new description has another camera, the
        // same microphone and no speaker, so the camera is restarted with its output, the
        // microphone is left running and the speaker is stopped.
        QCOMPARE(journal().mid(FullOn.size()),
                 QStringList({"gstzeq_vCamOff()", "virtualcam_output_stop(0)", "virtualcam_output_start(0)",
                              camOn("rtsp://h:554/v2"), "gstzeq_speakerOff()"}));
        QCOMPARE(spy.maxInFlight(mediaspy::Camera), 1);
    }

    // --- Camera watchdog ---------------------------------------------------------------------------

    // Ticks with scripted timestamps ("n": a new frame, "s": the same as before) after a switch-on.
    void watchdog_data() {
        // The delay column is the count of stale ticks in a row at the end, and panel tells
        // whether the no-signal panel is requested by then. Six stale ticks request it, and each
        // tenth restarts the streams.
        QTest::addColumn<QString>("usb1");
        QTest::addColumn<QString>("ticks");
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("panel");
        QTest::addColumn<QStringList>("calls"); // besides the timestamp reads
        // A restart covers camera and microphone. The speaker and the virtual output are not part
        // of it, so a device change, which does restart the output, gives a different list.
        const QStringList restart{"gstzeq_vCamOff()", "gstzeq_micOff()", camOn("rtsp://h:554/v"),
                                  micOn("rtsp://h:554/a")};
        QTest::newRow("new frames") << Full << "nnnnnnnnnnnn" << 0 << false << QStringList();
        QTest::newRow("an equal timestamp is stale") << Full << "ns" << 1 << false << QStringList();
        QTest::newRow("five stale ticks") << Full << "nsssss" << 5 << false << QStringList();
        QTest::newRow("the sixth requests the panel") << Full << "nssssss" << 6 << true << QStringList();
        QTest::newRow("the tenth restarts") << Full << "n" + QString(10, 's') << 10 << true << restart;
        // The restart does not set the count back: it runs on to 20, and the second restart falls
        // on the twentieth stale tick. Just a new timestamp brings it to 0.
        QTest::newRow("the twentieth again")
            << Full << "n" + QString(20, 's') << 20 << true << restart + restart;
        // Nine stale ticks, a new frame and nine more make eighteen without a restart, since
        // neither run reaches ten. The panel is requested, as each run passes six.
        QTest::newRow("a new frame ends the count")
            << Full << "n" + QString(9, 's') + "n" + QString(9, 's') << 9 << true << QStringList();
        QTest::newRow("no audio: the camera stream only")
            << "Video@H264/1280x720x30 rtsp://h:554/v"
            << "n" + QString(10, 's') << 10 << true
            << QStringList{"gstzeq_vCamOff()", camOn("rtsp://h:554/v")};
        // There is no leading new frame here. The scripted timestamp stays 0, the same as the
        // stored one after the switch-on, so the very first tick counts as stale and ten ticks
        // give a count of 10. The tenth finds no location to restart.
        QTest::newRow("no camera location: no call")
            << "Audio rtsp://h:554/a" << QString(10, 's') << 10 << true << QStringList();
        // The failed switch-on left the location set; the LOGIN reply starts the watchdog on it.
        QTest::newRow("after a switch-on whose width is not a number")
            << "Video@H264/abcx720x30 rtsp://h:554/v+Audio rtsp://h:554/a"
            << "n" + QString(10, 's') << 10 << true
            << QStringList{"gstzeq_vCamOff()", "gstzeq_micOff()", camOn("rtsp://h:554/v", 0, 0, 0),
                           micOn("rtsp://h:554/a")};
    }
    void watchdog() {
        QFETCH(QString, usb1);
        QFETCH(QString, ticks);
        QFETCH(int, delay);
        QFETCH(bool, panel);
        QFETCH(QStringList, calls);
        TMainForm* form = start(13);
        connectRoom(usb1);
        form->SetCameraOn(true);
        // Takes away the wait between stop and start, which restartPause tests by itself;
        // otherwise the rows with restarts would take that much longer.
        form->vCamRestartPauseMs = 0;
        form->vCamTimer.start();
        RoomCameraForm->SetShowNoCameraRect(false); // as after frames were shown
        const bool tileWasOn = tileOn(form->CameraRect);
        mediaspy::Spy spy;
        uint64_t stamp = 0;
        int tick = 0;
        // The script runs inside the timestamp read and looks at the loop's tick through a
        // reference, so tick has to be declared outside the loop. For the ticks n, s, s it returns
        // 1, 1, 1: one new value and two stale ones.
        spy.scriptTimestamps([&] { return ticks.at(tick) == QLatin1Char('n') ? ++stamp : stamp; });
        clearJournal();
        for (tick = 0; tick < ticks.size(); ++tick)
            form->vCamTimerTimer();
        QCOMPARE(form->vCamDelay, delay);
        QCOMPARE(form->LastTimestamp, stamp);
        QCOMPARE(RoomCameraForm->ShowNoCameraRect(), panel);
        // One read for each tick, also on the ticks that restart. A second read within a tick
        // could take a new frame for an old one.
        QCOMPARE(journal().count("gstzeq_vcamtimestamp()"), ticks.size());
        QCOMPARE(withoutTimestamps(journal()), calls);
        QVERIFY(form->vCamTimer.isActive());
        QCOMPARE(tileOn(form->CameraRect), tileWasOn); // the watchdog leaves the tile alone
    }

    // The restart's pause between switching off and on: no timer runs in it, while a listener's
    // hand-off that comes during it is served there, between the off and the on calls.
    void restartPause() {
        TMainForm* form = start(13);
        connectRoom(Full);
        form->SetCameraOn(true);
        form->vCamTimer.start();
        RoomCameraForm->SetShowNoCameraRect(false);
        mediaspy::Spy spy;
        // The constant 5 differs from the stored 0 once. Of the ten ticks the first is new and
        // nine are stale, which leaves the count at 9, so the next tick is the one that restarts.
        spy.scriptTimestamps([] { return uint64_t(5); });
        for (int i = 0; i < 10; ++i) // the first is new, the panel is requested at the seventh
            form->vCamTimerTimer();
        QVERIFY(RoomCameraForm->ShowNoCameraRect());
        QCOMPARE(form->vCamDelay, 9);
        clearJournal();

        bool timerRan = false;
        // Due at once, so it would run as soon as the pause served ordinary events. It serves as
        // the proof that timers are held off until the tick is over.
        QTimer::singleShot(0, [&] { timerRan = true; });
        QStringList journalAtHandOff;
        bool served = false;
        // Handed over once the camera is off, that is inside the pause.
        std::thread listener([&] {
            // Waits for the stop call to show up in the journal, which marks the beginning of the
            // pause. The wait is limited to 15,000 rounds of 2 ms, about 30 seconds, so a stop
            // that does not come ends in a failed check.
            for (int i = 0; i < 15000 && !journal().contains("gstzeq_vCamOff()"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            platform::RunOnMainThread([&] {
                journalAtHandOff = journal();
                served = true;
            });
        });
        form->vCamTimerTimer();
        // Both results are copied before the next line, because waiting there processes events and
        // would let the timer run and a late hand-off be served.
        const bool timerRanDuringTick = timerRan;
        const bool servedDuringTick = served;
        // Comes before the join: if the hand-off was not served during the tick, the listener may
        // still depend on this thread's event processing, and joining first could block both.
        QTRY_VERIFY(served); // by now, at the latest by this event processing
        listener.join();

        QVERIFY(!timerRanDuringTick);
        QVERIFY(servedDuringTick);
        QCOMPARE(journalAtHandOff,
                 QStringList({"gstzeq_vcamtimestamp()", "gstzeq_vCamOff()", "gstzeq_micOff()"}));
        QCOMPARE(journal(), QStringList({"gstzeq_vcamtimestamp()", "gstzeq_vCamOff()", "gstzeq_micOff()",
                                         camOn("rtsp://h:554/v"), micOn("rtsp://h:554/a")}));
        QTRY_VERIFY(timerRan);
    }

    // A timestamp that stops for a minute (300 ticks of 200 ms): a restart every ten ticks, the panel
    // requested once, nothing held back or queued; frames coming back end it.
    void stalledForAMinute() {
        TMainForm* form = start(13);
        connectRoom(Full);
        form->SetCameraOn(true);
        form->vCamRestartPauseMs = 0;
        form->vCamTimer.start();
        fakecapture::FakeService devices;
        std::shared_ptr<fakecapture::FakeDevice> camera = devices.add("Lumiroom Camera");
        RoomCameraForm->SetShowNoCameraRect(false);
        RoomCameraForm->show(); // showing the camera's frames
        // One start of the capture device when the preview opens. The same count is checked again
        // after the stall, so the library's restarts must not open the device anew.
        QCOMPARE(camera->starts.load(), 1);
        mediaspy::Spy spy;
        uint64_t stamp = 77;
        spy.scriptTimestamps([&] { return stamp; });
        // The first read of 77 counts as a new frame and sets the count to 0. The 300 ticks after
        // it are therefore all stale, and their numbers equal the count.
        form->vCamTimerTimer();
        clearJournal();
        const int logLines = testsupport::LogTexts().size();

        QList<int> restartTicks;
        for (int tick = 1; tick <= 300; ++tick) {
            const int before = journal().count(camOn("rtsp://h:554/v"));
            form->vCamTimerTimer();
            // A restart shows as one more camera start in the journal, so comparing the number
            // before and after the tick tells on which ticks it happened. Ticks 10, 20 and so on
            // up to 300 are expected, thirty in all.
            if (journal().count(camOn("rtsp://h:554/v")) != before)
                restartTicks << tick;
        }
        QList<int> everyTenth;
        for (int tick = 10; tick <= 300; tick += 10)
            everyTenth << tick;
        QCOMPARE(restartTicks, everyTenth);
        const QStringList restart{"gstzeq_vCamOff()", "gstzeq_micOff()", camOn("rtsp://h:554/v"),
                                  micOn("rtsp://h:554/a")};
        QStringList expected;
        for (int i = 0; i < 30; ++i)
            expected += restart;
        QCOMPARE(withoutTimestamps(journal()), expected);
        QCOMPARE(form->vCamDelay, 300);
        QVERIFY(RoomCameraForm->ShowNoCameraRect());
        QVERIFY(RoomCameraForm->Rectangle1->isVisible());
        // While the panel is up the preview takes no frames from the device. The handler is gone,
        // yet the device was not started again; further down the handler is back as soon as the
        // timestamp moves.
        QVERIFY(!camera->hasHandler());
        QCOMPARE(camera->starts.load(), 1);
        // A stall must not fill the log: 300 ticks and thirty restarts add no line.
        QCOMPARE(testsupport::LogTexts().size(), logLines);
        QVERIFY(form->CameraSwitches.pending().empty());
        QCOMPARE(platform::PendingHandOffs(), 0);
        QVERIFY(form->vCamTimer.isActive());

        // A single step from 77 to 78 is enough to end the stall. The panel goes away here because
        // the preview is visible, in contrast to the next test.
        ++stamp;
        form->vCamTimerTimer();
        QCOMPARE(form->vCamDelay, 0);
        QVERIFY(!RoomCameraForm->ShowNoCameraRect());
        QVERIFY(!RoomCameraForm->Rectangle1->isVisible());
        QVERIFY(camera->hasHandler());
        QVERIFY(RoomCameraForm->DelayShowTimer.isActive()); // the picture follows 300 ms later
        RoomCameraForm->hide();
    }

    // A panel requested while the preview is hidden stays requested when frames come back.
    void panelHiddenByFreshFramesOnlyWhileVisible() {
        TMainForm* form = start(13);
        connectRoom(Full);
        form->SetCameraOn(true);
        form->vCamTimer.start();
        RoomCameraForm->SetShowNoCameraRect(true);
        // The precondition of the test: the form was created but not shown. With the preview
        // visible, the same tick would take the request back, as at the end of stalledForAMinute.
        QVERIFY(!RoomCameraForm->isVisible());
        mediaspy::Spy spy;
        uint64_t stamp = 0;
        spy.scriptTimestamps([&] { return ++stamp; });
        form->vCamTimerTimer();
        QVERIFY(RoomCameraForm->ShowNoCameraRect());
    }

    // --- Device change -----------------------------------------------------------------------------

    void changeDevice_data() {
        // The rows start from a room switched on with Full. Calls hold just what the change
        // causes, and the remaining columns what the form keeps or takes over. countersReset is
        // true where a camera was started anew.
        QTest::addColumn<int>("os");
        QTest::addColumn<QString>("changed");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("logs"); // after "ChangeDevice: USB1 = ..."
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("speaker");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("watchdogOn");
        QTest::addColumn<bool>("countersReset");

        // Streams are compared by their location, so a new size at the same location restarts
        // nothing and is not taken over either: the form still holds 1280x720x30.
        QTest::newRow("same camera, other resolution: nothing restarts")
            << 13 << "Video@H264/1920x1080x25 rtsp://h:554/v+Audio rtsp://h:554/a+Speaker h:600"
            << QStringList()
            << QStringList{"  vRtsp = rtsp://h:554/v, aRtsp = rtsp://h:554/a, sHost = h, sPort = 600"}
            << "rtsp://h:554/v"
            << "1280x720x30"
            << "h" << 600 << true << false;
        const QString newCamera =
            "Video@MJPG/1920x1080x25 rtsp://h:554/v2+Audio rtsp://h:554/a+Speaker h:600";
        const QStringList newCameraLogs{
            "  vRtsp = rtsp://h:554/v2, aRtsp = rtsp://h:554/a, sHost = h, sPort = 600",
            "ChangeDevice: Old vCamRtsp = rtsp://h:554/v", "ChangeDevice: New vCamRtsp = rtsp://h:554/v2"};
        // Camera and output are stopped and started with the new size, while the microphone and
        // the speaker have the same addresses as before and run on. The other codec name plays no
        // part in the calls.
        QTest::newRow("new camera location, below 14")
            << 13 << newCamera
            << QStringList{"gstzeq_vCamOff()", "virtualcam_output_stop(0)", "virtualcam_output_start(0)",
                           camOn("rtsp://h:554/v2", 1920, 1080, 25)}
            << newCameraLogs << "rtsp://h:554/v2"
            << "1920x1080x25"
            << "h" << 600 << true << true;
        QTest::newRow("new camera location, from 14")
            << 14 << newCamera
            << QStringList{"gstzeq_vCamOff()", "virtualcam_output_stop_ext(0)", startExt(0, 1920, 1080),
                           camOn("rtsp://h:554/v2", 1920, 1080, 25)}
            << newCameraLogs << "rtsp://h:554/v2"
            << "1920x1080x25"
            << "h" << 600 << true << true;
        // With no camera left the watchdog is stopped, since there is no timestamp to watch. The
        // last size stays in the form and the counters are left as they were.
        QTest::newRow("camera gone")
            << 13 << "Audio rtsp://h:554/a+Speaker h:600"
            << QStringList{"gstzeq_vCamOff()", "virtualcam_output_stop(0)"}
            << QStringList{"  vRtsp = , aRtsp = rtsp://h:554/a, sHost = h, sPort = 600",
                           "ChangeDevice: Old vCamRtsp = rtsp://h:554/v"}
            << ""
            << "1280x720x30"
            << "h" << 600 << false << false;
        QTest::newRow("new microphone")
            << 13 << "Video@H264/1280x720x30 rtsp://h:554/v+Audio rtsp://h:554/a2+Speaker h:600"
            << QStringList{"gstzeq_micOff()", micOn("rtsp://h:554/a2")}
            << QStringList{"  vRtsp = rtsp://h:554/v, aRtsp = rtsp://h:554/a2, sHost = h, sPort = 600",
                           "ChangeDevice: Old AudioRtsp = rtsp://h:554/a",
                           "ChangeDevice: New AudioRtsp = rtsp://h:554/a2"}
            << "rtsp://h:554/v"
            << "1280x720x30"
            << "h" << 600 << true << false;
        // Host and port together make up the speaker's address, so a change from 600 to 601 is
        // enough for a restart.
        QTest::newRow("only the speaker port")
            << 13 << "Video@H264/1280x720x30 rtsp://h:554/v+Audio rtsp://h:554/a+Speaker h:601"
            << QStringList{"gstzeq_speakerOff()", speakerOn("h", 601)}
            << QStringList{"  vRtsp = rtsp://h:554/v, aRtsp = rtsp://h:554/a, sHost = h, sPort = 601",
                           "ChangeDevice: Old SpeakerHost = h, SpeakerPort = 600",
                           "ChangeDevice: New SpeakerHost = h, SpeakerPort = 601"}
            << "rtsp://h:554/v"
            << "1280x720x30"
            << "h" << 601 << true << false;
        // A part that disappears is stopped and logged with its old value alone; the line for a
        // new value is written just when something is started in its place.
        QTest::newRow("speaker gone")
            << 13 << "Video@H264/1280x720x30 rtsp://h:554/v+Audio rtsp://h:554/a"
            << QStringList{"gstzeq_speakerOff()"}
            << QStringList{"  vRtsp = rtsp://h:554/v, aRtsp = rtsp://h:554/a, sHost = , sPort = 0",
                           "ChangeDevice: Old SpeakerHost = h, SpeakerPort = 600"}
            << "rtsp://h:554/v"
            << "1280x720x30"
            << "" << 0 << true << false;
        // All three addresses in this description are new, yet none is adopted: the number error
        // ends the change before anything is compared or stored. The watchdog goes on with the old
        // camera.
        QTest::newRow("width not a number: nothing changes")
            << 13 << "Video@H264/wx720x30 rtsp://h:554/v9+Audio rtsp://h:554/a9+Speaker k:1" << QStringList()
            << QStringList{"ChangeDevice: Class = EConvertError, Msg = 'w' is not a valid integer value"}
            << "rtsp://h:554/v"
            << "1280x720x30"
            << "h" << 600 << true << false;
    }
    void changeDevice() {
        QFETCH(int, os);
        QFETCH(QString, changed);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, logs);
        QFETCH(QString, camera);
        QFETCH(QString, size);
        QFETCH(QString, speaker);
        QFETCH(int, port);
        QFETCH(bool, watchdogOn);
        QFETCH(bool, countersReset);
        TMainForm* form = start(os);
        connectRoom(Full);
        form->SetCameraOn(true);
        form->vCamTimer.start();
        // Starting values for the counters other than zero, so that a reset can be seen. Rows that
        // restart no camera must leave both as they are.
        form->vCamDelay = 3;
        form->LastTimestamp = 99;
        RoomCameraForm->SetShowNoCameraRect(false);
        clearJournal();
        const int first = testsupport::LogTexts().size();

        announce(changed);
        form->ChangeDeviceTimerTimer();
        QVERIFY(!form->DoChangeDevice);
        QCOMPARE(journal(), calls);
        QStringList changeLogs;
        for (const QString& line : testsupport::LogTexts().mid(first)) {
            // The parser writes lines of its own to the log, which are not part of what is tested
            // here.
            if (!line.startsWith(QStringLiteral("ParseDevice")))
                changeLogs << line;
        }
        QCOMPARE(changeLogs, QStringList{"ChangeDevice: USB1 = " + changed} + logs);
        QCOMPARE(QString::fromUtf8(form->vCamRtsp), camera);
        QCOMPARE(::size(form), size);
        QCOMPARE(QString::fromUtf8(form->SpeakerHost), speaker);
        QCOMPARE(form->SpeakerPort, port);
        QCOMPARE(form->vCamTimer.isActive(), watchdogOn);
        QCOMPARE(form->vCamDelay == 0 && form->LastTimestamp == 0, countersReset);
        // A stopped camera requests the no-signal panel; the tile keeps its look.
        QCOMPARE(RoomCameraForm->ShowNoCameraRect(), calls.contains("gstzeq_vCamOff()"));
        QVERIFY(tileOn(form->CameraRect));
        // CS3 is free again for other threads.
        bool free = false;
        // The attempt is made on a second thread because the owner of a lock cannot find out this
        // way whether it still holds it: with a recursive lock its own attempt would succeed
        // regardless. The lock is given back at once if it was free.
        std::thread([&] {
            free = form->CS3->try_lock();
            if (free)
                form->CS3->unlock();
        }).join();
        QVERIFY(free);
    }

    // A flag found raised after the logout is cleared; nothing is started.
    void changeFlagAfterLogout() {
        TMainForm* form = start(13);
        connectRoom(Full);
        announce("Video@H264/1280x720x30 rtsp://h:554/v2");
        {
            // Clearing RXIP is what ends the connection here. The inner block returns the lock
            // before the tick runs, so the handler meets it free, as it would after a real logout.
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            RXIP.clear();
        }
        form->ChangeDeviceTimerTimer();
        QVERIFY(!form->DoChangeDevice);
        QCOMPARE(journal(), QStringList());
        QVERIFY(form->vCamRtsp.isEmpty());
    }
};

// This main sets up an application object with graphics support before the tests run, which the
// windows, tiles and pictures need.
QTEST_MAIN(TestMediaSwitching)
#include "tst_media_switching.moc"
