// Rooms that multicast their announcement every second, with the room list open and the
// application's own discovery timers running: the announcements reach only the wildcard pair,
// yet every room stays listed and is probed from the pair of its network; a room that falls
// silent is still marked gone by the confirmation after its probe.
#include "E2eSupport.h"
#include "platform/Application.h"
#include "platform/Paths.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/MainUnit.h"
#include "mainwindow/Program.h"
#include "receivers/ReceiverTable.h"
#include "receivers/Ssdp.h"
#include "support/BuiltLanguages.h"
#include "support/TestSupport.h"
#include "windows/RoomListUnit.h"

#include <QElapsedTimer>
#include <QTest>
#include <memory>

using e2e::AliveOf;
using e2e::Entry;

namespace {
const QString kRoomA = QStringLiteral("192.168.50.10:1900"); // on en0's network
const QString kRoomB = QStringLiteral("10.20.0.10:1900");    // on en1's network

QStringList ListedRooms() {
    QStringList rooms;
    for (int k = 0; k < RoomListForm->RXFilteredCount; ++k)
        rooms << RoomListForm->RXFiltered[k].LOCATION;
    rooms.sort();
    return rooms;
}
} // namespace

class TestE2eAnnouncingRooms : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    e2e::EmulatorProcess m_emulator;
    std::unique_ptr<testsupport::MessageCapture> m_boxes;
    std::unique_ptr<TApplication> m_app;

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        QVERIFY(m_emulator.start({"--interval", "1000", "--room", "--bind", "192.168.50.10", "--alias",
                                  "Room A", "--room", "--bind", "10.20.0.10", "--alias", "Room B"}));
        testsupport::UseDataFolder(m_dir.path());
        m_boxes = std::make_unique<testsupport::MessageCapture>();
        const QString app = m_dir.path() + QStringLiteral("/app/bin/");
        testsupport::InstallLibrary(testsupport::BuiltLibrary(), app);
        platform::SetOSMajorVersionOverride(13); // outputs ready at start-up: no driver poll
        MainUnitInitialize(app);
        m_app = testsupport::CreateProgramWindows();
    }

    void cleanupTestCase() {
        if (m_app)
            m_app->DestroyForms();
        m_app.reset();
        MainUnitFinalize();
        platform::SetOSMajorVersionOverride(-1);
        m_emulator.stop();
        if (m_boxes)
            QVERIFY2(m_boxes->messages.isEmpty(), qPrintable(m_boxes->messages.join('|')));
    }

    void roomsStayListedWhileTheyAnnounce() {
        MainForm->show(); // the first showing searches; the discovery timer runs from here on
        RoomListForm->show();
        const QStringList both{QStringLiteral("10.20.0.10"), QStringLiteral("192.168.50.10")};
        QTRY_COMPARE(ListedRooms(), both);
        m_emulator.clearOutput();

        // Sampled far more often than the rooms announce and the list is probed: a room marked
        // gone between its announcements would show as a gap.
        QElapsedTimer watch;
        watch.start();
        int samples = 0;
        while (watch.elapsed() < 20000) {
            QTest::qWait(100);
            ++samples;
            QVERIFY2(ListedRooms() == both, qPrintable(QStringLiteral("after %1 ms: %2")
                                                           .arg(watch.elapsed())
                                                           .arg(ListedRooms().join(QLatin1Char(' ')))));
        }
        QVERIFY(samples > 0);
        // The announcements came by multicast, and each room was probed from the pair of its
        // network and answered there.
        QVERIFY(m_emulator.said("NOTIFY room=1 to=239.255.255.250:1900"));
        QVERIFY(m_emulator.said("M-SEARCH room=1 from=192.168.50.2:1900 to=192.168.50.10 hex=" +
                                BuildSearchRequest(QStringLiteral("192.168.50.2")).toHex()));
        QVERIFY(m_emulator.said("M-SEARCH room=2 from=10.20.0.2:1900 to=10.20.0.10 hex=" +
                                BuildSearchRequest(QStringLiteral("10.20.0.2")).toHex()));
        QVERIFY(m_emulator.said("NOTIFY room=1 to=192.168.50.2:1900"));
        QVERIFY(m_emulator.said("NOTIFY room=2 to=10.20.0.2:1900"));
        QCOMPARE(Entry(kRoomA).BindingIP, QStringLiteral("192.168.50.2"));
        QCOMPARE(Entry(kRoomB).BindingIP, QStringLiteral("10.20.0.2"));
        // Every announcement carried its room's device description; the log has it once a room,
        // so that a day of announcements does not crowd out the lines that matter.
        const QStringList descriptions = testsupport::LogTexts().filter(QStringLiteral("ParseUSBStr: USB1 = "));
        QCOMPARE(descriptions.size(), 2);
    }

    // Room B falls silent: it neither announces nor answers. Its next probe goes unanswered and
    // the confirmation marks it gone; room A stays.
    void silentRoomMarkedGoneAfterItsProbe() {
        QVERIFY(m_emulator.command("mute 2"));
        QTRY_COMPARE_WITH_TIMEOUT(AliveOf(kRoomB), 2, 10000); // probed at the next discovery tick
        QTRY_COMPARE_WITH_TIMEOUT(AliveOf(kRoomB), 0, 5000);  // and not answered
        QVERIFY(m_emulator.said("MUTED room=2"));
        QTRY_COMPARE(ListedRooms(), QStringList{QStringLiteral("192.168.50.10")});
        QVERIFY(AliveOf(kRoomA) > 0);
    }
};

QTEST_MAIN(TestE2eAnnouncingRooms)
#include "tst_e2e_announcing_rooms.moc"
