// Discovery throughput on loopback: how many announcements one listener (a real UDP server with
// the announcement reader as its read handler) parses and enters into the receiver table per
// second, and how long a NOTIFY takes from its arrival to its receiver being in RX.
#include "platform/UdpServer.h"
#include "receivers/ReceiverTable.h"
#include "receivers/Ssdp.h"
#include "utils/Log.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

QByteArray Notify(int room) {
    const QByteArray n = QByteArray::number(room);
    return "NOTIFY * HTTP/1.1\r\nHOST:239.255.255.250:1900\r\nCACHE-CONTROL:max-age=1800\r\n"
           "LOCATION:127.0.1." +
           n + ":1900\r\nALIAS:Room " + n +
           "\r\nSERVER:bench\r\n"
           "RESOURCE:127.0.1." +
           n +
           ":7000\r\nST:urn:schemas-upnp-org:device:PanovidDevice:14\r\n"
           "USN:uuid:bench-" +
           n + "\r\nMODEL:M\r\nSN:S" + n +
           "\r\nMAC:02:00:00:00:00:01\r\nVERSION:1.0\r\n"
           "USB1:Video@H264/1280x720x30 rtsp://127.0.1." +
           n + ":554/video+Audio rtsp://127.0.1." + n + ":554/audio+Speaker 127.0.1." + n + ":6000\r\n\r\n";
}

struct Sender {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    explicit Sender(quint16 port) {
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        int size = 8 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    ~Sender() { ::close(fd); }
    void send(const QByteArray& d) {
        ::sendto(fd, d.constData(), static_cast<size_t>(d.size()), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
    }
};

} // namespace

int main() {
    // What the reading logs goes to a folder of its own that vanishes with the run, as in use.
    QTemporaryDir logFolder;
    const ScopedLogPath log(logFolder.path() + QStringLiteral("/"));
    ClearReceiverTable();
    std::atomic<long> handled{0};
    bool doChange = false;
    platform::UdpServer server(QStringLiteral("127.0.0.1"), 0);
    server.setOnRead([&](const platform::UdpDatagram& d) {
        ReadAnnouncement(d.data, d.bindingIP, d.peerIP, QString(), doChange);
        ++handled;
    });
    server.start();
    Sender sender(server.bindingPort());

    // Throughput: refreshes of 100 known receivers (the steady state of a busy network), sent in
    // paced bursts so the receive buffer (system default) never overflows; the rate is what the listener
    // handled.
    std::vector<QByteArray> notifies;
    for (int i = 0; i < 100; ++i)
        notifies.push_back(Notify(i));
    const long total = 200000;
    const auto start = Clock::now();
    for (long n = 0; n < total; ++n) {
        sender.send(notifies[n % 100]);
        while (n - handled.load() > 200)
            std::this_thread::yield();
    }
    // Until all arrived, or nothing more for 200 ms (a datagram the system dropped).
    auto lastProgress = Clock::now();
    long seen = handled.load();
    while (handled.load() < total && Clock::now() - lastProgress < std::chrono::milliseconds(200)) {
        if (handled.load() != seen) {
            seen = handled.load();
            lastProgress = Clock::now();
        }
        std::this_thread::yield();
    }
    const double seconds = std::chrono::duration<double>(lastProgress - start).count();
    std::printf("announcements handled: %ld of %ld in %.3f s: %.0f per second (table of %d)\n",
                handled.load(), total, seconds, handled.load() / seconds, RXCount);

    // Latency: one new receiver at a time, from the send on loopback to its entry in RX.
    std::vector<double> us;
    for (int round = 0; round < 2000; ++round) {
        ClearReceiverTable();
        const QByteArray d = Notify(round % 100);
        const auto sent = Clock::now();
        sender.send(d);
        while (true) {
            {
                std::lock_guard<std::recursive_mutex> guard(RXLock);
                if (RXCount == 1)
                    break;
            }
            std::this_thread::yield();
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    }
    std::sort(us.begin(), us.end());
    std::printf("NOTIFY sent to receiver in RX: median %.1f us, p99 %.1f us, max %.1f us (%zu samples)\n",
                us[us.size() / 2], us[us.size() * 99 / 100], us.back(), us.size());
    server.stop();
    return 0;
}
