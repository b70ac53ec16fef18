// Joining a room from a transmitter volume, with the real windows in the network sandbox (pairs on
// en0 192.168.50.2 and en1 10.20.0.2), real archives made with the system's zip and unpacked by
// the system's unar, and a fake nmcli: the watch of the volume, the question, the Wi-Fi steps
// with their messages, the search, and the auto-login's ticks. The timers are driven by hand. The
// archive password and the Wi-Fi key never reach the log.
#include "host/FakeTools.h"
#include "platform/Application.h"
#include "platform/NetworkTool.h"
#include "platform/TransmitterVolume.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/MainUnit.h"
#include "mainwindow/Program.h"
#include "receivers/ReceiverTable.h"
#include "receivers/SocketPairs.h"
#include "mainwindow/TransmitterJoin.h"
#include "support/BuiltLanguages.h"
#include "support/ZipWriter.h"
#include "utils/InstallSettings.h"
#include "utils/UtilsUnit.h"
#include "utils/WiFi.h"
#include "windows/ConfirmCheckUnit.h"
#include "windows/ConfirmUnit.h"
#include "windows/MenuUnit.h"

#include <QApplication>
#include <QTest>
#include <memory>

// nmcli's answer by call number; 0: every call without its own.
using ToolOutputs = QMap<int, QByteArray>;

namespace {
// Used at both ends: plugIn() makes the archive with it and init() installs it as ArchivePassword.
// The two must agree for the unpacking to work, and cleanup() searches the log for this same text.
const QString kPassword = QStringLiteral("Jn7ArchivePw");
// The keys in hostileValues_data() end with this text, so the search of the log in cleanup()
// covers those rows as well.
const QString kKey = QStringLiteral("Wifi-Key-9x!secret");

// nmcli's device list: the Wi-Fi device and the wired ones, as the test wants them.
QByteArray device(const char* name, const char* type, const char* udi) {
    // The empty line at the end closes one device's record, so lists are made by simply adding
    // records together. The field order is the one the "show" call in networkSteps_data() asks
    // for.
    return QByteArray("GENERAL.DEVICE:") + name + "\nGENERAL.TYPE:" + type + "\nGENERAL.UDI:" + udi + "\n\n";
}
// This list and the next differ only in the path of en1. With en1 on the PCI bus the handling logs
// "No ActiveLAN" and turns to Wi-Fi; with en1 on USB it stays with the existing network.
const QByteArray kWiFiOnEn0 = device("en0", "wifi", "/sys/devices/pci0000:00/net/en0") +
                              device("en1", "ethernet", "/sys/devices/pci0000:00/net/en1");
const QByteArray kUsbLanOnEn1 = device("en0", "wifi", "/sys/devices/pci0000:00/net/en0") +
                                device("en1", "ethernet", "/sys/devices/pci0000:00/usb2/2-1/net/en1");
const QByteArray kNoWiFi = device("en0", "ethernet", "/sys/devices/pci0000:00/net/en0");
// The sandbox has no address on wlan9, so a Wi-Fi device exists but none is active. The expected
// log line then shows activeWiFi as "".
const QByteArray kWiFiWithoutAddress = device("wlan9", "wifi", "/sys/devices/pci0000:00/net/wlan9") +
                                       device("en0", "ethernet", "/sys/devices/pci0000:00/net/en0");
const QByteArray kJoined = "Device 'en0' successfully activated with 'b1c0ffee'.\n";

// Keeps the log lines of the two timer handlers, in their order. Tests that need other lines, such
// as "UpdateUDPServer Start" or "Login: Start", ask FakeTools::logLines() directly.
QStringList joinLines() {
    QStringList lines;
    for (const QString& line : FakeTools::logLines()) {
        if (line.startsWith("AutoConnectTimerTimer: ") || line.startsWith("AutoLoginTimerTimer: "))
            lines << line;
    }
    return lines;
}

// The test that roomSearch() hands to FindTransmitterRoom(). FindPair() gives an index, so 0 is a
// hit and a negative value means that no pair has the address.
bool pairAddress(const QString& address) {
    return FindPair(MainForm->SSDPUDPServers, MainForm->UDPServerCount, address, false) >= 0;
}

// Makes the program look connected by writing the shared state alone; no login runs. The record is
// emptied first so that just the alias and location differ from EmptyRec. cleanup() clears both
// variables again.
void setConnected(const QString& rxip, const QString& alias) {
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    RXIP = rxip;
    RXData = EmptyRec;
    RXData.ALIAS = alias;
    RXData.LOCATION = rxip + QStringLiteral(":1900");
}

// Appends at RXCount, so the order of the calls is the table order that the indexes expected in
// roomSearch_data() refer to. The lock is held until the record is complete.
void addReceiver(const QString& alias, int alive, const QString& bindingIP, const QString& host) {
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    TNotifyRec& rec = RX[RXCount++];
    rec = EmptyRec;
    rec.ALIAS = alias;
    rec.Alive = alive;
    rec.BindingIP = bindingIP;
    rec.LOCATION = host + QStringLiteral(":1900");
    rec.RESOURCE = host + QStringLiteral(":7000");
}
} // namespace

