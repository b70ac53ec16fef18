// Fixtures of the control protocol's end-to-end tests: the application's windows in-process
// against the emulated rooms A (192.168.50.10, behind en0) and B (10.20.0.10, behind en1), the
// control datagrams the rooms report, and the sockets the application holds.
#pragma once

#include "E2eSupport.h"
#include "platform/Application.h"
#include "platform/HandOff.h"
#include "platform/Paths.h"
#include "platform/UdpServer.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/MainUnit.h"
#include "mainwindow/Program.h"
#include "receivers/ReceiverTable.h"
#include "support/BuiltLanguages.h"
#include "support/TestSupport.h"
#include "utils/UtilsUnit.h"
#include "windows/RoomListUnit.h"

#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <functional>
#include <memory>

namespace e2e {

inline const QString kRoomA = QStringLiteral("192.168.50.10:1900");
inline const QString kRoomB = QStringLiteral("10.20.0.10:1900");
inline const QString kEmulatorLoginReply = QStringLiteral("3399(LOGIN) SCREEN_MODE=0&DISPLAYING=HDMIIN1");

// The emulator with rooms A and B, no periodic announcements (the application's search finds them).
inline QStringList TwoRooms(const QStringList& roomA = {}, const QStringList& roomB = {}) {
    return QStringList{"--interval", "0", "--room", "--bind", "192.168.50.10", "--alias", "Room A"} + roomA +
           QStringList{"--room", "--bind", "10.20.0.10", "--alias", "Room B"} + roomB;
}

// A datagram one of the rooms' control ports received, as the emulator reported it.
struct ControlDatagram {
    int room = 0;
    quint16 port = 0;
    QString from;
    qint64 at = 0; // ms since the emulator started
    QByteArray data;
};

inline QList<ControlDatagram> ControlDatagrams(const QByteArray& output, int room) {
    static const QRegularExpression line(
        QStringLiteral("^CONTROL room=(\\d+) port=(\\d+) from=(\\S+) len=(\\d+) at=(\\d+) hex=([0-9a-f]*)$"),
        QRegularExpression::MultilineOption);
    QList<ControlDatagram> found;
    auto it = line.globalMatch(QString::fromLatin1(output));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1).toInt() != room)
            continue;
        ControlDatagram d;
        d.room = room;
        d.port = static_cast<quint16>(m.captured(2).toUInt());
        d.from = m.captured(3);
        d.at = m.captured(5).toLongLong();
        d.data = QByteArray::fromHex(m.captured(6).toLatin1());
        if (d.data.size() != m.captured(4).toInt())
            qFatal("emulator line with a wrong length: %s", qPrintable(m.captured(0)));
        found << d;
    }
    return found;
}

// Without the keep-alive traffic, whose ticks run on their own timer and may fall anywhere.
inline QList<ControlDatagram> WithoutKeepAlive(const QList<ControlDatagram>& datagrams) {
    QList<ControlDatagram> kept;
    for (const ControlDatagram& d : datagrams) {
        if (d.data != "ZEQ_CMD=ZEQ_KEEPALIVE")
            kept << d;
    }
    return kept;
}

// Those of them whose bytes are `data`.
inline QList<ControlDatagram> Requests(const QByteArray& output, int room, const QByteArray& data) {
    QList<ControlDatagram> found;
    for (const ControlDatagram& d : ControlDatagrams(output, room)) {
        if (d.data == data)
            found << d;
    }
    return found;
}

inline const QByteArray kLoginRequest = QByteArray("ZEQ_CMD=LOGIN") + QByteArray(243, '\0');

// UDP sockets of this network namespace bound to `port` on one of `addresses`.
inline int BoundSockets(quint16 port, const QStringList& addresses) {
    QFile file(QStringLiteral("/proc/net/udp"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& raw : lines.mid(1)) {
        const QList<QByteArray> fields = raw.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        const QList<QByteArray> local = fields[1].split(':');
        if (local.size() != 2 || local[1].toUInt(nullptr, 16) != port)
            continue;
        const quint32 raw32 = local[0].toUInt(nullptr, 16); // network order, read little-endian
        const QHostAddress address(qFromBigEndian(qToLittleEndian(raw32)));
        if (addresses.contains(address.toString()))
            ++count;
    }
    return count;
}

// Runs an event loop, as the application's own loop runs, until `done` holds or the time is up.
// QTRY's waits sleep between rounds of events, and a listener waiting in its hand-off would wait
// for those sleeps as well: under a flood that is what would be measured.
inline bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

inline QStringList LogSince(int mark) {
    return testsupport::LogTexts().mid(mark);
}

// The application in-process: the media library, the twelve windows created in the program's
// order with the built language files, the main window shown (its first showing searches). Below
// system version 14 the virtual outputs are ready at start-up; from 14 on the output poll runs on
// its own timer until they are.
class ControlApp {
public:
    void start(int osMajorVersion = 13) {
        QDir(m_dir.path()).removeRecursively();
        testsupport::UseDataFolder(m_dir.path());
        m_boxes = std::make_unique<testsupport::MessageCapture>();
        const QString app = appDir();
        testsupport::InstallLibrary(testsupport::BuiltLibrary(), app);
        platform::SetOSMajorVersionOverride(osMajorVersion);
        MainUnitInitialize(app);
        m_app = testsupport::CreateProgramWindows();
        MainForm->show();
    }

    // Destroys the windows; returns the message boxes shown meanwhile (none expected).
    QStringList stop() {
        if (m_app)
            m_app->DestroyForms();
        m_app.reset();
        MainUnitFinalize();
        platform::SetOSMajorVersionOverride(-1);
        {
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            RXIP.clear();
        }
        ClearReceiverTable();
        QStringList boxes;
        if (m_boxes)
            boxes = m_boxes->messages;
        m_boxes.reset();
        return boxes;
    }

    // The folder the application runs from ("…/app/bin/"), holding the media library.
    QString appDir() const { return m_dir.path() + QStringLiteral("/app/bin/"); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<testsupport::MessageCapture> m_boxes;
    std::unique_ptr<TApplication> m_app;
};

inline bool Connected() {
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    return !RXIP.isEmpty();
}

inline QString ConnectedIP() {
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    return RXIP;
}

inline bool LoadingShown() {
    return !RoomListForm->LoadingCircle->isHidden();
}

inline bool PanelShown() {
    return !MainForm->DisconnectRect->isHidden();
}

// Selects the room at `location` in the shown room list and presses Connect, as the user does:
// a login while no room is connected, the switch question while one is. False when not listed.
inline bool PressConnectFor(const QString& location) {
    RoomListForm->show();
    RoomListForm->DoRefresh();
    const int tag = Find(location);
    for (int i = 0; i < RoomListForm->RXFilteredCount; ++i) {
        if (RoomListForm->RXFiltered[i].Tag == tag) {
            RoomListForm->RoomsStringGrid->setSelected(RoomListForm->RXFiltered[i].Idx);
            RoomListForm->ConnectBtnMouseUp();
            return true;
        }
    }
    return false;
}

} // namespace e2e
