// GLib's headers come before Qt's, which would turn their "signals" members into a keyword.
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <gst/video/video.h>

#include "RoomStreams.h"

#include "Room.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QUrl>
#include <QtEndian>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// The frame stamp: 64 blocks along the top edge of every picture, white for 1 and black for 0,
// holding the frame's number (bits 32-63) and the wall-clock milliseconds when it was made
// (bits 0-31), so a reader at the far end can tell how old each frame is.
constexpr int StampBits = 64;
// Rows painted at the top of the picture. DrawStamp lowers this to the frame's height when the
// picture is shorter, so it never writes below the last row.
constexpr int StampHeight = 16;

// The width of one block in pixels, at most 16. A 1920-wide picture would allow 30 and gets 16, so
// its stamp covers the left 1024 pixels; a 640-wide one gets 10 and fills the row. Below 64 pixels
// the division gives 0, which DrawStamp takes as no room for a stamp.
int StampBlockWidth(int width) {
    return std::min(16, width / StampBits);
}

// Belongs to one pad probe: StampMedia allocates it for each media it configures, so the frame
// numbers start at 0 in each of them. The counter wraps to 0 after 2^32 frames.
struct StampState {
    quint32 counter = 0;
};

// Runs on the streaming thread for each raw picture, before it is encoded, and paints into the
// buffer in place. It returns OK on every path, so a picture that cannot be mapped still flows on,
// only unstamped and uncounted.
GstPadProbeReturn DrawStamp(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* state = static_cast<StampState*>(data);
    // Making a shared buffer writable may give up the old reference and return a copy. The result
    // therefore has to go back into the probe info before any return, or the pad would push a
    // buffer it no longer owns.
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    GstVideoInfo videoInfo;
    // The caps are null until the format has been negotiated. videoInfo is filled only when this
    // is true, and the test below relies on that by checking known before it passes videoInfo on.
    const bool known = caps && gst_video_info_from_caps(&videoInfo, caps);
    if (caps)
        gst_caps_unref(caps);
    GstVideoFrame frame;
    if (!known || !gst_video_frame_map(&frame, &videoInfo, buffer, GST_MAP_WRITE))
        return GST_PAD_PROBE_OK;
    const int block = StampBlockWidth(GST_VIDEO_FRAME_WIDTH(&frame));
    const int rows = std::min(StampHeight, GST_VIDEO_FRAME_HEIGHT(&frame));
    if (block > 0) {
        const quint64 ms = static_cast<quint64>(g_get_real_time() / 1000);
        // The frame number takes the upper half and the low 32 bits of the milliseconds the lower.
        // The time part therefore wraps about every 49.7 days, and a reader has to take
        // differences modulo 2^32.
        const quint64 value = (static_cast<quint64>(state->counter) << 32) | (ms & 0xffffffffu);
        // Plane 0 of I420 is luma with one byte per pixel, so painting it alone sets the
        // brightness; the chroma planes keep the colours of the test pattern.
        auto* y = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        // Rows may be padded in memory, so the step from one to the next is the stride and not the
        // picture width.
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        for (int bit = 0; bit < StampBits; ++bit) {
            // Bit 0 is the leftmost block. 235 and 16 are white and black in video-range luma, far
            // enough apart to survive lossy encoding.
            const guint8 level = (value >> bit) & 1 ? 235 : 16;
            for (int row = 0; row < rows; ++row)
                memset(y + row * stride + bit * block, level, block);
        }
    }
    gst_video_frame_unmap(&frame);
    // Counts mapped frames even when the picture is too narrow for a stamp. The probe sits ahead
    // of the valve, so the number also advances while the camera is paused: a two-second pause at
    // 30 frames a second shows up as a jump of about 60.
    ++state->counter;
    return GST_PAD_PROBE_OK;
}

// Handed to gst_pad_add_probe as the destroy callback, so the state lives exactly as long as the
// probe.
void FreeStamp(gpointer data) {
    delete static_cast<StampState*>(data);
}