// Answers the modal dialogs as they open, in order, and notes what each showed: "confirm" for the
// auto-connect confirmation, the text of the message dialog otherwise. A dialog that finds no
// answer left is answered No (or OK) and noted as unexpected.
class DialogAnswers : public QObject {
public:
    // A modal dialog runs its own event loop inside the handler, so the test's code cannot go on
    // to click it. This timer still fires in that loop and looks for an open dialog every 10 ms.
    explicit DialogAnswers(QStringList answers) : m_answers(std::move(answers)) {
        connect(&m_poll, &QTimer::timeout, this, [this] { answerOpenDialog(); });
        m_poll.start(10);
    }
    // Compared as a whole by the tests, so a dialog too many, one missing or one in the wrong
    // order makes the comparison fail.
    QStringList shown;

private:
    void answerOpenDialog() {
        QWidget* modal = QApplication::activeModalWidget();
        // No answer is taken until a dialog is really visible; the next poll looks again.
        if (!modal || !modal->isVisible())
            return;
        // Takes one answer for each dialog. An empty string stands for "none left", which is why
        // question() passes an empty list rather than an empty answer.
        const QString answer = m_answers.isEmpty() ? QString() : m_answers.takeFirst();
        if (modal == ConfirmCheckForm) {
            shown << (answer.isEmpty() ? "unexpected confirm" : "confirm");
            // Everything other than "Yes" clicks No. An unexpected dialog is thus closed as well,
            // and the test fails on its comparison instead of hanging.
            QTest::mouseClick(answer == "Yes" ? ConfirmCheckForm->YesBtn : ConfirmCheckForm->NoBtn,
                              Qt::LeftButton);
        } else if (auto* message = qobject_cast<TConfirmForm*>(modal)) {
            // Asks whether the button itself is shown within its dialog, which tells a plain
            // message from a question with Yes and No.
            const bool okOnly = message->OKRect->isVisibleTo(message);
            // The prefix records the kind of dialog. A plain message answered from the list gives
            // "OK: " and its text; with the list used up it gives "unexpected OK: " and its text.
            shown << (answer.isEmpty() ? "unexpected " : "") + QString(okOnly ? "OK: " : "YesNo: ") +
                         message->Label1->text();
            // A message with an OK button gets OK whatever the answer says; the answer chooses
            // between the buttons of a question only.
            TRectangle* button = okOnly            ? message->OKRect
                                 : answer == "Yes" ? message->YesRect
                                                   : message->NoRect;
            QTest::mouseClick(button, Qt::LeftButton);
        }
    }
    QStringList m_answers;
    // Stops when the object is destroyed, so the polling lasts exactly as long as the tick() or
    // loginTick() that made it.
    QTimer m_poll;
};

// Each test starts with fresh fakes and windows from init(), puts an archive in place or fills the
// receiver table, and calls the timer handlers itself. It then compares the dialogs, nmcli's
// calls, the log lines and the state of the two timers. The temporary folder is shared by the
// tests, so init() removes what an earlier one left there.
class TestTransmitterJoin : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Outlives the windows: created before them in init() and released last in cleanup(), after
    // the log has been searched.
    std::unique_ptr<FakeTools> m_fakes;
    std::unique_ptr<TApplication> m_app;

    QString root() const { return m_dir.path(); }
    // init() names this path to the watch as the transmitter's archive, so creating or deleting
    // the file stands for plugging the transmitter in or pulling it out.
    QString archive() const { return root() + QStringLiteral("/volume/Lumiroom/config.zip"); }

    // A failed check in a helper returns from the helper alone: the test is marked as failed, but
    // its caller carries on with the next line.
    void plugIn(const QByteArray& roomName, const QByteArray& ssid, const QByteArray& key) {
        QVERIFY(ziptest::TransmitterZip(archive(), root() + QStringLiteral("/work"), roomName, ssid, key,
                                        kPassword));
    }
    // Also fails when there is no archive to remove, so a test cannot unplug what it did not plug
    // in.
    void unplug() { QVERIFY(QFile::remove(archive())); }

    // The do-not-ask-again box as the first showing would have read it.
    void askFirst(bool ask) {
        // Confirm=1 means the box is ticked and nothing is asked. The file must be written before
        // Reload(), since the form already exists by then and would keep its earlier state.
        config::WriteLines(ConfigFilePath(), {ask ? "Confirm=0" : "Confirm=1"});
        ConfirmCheckForm->Reload();
    }

    // The watch's tick with the dialogs answered; returns what they showed.
    QStringList tick(const QStringList& answers = {}) {
        // Must exist before the handler is called: the call does not return until the dialogs it
        // opens have been closed.
        DialogAnswers dialogs(answers);
        MainForm->AutoConnectTimerTimer();
        return dialogs.shown;
    }

    // The same for the auto-login's handler. Each call has its own list of answers, so an answer
    // left over from one tick does not serve the next.
    QStringList loginTick(const QStringList& answers = {}) {
        DialogAnswers dialogs(answers);
        MainForm->AutoLoginTimerTimer();
        return dialogs.shown;
    }

