// The main window's socket pairs and its reaction to address changes, with the real windows, in
// the network sandbox (en0 192.168.50.2, en1 10.20.0.2).
#include "platform/Application.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/Program.h"
#include "receivers/ReceiverTable.h"
#include "support/BuiltLanguages.h"
#include "support/TestSupport.h"
#include "utils/UtilsUnit.h"
#include "windows/RoomListUnit.h"
#include "windows/SearchSettingUnit.h"

#include "platform/HandOff.h"
#include "platform/LocalAddresses.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
QList<platform::LocalAddress> realAddresses() {
    platform::SetLocalAddressesSource({});
    return platform::LocalAddresses();
}

int Ip(const QStringList& arguments) {
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    if (!ip.waitForFinished(30000))
        return -1;
    return ip.exitStatus() == QProcess::NormalExit ? ip.exitCode() : -1;
}

// The system's interface list read through getifaddrs, except that the next `g_failedReads`
// reads fail with `g_readError`, as when the process is out of descriptors or memory for a
// moment. Installing it forgets the list kept, as at a process start.
int g_failedReads = 0;
int g_readError = 0;
void ReadInterfacesWithFailures() {
    platform::SetInterfaceListReader([](ifaddrs** list) {
        if (g_failedReads > 0) {
            --g_failedReads;
            errno = g_readError;
            return -1;
        }
        return ::getifaddrs(list);
    });
}

// Position of en0's address in the full local address list, as the decision line names it.
int en0Position() {
    const QList<platform::LocalAddress> list = realAddresses();
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].address == QLatin1String("192.168.50.2"))
            return i;
    }
    return -1;
}
} // namespace

