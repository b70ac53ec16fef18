// The listeners' hand-off to the user-interface thread while that thread rebuilds the pairs:
// with the room list shown, every announcement waits for a room list rebuild; the rebuilds must
// serve those waits, keep the table whole and end with every pair rebuilt.
#include "E2eSupport.h"
#include "platform/Application.h"
#include "platform/Paths.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/MainUnit.h"
#include "mainwindow/Program.h"
#include "receivers/ReceiverTable.h"
#include "support/BuiltLanguages.h"
#include "support/TestSupport.h"
#include "support/Watchdog.h"
#include "utils/UtilsUnit.h"
#include "windows/RoomListUnit.h"

#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Sends NOTIFYs of `rooms` different receivers from a room address to both pair addresses as
// fast as it can, until stopped.
class NotifyFlood {
public:
    explicit NotifyFlood(int rooms) {
        m_thread = std::thread([this, rooms] {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            inet_pton(AF_INET, "192.168.50.11", &from.sin_addr);
            ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
            const char* targets[] = {"192.168.50.2", "10.20.0.2"};
            for (long n = 0; !m_stop.load(); ++n) {
                const QByteArray text =
                    "NOTIFY * HTTP/1.1\r\nLOCATION:192.168.50.11:" + QByteArray::number(2000 + n % rooms) +
                    "\r\nALIAS:Flood " + QByteArray::number(n % rooms) +
                    "\r\nST:urn:schemas-upnp-org:device:PanovidDevice:14\r\n\r\n";
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(1900);
                inet_pton(AF_INET, targets[n % 2], &to.sin_addr);
                if (::sendto(fd, text.constData(), text.size(), 0, reinterpret_cast<sockaddr*>(&to),
                             sizeof to) > 0)
                    ++sent;
                if (n % 64 == 63)
                    std::this_thread::sleep_for(
                        std::chrono::microseconds(200)); // keep the buffers from overflowing
            }
            ::close(fd);
        });
    }
    ~NotifyFlood() { stop(); }
    void stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    std::atomic<long> sent{0};

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

class TestE2eHandoff : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    e2e::EmulatorProcess m_emulator;
    std::unique_ptr<testsupport::MessageCapture> m_boxes;
    std::unique_ptr<TApplication> m_app;

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        testsupport::UseDataFolder(m_dir.path());
        m_boxes = std::make_unique<testsupport::MessageCapture>();
        const QString app = m_dir.path() + QStringLiteral("/app/bin/");
        testsupport::InstallLibrary(testsupport::BuiltLibrary(), app);
        platform::SetOSMajorVersionOverride(13);
        MainUnitInitialize(app);
        m_app = testsupport::CreateProgramWindows();
        // Both rooms announce by multicast every millisecond: pair 0 hands each one over too.
        // Started after the windows exist (see tst_e2e_startup_flood for announcements before).
        QVERIFY(m_emulator.start({"--quiet", "--interval", "1", "--room", "--bind", "192.168.50.10", "--room",
                                  "--bind", "10.20.0.10"}));
    }
    void cleanupTestCase() {
        if (m_app)
            m_app->DestroyForms();
        m_app.reset();
        MainUnitFinalize();
        platform::SetOSMajorVersionOverride(-1);
        m_emulator.stop();
        if (m_boxes)
            QCOMPARE(m_boxes->messages, QStringList());
    }

    void rebuildsWhileAnnouncementsWaitForTheRoomList() {
        TMainForm* form = MainForm;
        form->show();
        RoomListForm->show();
        QVERIFY(RoomListForm->Shown());
        QTRY_VERIFY(e2e::Count() >= 2);

        NotifyFlood flood(150); // more receivers than the table holds
        QTRY_VERIFY(flood.sent.load() > 1000);
        const int rebuilds = 40;
        {
            testsupport::Watchdog watchdog(60, "UpdateUDPServer under a NOTIFY flood");
            for (int i = 0; i < rebuilds; ++i)
                form->UpdateUDPServer();
            QVERIFY(e2e::Count() > 2); // the flood reached the table meanwhile
        }
        // The flood goes on until it has filled the table (150 rooms for 100 places).
        QTRY_COMPARE_WITH_TIMEOUT(e2e::Count(), 100, 30000);
        flood.stop();
        form->SSDPTimer.stop();

        const QStringList texts = testsupport::LogTexts();
        QCOMPARE(texts.count("UpdateUDPServer Start"), rebuilds + 1);
        QCOMPARE(texts.count("UpdateUDPServer add 1 = 192.168.50.2"), rebuilds + 1);
        QCOMPARE(texts.count("UpdateUDPServer add 2 = 10.20.0.2"), rebuilds + 1);
        QCOMPARE(texts.count("UpdateUDPServer End"), rebuilds + 1);
        for (const QString& line : texts)
            QVERIFY2(!line.contains("exception", Qt::CaseInsensitive) && !line.contains("Class ="),
                     qPrintable(line));
        QCOMPARE(form->UDPServerCount, 3);
        for (int i = 0; i < 3; ++i)
            QVERIFY(form->SSDPUDPServers[i]->active() && form->LoginUDPServers[i]->active());
        QVERIFY(form->IPAddrMon->active());

        // The table: at most 100 entries, each LOCATION once, nothing beyond RXCount filled.
        {
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            QCOMPARE(RXCount, 100);
            QSet<QString> seen;
            for (int i = 0; i < RXCount; ++i) {
                QVERIFY(!RX[i].LOCATION.isEmpty());
                QVERIFY2(!seen.contains(RX[i].LOCATION), qPrintable(RX[i].LOCATION));
                seen.insert(RX[i].LOCATION);
                QVERIFY(RX[i].Alive >= 0 && RX[i].Alive <= 2);
            }
            QVERIFY(RX[100].LOCATION.isEmpty());
        }
        // The rebuilt listeners still enter what they hear, on their own pairs.
        QVERIFY(m_emulator.command("mute"));
        RoomListForm->hide();
        {
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            RX[e2e::Find(QStringLiteral("10.20.0.10:1900"))].Alive = 0;
        }
        form->SSDPSearch(QString(), true, false, false);
        QVERIFY(m_emulator.command("unmute"));
        form->SSDPSearch(QString(), true, false, false);
        form->SSDPTimer.stop();
        QTRY_COMPARE(e2e::AliveOf(QStringLiteral("10.20.0.10:1900")), 1);
    }
};

QTEST_MAIN(TestE2eHandoff)
#include "tst_e2e_handoff.moc"
