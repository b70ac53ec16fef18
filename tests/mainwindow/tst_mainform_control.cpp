// The main window's connection to a room, with its real windows and socket pairs in the network
// sandbox (pair 1 on en0 192.168.50.2, pair 2 on en1 10.20.0.2): the socket pair of a login, the
// requests on the wire, the handling of each reply, the pin-code and message dialogs, keep-alive
// and logout. Timer handlers and replies are driven directly; fake rooms bound to the rooms'
// addresses read what the window sends (delivery to a local address is done when the send
// returns, so nothing is waited for).
#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "platform/HandOff.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/MainUnit.h"
#include "windows/PCodeUnit.h"
#include "mainwindow/Program.h"
#include "receivers/ReceiverTable.h"
#include "support/DialogScript.h"
#include "support/TestSupport.h"
#include "windows/ConfirmUnit.h"
#include "windows/RoomListUnit.h"

#include <QTest>
#include <arpa/inet.h>
#include <future>
#include <thread>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kHostA = QStringLiteral("192.168.50.10");
const QString kHostB = QStringLiteral("10.20.0.10");
const QString kLoginReply = QStringLiteral("3399(LOGIN) SCREEN_MODE=0&DISPLAYING=HDMIIN1");
const QByteArray kKeepAlive = "ZEQ_CMD=ZEQ_KEEPALIVE";
const QByteArray kLogout = "ZEQ_CMD=LOGOUT";

struct Sent {
    quint16 port; // the room's port it arrived at
    QString from; // sender address:port
    QByteArray data;
};

// A room's control ports, read by the test: what the window sends to this address.
class FakeRoom {
public:
    explicit FakeRoom(const QString& address) {
        for (const quint16 port : {quint16(7000), quint16(7005)}) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
            const int on = 1;
            // The window's pair 0 holds 0.0.0.0:7000 with address reuse; so must we.
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(port);
            inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
                qFatal("cannot bind %s:%d", qPrintable(address), port);
            m_fds.append({fd, port});
        }
    }
    ~FakeRoom() {
        for (const auto& [fd, port] : m_fds)
            ::close(fd);
    }

    // Sends `data` from this room's control port to `to`:7000.
    void send(const QByteArray& data, const char* to) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(7000);
        inet_pton(AF_INET, to, &sa.sin_addr);
        ::sendto(m_fds.first().first, data.constData(), data.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }

    // Everything sent here since the last call.
    QList<Sent> take() {
        QList<Sent> got;
        for (const auto& [fd, port] : m_fds) {
            char buffer[9000];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n;
            while ((n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len)) >=
                   0) {
                char text[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
                got.append({port,
                            QStringLiteral("%1:%2").arg(QString::fromLatin1(text)).arg(ntohs(from.sin_port)),
                            QByteArray(buffer, n)});
                len = sizeof from;
            }
        }
        return got;
    }

private:
    QList<std::pair<int, quint16>> m_fds;
};

// Data of what arrived, in order, on one port.
QList<QByteArray> DataOn(const QList<Sent>& sent, quint16 port) {
    QList<QByteArray> data;
    for (const Sent& s : sent) {
        if (s.port == port)
            data << s.data;
    }
    return data;
}

// Whether another thread can take RXLock now: the window must not hold it across a dialog.
bool RXLockFreeForOthers() {
    return std::async(std::launch::async,
                      [] {
                          if (!RXLock.try_lock())
                              return false;
                          RXLock.unlock();
                          return true;
                      })
        .get();
}

TNotifyRec Room(const QString& alias, const QString& location, const QString& resource,
                const QString& binding) {
    TNotifyRec rec;
    rec.Alive = 1;
    rec.ALIAS = alias;
    rec.LOCATION = location;
    rec.RESOURCE = resource;
    rec.BindingIP = binding;
    return rec;
}

} // namespace