// The encoder of a picture: H.264 as rooms send it, Motion JPEG, or for any other codec name a
// payload no decoder reads (what a room with an unknown codec looks like to a receiver).
QString Encoder(const QString& codec, int fps) {
    // The RTSP server finds the payloader by the name pay0, which is why each branch ends in an
    // element of that name. Here key-int-max equals the frame rate, so a receiver that joins late
    // or loses data waits about a second at most for a key frame, and config-interval=-1 repeats
    // the parameter sets with each of them.
    if (codec.compare(QLatin1String("H264"), Qt::CaseInsensitive) == 0)
        return QStringLiteral(
                   "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=%1 ! rtph264pay name=pay0 "
                   "pt=96 config-interval=-1")
            .arg(fps);
    // Payload type 26 is the static RTP number for JPEG, unlike the dynamic 96 of the other two
    // branches.
    if (codec.compare(QLatin1String("MJPG"), Qt::CaseInsensitive) == 0 ||
        codec.compare(QLatin1String("JPEG"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("jpegenc ! rtpjpegpay name=pay0 pt=26");
    // The raw pictures are only relabelled with a made-up caps type, not encoded, and rtpgstpay
    // carries them as they are. The session sets up and packets flow, but no decoder matches the
    // type.
    return QStringLiteral(
        "capssetter join=false replace=true caps=video/x-zeq-unknown ! rtpgstpay name=pay0 pt=96");
}

// Builds the launch line for cameras and displays alike. The element names are a contract with
// other code: StampMedia looks up "stamp" and GateMedia looks up "gate", which exists only when
// gated is true. The raw format is pinned to I420 because DrawStamp writes one-byte luma samples.
QString VideoLaunch(const QString& codec, int width, int height, int fps, const char* pattern, bool gated) {
    // A valve ahead of the encoder pauses the picture without ending the session, the way a room
    // whose camera stalls does; the encoder then just sees a gap.
    return QStringLiteral(
               "( videotestsrc is-live=true pattern=%4 ! video/x-raw,format=I420,width=%1,height=%2,"
               "framerate=%3/1 ! identity name=stamp %5! %6 )")
        .arg(width)
        .arg(height)
        .arg(fps)
        .arg(QLatin1String(pattern), gated ? QStringLiteral("! valve name=gate ") : QString(),
             Encoder(codec, fps));
}

// Payload type 97 keeps the microphone apart from the video's 96. There is neither a stamp nor a
// gate in this line, so a camera pause leaves the sound running.
const char* MicLaunch =
    "( audiotestsrc is-live=true wave=sine freq=440 volume=0.3 ! audio/x-raw,rate=48000,channels=2 "
    "! opusenc bitrate=64000 ! rtpopuspay name=pay0 pt=97 )";

// Called from the Qt thread and from RTSP request handlers. Each line goes out in a single
// fprintf, so lines from different threads do not mix, and the flush lets a program reading
// through a pipe see an event at once.
void Print(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// One listening RTSP server: an address and a port, with the paths mounted there.
struct Server {
    QString address;
    quint16 port = 0;
    GstRTSPServer* server = nullptr;
    // The listening socket's event source. The struct holds its own reference besides the one the
    // main context takes on attaching, and DestroyServer releases both.
    GSource* source = nullptr;
};

} // namespace

// Reads the "+"-separated items of the description and picks out three kinds by their prefix;
// others are ignored and a repeated kind overwrites the earlier one. For example
// "Video@MJPG/1280x720x30 LOCATION" gives codec MJPG, 1280 by 720, 30 frames a second and the
// camera location. What is absent or malformed leaves the plan's default in place.
RoomMediaPlan ParseRoomMedia(const QString& usb1) {
    RoomMediaPlan plan;
    for (const QString& raw : usb1.split(QLatin1Char('+'))) {
        const QString item = raw.trimmed();
        if (item.startsWith(QLatin1String("Video@"))) {
            const QStringList parts = item.mid(6).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // With a single word there is a format but no location, so the format is still read
            // and the camera location stays as it was.
            if (parts.size() >= 2)
                plan.cameraLocation = parts.last();
            const QString format = parts.value(0);
            if (!format.section(QLatin1Char('/'), 0, 0).isEmpty())
                plan.codec = format.section(QLatin1Char('/'), 0, 0);
            const QStringList size = format.section(QLatin1Char('/'), 1).split(QLatin1Char('x'));
            // The size is taken whole or not at all: "1280x720" has two parts and "1280x0x30" a
            // zero, and both keep the default width, height and rate together.
            if (size.size() == 3 && size[0].toInt() > 0 && size[1].toInt() > 0 && size[2].toInt() > 0) {
                plan.width = size[0].toInt();
                plan.height = size[1].toInt();
                plan.fps = size[2].toInt();
            }
        } else if (item.startsWith(QLatin1String("Audio"))) {
            plan.audioLocation = item.mid(5).trimmed();
        } else if (item.startsWith(QLatin1String("Speaker"))) {
            const QString endpoint = item.mid(7).trimmed();
            // Split at the last colon, so the part after it is the port. Without a colon the index
            // is -1 and with an empty host it is 0; the test below rejects both, as it does a port
            // outside 1 to 65535.
            const qsizetype colon = endpoint.lastIndexOf(QLatin1Char(':'));
            bool ok = false;
            const uint port = endpoint.mid(colon + 1).toUInt(&ok);
            if (colon > 0 && ok && port > 0 && port <= 65535) {
                plan.speakerHost = endpoint.left(colon);
                plan.speakerPort = static_cast<quint16>(port);
            }
        }
    }
    return plan;
}

// The pause state of one room's camera, used by the Qt thread and by media callbacks. The lock
// covers both fields together: a session that starts during a pause either is in the list when the
// command walks it or reads the new flag when it joins. The list owns a reference to each valve.
struct Gates {
    std::mutex lock;
    bool paused = false;
    QList<GstElement*> valves;
};

// The GLib side: a thread running the main context that the RTSP servers are attached to.
struct RoomStreams::Glib {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread thread;

    // The members are initialised in the order declared, so the context and loop exist before the
    // thread starts using them. Making the context the thread default lets GLib code on this
    // thread attach to it rather than to the global one.
    Glib() {
        thread = std::thread([this] {
            g_main_context_push_thread_default(context);
            g_main_loop_run(loop);
            g_main_context_pop_thread_default(context);
        });
    }
    // The quit is sent through the loop itself, so it takes effect only once the loop is running.
    // A direct call could come before g_main_loop_run and be lost, and the join would then wait
    // for ever.
    ~Glib() {
        run([this] { g_main_loop_quit(loop); });
        thread.join();
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // Runs `f` on the GLib thread and waits for it.
    void run(const std::function<void()>& f) {
        struct Call {
            const std::function<void()>* f = nullptr;
            std::mutex lock;
            std::condition_variable cv;
            bool done = false;
        } call;
        call.f = &f;
        GSource* idle = g_idle_source_new();
        g_source_set_callback(
            idle,
            [](gpointer data) -> gboolean {
                auto* c = static_cast<Call*>(data);
                (*c->f)();
                // The Call sits on the waiting thread's stack. Notifying while the lock is held
                // keeps the waiter from returning and destroying the condition variable before
                // notify_one is finished with it.
                std::lock_guard<std::mutex> guard(c->lock);
                c->done = true;
                c->cv.notify_one();
                return G_SOURCE_REMOVE;
            },
            &call, nullptr);
        g_source_attach(idle, context);
        g_source_unref(idle);
        std::unique_lock<std::mutex> guard(call.lock);
        // The predicate covers both a spurious wakeup and a callback that finished before this
        // thread began to wait.
        call.cv.wait(guard, [&] { return call.done; });
    }
};

// All the state of one room's media. The server pointers are touched only inside Glib::run; the
// speaker fields belong to the Qt thread, where the socket delivers its signals. The object lives
// until RoomStreams is destroyed, so callbacks may keep its address.
struct RoomStreams::RoomMedia {
    Room* room = nullptr;
    int number = 0;
    // The description as it was when last served. follow() compares it with the current one to
    // tell whether anything has to move.
    QString servedUsb1;
    RoomMediaPlan plan;
    bool tcpOnly = false;
    QString screenMode = QStringLiteral("0");
    QString displaying = QStringLiteral("HDMIIN1");
    QString resourceHost;

    // GLib thread.
    QList<Server*> servers; // camera and microphone
    Server* hdmi = nullptr;
    Server* share = nullptr;
    // Shared rather than owned, because the signal handler of each camera factory and the weak
    // reference of each live media hold it too.
    std::shared_ptr<Gates> gates = std::make_shared<Gates>();

    // Qt thread: the speaker port.
    QUdpSocket* speaker = nullptr;
    quint64 packets = 0, bytes = 0;
    std::deque<std::pair<double, quint64>> recent; // squares and samples of the latest packets
    QList<int> payloadTypes;                       // every RTP payload type received, in order seen
    QStringList senders;
    // The last location announced, so that serveDisplay prints a DISPLAY line only when it
    // changes.
    QString printedLocation;
};

namespace {

// Hands the camera's pause to each of its sessions: the valves of the live sessions, shared with
// the sessions themselves, which may outlive the room's servers.
void ForgetGate(gpointer data, GObject*) {
    // Runs when the media is being disposed of, possibly on another thread than the one that
    // registered it. It takes the valve out of the list before giving up the reference, so a pause
    // command cannot reach a valve through a stale entry.
    auto* entry = static_cast<std::pair<std::shared_ptr<Gates>, GstElement*>*>(data);
    {
        std::lock_guard<std::mutex> guard(entry->first->lock);
        entry->first->valves.removeOne(entry->second);
    }
    gst_object_unref(entry->second);
    // Comes after the guarded block has ended, since this may drop the last owner of the Gates and
    // with it the mutex the guard was holding.
    delete entry;
}

// Called for each new camera media before it plays. It gives the valve the current pause state, so
// a client that connects during a pause gets no picture until the resume, and lists the valve for
// later commands. The reference from gst_bin_get_by_name is not released here; it passes to the
// list and ForgetGate returns it.
void GateMedia(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer data) {
    const std::shared_ptr<Gates>& gates = *static_cast<std::shared_ptr<Gates>*>(data);
    GstElement* bin = gst_rtsp_media_get_element(media);
    GstElement* gate = gst_bin_get_by_name(GST_BIN(bin), "gate");
    gst_object_unref(bin);
    if (!gate)
        return;
    {
        std::lock_guard<std::mutex> guard(gates->lock);
        g_object_set(gate, "drop", gates->paused ? TRUE : FALSE, nullptr);
        gates->valves << gate;
    }
    g_object_weak_ref(G_OBJECT(media), ForgetGate,
                      new std::pair<std::shared_ptr<Gates>, GstElement*>(gates, gate));
}

struct ClientContext {
    int room;
    bool quiet;
};

// Shared by the play and teardown handlers, which differ only in the word they pass. A request
// without a parsed URI prints nothing.
void OnRequest(GstRTSPClient*, GstRTSPContext* ctx, gpointer data, const char* what) {
    auto* c = static_cast<ClientContext*>(data);
    if (c->quiet || !ctx || !ctx->uri)
        return;
    gchar* uri = gst_rtsp_url_get_request_uri(ctx->uri);
    Print(
        QStringLiteral("STREAM room=%1 %2 %3").arg(c->room).arg(QLatin1String(what), QString::fromUtf8(uri)));
    g_free(uri);
}

void OnClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer data) {
    auto* c = static_cast<ClientContext*>(data);
    // The unary plus turns the captureless lambda into a plain function pointer, which the
    // G_CALLBACK cast needs. Each client borrows the context that belongs to the server's
    // "client-connected" handler, so it is not freed here.
    g_signal_connect(client, "play-request",
                     G_CALLBACK(+[](GstRTSPClient* cl, GstRTSPContext* ctx, gpointer d) {
                         OnRequest(cl, ctx, d, "play");
                     }),
                     c);
    g_signal_connect(client, "teardown-request",
                     G_CALLBACK(+[](GstRTSPClient* cl, GstRTSPContext* ctx, gpointer d) {
                         OnRequest(cl, ctx, d, "teardown");
                     }),
                     c);
}

// Opens the listening socket and attaches it to the given context; null when the address or port
// cannot be bound, after a message on standard error. Its callers are inside Glib::run, so the
// loop cannot accept a client before the handler below is connected.
Server* MakeServer(GMainContext* context, int room, bool quiet, const QString& address, quint16 port) {
    auto* s = new Server;
    s->address = address;
    s->port = port;
    s->server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(s->server, address.toUtf8().constData());
    gst_rtsp_server_set_service(s->server, QByteArray::number(port).constData());
    GError* error = nullptr;
    s->source = gst_rtsp_server_create_source(s->server, nullptr, &error);
    if (!s->source) {
        std::fprintf(stderr, "zeq-rx-emulator: room %d: cannot serve RTSP on %s:%u: %s\n", room,
                     address.toUtf8().constData(), port, error ? error->message : "unknown error");
        g_clear_error(&error);
        g_object_unref(s->server);
        delete s;
        return nullptr;
    }
    g_source_attach(s->source, context);
    // The context is owned by this connection and deleted by the closure's destroy callback when
    // the server goes.
    g_signal_connect_data(
        s->server, "client-connected", G_CALLBACK(OnClientConnected), new ClientContext{room, quiet},
        [](gpointer d, GClosure*) { delete static_cast<ClientContext*>(d); }, GConnectFlags(0));
    return s;
}

// The mount points take over the factory's reference, so callers must not unref it. A factory
// already at the same path is replaced.
void Mount(Server* s, const QString& path, GstRTSPMediaFactory* factory) {
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(s->server);
    gst_rtsp_mount_points_add_factory(mounts, path.toUtf8().constData(), factory);
    g_object_unref(mounts);
}

void Unmount(Server* s, const QString& path) {
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(s->server);
    gst_rtsp_mount_points_remove_factory(mounts, path.toUtf8().constData());
    g_object_unref(mounts);
}

// Closes every client session of the server, as a room does when it stops a stream.
void DropClients(Server* s) {
    // The filter returns a list only of clients it was asked to keep a reference to. As the
    // callback answers REMOVE for each, the list is empty and freeing it is a formality.
    GList* none = gst_rtsp_server_client_filter(
        s->server, [](GstRTSPServer*, GstRTSPClient*, gpointer) { return GST_RTSP_FILTER_REMOVE; }, nullptr);
    g_list_free(none);
}

// Must run on the GLib thread. Clients are closed while the server still exists, then the source
// is taken off the context so that no new one is accepted, and only then are the references
// dropped. Null is accepted because a display server may have failed to bind.
void DestroyServer(Server* s) {
    if (!s)
        return;
    DropClients(s);
    g_source_destroy(s->source);
    g_source_unref(s->source);
    g_object_unref(s->server);
    delete s;
}

Server* FindServer(const QList<Server*>& servers, const QString& address, quint16 port) {
    for (Server* s : servers) {
        if (s->address == address && s->port == port)
            return s;
    }
    return nullptr;
}

// Puts the probe on the output of the element named "stamp", where the picture has its final raw
// format. The pad holds the probe, so the references taken here can be released straight away.
void StampMedia(GstElement* bin) {
    GstElement* stamp = gst_bin_get_by_name(GST_BIN(bin), "stamp");
    if (!stamp)
        return;
    GstPad* pad = gst_element_get_static_pad(stamp, "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, DrawStamp, new StampState, FreeStamp);
    gst_object_unref(pad);
    gst_object_unref(stamp);
}

// The stamping handler is connected first, so for a camera it runs before GateMedia, which serve()
// connects to the same signal afterwards. The caller owns the returned factory until it mounts it.
GstRTSPMediaFactory* VideoFactory(const QString& launch) {
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, launch.toUtf8().constData());
    g_signal_connect(factory, "media-configure",
                     G_CALLBACK(+[](GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer) {
                         GstElement* bin = gst_rtsp_media_get_element(media);
                         StampMedia(bin);
                         gst_object_unref(bin);
                     }),
                     nullptr);
    return factory;
}

} // namespace

RoomStreams::RoomStreams(const QList<Room*>& rooms, bool quiet, QObject* parent)
    : QObject(parent), m_quiet(quiet) {
    gst_init(nullptr, nullptr);
    for (Room* room : rooms) {
        auto* m = new RoomMedia;
        m->room = room;
        m->number = room->number();
        m_rooms << m;
    }
}

RoomStreams::~RoomStreams() {
    // The servers have to be destroyed on the GLib thread while its loop is still running, so the
    // thread is stopped only after that. The rooms are deleted last, because callbacks and run()
    // lambdas use them. If start() was never called there is nothing to take down.
    if (m_glib) {
        for (RoomMedia* m : m_rooms)
            unserve(*m);
        m_glib->run([this] {
            for (RoomMedia* m : m_rooms) {
                DestroyServer(m->hdmi);
                DestroyServer(m->share);
                m->hdmi = m->share = nullptr;
            }
        });
    }
    m_glib.reset();
    qDeleteAll(m_rooms);
}

// Until this has run m_glib is null: command() then answers with an error and follow() does
// nothing.
void RoomStreams::start() {
    m_glib = std::make_unique<Glib>();
    for (RoomMedia* m : m_rooms) {
        serve(*m);
        serveDisplay(*m);
    }
}

// Looks up by position counting from 1, in the order of the list given to the constructor. A
// room's number therefore finds that room only when the list is in number order from 1. Zero,
// which is also what text turns into through toInt(), gives null.
RoomStreams::RoomMedia* RoomStreams::media(int room) const {
    return room >= 1 && room <= m_rooms.size() ? m_rooms[room - 1] : nullptr;
}

void RoomStreams::print(const QString& line) const {
    if (!m_quiet)
        Print(line);
}

// Expects the earlier servers to have been removed with unserve(), as follow() and the transport
// command do. The description is read and parsed on the Qt thread before the GLib thread uses the
// plan.
void RoomStreams::serve(RoomMedia& m) {
    m.servedUsb1 = m.room->config().usb1;
    m.plan = ParseRoomMedia(m.servedUsb1);
    m_glib->run([this, &m] {
        const struct {
            QString location;
            bool camera;
        } items[] = {{m.plan.cameraLocation, true}, {m.plan.audioLocation, false}};
        for (const auto& item : items) {
            const QUrl url(item.location);
            if (item.location.isEmpty() || url.scheme() != QLatin1String("rtsp") || url.host().isEmpty())
                continue;
            const quint16 port = static_cast<quint16>(url.port(554));
            // Camera and microphone share a listener when host and port agree, since the same port
            // cannot be bound twice. A location without a port counts as 554, so it matches one
            // that spells 554 out.
            Server* s = FindServer(m.servers, url.host(), port);
            if (!s) {
                s = MakeServer(m_glib->context, m.number, m_quiet, url.host(), port);
                if (!s)
                    continue;
                m.servers << s;
            }
            const QString path = url.path().isEmpty() ? QStringLiteral("/") : url.path();
            // A room behind a firewall that lets no UDP through takes interleaved TCP only.
            const auto transports =
                m.tcpOnly ? GST_RTSP_LOWER_TRANS_TCP
                          : GstRTSPLowerTrans(GST_RTSP_LOWER_TRANS_UDP | GST_RTSP_LOWER_TRANS_TCP);
            if (!item.camera) {
                GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
                gst_rtsp_media_factory_set_launch(factory, MicLaunch);
                gst_rtsp_media_factory_set_protocols(factory, transports);
                Mount(s, path, factory);
                continue;
            }
            GstRTSPMediaFactory* factory = VideoFactory(
                VideoLaunch(m.plan.codec, m.plan.width, m.plan.height, m.plan.fps, "smpte", true));
            gst_rtsp_media_factory_set_protocols(factory, transports);
            // The handler owns a heap copy of the shared pointer, deleted with the connection, so
            // the pause state stays alive as long as the factory can still configure a media.
            g_signal_connect_data(
                factory, "media-configure", G_CALLBACK(GateMedia), new std::shared_ptr<Gates>(m.gates),
                [](gpointer d, GClosure*) { delete static_cast<std::shared_ptr<Gates>*>(d); },
                GConnectFlags(0));
            Mount(s, path, factory);
        }
    });
    if (!m.plan.cameraLocation.isEmpty())
        print(QStringLiteral("CAMERA room=%1 location=%2 codec=%6 size=%3x%4x%5")
                  .arg(m.number)
                  .arg(m.plan.cameraLocation)
                  .arg(m.plan.width)
                  .arg(m.plan.height)
                  .arg(m.plan.fps)
                  .arg(m.plan.codec));
    // Also runs when the description names no speaker, and so clears the counters of the previous
    // one.
    bindSpeaker(m);
}

void RoomStreams::unserve(RoomMedia& m) {
    m_glib->run([&m] {
        for (Server* s : m.servers)
            DestroyServer(s);
        m.servers.clear();
    });
    delete m.speaker;
    m.speaker = nullptr;
}

// Called at start and for each display command. The two listeners are created once and kept; one
// that failed to bind stays null and is tried again on the next call.
void RoomStreams::serveDisplay(RoomMedia& m) {
    m.resourceHost = m.room->config().resourceHost;
    // As for the control ports: a RESOURCE without an IPv4 host has nowhere to serve (and a name
    // would be looked up on a network that may have no resolver).
    if (QHostAddress(m.resourceHost).protocol() != QAbstractSocket::IPv4Protocol)
        return;
    const QString location = DisplayLocation(m.resourceHost, m.screenMode, m.displaying);
    m_glib->run([this, &m, location] {
        if (!m.hdmi)
            m.hdmi = MakeServer(m_glib->context, m.number, m_quiet, m.resourceHost, HdmiDisplayPort);
        if (!m.share)
            m.share = MakeServer(m_glib->context, m.number, m_quiet, m.resourceHost, ShareDisplayPort);
        // Only the location of the current mode is served: a room showing a shared screen no
        // longer sends its HDMI input, and its clients of that stream are dropped.
        const struct {
            Server* server;
            const char* pattern;
        } displays[] = {{m.hdmi, "ball"}, {m.share, "colors"}};
        for (const auto& d : displays) {
            if (!d.server)
                continue;
            const QString here = QStringLiteral("rtsp://%1:%2%3")
                                     .arg(m.resourceHost)
                                     .arg(d.server->port)
                                     .arg(QLatin1String(DisplayPath));
            // The path is removed before the clients are closed, so a client that reconnects
            // cannot pick up the old factory. This happens on both servers at each call, even when
            // the mode stays the same, so a repeated display command interrupts its viewers.
            Unmount(d.server, QLatin1String(DisplayPath));
            DropClients(d.server);
            if (here == location)
                Mount(d.server, QLatin1String(DisplayPath),
                      VideoFactory(VideoLaunch(QStringLiteral("H264"), 1920, 1080, 30, d.pattern, false)));
        }
    });
    // A change from MIRACAST to AIRPLAY keeps the location and prints nothing, although the stream
    // has been restarted.
    if (location != m.printedLocation) {
        m.printedLocation = location;
        print(QStringLiteral("DISPLAY room=%1 mode=%2 displaying=%3 location=%4")
                  .arg(m.number)
                  .arg(m.screenMode, m.displaying, location));
    }
}

// Starts the speaker count afresh: whatever calls serve(), a transport command included, resets
// the packets, level, payload types and senders. The old socket goes first so that the same port
// can be bound again.
void RoomStreams::bindSpeaker(RoomMedia& m) {
    delete m.speaker;
    m.speaker = nullptr;
    m.packets = m.bytes = 0;
    m.recent.clear();
    m.payloadTypes.clear();
    m.senders.clear();
    if (m.plan.speakerHost.isEmpty())
        return;
    const QHostAddress address(m.plan.speakerHost);
    auto* socket = new QUdpSocket(this);
    if (address.isNull() ||
        !socket->bind(address, m.plan.speakerPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        std::fprintf(stderr, "zeq-rx-emulator: room %d: cannot bind the speaker port %s:%u: %s\n", m.number,
                     m.plan.speakerHost.toUtf8().constData(), m.plan.speakerPort,
                     socket->errorString().toUtf8().constData());
        delete socket;
        return;
    }
    m.speaker = socket;
    RoomMedia* rm = &m;
    connect(socket, &QUdpSocket::readyRead, this, [this, rm] { onSpeaker(*rm); });
}

// The speaker stream is RTP with 16-bit big-endian PCM (L16); the level of the latest packets
// tells a tone from silence.
void RoomStreams::onSpeaker(RoomMedia& m) {
    while (m.speaker && m.speaker->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m.speaker->receiveDatagram(65536);
        const QByteArray data = datagram.data();
        ++m.packets;
        m.bytes += static_cast<quint64>(data.size());
        const QString sender =
            QStringLiteral("%1:%2").arg(datagram.senderAddress().toString()).arg(datagram.senderPort());
        if (!m.senders.contains(sender)) {
            m.senders << sender;
            print(QStringLiteral("SPEAKER room=%1 from=%2").arg(m.number).arg(sender));
        }
        // An RTP header has at least 12 bytes and version 2 in its top two bits. Other datagrams
        // stay in the totals above but do not touch the level.
        if (data.size() < 12 || (static_cast<quint8>(data[0]) >> 6) != 2)
            continue;
        const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
        // The top bit of the second byte is the marker, so it is masked off: 0xE0 and 0x60 are
        // both payload type 96.
        if (!m.payloadTypes.contains(bytes[1] & 0x7f))
            m.payloadTypes << (bytes[1] & 0x7f);
        // The low four bits count the 4-byte contributing sources. A first byte of 0xB1 means
        // version 2, padding, an extension and one source, so the offset is 16; an extension
        // length of 2 words adds 4 + 8 and the samples start at 28.
        qsizetype offset = 12 + 4 * (bytes[0] & 0x0f);
        if ((bytes[0] & 0x10) && offset + 4 <= data.size())
            offset += 4 + 4 * qFromBigEndian<quint16>(bytes + offset + 2);
        qsizetype end = data.size();
        // With padding the last byte tells how many bytes to leave out, itself included. In a
        // 200-byte packet ending in 4 the end moves to 196, which with samples from 28 leaves 168
        // bytes, or 84 samples. A length that passes the offset just makes the loop below run zero
        // times.
        if ((bytes[0] & 0x20) && end > offset)
            end -= bytes[end - 1];
        double squares = 0;
        quint64 samples = 0;
        for (qsizetype i = offset; i + 1 < end; i += 2, ++samples) {
            const double v = qFromBigEndian<qint16>(bytes + i) / 32768.0;
            squares += v * v;
        }
        m.recent.emplace_back(squares, samples);
        // Keeps the latest 40 packets, so the level follows a tone that starts or stops instead of
        // averaging over the whole session.
        while (m.recent.size() > 40)
            m.recent.pop_front();
    }
}

QString RoomStreams::speakerReport(const RoomMedia& m) const {
    double squares = 0;
    quint64 samples = 0;
    for (const auto& [s, n] : m.recent) {
        squares += s;
        samples += n;
    }
    // Squares and sample counts are summed before dividing, so a long packet weighs more than a
    // short one. No samples at all counts as silence.
    const double rms = samples ? std::sqrt(squares / static_cast<double>(samples)) : 0.0;
    // Level relative to full scale: samples of constant size 16384 give an rms of 0.5 and so -6.0.
    // Digital silence would be minus infinity, so anything at or below 1e-10 is reported as -200,
    // the value the formula has at that point.
    const double level = rms > 1e-10 ? 20.0 * std::log10(rms) : -200.0;
    QStringList types;
    for (const int type : m.payloadTypes)
        types << QString::number(type);
    return QStringLiteral("SPEAKER room=%1 packets=%2 bytes=%3 level=%4 pt=%5")
        .arg(m.number)
        .arg(m.packets)
        .arg(m.bytes)
        .arg(level, 0, 'f', 1)
        .arg(types.isEmpty() ? QStringLiteral("none") : types.join(QLatin1Char(',')));
}

void RoomStreams::follow(Room* room) {
    for (RoomMedia* m : m_rooms) {
        if (m->room != room || !m_glib)
            continue;
        // Only a changed USB1 text restarts the streams; other header changes leave the running
        // sessions alone.
        if (m->servedUsb1 != room->config().usb1) {
            unserve(*m);
            serve(*m);
        }
    }
}

QString RoomStreams::DisplayLocation(const QString& resourceHost, const QString& screenMode,
                                     const QString& displaying) {
    const QString host = resourceHost.section(QLatin1Char(':'), 0, 0);
    // Tested before the mode, so an HDMIIN value gives the HDMI port even with mode 1. Mode 0 with
    // MIRACAST gives the shared-screen port, and mode 0 with a value of no known prefix gives an
    // empty location, for which serveDisplay mounts neither stream.
    if (displaying.startsWith(QLatin1String("HDMIIN")))
        return QStringLiteral("rtsp://%1:%2%3")
            .arg(host)
            .arg(HdmiDisplayPort)
            .arg(QLatin1String(DisplayPath));
    if (screenMode == QLatin1String("1") || displaying.startsWith(QLatin1String("MIRACAST")) ||
        displaying.startsWith(QLatin1String("AIRPLAY")) || displaying.startsWith(QLatin1String("NONE")))
        return QStringLiteral("rtsp://%1:%2%3")
            .arg(host)
            .arg(ShareDisplayPort)
            .arg(QLatin1String(DisplayPath));
    return {};
}

QString RoomStreams::screenMode(int room) const {
    const RoomMedia* m = media(room);
    return m ? m->screenMode : QString();
}

QString RoomStreams::displaying(int room) const {
    const RoomMedia* m = media(room);
    return m ? m->displaying : QString();
}

QString RoomStreams::displayLocation(int room) const {
    const RoomMedia* m = media(room);
    return m ? DisplayLocation(m->resourceHost, m->screenMode, m->displaying) : QString();
}

// False means the verb is not one of these, so the caller can try it elsewhere. True means it was
// handled, with the result or an ERROR text in `answer`. Arguments are checked before any room is
// changed, so an error leaves them all as they were.
bool RoomStreams::command(const QString& line, QString& answer) {
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString verb = words.value(0);
    if (verb != QLatin1String("camera") && verb != QLatin1String("display") &&
        verb != QLatin1String("speaker") && verb != QLatin1String("streams") &&
        verb != QLatin1String("transport"))
        return false;
    if (!m_glib) {
        answer = QStringLiteral("ERROR streams not started");
        return true;
    }
    QList<RoomMedia*> rooms;
    if (words.size() < 2 || words[1] == QLatin1String("all")) {
        rooms = m_rooms;
    } else {
        RoomMedia* m = media(words[1].toInt());
        if (!m) {
            answer = QStringLiteral("ERROR no room ") + words[1];
            return true;
        }
        rooms << m;
    }
    if (verb == QLatin1String("camera")) {
        const QString action = words.value(2);
        if (action != QLatin1String("pause") && action != QLatin1String("resume")) {
            answer = QStringLiteral("ERROR camera N pause|resume");
            return true;
        }
        const bool pause = action == QLatin1String("pause");
        for (RoomMedia* m : rooms) {
            std::lock_guard<std::mutex> guard(m->gates->lock);
            // The flag is stored as well as applied, because the loop reaches only sessions that
            // exist now; GateMedia reads it for later ones.
            m->gates->paused = pause;
            for (GstElement* gate : m->gates->valves)
                g_object_set(gate, "drop", pause ? TRUE : FALSE, nullptr);
        }
        answer = QStringLiteral("OK ") + line;
        return true;
    }
    if (verb == QLatin1String("transport")) {
        const QString which = words.value(2);
        if (which != QLatin1String("tcp") && which != QLatin1String("any")) {
            answer = QStringLiteral("ERROR transport N tcp|any");
            return true;
        }
        for (RoomMedia* m : rooms) {
            m->tcpOnly = which == QLatin1String("tcp");
            // Lower transports are set when a factory is made, so the servers are rebuilt to apply
            // the change. That closes camera and microphone sessions and rebinds the speaker port,
            // but leaves the displays untouched.
            unserve(*m);
            serve(*m);
        }
        answer = QStringLiteral("OK ") + line;
        return true;
    }
    if (verb == QLatin1String("display")) {
        if (words.size() < 4) {
            answer = QStringLiteral("ERROR display N SCREEN_MODE DISPLAYING");
            return true;
        }
        for (RoomMedia* m : rooms) {
            m->screenMode = words[2];
            m->displaying = words[3];
            serveDisplay(*m);
        }
        answer = QStringLiteral("OK ") + line;
        // Emitted only after every chosen room has been switched and the answer is set, so a slot
        // that asks for displayLocation() sees the new state of them all.
        for (RoomMedia* m : rooms)
            emit displayModeChanged(m->number);
        return true;
    }
    QStringList lines;
    for (RoomMedia* m : rooms) {
        if (verb == QLatin1String("speaker")) {
            lines << speakerReport(*m);
        } else {
            lines << QStringLiteral("STREAMS room=%1 camera=%2 size=%3x%4x%5 paused=%6 audio=%7 display=%8 "
                                    "speaker=%9")
                         .arg(m->number)
                         .arg(m->plan.cameraLocation)
                         .arg(m->plan.width)
                         .arg(m->plan.height)
                         .arg(m->plan.fps)
                         .arg(m->gates->paused ? 1 : 0)
                         .arg(
                             m->plan.audioLocation, displayLocation(m->number),
                             m->plan.speakerHost.isEmpty()
                                 ? QString()
                                 : QStringLiteral("%1:%2").arg(m->plan.speakerHost).arg(m->plan.speakerPort));
        }
    }
    // One line for each room in list order, so "all" gives an answer of several lines.
    answer = lines.join(QLatin1Char('\n'));
    return true;
}

// The stamp layout, ports and path are written out in this text, so changing their constants means
// changing it here too.
QString RoomStreamsHelpText() {
    return QStringLiteral(
        "\n"
        "Media (gst-rtsp-server): each room serves over RTSP, at the locations of its USB1 description,\n"
        "its camera (a test picture at the description's Video@CODEC/WxHxF: H264, MJPG or JPEG; any\n"
        "other codec name gives a payload no decoder reads) and its microphone (Opus, 440 Hz tone),\n"
        "and its display (H.264 1920x1080x30) at rtsp://RESOURCE_HOST:58554/stream while the\n"
        "room shows an HDMI input and at rtsp://RESOURCE_HOST:48556/stream while it shows a shared\n"
        "screen (mode 1, MIRACAST, AIRPLAY or NONE). It counts the RTP (L16) arriving on its speaker\n"
        "port. Every picture carries a stamp in its top 16 rows: 64 blocks, white 1 and black 0, bits\n"
        "0-31 the wall-clock milliseconds when the frame was made, 32-63 the frame's number.\n"
        "A location whose address or port cannot be bound is told on standard error; the rest runs.\n"
        "Media commands (N a room number, or all when left out):\n"
        "  camera N pause|resume  stop and restart the camera's frames (sessions stay open)\n"
        "  transport N tcp|any    camera and microphone sessions over TCP only (as behind a firewall\n"
        "                         that drops UDP; their clients are dropped), or over UDP or TCP\n"
        "  display N MODE VALUE   change the display mode (SCREEN_MODE and DISPLAYING, e.g. 0 HDMIIN1,\n"
        "                         1 MIRACAST); the old display location stops, its clients are dropped\n"
        "  speaker [N]            SPEAKER room=N packets=P bytes=B level=dBFS of the latest packets\n"
        "                         pt=the RTP payload types received (comma-separated; none)\n"
        "  streams [N]            STREAMS room=N camera=... size=... paused=... audio=... display=...\n"
        "  set N USB1 TEXT        (above) also moves the camera, microphone and speaker port\n"
        "Media events: CAMERA room=N location=... codec=... size=WxHxF, DISPLAY room=N mode=... displaying=\n"
        "... location=..., STREAM room=N play|teardown URI, SPEAKER room=N from=IP:PORT (first packet).\n");
}
