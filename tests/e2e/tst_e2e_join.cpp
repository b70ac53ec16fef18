// Joining an emulated room from a transmitter volume, end to end in the network sandbox, on the
// application's own timers: a password-protected archive made with the system's zip appears at the
// volume's place, the bundled unar unpacks it, the room is searched for and logged in to by name.
// Rooms: A (192.168.50.10, behind en0), B (10.20.0.10, behind en1) and G on en0's gateway
// address (192.168.50.1), where a search over Wi-Fi alone looks. A fake nmcli plays the laptop's
// network devices: en1 as a USB LAN adapter (a wired connection), or en0 as Wi-Fi on another
// network, which it then joins.
#include "E2eSupport.h"
#include "host/FakeTools.h"
#include "platform/Application.h"
#include "platform/NetworkTool.h"
#include "platform/Paths.h"
#include "platform/TransmitterVolume.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/MainUnit.h"
#include "mainwindow/Program.h"
#include "receivers/ReceiverTable.h"
#include "support/BuiltLanguages.h"
#include "support/MarkupWatch.h"
#include "support/TestSupport.h"
#include "support/ZipWriter.h"
#include "utils/InstallSettings.h"
#include "utils/UtilsUnit.h"
#include "utils/WiFi.h"
#include "windows/ConfirmCheckUnit.h"
#include "windows/ConfirmUnit.h"

#include <QApplication>
#include <QTest>
#include <memory>

namespace {
const QString kPassword = QStringLiteral("E2eZipPw4Tx7");
const QString kKey = QStringLiteral("e2e-Wifi-Key-secret");

QByteArray device(const char* name, const char* type, const char* udi) {
    return QByteArray("GENERAL.DEVICE:") + name + "\nGENERAL.TYPE:" + type + "\nGENERAL.UDI:" + udi + "\n\n";
}
const QByteArray kWiredOnEn1 = device("en0", "wifi", "/sys/devices/pci0000:00/net/en0") +
                               device("en1", "ethernet", "/sys/devices/pci0000:00/usb2/2-1/net/en1");
const QByteArray kWiFiOnEn0 = device("en0", "wifi", "/sys/devices/pci0000:00/net/en0") +
                              device("en1", "ethernet", "/sys/devices/pci0000:00/net/en1");

QString connectedIP() {
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    return RXIP;
}

int countOf(const QString& text) {
    return testsupport::LogTexts().count(text);
}

int linesStartingWith(const QString& start) {
    const QStringList log = testsupport::LogTexts();
    return int(std::count_if(log.begin(), log.end(), [&](const QString& l) { return l.startsWith(start); }));
}
} // namespace

// Answers the dialogs as they open: the auto-connect confirmation with Yes or No, the message
// dialog with OK; notes what each showed, and whether the message dialog showed it as plain text.
class Answers : public QObject {
public:
    explicit Answers(bool confirm) : m_confirm(confirm) {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == ConfirmCheckForm && modal->isVisible()) {
                shown << "confirm";
                QTest::mouseClick(m_confirm ? ConfirmCheckForm->YesBtn : ConfirmCheckForm->NoBtn,
                                  Qt::LeftButton);
            } else if (modal == ConfirmForm && modal->isVisible()) {
                shown << ConfirmForm->Label1->text();
                asText << testsupport::ShownAsText(ConfirmForm->Label1);
                QTest::mouseClick(ConfirmForm->OKRect->isVisibleTo(ConfirmForm) ? ConfirmForm->OKRect
                                                                                : ConfirmForm->NoRect,
                                  Qt::LeftButton);
            }
        });
        m_poll.start(20);
    }
    QStringList shown;
    QList<bool> asText;

private:
    bool m_confirm;
    QTimer m_poll;
};