class TestMainFormControl : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<TApplication> m_app;
    std::unique_ptr<testsupport::MessageCapture> m_boxes;
    std::unique_ptr<FakeRoom> m_roomA, m_roomB;
    TMainForm* form = nullptr;
    int m_logMark = 0;

    QStringList newLog() {
        const QStringList texts = testsupport::LogTexts();
        const QStringList lines = texts.mid(m_logMark);
        m_logMark = texts.size();
        return lines;
    }

    void stopTimers() {
        for (QTimer* timer : form->Timers())
            timer->stop();
    }

    QString hostOf(int idx) {
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        return HostPart(RX[idx].RESOURCE);
    }

    // Login, the check answered "no pin code", the LOGIN reply: connected.
    void connectRoom(int idx) {
        form->Login(idx);
        form->HandleControlReply(QStringLiteral("3399(PCODE) Ans PCODE_CHECK=0"), hostOf(idx));
        form->HandleControlReply(kLoginReply, hostOf(idx));
        QVERIFY(!RXIP.isEmpty());
        stopTimers();
        m_roomA->take();
        m_roomB->take();
        newLog();
    }

    // The main window is not shown here: what counts is whether a control was shown or hidden.
    static bool shown(const QWidget* w) { return !w->isHidden(); }
    static bool loadingShown() { return shown(RoomListForm->LoadingCircle); }
    bool noticeShown() { return form->Locked && shown(form->OKRect) && shown(form->DisconnectRect); }

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
    }
    void init() {
        QDir(m_dir.path()).removeRecursively();
        testsupport::UseDataFolder(m_dir.path());
        m_boxes = std::make_unique<testsupport::MessageCapture>();
        ClearReceiverTable();
        m_app = std::make_unique<TApplication>();
        RegisterWindows(*m_app);
        m_app->CreateForms();
        form = MainForm;
        stopTimers();
        QCOMPARE(form->UDPServerCount, 3);
        {
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            RX[0] = Room("Room A", "192.168.50.10:1900", "192.168.50.10:7000", "192.168.50.2");
            RX[1] = Room("Room B", "10.20.0.10:1900", "10.20.0.10:7000", "10.20.0.2");
            // Announced from one address, controlled at another.
            RX[2] = Room("Room C", "192.168.50.11:1900", "192.168.50.10:7000", "192.168.50.2");
            RXCount = 3;
        }
        m_roomA = std::make_unique<FakeRoom>(kHostA);
        m_roomB = std::make_unique<FakeRoom>(kHostB);
        newLog();
    }
    void cleanup() {
        if (m_app)
            m_app->DestroyForms();
        m_app.reset();
        m_roomA.reset();
        m_roomB.reset();
        ClearReceiverTable();
        const QStringList boxes = m_boxes->messages;
        m_boxes.reset();
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('|')));
    }

    // The pair every request leaves from: the one the announcement arrived on, else the most
    // similar one; the check goes to the control host's port 7005 from that pair's port 7000.
    void loginChoosesThePair_data() {
        QTest::addColumn<QString>("bindingIP");
        QTest::addColumn<QString>("resource");
        QTest::addColumn<int>("pair"); // -1: none
        QTest::addColumn<QString>("from");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("the announcement's pair beats a more similar one")
            << "10.20.0.2"
            << "192.168.50.10:7000" << 2 << "10.20.0.2:7000"
            << QStringList{"Login: Start RESOURCE IP = 192.168.50.10", "Login: Found LoginUDPIdx = 2",
                           "Login: PCodeCheck Sent."};
        QTest::newRow("a cached room, by similarity")
            << ""
            << "10.20.0.10:7000" << 2 << "10.20.0.2:7000"
            << QStringList{"Login: Start RESOURCE IP = 10.20.0.10", "Login: Found LoginUDPIdx = 2",
                           "Login: PCodeCheck Sent."};
        QTest::newRow("heard on pair 0, by similarity")
            << "0.0.0.0"
            << "192.168.50.10:7000" << 1 << "192.168.50.2:7000"
            << QStringList{"Login: Start RESOURCE IP = 192.168.50.10", "Login: Found LoginUDPIdx = 1",
                           "Login: PCodeCheck Sent."};
        QTest::newRow("no pair for the control host")
            << ""
            << "192.168.7.5:7000" << -1 << ""
            << QStringList{"Login: Start RESOURCE IP = 192.168.7.5",
                           "Login: Binding IP not found. Login Failed.", "Login: PCodeCheck Sent."};
        QTest::newRow("RESOURCE without a host")
            << "192.168.50.2"
            << ":7000" << -1 << ""
            << QStringList{"Login: PCodeCheck failed. No RESOURCE IP found.", "Login: PCodeCheck Sent."};
    }
    void loginChoosesThePair() {
        QFETCH(QString, bindingIP);
        QFETCH(QString, resource);
        QFETCH(int, pair);
        QFETCH(QString, from);
        QFETCH(QStringList, log);
        {
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            RX[0].BindingIP = bindingIP;
            RX[0].RESOURCE = resource;
        }
        form->LoginUDPIdx = 7; // the previous choice
        RoomListForm->ShowLoading(true);
        form->Login(0);

        QCOMPARE(newLog(), log);
        QCOMPARE(form->LoginUDPIdx, pair < 0 ? 7 : pair);
        QCOMPARE(form->PCodeIdx, 0);
        QCOMPARE(form->PCodeIP, HostPart(resource).toLatin1());
        QCOMPARE(PCodeForm->Label5->text(), QStringLiteral("Connect to [Room A]"));
        QCOMPARE(RXData.RESOURCE, resource);
        QCOMPARE(RXData.Alive, 0);
        QCOMPARE(form->PCodeTimer.isActive(), pair >= 0);
        QCOMPARE(loadingShown(), pair >= 0);
        const QList<Sent> sent = m_roomA->take() + m_roomB->take();
        if (pair < 0) {
            QVERIFY(sent.isEmpty());
            return;
        }
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].port, quint16(7005));
        QCOMPARE(sent[0].from, from);
        QCOMPARE(sent[0].data, QByteArray("ZEQ_CMD=PCODE_CHECK"));
    }

    void indexOutsideTheTable() {
        for (const int idx : {-1, 3, 100}) {
            form->Login(idx);
            form->DoLogin(idx);
        }
        QCOMPARE(newLog(), (QStringList{"Login: Failed.", "DoLogin: Failed.", "Login: Failed.",
                                        "DoLogin: Failed.", "Login: Failed.", "DoLogin: Failed."}));
        QVERIFY(RXData.LOCATION.isEmpty());
        QVERIFY(form->PCodeIP.isEmpty());
        QVERIFY((m_roomA->take() + m_roomB->take()).isEmpty());
    }

    // Any answer but "1" to the check (and two check ticks without one) goes on to LOGIN: 256
    // bytes to the control host's port 7000, once, from the chosen pair.
    void checkAnswerWithoutPinCode_data() {
        QTest::addColumn<QString>("answer"); // empty: the check is not answered
        QTest::newRow("0") << "3399(PCODE) Ans PCODE_CHECK=0";
        QTest::newRow("another value") << "3399(PCODE) Ans PCODE_CHECK=yes";
        QTest::newRow("no value") << "3399(PCODE) Ans PCODE_CHECK=";
        QTest::newRow("no answer") << "";
    }
    void checkAnswerWithoutPinCode() {
        QFETCH(QString, answer);
        form->UsePCode = true;
        form->Login(0);
        QCOMPARE(DataOn(m_roomA->take(), 7005), QList<QByteArray>{"ZEQ_CMD=PCODE_CHECK"});
        newLog();
        QStringList expected;
        if (answer.isEmpty()) {
            form->PCodeTimerTimer();
            QVERIFY(form->PCodeTimer.isActive());
            QCOMPARE(DataOn(m_roomA->take(), 7005), QList<QByteArray>{"ZEQ_CMD=PCODE_CHECK"});
            form->PCodeTimerTimer();
            expected << "PCodeTimerTimer: PCodeCheck Sent again."
                     << "PCodeTimerTimer: PCodeCheck failed. Do normal login.";
        } else {
            form->HandleControlReply(answer, kHostA);
            expected << "LoginUDPServerUDPRead: PCODE CHECK Msg = " + answer;
        }
        expected << "DoLogin: Send ZEQ_CMD=LOGIN to RX (192.168.50.10:7000) LoginUDPIdx = 1"
                 << "DoLogin: OK.";
        QCOMPARE(newLog(), expected);
        QVERIFY(!form->UsePCode);
        QVERIFY(!form->PCodeTimer.isActive());
        QVERIFY(form->LoginTimer.isActive());
        const QList<Sent> sent = m_roomA->take();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].port, quint16(7000));
        QCOMPARE(sent[0].from, QStringLiteral("192.168.50.2:7000"));
        QCOMPARE(sent[0].data, QByteArray("ZEQ_CMD=LOGIN") + QByteArray(243, '\0'));

        // The LOGIN goes once: when its timer fires only the busy indicator goes.
        RoomListForm->ShowLoading(true);
        form->LoginTimerTimer();
        QVERIFY(!form->LoginTimer.isActive());
        QVERIFY(!loadingShown());
        QVERIFY(m_roomA->take().isEmpty());
    }

    // A check answered "1": the pin-code dialog opens centred on the room list; Connect sends
    // the digits and waits for the answer, Back ends the attempt.
    void pinCodeDialog_data() {
        QTest::addColumn<int>("result");
        QTest::newRow("Connect") << 6;
        QTest::newRow("Back") << 7;
    }
    void pinCodeDialog() {
        QFETCH(int, result);
        RoomListForm->move(100, 120);
        RoomListForm->show();
        RoomListForm->ShowLoading(true);
        form->Login(0);
        m_roomA->take();
        newLog();
        QPoint placedAt;
        bool lockFree = false;
        testsupport::DialogScript script;
        script.then(PCodeForm, [&] {
            placedAt = PCodeForm->pos();
            lockFree = RXLockFreeForOthers();
            // The answer to the resent check finds the dialog open: nothing more happens.
            form->HandleControlReply(QStringLiteral("3399(PCODE) Ans PCODE_CHECK=1"), kHostA);
            PCodeForm->FPCode = "4321";
            PCodeForm->done(result);
        });
        form->HandleControlReply(QStringLiteral("3399(PCODE) Ans PCODE_CHECK=1"), kHostA);
        QVERIFY(script.finished());
        QVERIFY(lockFree);
        QVERIFY(form->UsePCode);
        const QRect list = RoomListForm->frameGeometry();
        const QSize dialog = PCodeForm->frameGeometry().size();
        QCOMPARE(placedAt, QPoint(list.left() + (list.width() - dialog.width()) / 2,
                                  list.top() + (list.height() - dialog.height()) / 2));
        const QString check =
            QStringLiteral("LoginUDPServerUDPRead: PCODE CHECK Msg = 3399(PCODE) Ans PCODE_CHECK=1");
        const QList<Sent> sent = m_roomA->take();
        if (result == 6) {
            QCOMPARE(newLog(), (QStringList{check, check, "PCodeForm.ShowModal = mrYes"}));
            QCOMPARE(sent.size(), 1);
            QCOMPARE(sent[0].port, quint16(7005));
            QCOMPARE(sent[0].from, QStringLiteral("192.168.50.2:7000"));
            QCOMPARE(sent[0].data, QByteArray("ZEQ_CMD=PCODE_VERIFY&PCODE=4321"));
            QVERIFY(form->PCodeVerifyTimer.isActive());
            QCOMPARE(form->PCodeVerifyCount, 0);
            QVERIFY(loadingShown());
        } else {
            QCOMPARE(newLog(), (QStringList{check, check, "PCodeForm.ShowModal = mrNo"}));
            QVERIFY(sent.isEmpty());
            QVERIFY(!form->PCodeVerifyTimer.isActive());
            QVERIFY(!loadingShown());
        }
    }

    // The answer to the pin code: 1 logs in, 2 says it expired, anything else says it was wrong
    // and asks again.
    void pinCodeAnswer_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message"); // empty: none
        QTest::addColumn<bool>("askedAgain");
        QTest::newRow("verified") << "1"
                                  << "" << false;
        QTest::newRow("expired") << "2"
                                 << "Pin code is expired, please connect again." << false;
        QTest::newRow("wrong") << "0"
                               << "Failed to verify PIN code." << true;
        QTest::newRow("anything else") << "x"
                                       << "Failed to verify PIN code." << true;
    }
    void pinCodeAnswer() {
        QFETCH(QString, value);
        QFETCH(QString, message);
        QFETCH(bool, askedAgain);
        form->Login(0);
        form->PCodeVerifyTimer.start();
        m_roomA->take();
        RoomListForm->ShowLoading(true);
        newLog();
        QString shown;
        bool lockFree = false;
        testsupport::DialogScript script;
        if (!message.isEmpty()) {
            script.then(ConfirmForm, [&] {
                shown = ConfirmForm->Label1->text();
                lockFree = RXLockFreeForOthers();
                QVERIFY(ConfirmForm->OKRect->isVisible() && !ConfirmForm->YesRect->isVisible());
                ConfirmForm->done(1);
            });
        }
        if (askedAgain)
            script.then(PCodeForm, [] { PCodeForm->done(7); });
        const QString reply = QStringLiteral("3399(PCODE) Ans PCODE_VERIFY=") + value;
        form->HandleControlReply(reply, kHostA);
        QVERIFY(script.finished());
        QVERIFY(!form->PCodeVerifyTimer.isActive());
        QCOMPARE(shown, message);
        QCOMPARE(lockFree, !message.isEmpty());
        QStringList expected{"LoginUDPServerUDPRead: PCODE VERIFY Msg = " + reply};
        if (value == "1")
            expected << "LoginUDPServerUDPRead: PCODE Verified. DoLogin."
                     << "DoLogin: Send ZEQ_CMD=LOGIN to RX (192.168.50.10:7000) LoginUDPIdx = 1"
                     << "DoLogin: OK.";
        if (askedAgain)
            expected << "PCodeForm.ShowModal = mrNo";
        QCOMPARE(newLog(), expected);
        QCOMPARE(DataOn(m_roomA->take(), 7000).size(), value == "1" ? 1 : 0);
        QCOMPARE(loadingShown(), value == "1");
    }

    // Without an answer the check goes once more after 1 s; the pin code goes out again at each
    // of three ticks and the fourth gives up with a message.
    void pinCodeResends() {
        form->Login(0);
        m_roomA->take();
        form->PCodeTimerTimer();
        QVERIFY(form->PCodeTimer.isActive());
        QCOMPARE(DataOn(m_roomA->take(), 7005), QList<QByteArray>{"ZEQ_CMD=PCODE_CHECK"});
        form->PCodeTimer.stop();

        PCodeForm->FPCode = "5678";
        form->PCodeVerifyCount = 0;
        newLog();
        for (int tick = 1; tick <= 3; ++tick) {
            form->PCodeVerifyTimerTimer();
            QVERIFY(form->PCodeVerifyTimer.isActive());
            const QList<Sent> sent = m_roomA->take();
            QCOMPARE(sent.size(), 1);
            QCOMPARE(sent[0].port, quint16(7005));
            QCOMPARE(sent[0].data, QByteArray("ZEQ_CMD=PCODE_VERIFY&PCODE=5678"));
        }
        QCOMPARE(newLog(), QStringList(3, "PCodeVerifyTimerTimer: PCodeVerify Sent again."));
        RoomListForm->ShowLoading(true);
        QString shown;
        testsupport::DialogScript script;
        script.then(ConfirmForm, [&] {
            shown = ConfirmForm->Label1->text();
            ConfirmForm->done(1);
        });
        form->PCodeVerifyTimerTimer();
        QVERIFY(script.finished());
        QCOMPARE(shown, QStringLiteral("Failed to verify PIN code."));
        QCOMPARE(newLog(), QStringList{"PCodeVerifyTimerTimer: PCodeVerify failed. Cancel the login"});
        QVERIFY(!form->PCodeVerifyTimer.isActive());
        QVERIFY(!loadingShown());
        QVERIFY(m_roomA->take().isEmpty());
    }

    // Replies count only from the room being contacted: its control host or its LOCATION host.
    void replySenders_data() {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("control host") << true << "192.168.50.10" << true;
        QTest::newRow("LOCATION host") << true << "192.168.50.11" << true;
        QTest::newRow("third address") << true << "10.20.0.10" << false;
        QTest::newRow("before any login") << false << "192.168.50.10" << false;
    }
    void replySenders() {
        QFETCH(bool, loggedIn);
        QFETCH(QString, sender);
        QFETCH(bool, accepted);
        if (loggedIn)
            form->Login(2); // Room C
        stopTimers();
        newLog();
        RoomListForm->show();
        form->HandleControlReply(kLoginReply, sender);
        form->HandleControlReply(QStringLiteral("unknown text"), sender);
        if (!accepted) {
            QCOMPARE(newLog(), QStringList());
            QVERIFY(RXIP.isEmpty());
            QVERIFY(form->LoginMsg.isEmpty());
            QVERIFY(form->RoomEdit->text().isEmpty());
            QVERIFY(RoomListForm->isVisible());
            return;
        }
        QCOMPARE(newLog(), (QStringList{"LoginUDPServerUDPRead: Login Msg = " + kLoginReply,
                                        "LoginUDPServerUDPRead: Unknown Msg = unknown text"}));
        QCOMPARE(RXIP, QStringLiteral("192.168.50.11")); // the LOCATION host identifies the room
        QCOMPARE(form->LoginMsg, kLoginReply);
        QCOMPARE(form->RoomEdit->text(), QStringLiteral("Room C"));
        QVERIFY(form->DisconnectBtn->isEnabled());
        QVERIFY(!RoomListForm->isVisible());
    }

    // The LOGIN reply connects in any state, also after LoginTimer has given up.
    void loginReplyAfterTheLoginTimer() {
        form->Login(0);
        form->HandleControlReply(QStringLiteral("3399(PCODE) Ans PCODE_CHECK=0"), kHostA);
        RoomListForm->show();
        RoomListForm->ShowLoading(true);
        form->LoginTimerTimer();
        QVERIFY(!loadingShown());
        RoomListForm->ShowLoading(true);
        form->KeepAliveCount = 3;
        form->vCamTimer.start();
        form->SetCameraTileOn(false);
        form->SetDisplayTileOn(false);
        form->HandleControlReply(QStringLiteral("...") + kLoginReply, kHostA); // marker not at the start
        QCOMPARE(RXIP, kHostA);
        QCOMPARE(form->LoginMsg, QStringLiteral("...") + kLoginReply);
        QCOMPARE(form->KeepAliveCount.load(), 0);
        QCOMPARE(form->RoomEdit->text(), QStringLiteral("Room A"));
        QVERIFY(form->DisconnectBtn->isEnabled());
        QVERIFY(!form->LoginTimer.isActive());
        QVERIFY(!form->vCamTimer.isActive()); // no camera stream
        QVERIFY(!RoomListForm->isVisible());
        QVERIFY(!loadingShown());
        // This test runs without the media library: the switches call nothing and the tiles keep
        // their off look.
        QCOMPARE(form->CameraRect->fill(), 0xFF000000u);
        QCOMPARE(form->DisplayRect->fill(), 0xFF000000u);
        QCOMPARE(RoomListForm->RXFiltered[0].Idx, 0); // the list was rebuilt with the room pinned
    }

    // While connected: what each reply does, the first marker deciding.
    void repliesWhileConnected_data() {
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<int>("keepAliveCount"); // from 2
        QTest::addColumn<int>("keepAliveAnswers");
        QTest::newRow("login and status change: a login")
            << "3399(status_change) SCREEN_MODE=1 3399(LOGIN)"
            << QStringList{"LoginUDPServerUDPRead: Login Msg = 3399(status_change) SCREEN_MODE=1 3399(LOGIN)"}
            << 0 << 0;
        QTest::newRow("status change equal to the last one") << "the last one" << QStringList() << 2 << 0;
        QTest::newRow("the room's keep-alive") << "3399(KEEPALIVE)" << QStringList() << 2 << 1;
        QTest::newRow("what r u talking") << "3399 Ans what r u talking" << QStringList() << 0 << 0;
        QTest::newRow("unknown") << "hello" << QStringList{"LoginUDPServerUDPRead: Unknown Msg = hello"} << 2
                                 << 0;
        QTest::newRow("empty") << "" << QStringList{"LoginUDPServerUDPRead: Unknown Msg = "} << 2 << 0;
        QTest::newRow("logout answer while no logout waits")
            << "3399(LOGOUT) Ans STATUS=SUCCESS"
            << QStringList{"LoginUDPServerUDPRead: LOGOUT Status = 3399(LOGOUT) Ans STATUS=SUCCESS"} << 2
            << 0;
    }
    void repliesWhileConnected() {
        QFETCH(QString, msg);
        QFETCH(QStringList, log);
        QFETCH(int, keepAliveAnswers);
        connectRoom(0);
        if (msg == QStringLiteral("the last one")) {
            msg = QStringLiteral("3399(status_change) SCREEN_MODE=0&DISPLAYING=HDMIIN1");
            form->LoginMsg = msg;
            log = QStringList{"LoginUDPServerUDPRead: Change Msg = " + msg};
        }
        form->KeepAliveCount = 2;
        form->HandleControlReply(msg, kHostA);
        QCOMPARE(newLog(), log);
        QTEST(form->KeepAliveCount.load(), "keepAliveCount");
        const QList<Sent> sent = m_roomA->take();
        QCOMPARE(sent.size(), keepAliveAnswers);
        if (keepAliveAnswers) {
            QCOMPARE(sent[0].port, quint16(7000));
            QCOMPARE(sent[0].from, QStringLiteral("192.168.50.2:7000"));
            QCOMPARE(sent[0].data, QByteArray("ZEQ_CMD=KEEPALIVE"));
        }
        QCOMPARE(RXIP, kHostA);
    }

    // The room's answer to the keep-alive, read on the login pair's listener, starts the count
    // again there and then: it asks nothing of this thread, which is not serving hand-offs
    // meanwhile. A reply after it on the same socket, handed over, tells that it has been read.
    void keepAliveAnswerTakenOnTheListener_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("closing");
        QTest::addColumn<int>("keepAliveCount"); // from 3
        QTest::newRow("the room") << "room A" << false << 0;
        QTest::newRow("another address") << "room B" << false << 3;
        QTest::newRow("the window closing") << "room A" << true << 3;
    }
    void keepAliveAnswerTakenOnTheListener() {
        QFETCH(QString, from);
        QFETCH(bool, closing);
        connectRoom(0);
        form->KeepAliveCount = 3;
        form->Closing = closing;
        FakeRoom* sender = from == QLatin1String("room A") ? m_roomA.get() : m_roomB.get();
        sender->send("3399 Ans what r u talking", "192.168.50.2");
        m_roomA->send("hello", "192.168.50.2");
        QDeadlineTimer deadline(10000);
        while (platform::PendingHandOffs() == 0 && !deadline.hasExpired())
            std::this_thread::yield();
        QCOMPARE(platform::PendingHandOffs(), 1); // the hello's
        QTEST(form->KeepAliveCount.load(), "keepAliveCount");
        platform::ServeHandOffs();
        form->Closing = false;
        QCOMPARE(newLog(), closing ? QStringList() : QStringList{"LoginUDPServerUDPRead: Unknown Msg = hello"});
    }

    // Not connected: a status change is only logged, the room's keep-alive is not answered.
    void messagesWhileNotConnected() {
        form->Login(0);
        stopTimers();
        m_roomA->take();
        newLog();
        form->HandleControlReply(QStringLiteral("3399(status_change) SCREEN_MODE=1"), kHostA);
        form->HandleControlReply(QStringLiteral("3399(KEEPALIVE)"), kHostA);
        QCOMPARE(newLog(),
                 QStringList{"LoginUDPServerUDPRead: Change Msg = 3399(status_change) SCREEN_MODE=1"});
        QVERIFY(form->LoginMsg.isEmpty());
        QVERIFY(m_roomA->take().isEmpty());
    }

    // Keep-alive: three datagrams a tick; the count returns to 0 only on "what r u talking" (and
    // the LOGIN reply), so the fifth tick after the last answer logs out.
    void keepAlive_data() {
        QTest::addColumn<QList<int>>("answeredAfter"); // ticks after which the room answers
        QTest::addColumn<bool>("roomKeepAlives");      // the room sends its own keep-alive every tick
        QTest::addColumn<int>("ticks");
        QTest::addColumn<int>("logoutAt"); // 0: stays connected
        QTest::newRow("silent room") << QList<int>{} << false << 6 << 5;
        QTest::newRow("only the room's own keep-alives") << QList<int>{} << true << 6 << 5;
        QTest::newRow("answered once every four ticks") << QList<int>{4, 8, 12} << false << 14 << 0;
        QTest::newRow("answered at the fifth tick: too late") << QList<int>{5} << false << 6 << 5;
        QTest::newRow("answered after the third tick") << QList<int>{3} << false << 9 << 8;
    }
    void keepAlive() {
        QFETCH(QList<int>, answeredAfter);
        QFETCH(bool, roomKeepAlives);
        QFETCH(int, ticks);
        QFETCH(int, logoutAt);
        connectRoom(0);
        form->KeepAliveTimer.start();
        for (int tick = 1; tick <= ticks; ++tick) {
            form->KeepAliveTimerTimer();
            QVERIFY(form->KeepAliveTimer.isActive());
            const QList<Sent> sent = m_roomA->take();
            if (tick == logoutAt) {
                QCOMPARE(newLog(), (QStringList{"KeepAliveTimerTimer: KeepAliveCount >= 5. Do Logout.",
                                                "Logout: DONE."}));
                QCOMPARE(DataOn(sent, 7005), QList<QByteArray>{kLogout});
                QCOMPARE(DataOn(sent, 7000), QList<QByteArray>());
                QVERIFY(RXIP.isEmpty());
                QVERIFY(noticeShown());
            } else if (logoutAt && tick > logoutAt) {
                QVERIFY(sent.isEmpty());
            } else {
                QCOMPARE(DataOn(sent, 7000), QList<QByteArray>(3, kKeepAlive));
                QCOMPARE(sent[0].from, QStringLiteral("192.168.50.2:7000"));
                QVERIFY(!RXIP.isEmpty());
            }
            if (logoutAt && tick >= logoutAt)
                continue;
            if (roomKeepAlives) {
                form->HandleControlReply(QStringLiteral("3399(KEEPALIVE)"), kHostA);
                QCOMPARE(DataOn(m_roomA->take(), 7000), QList<QByteArray>{"ZEQ_CMD=KEEPALIVE"});
            }
            if (answeredAfter.contains(tick))
                form->HandleControlReply(QStringLiteral("3399 Ans what r u talking"), kHostA);
        }
        QCOMPARE(RXIP.isEmpty(), logoutAt != 0);
        form->KeepAliveTimer.stop();
        form->LogoutVerifyTimer.stop();
    }

    void keepAliveNeedsTheConnection_data() {
        QTest::addColumn<QString>("loginMsg");
        QTest::addColumn<QString>("rxip");
        QTest::newRow("not connected") << ""
                                       << "";
        QTest::newRow("RXIP alone") << "" << kHostA;
        QTest::newRow("LoginMsg alone") << kLoginReply << "";
    }
    void keepAliveNeedsTheConnection() {
        QFETCH(QString, loginMsg);
        QFETCH(QString, rxip);
        form->Login(0);
        stopTimers();
        m_roomA->take();
        form->LoginMsg = loginMsg;
        RXIP = rxip;
        for (int tick = 0; tick < 6; ++tick)
            form->KeepAliveTimerTimer();
        QVERIFY(m_roomA->take().isEmpty());
        QCOMPARE(form->KeepAliveCount.load(), 0);
        RXIP.clear();
    }

    // Logout ends the connection at once and tells the room; not connected, it only clears; a
    // closing window sends once and waits for nothing.
    void logout_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("closing");
        QTest::newRow("connected") << true << false;
        QTest::newRow("not connected") << false << false;
        QTest::newRow("connected, closing") << true << true;
    }
    void logout() {
        QFETCH(bool, connected);
        QFETCH(bool, closing);
        if (connected)
            connectRoom(0);
        form->KeepAliveTimer.start();
        form->KeepAliveCount = 3;
        form->DisconnectLabel->Tag = 1;
        form->Disconnect();
        form->Closing = closing;
        DriverInitialized = true;
        form->Logout();
        DriverInitialized = false;
        QCOMPARE(newLog(), QStringList{"Logout: DONE."});
        const QList<Sent> sent = m_roomA->take();
        QCOMPARE(DataOn(sent, 7005), connected ? QList<QByteArray>{kLogout} : QList<QByteArray>());
        QCOMPARE(sent.size(), connected ? 1 : 0);
        if (connected)
            QCOMPARE(sent[0].from, QStringLiteral("192.168.50.2:7000"));
        QCOMPARE(form->LogoutVerifyTimer.isActive(), connected && !closing);
        QVERIFY(RXIP.isEmpty());
        QVERIFY(form->LoginMsg.isEmpty());
        QCOMPARE(form->KeepAliveCount.load(), 0);
        QVERIFY(form->RoomEdit->text().isEmpty());
        QVERIFY(!form->DisconnectBtn->isEnabled());
        QVERIFY(form->KeepAliveTimer.isActive());
        QCOMPARE(form->CameraRect->fill(), 0xFF000000u); // the outputs are ready: switched off
        QCOMPARE(form->DisplayRect->fill(), 0xFF000000u);
        QVERIFY(shown(form->DisconnectRect)); // the question waits for AfterLogout

        // No answer within 2 s: once more, then AfterLogout; a closing window sends nothing more.
        form->LogoutVerifyTimerTimer();
        QCOMPARE(DataOn(m_roomA->take(), 7005),
                 connected && !closing ? QList<QByteArray>{kLogout} : QList<QByteArray>());
        QCOMPARE(shown(form->DisconnectRect), closing);
        form->KeepAliveTimer.stop();
        form->Closing = false;
    }

    // The logout's answer ends the wait: another status than SUCCESS sends LOGOUT once more at
    // once; after the time-out an answer is only logged. A window that closes while the logout
    // waits (the user quits within the 2 s) writes the answer down and sends nothing more.
    void logoutAnswer_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<bool>("closing");
        QTest::addColumn<int>("resends");
        QTest::newRow("SUCCESS") << "SUCCESS" << false << false << 0;
        QTest::newRow("failed") << "FAIL" << false << false << 1;
        QTest::newRow("SUCCESS after the time-out") << "SUCCESS" << true << false << 0;
        QTest::newRow("failed, while closing") << "FAIL" << false << true << 0;
    }
    void logoutAnswer() {
        QFETCH(QString, status);
        QFETCH(bool, timedOut);
        QFETCH(bool, closing);
        QFETCH(int, resends);
        connectRoom(0);
        form->DisconnectLabel->Tag = 1;
        form->Disconnect();
        form->Logout();
        QCOMPARE(DataOn(m_roomA->take(), 7005), QList<QByteArray>{kLogout});
        if (timedOut) {
            form->LogoutVerifyTimerTimer();
            m_roomA->take();
            form->Disconnect(); // shown again, to see that the late answer leaves it
        }
        form->Closing = closing;
        newLog();
        const QString answer = QStringLiteral("3399(LOGOUT) Ans STATUS=") + status;
        form->HandleControlReply(answer, kHostA);
        form->Closing = false;
        QCOMPARE(newLog(), QStringList{"LoginUDPServerUDPRead: LOGOUT Status = " + answer});
        QCOMPARE(DataOn(m_roomA->take(), 7005), QList<QByteArray>(resends, kLogout));
        QVERIFY(!form->LogoutVerifyTimer.isActive());
        QCOMPARE(shown(form->DisconnectRect), timedOut || closing); // AfterLogout hid it
    }

    // A new login ends what the previous attempt still waits for: the resends of its pin code
    // would go on, and its LOGIN's time-out would hide the busy indicator of the new attempt.
    void newLoginEndsThePreviousWaits_data() {
        QTest::addColumn<bool>("pinCode"); // waiting for the pin code's answer, else for LOGIN's
        QTest::newRow("the pin code's answer") << true;
        QTest::newRow("the LOGIN reply") << false;
    }
    void newLoginEndsThePreviousWaits() {
        QFETCH(bool, pinCode);
        form->Login(0);
        if (pinCode)
            form->PCodeVerifyTimer.start(); // as after the pin code went out
        else
            form->HandleControlReply(QStringLiteral("3399(PCODE) Ans PCODE_CHECK=0"), kHostA);
        QVERIFY(pinCode ? form->PCodeVerifyTimer.isActive() : form->LoginTimer.isActive());
        m_roomA->take();

        RoomListForm->ShowLoading(true);
        form->Login(1);
        QVERIFY(!form->PCodeVerifyTimer.isActive());
        QVERIFY(!form->LoginTimer.isActive());
        QVERIFY(form->PCodeTimer.isActive()); // the new room's check
        QVERIFY(loadingShown());
        QCOMPARE(DataOn(m_roomB->take(), 7005), QList<QByteArray>{"ZEQ_CMD=PCODE_CHECK"});
        QVERIFY(m_roomA->take().isEmpty());
    }

    // An address change that leaves the room's network: LogoutTimer logs out and shows the notice.
    void logoutTimer() {
        connectRoom(0);
        form->LogoutTimer.start();
        form->LogoutTimerTimer();
        QVERIFY(!form->LogoutTimer.isActive());
        QCOMPARE(DataOn(m_roomA->take(), 7005), QList<QByteArray>{kLogout});
        QVERIFY(RXIP.isEmpty());
        QVERIFY(noticeShown());
        QVERIFY(form->LogoutVerifyTimer.isActive());
        form->LogoutVerifyTimerTimer();
        QVERIFY(noticeShown()); // the notice waits for OK
    }

    // A pair index that names no pair any more: nothing is sent, DoLogin says so, the timers stop.
    void invalidPairIndex() {
        connectRoom(0);
        form->LoginUDPIdx = form->UDPServerCount;
        form->DoLogin(0);
        QCOMPARE(newLog(), (QStringList{"DoLogin: Not logged-in. LoginUDPIdx = 3, UDPServerCount = 3",
                                        "DoLogin: OK."}));
        QVERIFY(!form->LoginTimer.isActive());
        form->KeepAliveTimerTimer();
        QCOMPARE(form->KeepAliveCount.load(), 0);
        form->HandleControlReply(QStringLiteral("3399(KEEPALIVE)"), kHostA);
        form->PCodeCheckCount = 0;
        form->PCodeTimerTimer();
        QVERIFY(!form->PCodeTimer.isActive());
        form->PCodeVerifyCount = 0;
        form->PCodeVerifyTimerTimer();
        QVERIFY(!form->PCodeVerifyTimer.isActive());
        QCOMPARE(newLog(), (QStringList{"PCodeTimerTimer: PCodeCheck Sent again.",
                                        "PCodeVerifyTimerTimer: PCodeVerify Sent again."}));
        form->Logout();
        QVERIFY(form->LogoutVerifyTimer.isActive());
        form->LogoutVerifyTimerTimer();
        QVERIFY(m_roomA->take().isEmpty());
    }

    // A send that fails is logged in each sender's form and the operation goes on or ends there.
    void sendFailures() {
        connectRoom(0);
        {
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            RXData.RESOURCE = QStringLiteral(":7000"); // no host to send to
        }
        form->KeepAliveTimerTimer();
        QCOMPARE(form->KeepAliveCount.load(), 0);
        form->Logout();
        QVERIFY(form->LogoutVerifyTimer.isActive());
        form->LogoutVerifyTimerTimer();
        {
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            RX[0].RESOURCE = QStringLiteral(":7000");
        }
        form->DoLogin(0);
        QVERIFY(!form->LoginTimer.isActive());
        const QStringList log = newLog();
        QCOMPARE(log.size(), 7);
        QVERIFY2(log[0].startsWith("KeepAliveTimerTimer: Exception Class = ESocketError, Error = "),
                 qPrintable(log[0]));
        QVERIFY2(log[1].startsWith("Logout: Class = ESocketError, Msg = "), qPrintable(log[1]));
        QCOMPARE(log[2], QStringLiteral("Logout: DONE."));
        QVERIFY2(log[3].startsWith("LogoutVerifyTimerTimer: Class = ESocketError, Msg = "),
                 qPrintable(log[3]));
        QCOMPARE(log[4], QStringLiteral("DoLogin: Send ZEQ_CMD=LOGIN to RX (:7000) LoginUDPIdx = 1"));
        QCOMPARE(log[5], QStringLiteral("DoLogin: OK."));
        QVERIFY2(log[6].startsWith("DoLogin: Exception Class = ESocketError, Error = "), qPrintable(log[6]));
        QVERIFY(m_roomA->take().isEmpty());
    }

    // Only Login chooses the pair: a rebuild keeps the index, and the rebuilt pair sends.
    void loginPairSurvivesRebuilds() {
        form->Login(1);
        QCOMPARE(form->LoginUDPIdx, 2);
        form->UpdateUDPServer();
        form->UpdateUDPServer();
        QCOMPARE(form->LoginUDPIdx, 2);
        m_roomB->take();
        form->DoLogin(1);
        const QList<Sent> sent = m_roomB->take();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].from, QStringLiteral("10.20.0.2:7000"));
        QCOMPARE(sent[0].data.size(), 256);
    }
};

QTEST_MAIN(TestMainFormControl)
#include "tst_mainform_control.moc"