class TestMainFormNetwork : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<TApplication> m_app;
    std::unique_ptr<testsupport::MessageCapture> m_boxes;

    TMainForm* createWindows() {
        m_app = testsupport::CreateProgramWindows();
        return MainForm;
    }

    void setConnected(const QString& rxip) {
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        RXIP = rxip;
    }

    QStringList logSince(int first) { return testsupport::LogTexts().mid(first); }

    static int tableCount() {
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        return RXCount;
    }

    // One announcement from a room address on rx0 to en0's discovery socket.
    static void announce(const char* location, const char* alias) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(1900);
        inet_pton(AF_INET, "192.168.50.2", &to.sin_addr);
        const QByteArray text = QByteArray("NOTIFY * HTTP/1.1\r\nLOCATION:") + location +
                                "\r\nALIAS:" + alias +
                                "\r\nST:urn:schemas-upnp-org:device:PanovidDevice:14\r\n\r\n";
        ::sendto(fd, text.constData(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ::close(fd);
    }

    // Sends one announcement to en0's discovery socket while the room list is shown and returns
    // once the listener that read it waits in its hand-off to this thread: a stop of that pair
    // now has to wait and serve it.
    void leaveListenerInHandOff() {
        MainForm->show(); // the listeners reach the room list once all windows are there
        RoomListForm->show();
        QVERIFY(RoomListForm->Shown());
        announce("192.168.50.10:1900", "Room A");
        QDeadlineTimer deadline(10000);
        while (platform::PendingHandOffs() == 0 && !deadline.hasExpired())
            std::this_thread::yield();
        QCOMPARE(platform::PendingHandOffs(), 1);
    }

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
    }
    void init() {
        QDir(m_dir.path()).removeRecursively();
        testsupport::UseDataFolder(m_dir.path());
        m_boxes = std::make_unique<testsupport::MessageCapture>();
    }
    void cleanup() {
        if (m_app)
            m_app->DestroyForms();
        m_app.reset();
        setConnected(QString());
        m_boxes.reset();
        platform::SetInterfaceListReader({});
    }

    void pairsForTheSandboxAddresses() {
        TMainForm* form = createWindows();
        QCOMPARE(form->UDPServerCount, 3);
        const QStringList bound{"0.0.0.0", "192.168.50.2", "10.20.0.2"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(form->SSDPUDPServers[i]->bindingIP(), bound[i]);
            QCOMPARE(form->SSDPUDPServers[i]->bindingPort(), quint16(1900));
            QCOMPARE(form->LoginUDPServers[i]->bindingIP(), bound[i]);
            QCOMPARE(form->LoginUDPServers[i]->bindingPort(), quint16(7000));
            QVERIFY(form->SSDPUDPServers[i]->active() && form->LoginUDPServers[i]->active());
        }
        QVERIFY(form->IPAddrMon->active());

        // A rebuild replaces every pair and leaves the monitor on.
        const int first = testsupport::LogTexts().size();
        form->UpdateUDPServerTimer.start();
        form->UpdateUDPServerTimerTimer();
        QVERIFY(!form->UpdateUDPServerTimer.isActive());
        QCOMPARE(form->UDPServerCount, 3);
        QCOMPARE(logSince(first),
                 QStringList({"UpdateUDPServer Start", "UpdateUDPServer add 1 = 192.168.50.2",
                              "UpdateUDPServer add 2 = 10.20.0.2", "UpdateUDPServer End"}));
        QVERIFY(form->IPAddrMon->active());
    }

    void addressThatCannotBeBound() {
        // The list names an address that no interface holds (it went away meanwhile): the rebuild
        // stops at its pair, the pairs before it stay.
        QList<platform::LocalAddress> list = realAddresses();
        list.append({QStringLiteral("en5"), QStringLiteral("192.168.77.7"), true});
        platform::SetLocalAddressesSource([list] { return list; });
        TMainForm* form = createWindows();
        platform::SetLocalAddressesSource({});
        QCOMPARE(form->UDPServerCount, 3);
        QCOMPARE(form->SSDPUDPServers[3], nullptr);
        QCOMPARE(form->LoginUDPServers[3], nullptr);
        const QStringList log = testsupport::LogTexts();
        const qsizetype at = log.indexOf("UpdateUDPServer add 3 = 192.168.77.7");
        QVERIFY(at > 0);
        QVERIFY2(log.at(at + 1).startsWith("UpdateUDPServer exception : Class = ESocketError, Msg = "),
                 qPrintable(log.at(at + 1)));
        QCOMPARE(log.at(at + 2), QStringLiteral("UpdateUDPServer End"));
        QVERIFY(form->IPAddrMon->active());
    }

    // A rebuild that falls due while the window is destroyed does not run: no pair outlives the
    // window whose handlers its listeners call.
    void rebuildDueDuringDestructionDoesNotRun() {
        QVERIFY(QDir().mkpath(AppDataPath));
        config::WriteLines(ConfigFilePath(), {"Search1=0"});
        TMainForm* form = createWindows();
        leaveListenerInHandOff();
        form->UpdateUDPServerTimer.setInterval(0);
        form->UpdateUDPServerTimer.start();
        const int first = testsupport::LogTexts().size();
        form->FormDestroy();
        QCOMPARE(form->UDPServerCount, 0);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(form->SSDPUDPServers[i], nullptr);
            QCOMPARE(form->LoginUDPServers[i], nullptr);
        }
        QVERIFY(!logSince(first).contains("UpdateUDPServer Start"));
        QVERIFY(!form->UpdateUDPServerTimer.isActive());
        QCOMPARE(platform::PendingHandOffs(), 0);
    }

    // The discovery tick does not run inside a rebuild, where it would see no pairs and, with
    // Search2 on, mark every room gone.
    void tickDueDuringRebuildWaitsForIt() {
        QVERIFY(QDir().mkpath(AppDataPath));
        config::WriteLines(ConfigFilePath(), {"Search1=0", "Search2=1"});
        TMainForm* form = createWindows();
        SearchSettingForm->Reload();
        {
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            RX[0] = TNotifyRec();
            RX[0].LOCATION = QStringLiteral("10.20.0.10:1900");
            RX[0].ALIAS = QStringLiteral("Room B");
            RX[0].BindingIP = QStringLiteral("10.20.0.2");
            RX[0].Alive = 1;
            RXCount = 1;
        }
        leaveListenerInHandOff();
        form->SSDPTimer.setInterval(0);
        form->SSDPTimer.start();
        form->UpdateUDPServer();
        {
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            QCOMPARE(RX[0].Alive, 1);
        }
        QCOMPARE(form->UDPServerCount, 3);
        form->SSDPTimer.stop();
    }

    void listenerExceptionLines_data() {
        QTest::addColumn<bool>("discovery");
        QTest::addColumn<QString>("line");
        QTest::newRow("discovery") << true << "SSDPUDPServerUDPException: Msg = Connection refused";
        QTest::newRow("control") << false << "LoginUDPServerUDPException: Msg = Connection refused";
    }
    void listenerExceptionLines() {
        QFETCH(bool, discovery);
        QFETCH(QString, line);
        TMainForm* form = createWindows();
        if (discovery)
            form->SSDPUDPServerUDPException(QStringLiteral("Connection refused"),
                                            QStringLiteral("ESocketError"));
        else
            form->LoginUDPServerUDPException(QStringLiteral("Connection refused"),
                                             QStringLiteral("ESocketError"));
        QCOMPARE(testsupport::LogTexts().last(), line);
    }

    // A probe that cannot be sent ends the tick's probes with a log line; the timer runs on.
    void failedProbeIsLoggedAndTheTimerRunsOn() {
        QVERIFY(QDir().mkpath(AppDataPath));
        config::WriteLines(ConfigFilePath(), {"Search1=0", "Search2=1"});
        TMainForm* form = createWindows();
        SearchSettingForm->Reload();
        {
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            RX[0] = TNotifyRec();
            // en1's broadcast address: sending there without the broadcast switch is refused.
            RX[0].LOCATION = QStringLiteral("10.20.0.255:1900");
            RX[0].ALIAS = QStringLiteral("Broadcast");
            RX[0].BindingIP = QStringLiteral("10.20.0.2");
            RX[0].Alive = 1;
            RXCount = 1;
        }
        RoomListForm->Refresh();
        QCOMPARE(RoomListForm->RXFilteredCount, 1);
        form->SSDPTimerTimer();
        QVERIFY2(testsupport::LogTexts().last().startsWith("SSDPSearch: Class = ESocketError, Msg = "),
                 qPrintable(testsupport::LogTexts().last()));
        QVERIFY(form->SSDPTimer.isActive());
    }

    // A search with a keyword leaves the keyword for the announcements it brings; the next tick
    // searches without one.
    void keywordLastsUntilTheNextTick() {
        TMainForm* form = createWindows();
        form->SSDPSearch(QStringLiteral("Room"), true, false, false);
        {
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            QCOMPARE(form->SSDPSearchKeyword, QStringLiteral("Room"));
        }
        form->SSDPTimerTimer();
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        QCOMPARE(form->SSDPSearchKeyword, QString());
    }

    // The listeners refresh the room list only while it is shown, and only for a change.
    void listenerRefreshesOnlyAShownRoomList() {
        QVERIFY(QDir().mkpath(AppDataPath));
        config::WriteLines(ConfigFilePath(), {"Search1=0"});
        TMainForm* form = createWindows();
        form->show();
        RoomListForm->hide();
        // Two announcements on one socket: the second is read only after the first was handled.
        announce("192.168.50.10:1900", "Room A");
        announce("192.168.50.11:1900", "Room C");
        QTRY_COMPARE(tableCount(), 2);
        QCOMPARE(RoomListForm->RXFilteredCount, 0);

        RoomListForm->show(); // shows what the table holds
        QCOMPARE(RoomListForm->RXFilteredCount, 2);

        // Shown, a room repeating itself asks nothing of this thread, a new room does. The
        // listener waits in its hand-off until this thread serves it, so the hand-off that waits
        // first tells which announcement asked for it.
        announce("192.168.50.10:1900", "Room A");
        announce("192.168.50.12:1900", "Room D");
        QDeadlineTimer deadline(10000);
        while (platform::PendingHandOffs() == 0 && !deadline.hasExpired())
            std::this_thread::yield();
        QCOMPARE(platform::PendingHandOffs(), 1);
        QCOMPARE(tableCount(), 3); // Room D's, not Room A's
        QTRY_COMPARE(RoomListForm->RXFilteredCount, 3);
    }

    // Pair 0 cannot be built when another program holds the control port exclusively: no pair
    // is built, the failure is logged, and the discovery tick finds no pair to send from.
    void pairZeroThatCannotBind() {
        const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(7000);
        QCOMPARE(::bind(holder, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        TMainForm* form = createWindows();
        ::close(holder);
        QCOMPARE(form->UDPServerCount, 0);
        QCOMPARE(form->SSDPUDPServers[0], nullptr);
        const QStringList log = testsupport::LogTexts();
        QVERIFY(std::any_of(log.begin(), log.end(), [](const QString& line) {
            return line.startsWith(
                "UpdateUDPServer exception : Class = ESocketError, Msg = Cannot bind 0.0.0.0:7000");
        }));
        form->SSDPSearch(QString(), true, true, false);
        form->SSDPTimerTimer();
        QVERIFY(form->SSDPTimer.isActive());
        form->UpdateUDPServerTimerTimer(); // the port is free again: the next rebuild succeeds
        QCOMPARE(form->UDPServerCount, 3);
    }

    // After the periodic search the keep-alive (only while not connected: connected, its ticks
    // count) and the media problem check tick with the search: due in the same second.
    void idleTicksInStepWithTheSearch_data() {
        QTest::addColumn<bool>("connected");
        QTest::newRow("not connected") << false;
        QTest::newRow("connected") << true;
    }
    void idleTicksInStepWithTheSearch() {
        QFETCH(bool, connected);
        TMainForm* form = createWindows();
        const auto secondsApart = [form](const QTimer& timer) {
            return std::lround((timer.remainingTime() - form->SSDPTimer.remainingTime()) / 1000.0);
        };
        form->KeepAliveTimer.start();
        form->MediaProblemTimer.start();
        QTest::qWait(1100); // both tick on whole seconds: a search now falls due in another one
        setConnected(connected ? QStringLiteral("192.168.50.10") : QString());
        form->SSDPTimerTimer();
        QCOMPARE(secondsApart(form->KeepAliveTimer) == 0, !connected);
        QCOMPARE(secondsApart(form->MediaProblemTimer), 0);
        QVERIFY(form->KeepAliveTimer.isActive());
        QVERIFY(form->MediaProblemTimer.isActive());
        form->MediaProblemTimer.stop();
    }

    // The periodic tick: with Search2 on, a receiver heard only on pair 0 is marked gone at once.
    void periodicTickMarking_data() {
        QTest::addColumn<QString>("search2");
        QTest::addColumn<int>("alive");
        QTest::newRow("Search2 on") << "1" << 0;
        QTest::newRow("Search2 off") << "0" << 1;
    }
    void periodicTickMarking() {
        QFETCH(QString, search2);
        QFETCH(int, alive);
        QVERIFY(QDir().mkpath(AppDataPath));
        config::WriteLines(ConfigFilePath(), {"Search1=0", "Search2=" + search2});
        TMainForm* form = createWindows();
        SearchSettingForm->Reload();
        {
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            RX[0] = TNotifyRec();
            RX[0].LOCATION = QStringLiteral("192.168.50.10:1900");
            RX[0].ALIAS = QStringLiteral("Room A");
            RX[0].BindingIP = QStringLiteral("0.0.0.0");
            RX[0].Alive = 1;
            RXCount = 1;
        }
        RoomListForm->Refresh(); // the room is listed
        QCOMPARE(RoomListForm->RXFilteredCount, 1);
        form->SSDPTimerTimer();
        QCOMPARE(RX[0].Alive, alive);
        QVERIFY(form->SSDPTimer.isActive());
        QVERIFY(!form->PeriodicalConfirmTimer.isActive()); // pair 0 never sends a probe
        QCOMPARE(RoomListForm->RXFilteredCount, alive);    // a room that went is no longer listed
    }

    // A read of the interface list that fails once is no answer: at the start the pairs for the
    // sandbox's addresses still come; after the kernel's notice of a new address while connected,
    // no address counts as gone (the user stays logged in) and the new one is reported at a later
    // check.
    void failedAddressReadIsNoAnswer_data() {
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<int>("error");
        QTest::newRow("at the start, no descriptor left") << true << EMFILE;
        QTest::newRow("after a notice while connected, no memory") << false << ENOMEM;
    }
    void failedAddressReadIsNoAnswer() {
        QFETCH(bool, atStart);
        QFETCH(int, error);
        // Only the test's own changes may happen here: IPv6 off, whose link-local addresses
        // would otherwise come and go on their own and have the list read again anyway.
        for (const char* scope : {"all", "default"}) {
            QFile f(QStringLiteral("/proc/sys/net/ipv6/conf/%1/disable_ipv6").arg(QLatin1String(scope)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write("1\n") == 2);
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            [] {
                const quint64 before = platform::SystemLocalAddressReads();
                realAddresses();
                return platform::SystemLocalAddressReads() == before;
            }(),
            10000);
        g_readError = error;
        g_failedReads = atStart ? 1 : 0;
        ReadInterfacesWithFailures();
        TMainForm* form = createWindows();
        // What the timers do a few times over: the event loop runs, a due rebuild runs, the
        // monitor checks.
        const auto ticks = [form] {
            for (int i = 0; i < 5; ++i) {
                QCoreApplication::processEvents();
                if (form->UpdateUDPServerTimer.isActive())
                    form->UpdateUDPServerTimerTimer();
                form->IPAddrMon->poll();
            }
        };
        const auto pairs = [form] {
            QStringList bound;
            for (int i = 0; i < form->UDPServerCount; ++i)
                bound << form->SSDPUDPServers[i]->bindingIP();
            bound.sort();
            return bound;
        };
        if (atStart) {
            ticks();
            QCOMPARE(pairs(), (QStringList{"0.0.0.0", "10.20.0.2", "192.168.50.2"}));
            QVERIFY(form->IPAddrMon->reference().contains("192.168.50.2"));
            return;
        }
        QCOMPARE(form->UDPServerCount, 3);
        setConnected(QStringLiteral("192.168.50.100"));
        const int first = testsupport::LogTexts().size();
        const auto added = qScopeGuard([] { Ip({"addr", "del", "192.168.50.7/24", "dev", "en0"}); });
        QCOMPARE(Ip({"addr", "add", "192.168.50.7/24", "dev", "en0"}), 0);
        g_failedReads = 1;
        ticks();
        QVERIFY(form->IPAddrMon->reference().contains("192.168.50.2"));
        QVERIFY(form->IPAddrMon->reference().contains("192.168.50.7"));
        const QStringList lines = logSince(first);
        QVERIFY2(lines.filter("DO logout").isEmpty(), qPrintable(lines.join('\n')));
        QVERIFY(!form->LogoutTimer.isActive());
        // The new address was reported, and the pairs were built again from the whole list.
        QCOMPARE(pairs(), (QStringList{"0.0.0.0", "10.20.0.2", "192.168.50.2", "192.168.50.7"}));
    }

    // The wiring of the decision: which timers each kind of change switches.
    void addressChange_data() {
        QTest::addColumn<QString>("rxip");
        QTest::addColumn<QString>("oldIP");
        QTest::addColumn<QString>("newIP");
        QTest::addColumn<bool>("logout");
        QTest::addColumn<bool>("rebuild");
        QTest::addColumn<QString>("decision"); // empty: no decision line
        QTest::newRow("left the room's network")
            << "192.168.60.100"
            << "192.168.60.20"
            << "none" << true << true
            << "IPAddrMonStatusChanged: 192.168.60.20 --> none. RXIP = \"192.168.60.100\", OldIPSimilarity = "
               "3. "
               "MaxSimilarity = 2. IPList[EN0].IPAddress = 192.168.50.2. DO logout.";
        QTest::newRow("a closer address remains")
            << "192.168.50.100"
            << "10.20.0.9"
            << "10.20.0.2" << false << true
            << "IPAddrMonStatusChanged: 10.20.0.9 --> 10.20.0.2. RXIP = \"192.168.50.100\", OldIPSimilarity "
               "= 0. "
               "MaxSimilarity = 3. IPList[EN0].IPAddress = 192.168.50.2. Not logout.";
        QTest::newRow("not connected") << ""
                                       << "10.20.0.9"
                                       << "10.20.0.2" << false << true << "";
        QTest::newRow("IPv6 only") << "192.168.50.100"
                                   << "fe80::1"
                                   << "fe80::2" << false << false << "";
    }
    void addressChange() {
        QFETCH(QString, rxip);
        QFETCH(QString, oldIP);
        QFETCH(QString, newIP);
        QFETCH(bool, logout);
        QFETCH(bool, rebuild);
        QFETCH(QString, decision);
        TMainForm* form = createWindows();
        form->IPAddrMon->setActive(false); // only the reported change counts
        setConnected(rxip);
        form->vCamTimer.start();
        const int first = testsupport::LogTexts().size();

        form->IPAddrMonStatusChanged(0, oldIP, newIP);
        QCOMPARE(form->LogoutTimer.isActive(), logout);
        QCOMPARE(form->vCamTimer.isActive(), !logout);
        QCOMPARE(form->UpdateUDPServerTimer.isActive(), rebuild);
        const QStringList lines = logSince(first);
        if (decision.isEmpty())
            QCOMPARE(lines, QStringList());
        else
            QCOMPARE(lines.last(), QString(decision).replace("EN0", QString::number(en0Position())));
    }
};

QTEST_MAIN(TestMainFormNetwork)
#include "tst_mainform_network.moc"