class TestE2eJoin : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    e2e::EmulatorProcess m_emulator;
    std::unique_ptr<FakeTools> m_fakes;
    std::unique_ptr<testsupport::MessageCapture> m_boxes;
    std::unique_ptr<TApplication> m_app;

    QString root() const { return m_dir.path() + QStringLiteral("/app-data"); }
    QString archive() const { return m_dir.path() + QStringLiteral("/volume/Lumiroom/config.zip"); }

    // The application in-process as it starts: its twelve windows, the main window shown. The
    // first showing does not search (Search1 off), so only the join's search finds rooms.
    void start(bool ask) {
        QDir(root()).removeRecursively();
        testsupport::UseDataFolder(root());
        config::WriteLines(ConfigFilePath(), {"Search1=0", ask ? "Confirm=0" : "Confirm=1"});
        m_boxes = std::make_unique<testsupport::MessageCapture>();
        const QString app = root() + QStringLiteral("/app/bin/");
        testsupport::InstallLibrary(testsupport::BuiltLibrary(), app);
        QVERIFY(QFile::link(QStringLiteral(ZEQ_BIN_DIR "/unar"), app + QStringLiteral("unar")));
        platform::SetOSMajorVersionOverride(13);
        MainUnitInitialize(app);
        TempPath = root() + QStringLiteral("/tmp/zeq/"); // not the machine's, shared with other tests
        QDir().mkpath(TempPath + QStringLiteral("config"));
        m_app = testsupport::CreateProgramWindows();
        MainForm->show();
        QVERIFY(MainForm->AutoConnectTimer.isActive());
        QCOMPARE(e2e::Count(), 0);
    }

    void plugIn(const QByteArray& roomName, const QByteArray& network = "Room Net") {
        QVERIFY(ziptest::TransmitterZip(archive(), m_dir.path() + QStringLiteral("/work"), roomName + "\n",
                                        network + "\n", kKey.toUtf8() + "\n", kPassword));
    }

    // The control datagrams room n received, keep-alives aside.
    int requestsTo(int room, const QByteArray& start) {
        const QByteArray marker = "CONTROL room=" + QByteArray::number(room) + " ";
        int n = 0;
        for (const QByteArray& line : m_emulator.output().split('\n')) {
            if (line.startsWith(marker) &&
                QByteArray::fromHex(line.mid(line.indexOf("hex=") + 4)).startsWith(start))
                ++n;
        }
        return n;
    }

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        QVERIFY(m_emulator.start({"--interval", "0", "--room", "--bind", "192.168.50.10", "--alias", "Room A",
                                  "--room", "--bind", "10.20.0.10", "--alias", "Room B", "--room", "--bind",
                                  "192.168.50.1", "--alias", "Room G"}));
    }
    void cleanupTestCase() { m_emulator.stop(); }

    void init() {
        m_fakes = std::make_unique<FakeTools>();
        InstallSettings installation;
        installation.ArchivePassword = kPassword;
        SetInstallation(installation);
        platform::SetTransmitterArchiveForTesting(archive());
        QFile::remove(archive());
        platform::SetKernelViewRoot(m_dir.path() + QStringLiteral("/no-kernel-view"));
        WiFiDev.clear();
        LANDev.clear();
        m_emulator.clearOutput();
    }
    void cleanup() {
        const QString log = testsupport::LogTexts().join('\n');
        if (m_app)
            m_app->DestroyForms();
        m_app.reset();
        MainUnitFinalize();
        platform::SetOSMajorVersionOverride(-1);
        {
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            RXIP.clear();
            RXData = EmptyRec;
        }
        ClearReceiverTable();
        SetInstallation(InstallSettings());
        platform::SetTransmitterArchiveForTesting({});
        platform::SetKernelViewRoot({});
        m_fakes.reset();
        QVERIFY2(!log.contains(kPassword), "the archive password reached the log");
        QVERIFY2(!log.contains(kKey), "the Wi-Fi key reached the log");
        const QStringList boxes = m_boxes ? m_boxes->messages : QStringList();
        m_boxes.reset();
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('|')));
    }

    // A wired connection: Wi-Fi is not touched, the full search finds the rooms on both networks
    // and the transmitter's room B is logged in to by its name. The same transmitter plugged in
    // again while in its room is unpacked and logged, and nothing else happens.
    void wiredConnection() {
        m_fakes->setOutput("nmcli", kWiredOnEn1);
        start(true);
        plugIn("Room B");
        Answers answers(true);
        QTRY_COMPARE_WITH_TIMEOUT(connectedIP(), QStringLiteral("10.20.0.10"), 8000);
        QCOMPARE(answers.shown, QStringList{"confirm"});
        QCOMPARE(m_fakes->callsOf("nmcli").size(), 1); // the device list, nothing switched
        // The full search went out on both networks.
        QVERIFY(m_emulator.output().contains("M-SEARCH room=1 from=192.168.50.2:1900 to=239.255.255.250 "));
        QVERIFY(m_emulator.output().contains("M-SEARCH room=2 from=10.20.0.2:1900 to=239.255.255.250 "));
        QTRY_COMPARE(requestsTo(2, "ZEQ_CMD=LOGIN"), 1);
        QCOMPARE(requestsTo(1, "ZEQ_CMD="), 0);
        QCOMPARE(countOf("AutoLoginTimerTimer: RoomName found. Do login..."), 1);

        // Out and in again while connected to room B.
        QFile::remove(archive());
        QTRY_VERIFY_WITH_TIMEOUT(!MainForm->TXConnected, 5000);
        const int handled = linesStartingWith("AutoConnectTimerTimer: TX config RoomName = Room B");
        plugIn("Room B");
        QTRY_COMPARE_WITH_TIMEOUT(linesStartingWith("AutoConnectTimerTimer: TX config RoomName = Room B"),
                                  handled + 1, 5000);
        QTest::qWait(1500);
        QCOMPARE(answers.shown, QStringList{"confirm"}); // no question this time
        QCOMPARE(requestsTo(2, "ZEQ_CMD=PCODE_CHECK"), 1);
        QCOMPARE(m_fakes->callsOf("nmcli").size(), 1);
        QVERIFY(!MainForm->AutoLoginTimer.isActive());
        QCOMPARE(connectedIP(), QStringLiteral("10.20.0.10"));
    }

    // No wired connection, Wi-Fi on another network: the transmitter's network is joined, the
    // pairs are rebuilt, and the search over Wi-Fi alone (to en0's gateway) finds room G.
    void wiFiOnAnotherNetwork() {
        m_fakes->setOutput("nmcli", kWiFiOnEn0, 1);
        m_fakes->setOutput("nmcli", "enabled\n", 3);
        m_fakes->setOutput("nmcli", "enabled\n", 5);
        m_fakes->setOutput("nmcli", "yes:Cafe\n", 6);
        m_fakes->setOutput("nmcli", "Device 'en0' successfully activated with 'c0ffee'.\n", 7);
        m_fakes->setOutput("nmcli", kWiFiOnEn0, 8);
        start(false);
        const int rebuilds = countOf("UpdateUDPServer Start");
        Answers answers(true);
        plugIn("Room G");
        QTRY_COMPARE_WITH_TIMEOUT(connectedIP(), QStringLiteral("192.168.50.1"), 12000);
        const QList<QStringList> calls = m_fakes->callsOf("nmcli");
        QVERIFY(calls.size() >= 7);
        QCOMPARE(calls[6],
                 (QStringList{"device", "wifi", "connect", "Room Net", "password", kKey, "ifname", "en0"}));
        QCOMPARE(countOf("UpdateUDPServer Start"), rebuilds + 1);
        QVERIFY(m_emulator.output().contains("M-SEARCH room=3 from=192.168.50.2:1900 to=192.168.50.1 "));
        QVERIFY(!m_emulator.output().contains("to=239.255.255.250")); // Wi-Fi alone, no multicast
        QTRY_COMPARE(requestsTo(3, "ZEQ_CMD=LOGIN"), 1);
        QCOMPARE(countOf("AutoConnectTimerTimer: RoomName Room G not in RX[]. Do Search"), 1);
        QCOMPARE(answers.shown, QStringList());
    }

    // A refused archive on the Wi-Fi path: the handling ends with the refusal; no network is
    // joined (least of all one named ""), nothing is asked or searched, and the watch resumes.
    void refusedArchiveOnWiFi() {
        m_fakes->setOutput("nmcli", kWiFiOnEn0, 1);
        m_fakes->setOutput("nmcli", "enabled\n");
        start(false);
        Answers answers(true);
        // An end record whose comment holds another one, which the tools would take instead.
        QVERIFY(ziptest::WriteFile(
            archive(), QByteArray::fromHex("504b050600000000000000000000000000000000080000504b0506000000")));
        QTRY_COMPARE_WITH_TIMEOUT(
            countOf(
                "AutoConnectTimerTimer: Found RX. Not unpacked: another end record after the archive's own"),
            1, 5000);
        QTRY_VERIFY(MainForm->AutoConnectTimer.isActive());
        QCOMPARE(m_fakes->callsOf("nmcli"), QList<QStringList>());
        QCOMPARE(linesStartingWith("AutoConnectTimerTimer: TX config"), 0);
        QVERIFY(MainForm->TXConnected);
        QVERIFY(!MainForm->AutoLoginTimer.isActive());
        QVERIFY(!m_emulator.output().contains("M-SEARCH"));
        QCOMPARE(answers.shown, QStringList());
    }

    // The transmitter's Wi-Fi network cannot be joined: after the tries the message names the
    // network as the volume wrote it, markup and all, and loads nothing it names.
    void wiFiNetworkNotJoined() {
        const QString network = testsupport::kMarkupPicture + "<b>Room</b> Net";
        testsupport::MarkupWatch watch;
        m_fakes->setOutput("nmcli", kWiFiOnEn0, 1);
        m_fakes->setOutput("nmcli", "enabled\n", 3);
        m_fakes->setOutput("nmcli", "enabled\n", 5);
        m_fakes->setOutput("nmcli", "yes:Cafe\n", 6); // every join after it answers nothing: failed
        start(false);
        Answers answers(true);
        plugIn("Room G", network.toUtf8());
        QTRY_COMPARE_WITH_TIMEOUT(
            answers.shown, QStringList{"Could not join the Wi-Fi network \"" + network + "\"."}, 20000);
        QCOMPARE(answers.asText, QList<bool>{true});
        QCOMPARE(watch.requested(), QStringList());
        QCOMPARE(connectedIP(), QString());
    }

    // The question answered No: nothing is searched, switched or logged in to.
    void questionAnsweredNo() {
        m_fakes->setOutput("nmcli", kWiredOnEn1);
        start(true);
        Answers answers(false);
        plugIn("Room A");
        QTRY_COMPARE_WITH_TIMEOUT(answers.shown, QStringList{"confirm"}, 5000);
        QTest::qWait(2500);
        QVERIFY(MainForm->TXConnected);
        QVERIFY(MainForm->AutoConnectTimer.isActive());
        QVERIFY(!MainForm->AutoLoginTimer.isActive());
        QCOMPARE(m_fakes->callsOf("nmcli").size(), 0);
        QVERIFY(!m_emulator.output().contains("M-SEARCH"));
        QCOMPARE(connectedIP(), QString());
        QCOMPARE(answers.shown, QStringList{"confirm"});
    }

    // A room that does not answer: after six ticks of the auto-login the message names it, and
    // the watch resumes. The name is the volume's, shown as the text it is.
    void roomNotFound_data() {
        QTest::addColumn<QString>("room");
        QTest::newRow("plain name") << "Room Z";
        QTest::newRow("markup") << testsupport::kMarkupPicture + "<b>Room</b> Z";
    }
    void roomNotFound() {
        QFETCH(QString, room);
        testsupport::MarkupWatch watch;
        m_fakes->setOutput("nmcli", kWiredOnEn1);
        start(false);
        Answers answers(true);
        plugIn(room.toUtf8());
        QTRY_COMPARE_WITH_TIMEOUT(answers.shown, QStringList{"The room \"" + room + "\" was not found."},
                                  12000);
        QCOMPARE(answers.asText, QList<bool>{true});
        QCOMPARE(watch.requested(), QStringList());
        QCOMPARE(MainForm->AutoLoginCounter, 6);
        QCOMPARE(countOf("AutoLoginTimerTimer: RoomName = " + room), 6);
        QTRY_VERIFY(MainForm->AutoConnectTimer.isActive());
        QVERIFY(!MainForm->AutoLoginTimer.isActive());
        QCOMPARE(connectedIP(), QString());
        QVERIFY(!m_emulator.output().contains("CONTROL room="));
    }
};

QTEST_MAIN(TestE2eJoin)
#include "tst_e2e_join.moc"