private slots:
    void initTestCase() {
        // A skip here skips the whole test class. The tests count on the sandbox's two addresses,
        // for the number of pairs and for the device that counts as active.
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
    }

    void init() {
        m_fakes = std::make_unique<FakeTools>();
        AppDataPath = root() + QStringLiteral("/ZEQ/");
        QDir().mkpath(AppDataPath);
        // A Confirm setting written by an earlier test would otherwise decide whether this one is
        // asked.
        QFile::remove(ConfigFilePath());
        AppPath = root() + QStringLiteral("/app/bin/");
        QDir().mkpath(AppPath);
        // A link cannot be created over an existing name, so the one from the test before goes
        // first. The handler runs unar from AppPath, as the command expected in networkSteps()
        // shows.
        QFile::remove(AppPath + "unar");
        QVERIFY(QFile::link(QStringLiteral("/usr/bin/unar"), AppPath + "unar"));
        TempPath = root() + QStringLiteral("/tmp/zeq/");
        // The folder that unar is told to unpack into.
        QDir().mkpath(TempPath + QStringLiteral("config"));
        InstallSettings installation;
        installation.ArchivePassword = kPassword;
        SetInstallation(installation);
        // nmcli answers for the ports, whatever the machine's own NetworkManager does.
        platform::SetKernelViewRoot(root() + QStringLiteral("/no-kernel-view"));
        // The watch is pointed at the test's path, and an archive left there is removed, so each
        // test begins with the transmitter away.
        platform::SetTransmitterArchiveForTesting(archive());
        QFile::remove(archive());
        // The waits between tries return at once, so rows with repeated tries, such as the five
        // joins of "joining fails", take no real time.
        SetWiFiWaitFunction([](int) {});
        // These are shared variables that outlast a test, so devices found by one test must not be
        // seen by the next.
        WiFiDev.clear();
        LANDev.clear();

        // Comes after the paths, the fakes and the installation settings, so the windows are
        // created with those already in place.
        m_app = testsupport::CreateProgramWindows();
        MenuForm->SetLanguage(6001); // the message texts
        // The wildcard pair and the pairs on en0 and en1. Another number means that the sandbox's
        // network is not as the rows below expect.
        QCOMPARE(MainForm->UDPServerCount, 3);
        // The watch must be idle here: the tests call its handler themselves, and a tick of its
        // own would add log lines and nmcli calls.
        QVERIFY(!MainForm->AutoConnectTimer.isActive());
    }

    void cleanup() {
        {
            // The braces release the lock before DestroyForms() runs.
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            RXIP.clear();
            RXData = EmptyRec;
        }
        // There are no windows when init() stopped at a check before creating them.
        if (m_app)
            m_app->DestroyForms();
        m_app.reset();
        ClearReceiverTable();
        // Read after the windows are gone, so that lines logged while they close are searched too,
        // and before the fakes are released.
        const QString log = FakeTools::logText();
        QVERIFY2(!log.contains(kPassword), "the archive password reached the log");
        QVERIFY2(!log.contains(kKey), "the Wi-Fi key reached the log");
        SetWiFiWaitFunction({});
        SetInstallation(InstallSettings());
        platform::SetKernelViewRoot({});
        platform::SetTransmitterArchiveForTesting({});
        m_fakes.reset();
    }

    // The watch handles an archive once per arrival: nothing while it is away, one handling when it
    // comes, nothing while it stays, ready again once it went.
    void watch() {
        askFirst(true);
        // init() leaves the watch stopped. It is started here so that the checks below can tell
        // that a tick leaves it running.
        MainForm->AutoConnectTimer.start();
        QCOMPARE(tick(), QStringList());
        QVERIFY(!MainForm->TXConnected);
        QVERIFY(MainForm->AutoConnectTimer.isActive());

        plugIn("Room A\n", "Net\n", kKey.toUtf8());
        // The answer No still counts as handling the archive: TXConnected is set, the watch goes
        // on and no auto-login starts.
        QCOMPARE(tick({"No"}), QStringList{"confirm"});
        QVERIFY(MainForm->TXConnected);
        QVERIFY(MainForm->AutoConnectTimer.isActive());
        QVERIFY(!MainForm->AutoLoginTimer.isActive());
        QCOMPARE(joinLines().size(), 2);                           // unar's command and the values
        QCOMPARE(m_fakes->callsOf("nmcli"), QList<QStringList>()); // No: Wi-Fi is not touched

        // The archive is still there and TXConnected is set, so neither a dialog nor a new log
        // line appears.
        QCOMPARE(tick(), QStringList());
        QCOMPARE(joinLines().size(), 2);
        unplug();
        // This is the tick that notices the archive gone and clears TXConnected, which makes the
        // next arrival count as a new one.
        QCOMPARE(tick(), QStringList());
        QVERIFY(!MainForm->TXConnected);
        plugIn("Room A\n", "Net\n", kKey.toUtf8());
        QCOMPARE(tick({"No"}), QStringList{"confirm"});
        // Two lines from the first arrival and two from the second; the ticks between them added
        // none.
        QCOMPARE(joinLines().size(), 4);
    }

    // The ways through the network steps, from the wired connection that leaves Wi-Fi alone to
    // the failures that end with a message.
    void networkSteps_data() {
        QTest::addColumn<QByteArray>("devices");
        QTest::addColumn<ToolOutputs>("outputs"); // nmcli's answer by call; 0: every other call
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QList<QStringList>>("nmcli");
        QTest::addColumn<QStringList>("lines"); // after the unpacking and the values
        QTest::addColumn<bool>("autoLogin");
        QTest::addColumn<bool>("fullSearch");
        QTest::addColumn<bool>("pairsRebuilt");

        const QStringList show{"-t", "-f", "GENERAL.DEVICE,GENERAL.TYPE,GENERAL.UDI", "device", "show"};
        // The keys of the replies follow from the order of the calls: 1 show, 2 power on, 3 power
        // state, 4 power on, 5 power state, 6 current network, 7 join. That is why "enabled" is
        // set for calls 3 and 5.
        const QStringList powerOn{"radio", "wifi", "on"};
        const QStringList power{"radio", "wifi"};
        const QStringList current{"-t",   "-f",       "ACTIVE,SSID", "device", "wifi",
                                  "list", "--rescan", "no",          "ifname", "en0"};
        const QStringList join{"device", "wifi", "connect", "Room Net", "password", kKey, "ifname", "en0"};
        // en0 is named as active because it is a Wi-Fi device and has one of the sandbox's
        // addresses.
        const QString wifiEn0 = "AutoConnectTimerTimer: hasWiFi (activeWiFi = \"en0\") but No ActiveLAN";
        const QStringList powered{"AutoConnectTimerTimer: WiFi Powered ON",
                                  "AutoConnectTimerTimer: CheckAvailableWiFiSSID 1"};
        const QString search = "AutoConnectTimerTimer: RoomName Room A not in RX[]. Do Search";
        const QString wifiMissing = "Wi-Fi could not be turned on, or the Wi-Fi network was not found.";

        QTest::newRow("wired connection present")
            << kUsbLanOnEn1 << ToolOutputs{} << QStringList{} << QStringList{} << QList<QStringList>{show}
            << QStringList{"AutoConnectTimerTimer: Find RoomName from existing network"} << true << true
            << false;
        // Without a Wi-Fi device there is nothing to switch on, so this ends like the wired case:
        // one call to nmcli, then a search on the existing network.
        QTest::newRow("no Wi-Fi device")
            << kNoWiFi << ToolOutputs{} << QStringList{} << QStringList{} << QList<QStringList>{show}
            << QStringList{"AutoConnectTimerTimer: Find RoomName from existing network"} << true << true
            << false;
        // The line marked "yes" in reply 6 names the current network. "Other Net" is not "Room
        // Net", so call 7 joins, call 8 reads the devices again, and the pairs are rebuilt for the
        // new network.
        QTest::newRow("Wi-Fi on another network")
            << kWiFiOnEn0
            << ToolOutputs{{3, "enabled\n"},
                           {5, "enabled\n"},
                           {6, "no:Cafe\nyes:Other Net\n"},
                           {7, kJoined},
                           {8, kWiFiOnEn0}}
            << QStringList{} << QStringList{}
            << QList<QStringList>{show, powerOn, power, powerOn, power, current, join, show}
            << QStringList{wifiEn0} + powered +
                   QStringList{"AutoConnectTimerTimer: WiFiConnectToSSID 1", search}
            << true << false << true;
        // Reply 6 already names "Room Net", so the join is left out. The second reading of the
        // devices becomes call 7, and the pairs stay as they are.
        QTest::newRow("Wi-Fi already on the network")
            << kWiFiOnEn0
            << ToolOutputs{{3, "enabled\n"}, {5, "enabled\n"}, {6, "yes:Room Net\n"}, {7, kWiFiOnEn0}}
            << QStringList{} << QStringList{}
            << QList<QStringList>{show, powerOn, power, powerOn, power, current, show}
            << QStringList{wifiEn0} + powered + QStringList{search} << true << false << false;
        // The question comes after the first reading of the devices, so No leaves nmcli with that
        // single call.
        QTest::newRow("Wi-Fi without an address, answered No")
            << kWiFiWithoutAddress << ToolOutputs{} << QStringList{"No"}
            << QStringList{"YesNo: Wi-Fi is not connected. Would you like to turn on Wi-Fi to join the room?"}
            << QList<QStringList>{show}
            << QStringList{"AutoConnectTimerTimer: hasWiFi (activeWiFi = \"\") but No ActiveLAN",
                           "AutoConnectTimerTimer: No WiFi AND LAN activated. Canceled WiFi activation."}
            << false << false << false;
        // Reply 6 is empty, meaning no current network, so the join follows. The calls name wlan9
        // although it has no address yet.
        QTest::newRow("Wi-Fi switched on and joined")
            << kWiFiWithoutAddress
            << ToolOutputs{{3, "enabled\n"},
                           {5, "enabled\n"},
                           {6, ""},
                           {7, "Device 'wlan9' successfully activated\n"}}
            << QStringList{"Yes"}
            << QStringList{"YesNo: Wi-Fi is not connected. Would you like to turn on Wi-Fi to join the room?"}
            << QList<QStringList>{show,
                                  powerOn,
                                  power,
                                  powerOn,
                                  power,
                                  {"-t", "-f", "ACTIVE,SSID", "device", "wifi", "list", "--rescan", "no",
                                   "ifname", "wlan9"},
                                  {"device", "wifi", "connect", "Room Net", "password", kKey, "ifname",
                                   "wlan9"},
                                  show}
            << QStringList{"AutoConnectTimerTimer: hasWiFi (activeWiFi = \"\") but No ActiveLAN"} + powered +
                   QStringList{"AutoConnectTimerTimer: WiFiConnectToSSID 1", search}
            << true << false << true;
        // Each state query is answered "disabled": one command to switch on and four queries, then
        // the message. Nothing is listed or joined after that.
        QTest::newRow("Wi-Fi power fails")
            << kWiFiOnEn0 << ToolOutputs{{0, "disabled\n"}} << QStringList{"OK"}
            << QStringList{"OK: " + wifiMissing}
            << QList<QStringList>{show, powerOn, power, power, power, power}
            << QStringList{wifiEn0, "AutoConnectTimerTimer: WiFi power failed"} << false << false << false;
        // Calls 7 to 11 are five tries to join, each answered with the error under key 0. Calls 2
        // and 4 get that text too and the steps still go on, so the power is judged by the state
        // queries and not by the reply to switching on.
        QTest::newRow("joining fails")
            << kWiFiOnEn0
            << ToolOutputs{{3, "enabled\n"},
                           {5, "enabled\n"},
                           {6, "yes:Other Net\n"},
                           {0, "Error: Connection activation failed: Secrets were required.\n"}}
            << QStringList{"OK"} << QStringList{"OK: Could not join the Wi-Fi network \"Room Net\"."}
            << QList<QStringList>{show, powerOn, power, powerOn, power, current, join, join, join, join, join}
            << QStringList{wifiEn0} + powered +
                   QStringList{"AutoConnectTimerTimer: WiFiConnectToSSID 1",
                               "AutoLoginTimerTimer: WiFi connect to SSID Room Net failed."}
            << false << false << false;
    }
    void networkSteps() {
        QFETCH(QByteArray, devices);
        QFETCH(ToolOutputs, outputs);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, dialogs);
        QFETCH(QList<QStringList>, nmcli);
        QFETCH(QStringList, lines);
        QFETCH(bool, autoLogin);
        QFETCH(bool, fullSearch);
        QFETCH(bool, pairsRebuilt);
        // The first call reads the devices. The other replies are set by their number, and key 0
        // serves the calls that have none.
        m_fakes->setOutput("nmcli", devices, 1);
        for (auto it = outputs.begin(); it != outputs.end(); ++it)
            m_fakes->setOutput("nmcli", it.value(), it.key());
        // The confirmation is switched off, so the dialogs noted are those of the Wi-Fi steps.
        askFirst(false);
        plugIn("Room A\n", "Room Net\n", kKey.toUtf8() + "\n");
        // Only the difference is compared, so rebuilds logged before the tick do not count.
        const int rebuildsBefore = FakeTools::logLines().count("UpdateUDPServer Start");

        QCOMPARE(tick(answers), dialogs);
        QCOMPARE(m_fakes->callsOf("nmcli"), nmcli);
        // These two lines come first in every row. The password and the key are expected as
        // asterisks, while the room name and SSID appear as they are.
        QStringList expected{
            QStringLiteral("AutoConnectTimerTimer: Found RX. UnarCmd = \"%1unar\" -f -D -p ******** "
                           "\"%2config.zip\" -o \"%2config/\"")
                .arg(AppPath, TempPath),
            "AutoConnectTimerTimer: TX config RoomName = Room A, SSID = Room Net, Pass = ********"};
        QCOMPARE(joinLines(), expected + lines);
        QCOMPARE(MainForm->AutoLoginTimer.isActive(), autoLogin);
        // Exactly one of the two timers runs afterwards: the auto-login when the steps succeeded,
        // the watch when they ended early. Both were idle before, so the handler must have started
        // the right one.
        QCOMPARE(MainForm->AutoConnectTimer.isActive(), !autoLogin);
        QCOMPARE(MainForm->AutoLoginRoomName, autoLogin ? QString("Room A") : QString());
        QCOMPARE(MainForm->AutoLoginCounter, 0);
        QCOMPARE(MainForm->SSDPSaveToCsv, fullSearch);
        QCOMPARE(FakeTools::logLines().count("UpdateUDPServer Start") - rebuildsBefore, pairsRebuilt ? 1 : 0);
        // Holds for the failing rows too: an archive whose join failed counts as handled and is
        // not tried again while it stays.
        QVERIFY(MainForm->TXConnected);
    }

    // The question: No ends the handling (and with the box ticked, the next transmitter is joined
    // without it); Yes goes on; with the box ticked nothing is asked.
    void question_data() {
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("goesOn");
        QTest::newRow("No") << false << "No" << false;
        QTest::newRow("Yes") << false << "Yes" << true;
        QTest::newRow("not asked") << true << "" << true;
    }
    void question() {
        QFETCH(bool, ticked);
        QFETCH(QString, answer);
        QFETCH(bool, goesOn);
        // With a wired connection present the network steps need one call to nmcli, so the number
        // of calls below tells whether the handling went past the question.
        m_fakes->setOutput("nmcli", kUsbLanOnEn1);
        askFirst(!ticked);
        plugIn("Room A\n", "Net\n", kKey.toUtf8());
        QCOMPARE(tick(answer.isEmpty() ? QStringList() : QStringList{answer}),
                 ticked ? QStringList() : QStringList{"confirm"});
        QCOMPARE(MainForm->AutoLoginTimer.isActive(), goesOn);
        QCOMPARE(m_fakes->callsOf("nmcli").size(), goesOn ? 1 : 0);
        QCOMPARE(MainForm->AutoConnectTimer.isActive(), !goesOn);
    }

    // Already in the transmitter's room: the archive is unpacked and its values logged, then
    // nothing else. In another room the join goes on, without logging out of that room first.
    void alreadyConnected_data() {
        QTest::addColumn<QString>("connectedRoom");
        QTest::addColumn<bool>("goesOn");
        QTest::newRow("the transmitter's room") << "Room A" << false;
        // Room names are compared exactly, so "room a" is another room and the question appears.
        QTest::newRow("the same name in another letter case") << "room a" << true;
        QTest::newRow("another room") << "Room B" << true;
    }
    void alreadyConnected() {
        QFETCH(QString, connectedRoom);
        QFETCH(bool, goesOn);
        m_fakes->setOutput("nmcli", kUsbLanOnEn1);
        askFirst(true);
        setConnected("192.168.50.10", connectedRoom);
        plugIn("Room A\n", "Net\n", kKey.toUtf8());
        QCOMPARE(tick(goesOn ? QStringList{"Yes"} : QStringList{}),
                 goesOn ? QStringList{"confirm"} : QStringList{});
        // The unpacking and the values give two lines. When the join goes on, the search on the
        // existing network adds the third.
        QCOMPARE(joinLines().size(), goesOn ? 3 : 2);
        QCOMPARE(MainForm->AutoLoginTimer.isActive(), goesOn);
        QCOMPARE(m_fakes->callsOf("nmcli").size(), goesOn ? 1 : 0);
        QVERIFY(!FakeTools::logLines().contains("Logout: DONE."));
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        QCOMPARE(RXIP, QString("192.168.50.10"));
    }

    // The volume taken away while the question is open: the values were read before, so the
    // join goes on with them; the next look at the volume finds it gone.
    void volumeRemovedDuringTheQuestion() {
        m_fakes->setOutput("nmcli", kUsbLanOnEn1);
        askFirst(true);
        plugIn("Room A\n", "Net\n", kKey.toUtf8());
        // Set before tick(), but it can fire only once events are processed, which happens inside
        // tick() while the question waits for its answer.
        QTimer::singleShot(0, this, [this] { unplug(); });
        QCOMPARE(tick({"Yes"}), QStringList{"confirm"});
        QVERIFY(!QFile::exists(archive()));
        QCOMPARE(MainForm->AutoLoginRoomName, QString("Room A"));
        QVERIFY(MainForm->AutoLoginTimer.isActive());
        // Called without DialogAnswers because no dialog may open here. This tick clears
        // TXConnected and also leaves the folder of unpacked files empty.
        MainForm->AutoConnectTimerTimer();
        QVERIFY(!MainForm->TXConnected);
        QCOMPARE(QDir(TempPath + "config").entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // Quotes, a command substitution, a leading "-" and 1,000 characters reach nmcli as one
    // argument each and change nothing else; the room name is logged as it is, the key never.
    void hostileValues_data() {
        QTest::addColumn<QString>("roomName");
        QTest::addColumn<QString>("ssid");
        QTest::addColumn<QString>("key");
        QTest::newRow("quotes") << "Room \"A\" 'x'"
                                << "Net \"5\" 'G'"
                                << "k\"e'y" + kKey;
        // Had a shell seen the room name, the command in it would have created the file whose
        // absence is checked at the end of hostileValues().
        QTest::newRow("command substitution") << "$(touch /tmp/zeq-pwned)`id`"
                                              << "$(reboot);ls"
                                              << "$(cat /etc/passwd)" + kKey;
        QTest::newRow("leading dash") << "--help"
                                      << "-rf /"
                                      << "--password=" + kKey;
        QTest::newRow("1,000 characters")
            << QString(1000, 'r') << QString(1000, 's') << QString(1000, 'k') + kKey;
    }
    void hostileValues() {
        QFETCH(QString, roomName);
        QFETCH(QString, ssid);
        QFETCH(QString, key);
        // The same numbering as in the row "Wi-Fi on another network": states at 3 and 5, the
        // current network at 6, the join at 7.
        m_fakes->setOutput("nmcli", kWiFiOnEn0, 1);
        m_fakes->setOutput("nmcli", "enabled\n", 3);
        m_fakes->setOutput("nmcli", "enabled\n", 5);
        m_fakes->setOutput("nmcli", "yes:Other Net\n", 6);
        m_fakes->setOutput("nmcli", kJoined, 7);
        askFirst(false);
        plugIn(roomName.toUtf8() + "\n", ssid.toUtf8() + "\n", key.toUtf8() + "\n");
        QCOMPARE(tick(), QStringList());
        const QList<QStringList> calls = m_fakes->callsOf("nmcli");
        // Guards the index below: the join is the seventh call, so calls[6] needs at least seven
        // entries.
        QVERIFY(calls.size() >= 7);
        QCOMPARE(calls[6],
                 (QStringList{"device", "wifi", "connect", ssid, "password", key, "ifname", "en0"}));
        // Entry 0 is the unpacking command and entry 1 holds the values, with the key as asterisks
        // however long it is.
        QCOMPARE(joinLines().at(1), "AutoConnectTimerTimer: TX config RoomName = " + roomName +
                                        ", SSID = " + ssid + ", Pass = ********");
        QCOMPARE(MainForm->AutoLoginRoomName, roomName);
        QVERIFY(!QFile::exists("/tmp/zeq-pwned"));
        QVERIFY(!FakeTools::logText().contains(key));
    }

    // An archive that is refused ends the handling with the line that says why: nothing is asked,
    // Wi-Fi is not touched (no network "" is joined), no search and no auto-login follow, and the
    // watch resumes.
    void refusedArchive_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not an archive") << QByteArray("RoomName=Room A\n") << "not a ZIP archive";
        QTest::newRow("a link member") << ziptest::Build({{"rq_roomname", "/etc/hostname", 0120777}})
                                       << "a member that is not a plain file or folder";
        QTest::newRow("a climbing member") << ziptest::Build({{"../../rq_roomname", "Room A\n"}})
                                           << "a member name that climbs out of the folder";
        QTest::newRow("an end record in the comment")
            << QByteArray::fromHex("504b050600000000000000000000000000000000080000504b0506000000")
            << "another end record after the archive's own";
    }
    void refusedArchive() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        m_fakes->setOutput("nmcli", kWiFiOnEn0, 1);
        // Wi-Fi would answer as switched on if it were asked, so the empty list of calls below
        // shows that the handling stopped before that step.
        m_fakes->setOutput("nmcli", "enabled\n");
        askFirst(true);
        QVERIFY(ziptest::WriteFile(archive(), bytes));
        QCOMPARE(tick(), QStringList());
        QCOMPARE(joinLines().size(), 2);
        QCOMPARE(joinLines().at(1), "AutoConnectTimerTimer: Found RX. Not unpacked: " + reason);
        QVERIFY(!QFile::exists(root() + "/rq_roomname") && !QFile::exists(TempPath + "rq_roomname"));
        QCOMPARE(m_fakes->callsOf("nmcli"), QList<QStringList>());
        QVERIFY(!MainForm->AutoLoginTimer.isActive());
        QVERIFY(MainForm->AutoConnectTimer.isActive());
        // A refused archive counts as handled like a good one, so the tick below neither opens it
        // again nor repeats the line.
        QVERIFY(MainForm->TXConnected);
        QCOMPARE(tick(), QStringList()); // handled once, as any other archive
        QCOMPARE(joinLines().size(), 2);
    }

    // Which receiver the auto-login takes: the exact name, alive, and seen on one of the pairs'
    // addresses (not the wildcard pair, not from the cache); the first such in table order.
    void roomSearch_data() {
        QTest::addColumn<QStringList>("receivers"); // alias|alive|binding, table order
        QTest::addColumn<int>("found");
        QTest::newRow("found on en0") << QStringList{"Room B|1|192.168.50.2", "Room A|1|192.168.50.2"} << 1;
        QTest::newRow("found on en1") << QStringList{"Room A|1|10.20.0.2"} << 0;
        // A value of 2 counts as alive just as 1 does; 0, in the row "gone", does not.
        QTest::newRow("probed, not answered yet") << QStringList{"Room A|2|192.168.50.2"} << 0;
        QTest::newRow("letter case differs") << QStringList{"room a|1|192.168.50.2"} << -1;
        QTest::newRow("gone") << QStringList{"Room A|0|192.168.50.2"} << -1;
        QTest::newRow("wildcard pair") << QStringList{"Room A|1|0.0.0.0"} << -1;
        QTest::newRow("from the cache") << QStringList{"Room A|1|"} << -1;
        QTest::newRow("no pair of that address") << QStringList{"Room A|1|192.168.77.2"} << -1;
        // Entry 0 has the right name but the wildcard address, so it is passed over. Entry 1 fits
        // and is taken, and entry 2 would fit too but comes later.
        QTest::newRow("the first usable of two")
            << QStringList{"Room A|1|0.0.0.0", "Room A|1|10.20.0.2", "Room A|1|192.168.50.2"} << 1;
        QTest::newRow("blanks count") << QStringList{"Room A |1|192.168.50.2"} << -1;
    }
    void roomSearch() {
        QFETCH(QStringList, receivers);
        QFETCH(int, found);
        for (const QString& r : receivers) {
            // split() keeps empty parts, so "Room A|1|" still gives three fields, the last being
            // the empty address of a cached receiver.
            const QStringList f = r.split('|');
            addReceiver(f[0], f[1].toInt(), f[2], "192.168.50.10");
        }
        QCOMPARE(FindTransmitterRoom("Room A", pairAddress), found);
    }

    // The auto-login's ticks: found at once, found at the sixth tick, or not found after six ticks
    // with the message; the watch waits meanwhile and resumes at the end.
    void autoLoginTicks_data() {
        QTest::addColumn<int>("appearsAtTick"); // 0: never
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QStringList>("dialogs");
        QTest::newRow("found at the first tick") << 1 << 1 << QStringList{};
        QTest::newRow("found at the sixth tick") << 6 << 6 << QStringList{};
        QTest::newRow("not found") << 0 << 6 << QStringList{"OK: The room \"Room A\" was not found."};
    }
    void autoLoginTicks() {
        QFETCH(int, appearsAtTick);
        QFETCH(int, ticks);
        QFETCH(QStringList, dialogs);
        // The state that a successful join leaves behind, as networkSteps() checks it: the watch
        // stopped, the room's name set, the counter at 0 and the auto-login running.
        MainForm->AutoConnectTimer.stop();
        MainForm->AutoLoginRoomName = "Room A";
        MainForm->AutoLoginCounter = 0;
        MainForm->AutoLoginTimer.start();
        QStringList shown;
        for (int t = 1; t <= ticks; ++t) {
            // Added before the tick of the same number, so that tick already sees it. Ticks count
            // from 1, so a value of 0 means the room never appears.
            if (t == appearsAtTick)
                addReceiver("Room A", 1, "192.168.50.2", "192.168.50.10");
            QVERIFY(MainForm->AutoLoginTimer.isActive());
            QVERIFY(!MainForm->AutoConnectTimer.isActive());
            // OK is offered at each tick of the row that expects the message, yet one dialog in
            // total is expected, so an early or repeated message fails the comparison below.
            shown += loginTick(dialogs.isEmpty() ? QStringList() : QStringList{"OK"});
            // The last tick counts as well, and the counter is not reset when the auto-login ends.
            QCOMPARE(MainForm->AutoLoginCounter, t);
        }
        QCOMPARE(shown, dialogs);
        QVERIFY(!MainForm->AutoLoginTimer.isActive());
        QVERIFY(MainForm->AutoConnectTimer.isActive());
        QCOMPARE(MainForm->AutoLoginRoomName, QString());
        QStringList expected;
        // Each tick logs the name first and the last one adds the outcome: found at the sixth tick
        // gives six lines and then the seventh, found at the first gives two.
        for (int t = 1; t <= ticks; ++t)
            expected << "AutoLoginTimerTimer: RoomName = Room A";
        expected << (appearsAtTick ? "AutoLoginTimerTimer: RoomName found. Do login..."
                                   : "AutoLoginTimerTimer: RoomName not found.");
        QCOMPARE(joinLines(), expected);
        // The room found is the one logged in to.
        QCOMPARE(FakeTools::logLines().contains("Login: Start RESOURCE IP = 192.168.50.10"),
                 appearsAtTick != 0);
    }

    // A failure inside the handling (a settings file that cannot be read for the question) is
    // logged and the watch is re-armed.
    void failureInsideTheHandling() {
        askFirst(true);
        QFile::remove(ConfigFilePath());
        // A folder now stands where the settings file should be, so opening it as a file fails.
        // askFirst() has to come earlier, while the file can still be written and the form
        // reloaded.
        QVERIFY(QDir().mkpath(ConfigFilePath()));
        plugIn("Room A\n", "Net\n", kKey.toUtf8());
        QCOMPARE(tick(), QStringList());
        // Just the start is compared, since the rest is the text of the exception.
        QVERIFY(joinLines().last().startsWith("AutoConnectTimerTimer: Class = EFOpenError, Msg = "));
        // The archive stays marked as handled after the failure, so the same error does not come
        // back at each tick.
        QVERIFY(MainForm->TXConnected);
        QVERIFY(MainForm->AutoConnectTimer.isActive());
        QVERIFY(!MainForm->AutoLoginTimer.isActive());
    }
};

// Creates the QApplication that the windows need and runs the test slots. The include after it
// brings in the moc code, needed because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestTransmitterJoin)
#include "tst_transmitter_join.moc"
