/* The media bridge's streams on GStreamer: libtarnic-gst.so, which the engine's thread loads
 * and starts before it serves its first command (see engine_gst.h).
 *
 * Everything here runs on the engine's thread, in its GLib main loop: it builds, starts and
 * tears down the pipelines in the order the calls arrived, watches their buses and restarts a
 * stream that fails or stalls. Callers only queue a command, so no entry point waits for a room.
 * Only the sound pipelines are started and stopped on the library's sound thread: their pulse
 * elements wait for the sound server, which may hang, and no camera or display may wait with
 * them.
 *
 *   camera, display  rtspsrc ! decodebin ! videorate ! videoscale ! videoconvert
 *                    ! I420 at the asked size and rate ! appsink
 *   output 0, 1      appsrc at that caps ! funnel ! (videoscale ! videoconvert ! the device's one
 *                    format ! v4l2sink on the "Lumiroom Camera"/"Lumiroom Display" loopback device
 *                    | fakesink); the funnel's other input is a pad of our own, through which a
 *                    stream's streaming thread pushes its frames itself
 *   microphone       rtspsrc ! decodebin ! audioconvert ! audioresample ! pulsesink into the
 *                    virtual microphone's feed sink; and the peaks of that sink's monitor
 *   speaker          pulsesrc on the virtual speaker's monitor ! S16BE 48 kHz stereo
 *                    ! rtpL16pay ! udpsink to the room
 *
 * A stream hands each frame to its output the moment it has it, so a stream can be restarted
 * while the output goes on feeding the device: when frames stop, the output repeats the last
 * one at the output's rate for a second and then shows black (programs reading a virtual
 * camera give up when frames stop for long). The camera timestamp is taken at the hand-over:
 * frames the output repeats on its own never count. A stream's frames go into the output on the
 * stream's own thread, as in one pipeline, so that no thread is woken for each frame; only the
 * frames the output makes itself (repeats, black) go through the appsrc and its thread, so that
 * the engine's thread never waits for a device.
 */
#define _GNU_SOURCE
#include "engine_gst.h"

#include "backoff.h"
#include "engine.h"
#include "pacing.h"
#include "peaks.h"
#include "soundtimes.h"
#include "streamrun.h"
#include "vaudio.h"
#include "vdevice.h"

#include <gio/gio.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

GST_DEBUG_CATEGORY_STATIC(tarnic_debug);
#define GST_CAT_DEFAULT tarnic_debug

enum {
    RTSP_LATENCY_MS = 100,
    UDP_WAIT_US = 1000000, /* no UDP packet by then: rtspsrc sets the session up over TCP */
    TCP_TIMEOUT_US = 5000000,
    STALL_US = 3000000, /* data stopped for this long: the stream is restarted */
    OPEN_TIMEOUT_US = 10000000,
    TICK_MS = 250,
    REPEAT_US = 1000000, /* an output repeats the last frame this long, then shows black */
    TRIM_DELAY_MS = 1000,
    MAX_TEXT = TARNIC_TEXT_SIZE,
};

enum { FAIL_PARAMETER = 1, FAIL_OPEN, FAIL_TIMEOUT, FAIL_DECODE, FAIL_LOST, FAIL_SOUND, FAIL_MISSING };

/* Where one pipeline's new pads go. Pads appear on streaming threads at any moment, also while
 * the pipeline is torn down: a link made while a pipeline changes state upsets the order in which
 * it changes its elements ("loop detected in the graph of bin"), and one made into a pipeline
 * being torn down races its disposal. So once the teardown has begun nothing is linked any more,
 * and the pipeline is stopped only after the links under way are done. No lock is held across a
 * link: its caps query reaches the sink, and a pulse sink answers only once the sound server
 * does. (Starting needs no such care: the source is the last element a pipeline starts, and no
 * pad appears before it asked the room to play.) Each pipeline has its own, so a pad of a
 * pipeline on its way out never reaches the one that replaced it. */
typedef struct {
    GMutex lock;
    GCond settled;
    gboolean closing;
    int linking;        /* links under way */
    gboolean video;     /* the decoded pad wanted is video, not audio */
    GstElement* source; /* these hold a reference */
    GstElement* decodebin;
    GstElement* chainHead;
} Links;

/* A sound stream's pipeline: the engine's thread builds it, the sound thread starts it and,
 * once the engine's thread has let go of it, stops and frees it. A pulse element's state change
 * waits for the sound server, for as long as the server hangs.
 *
 * The pulse sinks of the process share one pulse main loop, which the last sink to stop frees,
 * and setting a pulse sink's device takes that loop's lock without guarding against the free: a
 * device set on the engine's thread while the sound thread stops the last sink locks a loop that
 * is gone (an abort in libpulse, or an engine held up for good). So the microphone's sink gets its
 * device on the sound thread, the one thread that starts and stops pulse elements, just before
 * its start. */
typedef struct SoundRun {
    GstElement* pipeline; /* the sound thread's reference */
    GstElement* feedSink; /* the microphone's pulse sink, its device still to be set; or NULL */
    char feedDevice[96];
    TarnicRun* monitorRun; /* the microphone's: what its feed sink's monitor carries is told to it */
    TarnicPeaks* monitor;  /* the sound thread's, while the microphone's pipeline runs */
    Links* links;          /* handed over at the teardown */
    gint dropped;          /* torn down: a start not yet carried out is not */
    gint started;          /* the start was carried out, whatever came of it */
} SoundRun;

typedef TarnicRun Run;

typedef struct {
    Kind kind;
    gint epoch;       /* of the last call carried out; a newer one waits in the queue */
    gboolean on;      /* the caller wants it running */
    gboolean healthy; /* data has arrived since the last start (the microphone: and was heard) */
    int playStalls;   /* the microphone's stalls in a row, its sound taken but not heard */
    char location[MAX_TEXT];
    char host[TARNIC_HOST_SIZE];
    char address[256]; /* the speaker host, resolved */
    int width, height, fps, port;
    GstElement* pipeline;
    GSource* watch;
    GSource* retry;
    GCancellable* resolving;
    guint backoffMs;
    gint64 startedUs;
    Links* links;    /* NULL for a pipeline without dynamic pads */
    SoundRun* sound; /* a sound stream's pipeline, as the sound thread has it */
    guint builds;    /* names each pipeline apart from the one before */
    Run* run;        /* the pipeline's, while there is one */
} Stream;

typedef struct {
    int index;
    GstElement* pipeline;
    GSource* watch;
    GSource* pacer;
    /* Under g_feedLock: streaming threads hand frames over through these. */
    GstElement* feed;   /* the appsrc: frames the output makes itself */
    GstPad* direct;     /* a stream's frames, pushed on the stream's thread */
    GstElement* funnel; /* where the two meet; its running time stamps the direct frames */
    GstBuffer* last;
    GstBuffer* black;
    gint64 lastPushUs;
    gint64 lastFrameUs; /* the stream's last frame */
    gint64 streamGapUs; /* between the stream's last two frames; 0 before there were two */
    int width, height, fps;
    gboolean started;      /* by the application: fed even while no stream runs */
    gboolean device;       /* feeding the loopback device, not a stand-in */
    gboolean deviceFailed; /* the device refused: a stand-in until the next switch-on */
    char devicePath[4096];
    /* Held while a streaming thread pushes through `direct`: a stream's old run and its new one
     * may both still push for a moment, and a pad takes one pusher at a time. */
    GMutex directLock;
    gint flowFailed; /* a direct push failed for good in this output's pipeline: told once */
} Output;

static const TarnicFront* g_front;
static GMainContext* g_context; /* the engine's, between begin and end */

/* Owned by the engine's thread. */
static Stream g_streams[KIND_COUNT];
static Output g_outputs[2];
static GSource* g_tick;
static GSource* g_trim;
static GSList* g_tcpOnly; /* locations whose UDP never arrived */

#ifndef TARNIC_TSAN_PUBLISH /* outside the ThreadSanitizer build: nothing */
#define TARNIC_TSAN_PUBLISH(object) ((void)(object))
#define TARNIC_TSAN_RECEIVE(object) ((void)(object))
#define TARNIC_TSAN_HAND_BACK(object) ((void)(object))
#endif
static GMutex g_feedLock;

/* --- problems --------------------------------------------------------------------------- */

static void problemSet(Slot slot, int32_t code, const char* format, ...) G_GNUC_PRINTF(3, 4);

static void problemSet(Slot slot, int32_t code, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    GST_INFO("problem %d: %s", code, text);
    g_front->problemSet(slot, code, text);
}

static void problemClear(Slot slot) {
    g_front->problemClear(slot);
}

/* --- names ------------------------------------------------------------------------------ */

static const char* kindName(Kind kind) {
    static const char* names[] = {"camera", "display", "microphone", "speaker"};
    return names[kind];
}

static int32_t baseOf(Kind kind) {
    static const int32_t bases[] = {BASE_CAMERA, BASE_DISPLAY, BASE_MIC, BASE_SPEAKER};
    return bases[kind];
}

static const char* failureName(int failure) {
    switch (failure) {
    case FAIL_PARAMETER:
        return "bad parameter";
    case FAIL_OPEN:
        return "cannot open";
    case FAIL_TIMEOUT:
        return "no answer in time";
    case FAIL_DECODE:
        return "cannot decode";
    case FAIL_LOST:
        return "stream ended or stalled";
    case FAIL_SOUND:
        return "sound device failed";
    default:
        return "GStreamer element missing";
    }
}

static gboolean isVideoKind(Kind kind) {
    return kind == KIND_CAMERA || kind == KIND_DISPLAY;
}

static gboolean isVideo(const Stream* s) {
    return isVideoKind(s->kind);
}

static gboolean superseded(const Stream* s) {
    return s->epoch != g_front->epoch(s->kind);
}

static const char* outputLabel(int index) {
    return index == TARNIC_OUTPUT_CAMERA ? TARNIC_CAMERA_LABEL : TARNIC_DISPLAY_LABEL;
}

static const char* outputSinkVariable(int index) {
    return index == TARNIC_OUTPUT_CAMERA ? "TARNIC_CAMERA_SINK" : "TARNIC_DISPLAY_SINK";
}

static void defaultSize(int index, int* width, int* height, int* fps) {
    *width = index == TARNIC_OUTPUT_CAMERA ? 1280 : 1920;
    *height = index == TARNIC_OUTPUT_CAMERA ? 720 : 1080;
    *fps = 30;
}

/* The loopback driver keeps the format of its first writer for as long as anyone has the device
 * open (a meeting program that picked the camera, a preview), so a device is always fed this one
 * format, whatever size the room sends: another one would be refused. */
static void deviceFormat(int index, int* width, int* height, int* fps) {
    defaultSize(index, width, height, fps);
}

/* The loopback device labelled for output `index`, as a path; TARNIC_VIDEO_ROOT, for tests, names
 * a folder whose sys/ and dev/ stand in for the system's. */
static gboolean findDevice(int index, char* path, size_t size) {
    const char* root = g_getenv("TARNIC_VIDEO_ROOT");
    if (!root || !*root)
        return tarnic_find_video_device("/sys", outputLabel(index), path, size);
    gchar* sys = g_build_filename(root, "sys", NULL);
    char node[64];
    const int found = tarnic_find_video_device(sys, outputLabel(index), node, sizeof node);
    g_free(sys);
    if (found)
        snprintf(path, size, "%s%s", root, node);
    return found;
}

/* --- building blocks --------------------------------------------------------------------- */

/* Creates the elements named in `factories` into `out`, or none of them: on a missing one it
 * returns its name. */
static const char* makeAll(const char* const* factories, GstElement** out, int count) {
    for (int i = 0; i < count; ++i) {
        out[i] = gst_element_factory_make(factories[i], NULL);
        if (!out[i]) {
            for (int j = 0; j < i; ++j)
                gst_object_unref(gst_object_ref_sink(out[j]));
            return factories[i];
        }
    }
    return NULL;
}

static GSource* watchBus(GstElement* pipeline, GstBusFunc callback, gpointer data) {
    GstBus* bus = gst_element_get_bus(pipeline);
    GSource* source = gst_bus_create_watch(bus);
    g_source_set_callback(source, (GSourceFunc)(void (*)(void))callback, data, NULL);
    g_source_attach(source, g_context);
    gst_object_unref(bus);
    return source;
}

static void unwatch(GSource** source) {
    if (*source) {
        g_source_destroy(*source);
        g_source_unref(*source);
        *source = NULL;
    }
}

static gboolean onTick(gpointer data);

/* The health tick has nothing to look at while no stream has a pipeline: it runs only while one
 * has (retries wait on timers of their own). */
static void tickFollowStreams(void) {
    gboolean any = FALSE;
    for (int k = 0; k < KIND_COUNT; ++k)
        any = any || g_streams[k].pipeline != NULL;
    if (any && !g_tick && g_context) {
        g_tick = g_timeout_source_new(TICK_MS);
        g_source_set_callback(g_tick, onTick, NULL, NULL);
        g_source_attach(g_tick, g_context);
    } else if (!any) {
        unwatch(&g_tick);
    }
}

static const char* factoryOf(GstObject* object) {
    if (!object || !GST_IS_ELEMENT(object))
        return "";
    GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(object));
    return factory ? GST_OBJECT_NAME(factory) : "";
}

/* --- memory ------------------------------------------------------------------------------ */

/* A pipeline's frames are allocated and freed on its streaming threads, each with an arena of
 * the C library's allocator, which keeps what was freed for the thread that freed it: every
 * stream set up and torn down would leave its frames' worth behind. A second after a pipeline
 * was torn down, what the arenas hold unused is given back. */
static gboolean onTrim(gpointer data) {
    (void)data;
    g_source_unref(g_trim);
    g_trim = NULL;
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    return G_SOURCE_REMOVE;
}

static void trimSoon(void) {
    if (g_trim || !g_context)
        return;
    g_trim = g_timeout_source_new(TRIM_DELAY_MS);
    g_source_set_callback(g_trim, onTrim, NULL, NULL);
    g_source_attach(g_trim, g_context);
}

/* --- outputs ----------------------------------------------------------------------------- */

static void outputTeardown(Output* o) {
    unwatch(&o->watch);
    unwatch(&o->pacer);
    g_mutex_lock(&g_feedLock);
    g_clear_object(&o->feed);
    GstPad* direct = o->direct;
    o->direct = NULL;
    g_clear_object(&o->funnel);
    gst_buffer_replace(&o->last, NULL);
    gst_buffer_replace(&o->black, NULL);
    g_mutex_unlock(&g_feedLock);
    if (o->pipeline) {
        /* A push under way on a streaming thread returns once the pipeline flushes; it holds its
         * own reference to the pad. */
        gst_element_set_state(o->pipeline, GST_STATE_NULL);
        if (direct) {
            GstPad* peer = gst_pad_get_peer(direct);
            if (peer) {
                gst_pad_unlink(direct, peer);
                gst_object_unref(peer);
            }
        }
        gst_object_unref(o->pipeline);
        o->pipeline = NULL;
        trimSoon();
    }
    if (direct) {
        gst_pad_set_active(direct, FALSE);
        gst_object_unref(direct);
    }
    o->device = FALSE;
}

static void outputEnsure(int index, int width, int height, int fps, gboolean forStream);

static gboolean onOutputBus(GstBus* bus, GstMessage* message, gpointer data) {
    (void)bus;
    Output* o = data;
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR)
        return G_SOURCE_CONTINUE;
    GError* error = NULL;
    gst_message_parse_error(message, &error, NULL);
    const Slot slot = o->index == TARNIC_OUTPUT_CAMERA ? SLOT_OUTPUT_CAMERA : SLOT_OUTPUT_DISPLAY;
    const char* what = o->index == TARNIC_OUTPUT_CAMERA ? "camera" : "display";
    if (o->device) {
        problemSet(slot, BASE_OUTPUT + 3 + o->index,
                   "%s output %s (\"%s\") failed: %s; the frames are consumed without it", what,
                   o->devicePath, outputLabel(o->index), error ? error->message : "unknown error");
        o->deviceFailed = TRUE;
        const int w = o->width, h = o->height, f = o->fps;
        outputTeardown(o);
        if (g_streams[o->index].on)
            outputEnsure(o->index, w, h, f, TRUE);
    } else {
        problemSet(slot, BASE_OUTPUT + 3 + o->index, "%s output failed: %s", what,
                   error ? error->message : "unknown error");
        outputTeardown(o);
    }
    g_clear_error(&error);
    return G_SOURCE_CONTINUE;
}

static GstElement* outputSink(Output* o, const char* override, char* problem, size_t size) {
    if (override && *override) {
        GError* error = NULL;
        GstElement* bin = gst_parse_bin_from_description(override, TRUE, &error);
        if (bin) {
            g_clear_error(&error);
            return bin;
        }
        snprintf(problem, size, "%s is not a sink description: %s", outputSinkVariable(o->index),
                 error ? error->message : "");
        g_clear_error(&error);
    }
    if (o->device) {
        /* YUY2 is what every reader of a loopback device accepts. */
        enum { SCALE, CONVERT, CAPS, SINK, COUNT };
        GstElement* bin = gst_bin_new(NULL);
        GstElement* e[COUNT];
        const char* const names[] = {"videoscale", "videoconvert", "capsfilter", "v4l2sink"};
        if (!makeAll(names, e, COUNT)) {
            int width, height, fps;
            deviceFormat(o->index, &width, &height, &fps);
            GstCaps* caps =
                gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "YUY2", "width", G_TYPE_INT,
                                    width, "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, fps,
                                    1, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, NULL);
            g_object_set(e[SCALE], "add-borders", TRUE, NULL);
            g_object_set(e[CAPS], "caps", caps, NULL);
            gst_caps_unref(caps);
            g_object_set(e[SINK], "device", o->devicePath, "sync", FALSE, NULL);
            gst_bin_add_many(GST_BIN(bin), e[SCALE], e[CONVERT], e[CAPS], e[SINK], NULL);
            gst_element_link_many(e[SCALE], e[CONVERT], e[CAPS], e[SINK], NULL);
            GstPad* pad = gst_element_get_static_pad(e[SCALE], "sink");
            gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
            gst_object_unref(pad);
            return bin;
        }
        gst_object_unref(gst_object_ref_sink(bin));
        o->device = FALSE;
    }
    GstElement* sink = gst_element_factory_make("fakesink", NULL);
    if (sink)
        g_object_set(sink, "sync", FALSE, NULL);
    return sink;
}

/* Under g_feedLock. The output stamps its own time on what it sends. */
static void feedPush(Output* o, GstBuffer* buffer) {
    GstBuffer* copy = gst_buffer_copy(buffer); /* the memory is shared, not copied */
    GST_BUFFER_PTS(copy) = GST_BUFFER_DTS(copy) = GST_BUFFER_DURATION(copy) = GST_CLOCK_TIME_NONE;
    gst_app_src_push_buffer(GST_APP_SRC(o->feed), copy);
}

/* A stream's frame, on its streaming thread; only an output of the stream's size takes it. The
 * thread pushes it into the output itself, outside g_feedLock: the engine's pacer never waits
 * for a push. The output stamps its own time on it, as the appsrc does on its frames. */
static void feedFrame(int index, int width, int height, GstBuffer* buffer) {
    Output* o = &g_outputs[index];
    GstPad* direct = NULL;
    GstElement* funnel = NULL;
    g_mutex_lock(&g_feedLock);
    if (o->direct && o->width == width && o->height == height) {
        direct = gst_object_ref(o->direct);
        funnel = gst_object_ref(o->funnel);
        gst_buffer_replace(&o->last, buffer);
        const gint64 now = g_get_monotonic_time();
        o->streamGapUs = o->lastFrameUs ? now - o->lastFrameUs : 0;
        o->lastPushUs = o->lastFrameUs = now;
    }
    g_mutex_unlock(&g_feedLock);
    if (!direct)
        return;
    GstBuffer* copy = gst_buffer_copy(buffer); /* the memory is shared, not copied */
    GST_BUFFER_DTS(copy) = GST_BUFFER_DURATION(copy) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_PTS(copy) = gst_element_get_current_running_time(funnel);
    g_mutex_lock(&o->directLock);
    const GstFlowReturn flow = gst_pad_push(direct, copy);
    g_mutex_unlock(&o->directLock);
    /* Flushing and not-linked come with a teardown; anything worse is the output's failure, told
     * on its bus as its own elements tell theirs. */
    if (flow < GST_FLOW_EOS && g_atomic_int_compare_and_exchange(&o->flowFailed, 0, 1))
        GST_ELEMENT_FLOW_ERROR(funnel, flow);
    gst_object_unref(funnel);
    gst_object_unref(direct);
}

/* Keeps the output going at its rate while no frames come. It wakes when a frame would be
 * overdue, not on a poll: once per frame while it sends frames of its own or the stream is slower
 * than the output, and only a few times a second while the stream keeps the output's rate (each
 * look would find a fresh frame; the engine's thread would wake for nothing thirty times a second
 * per output). */
static gboolean onPace(gpointer data) {
    Output* o = data;
    const gint64 now = g_get_monotonic_time();
    const gint64 interval = G_USEC_PER_SEC / MAX(1, o->fps);
    gint64 wake = now + interval;
    g_mutex_lock(&g_feedLock);
    if (o->feed) {
        gint64 last = o->lastPushUs;
        if (tarnic_pace_output(now, interval, o->lastFrameUs, o->streamGapUs, &last, &wake)) {
            GstBuffer* again = o->last && now - o->lastFrameUs < REPEAT_US ? o->last : o->black;
            if (again)
                feedPush(o, again);
        }
        o->lastPushUs = last;
    }
    g_mutex_unlock(&g_feedLock);
    g_source_set_ready_time(o->pacer, wake);
    return G_SOURCE_CONTINUE;
}

static gboolean pacerDispatch(GSource* source, GSourceFunc callback, gpointer data) {
    (void)source;
    return callback ? callback(data) : G_SOURCE_REMOVE;
}

static GSourceFuncs g_pacerFuncs = {.dispatch = pacerDispatch};

static GstCaps* frameCaps(int width, int height, int fps) {
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, width,
                               "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, fps, 1,
                               "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, NULL);
}

static GstBuffer* blackFrame(GstCaps* caps) {
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps))
        return NULL;
    GstBuffer* buffer = gst_buffer_new_allocate(NULL, GST_VIDEO_INFO_SIZE(&info), NULL);
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        memset(map.data, 128, map.size);
        memset(map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, 0), 16,
               (size_t)GST_VIDEO_INFO_PLANE_STRIDE(&info, 0) * (size_t)GST_VIDEO_INFO_HEIGHT(&info));
        gst_buffer_unmap(buffer, &map);
    }
    return buffer;
}

/* Makes output `index` run at the given caps. Without a device it runs only for a stream. */
static void outputEnsure(int index, int width, int height, int fps, gboolean forStream) {
    Output* o = &g_outputs[index];
    o->index = index;
    if (width <= 0 || height <= 0 || fps <= 0) {
        if (o->width > 0) {
            width = o->width;
            height = o->height;
            fps = o->fps;
        } else {
            defaultSize(index, &width, &height, &fps);
        }
    }
    const Slot slot = index == TARNIC_OUTPUT_CAMERA ? SLOT_OUTPUT_CAMERA : SLOT_OUTPUT_DISPLAY;
    const char* override = g_getenv(outputSinkVariable(index));
    char path[sizeof o->devicePath] = "";
    const gboolean hasDevice =
        !o->deviceFailed && (!override || !*override) && findDevice(index, path, sizeof path);
    if (!forStream && !hasDevice && (!override || !*override))
        return;
    /* A device runs at its own rate; the output repeats frames of a slower stream. */
    if (hasDevice) {
        int w, h;
        deviceFormat(index, &w, &h, &fps);
    }
    if (o->pipeline && o->width == width && o->height == height && o->fps == fps && o->device == hasDevice &&
        (!hasDevice || strcmp(path, o->devicePath) == 0))
        return;
    outputTeardown(o);
    g_mutex_lock(&g_feedLock);
    o->width = width;
    o->height = height;
    o->fps = fps;
    g_mutex_unlock(&g_feedLock);
    o->device = hasDevice;
    snprintf(o->devicePath, sizeof o->devicePath, "%s", path);

    GstElement* feed = gst_element_factory_make("appsrc", NULL);
    GstElement* funnel = gst_element_factory_make("funnel", NULL);
    if (!feed || !funnel) {
        problemSet(slot, BASE_OUTPUT + 3 + index, "%s output: GStreamer element missing: %s",
                   index == TARNIC_OUTPUT_CAMERA ? "camera" : "display", feed ? "funnel" : "appsrc");
        if (feed)
            gst_object_unref(gst_object_ref_sink(feed));
        if (funnel)
            gst_object_unref(gst_object_ref_sink(funnel));
        return;
    }
    char problem[512] = "";
    GstElement* sink = outputSink(o, override, problem, sizeof problem);
    if (!sink) {
        gst_object_unref(gst_object_ref_sink(feed));
        gst_object_unref(gst_object_ref_sink(funnel));
        problemSet(slot, BASE_OUTPUT + 3 + index, "output: GStreamer element missing: fakesink");
        return;
    }
    GstCaps* caps = frameCaps(width, height, fps);
    /* A live source that never holds more than two frames: a slow reader sees the newest. */
    g_object_set(feed, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE,
                 "max-buffers", (guint64)2, "block", FALSE, NULL);
    gst_util_set_object_arg(G_OBJECT(feed), "leaky-type", "downstream");
    o->pipeline =
        gst_pipeline_new(index == TARNIC_OUTPUT_CAMERA ? "tarnic-camera-output" : "tarnic-display-output");
    /* Both inputs carry the same caps and time: what the first of them told downstream holds for
     * both, and nothing is told again when the other one pushes. */
    g_object_set(funnel, "forward-sticky-events", FALSE, NULL);
    gst_bin_add_many(GST_BIN(o->pipeline), feed, funnel, sink, NULL);
    gst_element_link_many(feed, funnel, sink, NULL);
    GstPad* direct = gst_pad_new("direct", GST_PAD_SRC);
    GstPad* input = gst_element_request_pad_simple(funnel, "sink_%u");
    gst_pad_set_active(direct, TRUE);
    gst_pad_link(direct, input);
    gst_object_unref(input);
    o->watch = watchBus(o->pipeline, onOutputBus, o);
    g_atomic_int_set(&o->flowFailed, 0);
    g_mutex_lock(&g_feedLock);
    o->feed = gst_object_ref(feed);
    o->direct = direct;
    o->funnel = gst_object_ref(funnel);
    o->black = blackFrame(caps);
    o->lastPushUs = o->lastFrameUs = o->streamGapUs = 0;
    g_mutex_unlock(&g_feedLock);
    /* Stored on the pad and sent ahead of its first frame. */
    gchar* streamId = g_strdup_printf("tarnic-output-%d-direct", index);
    gst_pad_push_event(direct, gst_event_new_stream_start(streamId));
    g_free(streamId);
    gst_pad_push_event(direct, gst_event_new_caps(caps));
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    gst_pad_push_event(direct, gst_event_new_segment(&segment));
    gst_caps_unref(caps);
    o->pacer = g_source_new(&g_pacerFuncs, sizeof(GSource));
    g_source_set_callback(o->pacer, onPace, o, NULL);
    g_source_set_ready_time(o->pacer, 0);
    g_source_attach(o->pacer, g_context);
    if (problem[0])
        problemSet(slot, BASE_OUTPUT + 3 + index, "%s", problem);
    else if (!o->device && !(override && *override) && !o->deviceFailed)
        problemSet(slot, BASE_OUTPUT + 1 + index,
                   "%s output: no v4l2loopback device named \"%s\"; the frames are consumed without one",
                   index == TARNIC_OUTPUT_CAMERA ? "camera" : "display", outputLabel(index));
    else if (!o->deviceFailed)
        problemClear(slot);
    gst_element_set_state(o->pipeline, GST_STATE_PLAYING);
}

/* A stream stopped, or the application stopped the output: only a started output that has its
 * device goes on (black); anything else has nothing left to feed, and a device nobody feeds must
 * not look like a live camera to the programs that read it. */
static void outputRelease(int index) {
    Output* o = &g_outputs[index];
    if (o->pipeline && !(o->device && o->started) && !g_streams[index].on) {
        outputTeardown(o);
        if (!o->deviceFailed)
            problemClear(index == TARNIC_OUTPUT_CAMERA ? SLOT_OUTPUT_CAMERA : SLOT_OUTPUT_DISPLAY);
    }
}

/* --- streams: the streaming-thread side --------------------------------------------------- */

/* --- runs ------------------------------------------------------------------------------------ */

static Run* runNew(const Stream* s) {
    return tarnic_run_new((int)s->kind, s->width, s->height);
}

static gpointer runRef(Run* r) {
    return tarnic_run_ref(r);
}

static void runUnref(gpointer data) {
    tarnic_run_unref(data);
}

static void runUnrefClosure(gpointer data, GClosure* closure) {
    (void)closure;
    tarnic_run_unref(data);
}

static gboolean carriesSound(GstBuffer* buffer) {
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return FALSE;
    const gboolean sound = tarnic_carries_sound((const gint16*)map.data, map.size / 2);
    gst_buffer_unmap(buffer, &map);
    return sound;
}

static GstPadProbeReturn onData(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    Run* s = data;
    TARNIC_TSAN_RECEIVE(s);
    guint64 runningUs = G_MAXUINT64;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (isVideoKind(s->kind) && buffer && GST_BUFFER_PTS_IS_VALID(buffer)) {
        GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
        if (event) {
            const GstSegment* segment = NULL;
            gst_event_parse_segment(event, &segment);
            const guint64 running =
                gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
            if (GST_CLOCK_TIME_IS_VALID(running))
                runningUs = running / 1000;
            gst_event_unref(event);
        }
    }
    tarnic_run_data(s, g_get_monotonic_time(), s->kind == KIND_MIC && carriesSound(buffer));
    if (runningUs != G_MAXUINT64)
        g_front->frameSeen((int)s->kind, runningUs);
    TARNIC_TSAN_HAND_BACK(s);
    return GST_PAD_PROBE_OK;
}

/* Only the first stream of the wanted media is set up; the room may offer more. */
static gboolean onSelectStream(GstElement* source, guint number, GstCaps* caps, gpointer data) {
    (void)source;
    Run* s = data;
    TARNIC_TSAN_RECEIVE(s);
    const GstStructure* structure = caps ? gst_caps_get_structure(caps, 0) : NULL;
    const char* media = structure ? gst_structure_get_string(structure, "media") : NULL;
    const gboolean take = media && strcmp(media, isVideoKind(s->kind) ? "video" : "audio") == 0 &&
                          (g_atomic_int_compare_and_exchange(&s->selected, -1, (gint)number) ||
                           g_atomic_int_get(&s->selected) == (gint)number);
    TARNIC_TSAN_HAND_BACK(s);
    return take;
}

static GstFlowReturn onHandOver(GstAppSink* sink, gpointer data) {
    Run* s = data;
    TARNIC_TSAN_RECEIVE(s);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : NULL;
    if (buffer)
        feedFrame((int)s->kind, s->width, s->height, buffer);
    if (sample)
        gst_sample_unref(sample);
    TARNIC_TSAN_HAND_BACK(s);
    return sample ? GST_FLOW_OK : GST_FLOW_EOS;
}

static Links* linksNew(gboolean video, GstElement* source, GstElement* decodebin, GstElement* chainHead) {
    Links* l = g_new0(Links, 1);
    g_mutex_init(&l->lock);
    g_cond_init(&l->settled);
    l->video = video;
    l->source = gst_object_ref(source);
    l->decodebin = gst_object_ref(decodebin);
    l->chainHead = gst_object_ref(chainHead);
    return l;
}

/* From now on no pad is linked; one being linked right now may still be (see linksSettle). */
static void linksClose(Links* l) {
    g_mutex_lock(&l->lock);
    l->closing = TRUE;
    g_mutex_unlock(&l->lock);
    g_signal_handlers_disconnect_by_data(l->source, l);
    g_signal_handlers_disconnect_by_data(l->decodebin, l);
}

/* Once the pipeline is stopped and its threads are gone. */
static void linksFree(Links* l) {
    gst_object_unref(l->source);
    gst_object_unref(l->decodebin);
    gst_object_unref(l->chainHead);
    g_mutex_clear(&l->lock);
    g_cond_clear(&l->settled);
    g_free(l);
}

/* After linksClose: waits for the links under way, before the pipeline is stopped. */
static void linksSettle(Links* l) {
    g_mutex_lock(&l->lock);
    while (l->linking > 0)
        g_cond_wait(&l->settled, &l->lock);
    g_mutex_unlock(&l->lock);
}

static void linkOnce(Links* l, GstPad* pad, GstElement* to) {
    g_mutex_lock(&l->lock);
    const gboolean closing = l->closing;
    if (!closing)
        ++l->linking;
    g_mutex_unlock(&l->lock);
    if (closing)
        return;
    GstPad* sink = gst_element_get_static_pad(to, "sink");
    if (sink && !gst_pad_is_linked(sink))
        gst_pad_link(pad, sink);
    if (sink)
        gst_object_unref(sink);
    g_mutex_lock(&l->lock);
    if (--l->linking == 0)
        g_cond_broadcast(&l->settled);
    g_mutex_unlock(&l->lock);
}

static void onRtspPad(GstElement* source, GstPad* pad, gpointer data) {
    (void)source;
    Links* l = data;
    TARNIC_TSAN_RECEIVE(l);
    linkOnce(l, pad, l->decodebin);
}

static void onDecodedPad(GstElement* decodebin, GstPad* pad, gpointer data) {
    (void)decodebin;
    Links* l = data;
    TARNIC_TSAN_RECEIVE(l);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, NULL);
    const GstStructure* structure = caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : NULL;
    const gboolean wanted = structure && g_str_has_prefix(gst_structure_get_name(structure),
                                                          l->video ? "video/x-raw" : "audio/x-raw");
    if (caps)
        gst_caps_unref(caps);
    if (wanted)
        linkOnce(l, pad, l->chainHead);
}

/* --- streams: the sound thread's side ----------------------------------------------------- */

/* Tells the stream's bus watch on the engine's thread what came of a start. */
static void tellStart(SoundRun* run, const char* what, const char* detail) {
    GstBus* bus = gst_element_get_bus(run->pipeline);
    GstStructure* structure = gst_structure_new(what, "detail", G_TYPE_STRING, detail, NULL);
    gst_bus_post(bus, gst_message_new_application(GST_OBJECT(run->pipeline), structure));
    gst_object_unref(bus);
}

/* Sound entering the microphone's sink says nothing of its reaching the virtual microphone:
 * pipewire-pulse, its main thread held up for a moment, can go on taking a stream's sound without
 * ever playing it, for good (and its own clock of the stream may go on as well). So while the
 * microphone's pipeline runs, the feed sink's monitor is watched as well: sound that entered the
 * sink and is not carried by the monitor long after, while the monitor delivers (silence), is lost
 * on its way; a server held up holds up both, and is no loss.
 *
 * The check only has to notice silence within the stall time (seconds), so it asks the server for
 * the monitor's peaks, five a second: a recording of the monitor itself, however coarse (mono,
 * 8 kHz, 100 ms fragments), gets a piece each time the server mixes the sink, some 170 a second
 * whatever its buffer and fragment times, and wakes our thread and a pulse thread that often. */
enum { MONITOR_PEAKS_PER_SECOND = 5 };

static void onMonitorPeak(gpointer data, gboolean sound) {
    SoundRun* run = data;
    Run* r = run->monitorRun;
    TARNIC_TSAN_RECEIVE(r);
    tarnic_run_monitor(r, g_get_monotonic_time(), sound);
    TARNIC_TSAN_HAND_BACK(r);
}

static void tellStart(SoundRun* run, const char* what, const char* detail);

/* The monitor cannot be watched: the stream fails as it would on its sink's failure. */
static void onMonitorFailed(gpointer data, const char* why) {
    tellStart(data, "tarnic-sound-failed", why);
}

static void monitorStart(SoundRun* run) {
    char device[128];
    snprintf(device, sizeof device, "%s" TARNIC_MONITOR_SUFFIX, run->feedDevice);
    static const TarnicPeaksHooks hooks = {.peak = onMonitorPeak, .failed = onMonitorFailed};
    run->monitor = tarnic_peaks_start(device, "Lumiroom RQ Assist", MONITOR_PEAKS_PER_SECOND, &hooks, run);
    if (!run->monitor)
        tellStart(run, "tarnic-sound-failed", "cannot watch the microphone's monitor");
}

static void soundStart(gpointer data) {
    SoundRun* run = data;
    if (!g_atomic_int_get(&run->dropped)) {
        /* The devices may have gone while the start waited its turn (see streamStart). */
        char error[512] = "";
        const int ready = g_front->soundReady(error, sizeof error);
        if (g_atomic_int_get(&run->dropped))
            ;
        else if (!ready)
            tellStart(run, "tarnic-no-sound-device", error);
        else {
            if (run->feedSink)
                g_object_set(run->feedSink, "device", run->feedDevice, NULL);
            if (gst_element_set_state(run->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
                tellStart(run, "tarnic-not-started", "the pipeline did not start"); /* after its error */
            else if (run->monitorRun)
                monitorStart(run);
        }
    }
    g_atomic_int_set(&run->started, TRUE);
}

static void soundStop(gpointer data) {
    SoundRun* run = data;
    tarnic_peaks_stop(run->monitor);
    if (run->monitorRun)
        runUnref(run->monitorRun);
    if (run->links)
        linksSettle(run->links);
    gst_element_set_state(run->pipeline, GST_STATE_NULL);
    gst_object_unref(run->pipeline);
    if (run->feedSink)
        gst_object_unref(run->feedSink);
    if (run->links)
        linksFree(run->links);
    g_free(run);
}

/* --- streams: the engine-thread side ------------------------------------------------------ */

static void streamStart(Stream* s);

static void streamTeardown(Stream* s) {
    if (s->resolving) {
        g_cancellable_cancel(s->resolving);
        g_object_unref(s->resolving);
        s->resolving = NULL;
    }
    unwatch(&s->watch);
    if (s->links)
        linksClose(s->links);
    if (s->sound) {
        SoundRun* run = s->sound;
        g_atomic_int_set(&run->dropped, TRUE);
        run->links = s->links;
        s->links = NULL;
        s->sound = NULL;
        gst_object_unref(s->pipeline); /* the sound thread stops it, with its own reference */
        s->pipeline = NULL;
        g_front->soundJob(soundStop, run);
        trimSoon();
    }
    if (s->pipeline) {
        if (s->links)
            linksSettle(s->links);
        gst_element_set_state(s->pipeline, GST_STATE_NULL);
        gst_object_unref(s->pipeline);
        s->pipeline = NULL;
        trimSoon();
    }
    if (s->links) {
        linksFree(s->links);
        s->links = NULL;
    }
    if (s->run) {
        runUnref(s->run);
        s->run = NULL;
    }
    tickFollowStreams();
    if (isVideo(s))
        g_front->streamEnded((int)s->kind);
}

static void speakerStart(Stream* s);

static gboolean onRetry(gpointer data) {
    Stream* s = data;
    unwatch(&s->retry);
    if (s->on && !superseded(s)) {
        if (s->kind == KIND_SPEAKER)
            speakerStart(s);
        else
            streamStart(s);
    }
    return G_SOURCE_REMOVE;
}

static void scheduleRetry(Stream* s) {
    unwatch(&s->retry);
    s->backoffMs = tarnic_retry_pause_ms(s->backoffMs);
    s->retry = g_timeout_source_new(s->backoffMs);
    g_source_set_callback(s->retry, onRetry, s, NULL);
    g_source_attach(s->retry, g_context);
}

static const char* target(const Stream* s) {
    return s->kind == KIND_SPEAKER ? s->host : s->location;
}

/* Records what went wrong, stops the pipeline and, unless retrying cannot help, tries again. */
static void streamFail(Stream* s, int failure, const char* detail) {
    const char* sep = detail && *detail ? ": " : "";
    if (superseded(s))
        ; /* a later call has replaced this stream: its failure tells nothing */
    else if (s->kind == KIND_SPEAKER)
        problemSet(slotOf(s->kind), baseOf(s->kind) + failure, "%s %s:%d: %s%s%s", kindName(s->kind), s->host,
                   s->port, failureName(failure), sep, detail ? detail : "");
    else
        problemSet(slotOf(s->kind), baseOf(s->kind) + failure, "%s%s%s: %s%s%s", kindName(s->kind),
                   *target(s) ? " " : "", target(s), failureName(failure), detail && *detail ? ": " : "",
                   detail ? detail : "");
    streamTeardown(s);
    s->healthy = FALSE;
    if (s->on && failure != FAIL_PARAMETER && failure != FAIL_MISSING)
        scheduleRetry(s);
}

static int classify(const Stream* s, const GError* error, GstObject* source, const char* debug) {
    const char* factory = factoryOf(source);
    if (error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN)
        return FAIL_DECODE;
    if (error->domain == GST_STREAM_ERROR &&
        (error->code == GST_STREAM_ERROR_CODEC_NOT_FOUND || error->code == GST_STREAM_ERROR_DECODE ||
         error->code == GST_STREAM_ERROR_FORMAT || error->code == GST_STREAM_ERROR_WRONG_TYPE ||
         error->code == GST_STREAM_ERROR_TYPE_NOT_FOUND || error->code == GST_STREAM_ERROR_DEMUX))
        return FAIL_DECODE;
    if (debug && strstr(debug, "not-negotiated"))
        return FAIL_DECODE;
    if (strcmp(factory, "pulsesink") == 0 || strcmp(factory, "pulsesrc") == 0)
        return FAIL_SOUND;
    if (strcmp(factory, "udpsink") == 0)
        return FAIL_OPEN;
    if (error->domain == GST_RESOURCE_ERROR) {
        if (strstr(error->message, "imeout") || (debug && strstr(debug, "imeout")))
            return FAIL_TIMEOUT;
        /* The room answered, but with nothing of the wanted media. */
        if (g_atomic_int_get(&s->run->selected) < 0 && strstr(error->message, "No supported stream"))
            return FAIL_DECODE;
        return FAIL_OPEN;
    }
    return FAIL_LOST;
}

static void rememberTcp(const char* location) {
    for (GSList* l = g_tcpOnly; l; l = l->next) {
        if (strcmp(l->data, location) == 0)
            return;
    }
    g_tcpOnly = g_slist_prepend(g_tcpOnly, g_strdup(location));
}

static gboolean needsTcp(const char* location) {
    for (GSList* l = g_tcpOnly; l; l = l->next) {
        if (strcmp(l->data, location) == 0)
            return TRUE;
    }
    return FALSE;
}

static gboolean onStreamBus(GstBus* bus, GstMessage* message, gpointer data) {
    (void)bus;
    Stream* s = data;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        GError* error = NULL;
        gchar* debug = NULL;
        gst_message_parse_error(message, &error, &debug);
        const int failure = classify(s, error, GST_MESSAGE_SRC(message), debug);
        GST_DEBUG("%s error from %s: %s (%s)", kindName(s->kind), GST_MESSAGE_SRC_NAME(message),
                  error->message, debug ? debug : "");
        streamFail(s, failure, error->message);
        g_clear_error(&error);
        g_free(debug);
        break;
    }
    case GST_MESSAGE_EOS:
        streamFail(s, FAIL_LOST, "the room ended the stream");
        break;
    case GST_MESSAGE_WARNING: {
        GError* error = NULL;
        gst_message_parse_warning(message, &error, NULL);
        const char* factory = factoryOf(GST_MESSAGE_SRC(message));
        if (strcmp(factory, "rtspsrc") == 0 && strstr(error->message, "UDP") && strstr(error->message, "tcp"))
            rememberTcp(s->location);
        else if (s->kind == KIND_SPEAKER && strcmp(factory, "udpsink") == 0 && !superseded(s))
            problemSet(SLOT_SPEAKER, BASE_SPEAKER + FAIL_OPEN, "speaker %s:%d: cannot send: %s", s->host,
                       s->port, error->message);
        g_clear_error(&error);
        break;
    }
    case GST_MESSAGE_APPLICATION: {
        const GstStructure* structure = gst_message_get_structure(message);
        const char* detail = structure ? gst_structure_get_string(structure, "detail") : NULL;
        if (gst_message_has_name(message, "tarnic-no-sound-device") ||
            gst_message_has_name(message, "tarnic-sound-failed"))
            streamFail(s, FAIL_SOUND, detail);
        else if (gst_message_has_name(message, "tarnic-not-started"))
            streamFail(s, FAIL_OPEN, detail);
        break;
    }
    case GST_MESSAGE_ELEMENT:
        if (gst_message_has_name(message, "GstRTSPSrcTimeout"))
            streamFail(s, FAIL_LOST, "the room stopped sending");
        break;
    default:
        break;
    }
    return G_SOURCE_CONTINUE;
}

static void configureRtsp(Stream* s, GstElement* source) {
    g_object_set(source, "location", s->location, "latency", (guint)RTSP_LATENCY_MS, "timeout",
                 (guint64)UDP_WAIT_US, "tcp-timeout", (guint64)TCP_TIMEOUT_US, "user-agent",
                 "Lumiroom RQ Assist", NULL);
    gst_util_set_object_arg(G_OBJECT(source), "protocols", needsTcp(s->location) ? "tcp" : "udp+tcp");
    g_signal_connect_data(source, "select-stream", G_CALLBACK(onSelectStream), runRef(s->run),
                          runUnrefClosure, 0);
}

/* rtspsrc ! decodebin ! chainHead, linked as their pads appear. */
static void linkDynamic(Stream* s, GstElement* source, GstElement* decodebin, GstElement* chainHead) {
    s->links = linksNew(isVideo(s), source, decodebin, chainHead);
    g_signal_connect(source, "pad-added", G_CALLBACK(onRtspPad), s->links);
    g_signal_connect(decodebin, "pad-added", G_CALLBACK(onDecodedPad), s->links);
}

/* Each build has a name of its own: a pipeline being torn down may still be about. */
static GstElement* pipelineNew(Stream* s) {
    char name[64];
    snprintf(name, sizeof name, "%s-%u", kindName(s->kind), ++s->builds);
    return gst_pipeline_new(name);
}

static void probeData(Stream* s, GstElement* element) {
    GstPad* pad = gst_element_get_static_pad(element, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, onData, runRef(s->run), runUnref);
    gst_object_unref(pad);
}

static GstElement* buildVideo(Stream* s, const char** missing) {
    enum { SRC, DEC, RATE, SCALE, CONVERT, CAPS, SINK, COUNT };
    const char* const names[] = {"rtspsrc",      "decodebin",  "videorate", "videoscale",
                                 "videoconvert", "capsfilter", "appsink"};
    GstElement* e[COUNT];
    if ((*missing = makeAll(names, e, COUNT)))
        return NULL;
    configureRtsp(s, e[SRC]);
    g_object_set(e[DEC], "force-sw-decoders", TRUE, NULL);
    /* No burst of copies to fill the time before the first frame or a long gap. */
    g_object_set(e[RATE], "skip-to-first", TRUE, "max-duplication-time", (guint64)(500 * GST_MSECOND), NULL);
    GstCaps* caps = frameCaps(s->width, s->height, s->fps);
    g_object_set(e[CAPS], "caps", caps, NULL);
    gst_caps_unref(caps);
    g_object_set(e[SINK], "sync", FALSE, "max-buffers", 1u, "drop", TRUE, NULL);
    GstAppSinkCallbacks callbacks = {0};
    callbacks.new_sample = onHandOver;
    gst_app_sink_set_callbacks(GST_APP_SINK(e[SINK]), &callbacks, runRef(s->run), runUnref);
    GstElement* pipeline = pipelineNew(s);
    gst_bin_add_many(GST_BIN(pipeline), e[SRC], e[DEC], e[RATE], e[SCALE], e[CONVERT], e[CAPS], e[SINK],
                     NULL);
    gst_element_link_many(e[RATE], e[SCALE], e[CONVERT], e[CAPS], e[SINK], NULL);
    linkDynamic(s, e[SRC], e[DEC], e[RATE]);
    probeData(s, e[SINK]);
    return pipeline;
}

#define FEED_SINK_NAME "feed"

static GstElement* buildMic(Stream* s, const char** missing) {
    enum { SRC, DEC, CONVERT, RESAMPLE, CAPS, SINK, COUNT };
    const char* const names[] = {"rtspsrc",       "decodebin",  "audioconvert",
                                 "audioresample", "capsfilter", "pulsesink"};
    GstElement* e[COUNT];
    if ((*missing = makeAll(names, e, COUNT)))
        return NULL;
    configureRtsp(s, e[SRC]);
    g_object_set(e[DEC], "force-sw-decoders", TRUE, NULL);
    GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=2");
    g_object_set(e[CAPS], "caps", caps, NULL);
    gst_caps_unref(caps);
    /* Its device is set on the sound thread (see SoundRun). */
    gst_object_set_name(GST_OBJECT(e[SINK]), FEED_SINK_NAME);
    g_object_set(e[SINK], "client-name", "Lumiroom RQ Assist", "buffer-time", (gint64)TARNIC_MIC_BUFFER_US,
                 "latency-time", (gint64)TARNIC_MIC_LATENCY_US, NULL);
    GstElement* pipeline = pipelineNew(s);
    gst_bin_add_many(GST_BIN(pipeline), e[SRC], e[DEC], e[CONVERT], e[RESAMPLE], e[CAPS], e[SINK], NULL);
    gst_element_link_many(e[CONVERT], e[RESAMPLE], e[CAPS], e[SINK], NULL);
    linkDynamic(s, e[SRC], e[DEC], e[CONVERT]);
    probeData(s, e[SINK]);
    return pipeline;
}

static GstElement* buildSpeaker(Stream* s, const char** missing) {
    enum { SRC, CONVERT, RESAMPLE, CAPS, PAY, SINK, COUNT };
    const char* const names[] = {"pulsesrc",   "audioconvert", "audioresample",
                                 "capsfilter", "rtpL16pay",    "udpsink"};
    GstElement* e[COUNT];
    if ((*missing = makeAll(names, e, COUNT)))
        return NULL;
    char device[96];
    tarnic_audio_name(device, sizeof device, TARNIC_SPEAKER_SINK, TARNIC_MONITOR_SUFFIX);
    g_object_set(e[SRC], "device", device, "client-name", "Lumiroom RQ Assist", "buffer-time",
                 (gint64)TARNIC_SPEAKER_BUFFER_US, "latency-time", (gint64)TARNIC_SPEAKER_LATENCY_US, NULL);
    GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16BE,rate=48000,channels=2");
    g_object_set(e[CAPS], "caps", caps, NULL);
    gst_caps_unref(caps);
    g_object_set(e[PAY], "pt", 96, NULL);
    g_object_set(e[SINK], "host", s->address, "port", s->port, "sync", FALSE, "async", FALSE, NULL);
    GstElement* pipeline = pipelineNew(s);
    gst_bin_add_many(GST_BIN(pipeline), e[SRC], e[CONVERT], e[RESAMPLE], e[CAPS], e[PAY], e[SINK], NULL);
    gst_element_link_many(e[SRC], e[CONVERT], e[RESAMPLE], e[CAPS], e[PAY], e[SINK], NULL);
    probeData(s, e[SINK]);
    return pipeline;
}

static void streamStart(Stream* s) {
    streamTeardown(s);
    s->startedUs = g_get_monotonic_time();
    s->healthy = FALSE;
    s->run = runNew(s);

    if (isVideo(s))
        outputEnsure((int)s->kind, s->width, s->height, s->fps, TRUE);
    if (!isVideo(s)) {
        /* The pulse elements leave a thread behind when they cannot open their device, so they
         * start only while the sound watch sees the devices standing (it asks the server itself;
         * the engine never waits for it). */
        char error[512] = "";
        if (!g_front->soundReady(error, sizeof error)) {
            streamFail(s, FAIL_SOUND, error);
            return;
        }
    }
    const char* missing = NULL;
    GstElement* pipeline = isVideo(s)            ? buildVideo(s, &missing)
                           : s->kind == KIND_MIC ? buildMic(s, &missing)
                                                 : buildSpeaker(s, &missing);
    if (!pipeline) {
        streamFail(s, FAIL_MISSING, missing);
        return;
    }
    s->pipeline = pipeline;
    s->watch = watchBus(pipeline, onStreamBus, s);
    tickFollowStreams();
    TARNIC_TSAN_PUBLISH(s->run);
    if (s->links)
        TARNIC_TSAN_PUBLISH(s->links);
    if (!isVideo(s)) {
        s->sound = g_new0(SoundRun, 1);
        s->sound->pipeline = gst_object_ref(pipeline);
        if (s->kind == KIND_MIC) {
            s->sound->feedSink = gst_bin_get_by_name(GST_BIN(pipeline), FEED_SINK_NAME);
            tarnic_audio_name(s->sound->feedDevice, sizeof s->sound->feedDevice, TARNIC_MIC_FEED_SINK, NULL);
            s->sound->monitorRun = runRef(s->run);
        }
        g_front->soundJob(soundStart, s->sound);
        return;
    }
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        /* The error is on the bus already; read it here so the failure is told at once. */
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        gst_object_unref(bus);
        if (message) {
            GError* error = NULL;
            gchar* debug = NULL;
            gst_message_parse_error(message, &error, &debug);
            const int failure = classify(s, error, GST_MESSAGE_SRC(message), debug);
            streamFail(s, failure, error->message);
            g_clear_error(&error);
            g_free(debug);
            gst_message_unref(message);
        } else {
            streamFail(s, FAIL_OPEN, "the pipeline did not start");
        }
    }
}

static void onResolved(GObject* resolver, GAsyncResult* result, gpointer data) {
    Stream* s = data;
    GError* error = NULL;
    GList* addresses = g_resolver_lookup_by_name_finish(G_RESOLVER(resolver), result, &error);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_clear_error(&error);
        return;
    }
    g_clear_object(&s->resolving);
    if (!s->on || superseded(s)) {
        g_resolver_free_addresses(addresses);
        g_clear_error(&error);
        return;
    }
    if (!addresses) {
        problemSet(SLOT_SPEAKER, BASE_SPEAKER + FAIL_OPEN, "speaker %s:%d: host not found: %s", s->host,
                   s->port, error ? error->message : "no address");
        g_clear_error(&error);
        scheduleRetry(s);
        return;
    }
    gchar* text = g_inet_address_to_string(addresses->data);
    snprintf(s->address, sizeof s->address, "%s", text);
    g_free(text);
    g_resolver_free_addresses(addresses);
    streamStart(s);
}

/* The speaker host may be a name: it is looked up without holding up the engine. */
static void speakerStart(Stream* s) {
    if (g_hostname_is_ip_address(s->host)) {
        snprintf(s->address, sizeof s->address, "%s", s->host);
        streamStart(s);
        return;
    }
    GResolver* resolver = g_resolver_get_default();
    s->resolving = g_cancellable_new();
    g_resolver_lookup_by_name_async(resolver, s->host, s->resolving, onResolved, s);
    g_object_unref(resolver);
}

/* Checks what a caller handed over; a bad parameter is told and nothing starts. */
static const char* invalidParameter(const Command* c) {
    if (c->tooLong)
        return c->kind == KIND_SPEAKER ? "host too long" : "location too long";
    if (c->kind == KIND_SPEAKER) {
        if (!c->text[0])
            return "no host";
        if (c->port <= 0 || c->port > 65535)
            return "port out of range";
        return NULL;
    }
    if (!c->text[0])
        return "no location";
    if (!gst_uri_is_valid(c->text) ||
        !(g_str_has_prefix(c->text, "rtsp://") || g_str_has_prefix(c->text, "rtsps://") ||
          g_str_has_prefix(c->text, "rtspt://") || g_str_has_prefix(c->text, "rtspu://")))
        return "not an RTSP location";
    if (c->kind == KIND_CAMERA || c->kind == KIND_DISPLAY) {
        if (c->width < 16 || c->width > 8192 || c->height < 16 || c->height > 8192)
            return "size out of range";
        if (c->fps < 1 || c->fps > 240)
            return "frame rate out of range";
    }
    return NULL;
}

static void streamOn(const Command* c) {
    Stream* s = &g_streams[c->kind];
    s->epoch = c->epoch;
    streamTeardown(s);
    unwatch(&s->retry);
    problemClear(slotOf(c->kind));
    s->on = TRUE;
    s->backoffMs = 0;
    s->playStalls = 0;
    g_strlcpy(s->location, c->kind == KIND_SPEAKER ? "" : c->text, sizeof s->location);
    g_strlcpy(s->host, c->kind == KIND_SPEAKER ? c->text : "", sizeof s->host);
    /* Even sizes: readers of a virtual camera reject odd ones. */
    s->width = c->width & ~1;
    s->height = c->height & ~1;
    s->fps = c->fps;
    s->port = c->port;
    if (isVideo(s))
        g_outputs[c->kind].deviceFailed = FALSE; /* each switch-on tries the device again */
    const char* invalid = invalidParameter(c);
    if (invalid) {
        streamFail(s, FAIL_PARAMETER, invalid);
        return;
    }
    if (c->kind == KIND_SPEAKER)
        speakerStart(s);
    else
        streamStart(s);
}

static void streamOff(Kind kind, gint epoch) {
    Stream* s = &g_streams[kind];
    s->epoch = epoch;
    s->on = FALSE;
    unwatch(&s->retry);
    streamTeardown(s);
    problemClear(slotOf(kind));
    if (isVideo(s))
        outputRelease((int)kind);
    if (kind == KIND_SPEAKER)
        g_front->soundMoving(); /* no stream left whose sound could come back */
}

/* The speaker's stream records the virtual speaker on this machine: when it moves nothing, the
 * room is not to blame but the devices, which the sound watch then looks into. */
static void speakerStalled(const Stream* s) {
    if (s->kind == KIND_SPEAKER && !superseded(s))
        g_front->soundStalled();
}

/* The room's sound enters the microphone's sink, but the server plays none of it: the stream is
 * started anew, and where a new stream did not mend it either, the sound watch looks into the
 * devices. The loss is told at the first stall and stays told until the sound plays again. */
static void microphoneStalled(Stream* s) {
    if (++s->playStalls > 1 && !superseded(s))
        g_front->soundStalled();
    streamFail(s, FAIL_LOST, "the sound server plays none of the room's sound");
}

static gboolean onTick(gpointer data) {
    (void)data;
    const gint64 now = g_get_monotonic_time();
    for (int k = 0; k < KIND_COUNT; ++k) {
        Stream* s = &g_streams[k];
        if (!s->pipeline)
            continue;
        const TarnicRunState d = tarnic_run_state(s->run);
        const gboolean got = d.got;
        const gint64 last = d.lastUs;
        /* The microphone is well once its sound reaches the virtual microphone, not when it
         * enters the sink. */
        const gboolean flowing = got && (s->kind != KIND_MIC || d.heard);
        if (got) {
            if (!s->healthy && flowing) {
                s->playStalls = 0;
                s->healthy = TRUE;
                s->backoffMs = 0;
                problemClear(slotOf(s->kind));
                if (s->kind == KIND_SPEAKER)
                    g_front->soundMoving();
            }
            if (now - last > STALL_US) {
                speakerStalled(s);
                streamFail(s, FAIL_LOST, "no data for 3 s");
            } else if (s->kind == KIND_MIC && d.unheardLong) {
                microphoneStalled(s);
            }
        } else if (now - s->startedUs > OPEN_TIMEOUT_US) {
            if (s->sound && !g_atomic_int_get(&s->sound->started)) {
                streamFail(s, FAIL_SOUND, "the sound server does not answer");
            } else {
                speakerStalled(s);
                streamFail(s, FAIL_TIMEOUT, "nothing arrived within 10 s");
            }
        }
    }
    return G_SOURCE_CONTINUE;
}

/* --- the engine's thread ---------------------------------------------------------------- */

static void run(const Command* c) {
    switch (c->type) {
    case CMD_OUTPUT_START:
        g_outputs[c->index].index = c->index;
        g_outputs[c->index].started = TRUE;
        g_outputs[c->index].deviceFailed = FALSE;
        /* A running stream keeps its output at its own size. */
        if (g_streams[c->index].pipeline)
            outputEnsure(c->index, g_streams[c->index].width, g_streams[c->index].height,
                         g_streams[c->index].fps, FALSE);
        else
            outputEnsure(c->index, c->width, c->height, c->fps, FALSE);
        break;
    case CMD_OUTPUT_STOP:
        g_outputs[c->index].started = FALSE;
        outputRelease(c->index);
        break;
    case CMD_OUTPUTS_DESTROY:
        for (int i = 0; i < 2; ++i) {
            g_outputs[i].started = FALSE;
            if (!g_streams[i].on) {
                outputTeardown(&g_outputs[i]);
                problemClear(i == 0 ? SLOT_OUTPUT_CAMERA : SLOT_OUTPUT_DISPLAY);
            }
        }
        break;
    /* A later on or off call of the stream waits in the queue and undoes whatever this one
     * would do: a burst of switching ends in the last state asked for, without building and
     * tearing down every pipeline on the way. */
    case CMD_STREAM_ON:
        if (c->epoch == g_front->epoch(c->kind))
            streamOn(c);
        break;
    case CMD_STREAM_OFF:
        if (c->epoch == g_front->epoch(c->kind))
            streamOff(c->kind, c->epoch);
        break;
    case CMD_SOUND_BACK:
        /* The streams that wait for the devices start now rather than at their next retry. */
        for (int k = KIND_MIC; k <= KIND_SPEAKER; ++k) {
            Stream* s = &g_streams[k];
            if (s->on && !s->pipeline && !s->resolving && s->retry && !superseded(s)) {
                unwatch(&s->retry);
                s->backoffMs = 0;
                if (s->kind == KIND_SPEAKER)
                    speakerStart(s);
                else
                    streamStart(s);
            }
        }
        break;
    case CMD_SOUND_LET_GO:
        /* Gone with the devices, a stream would be moved to the desktop's own devices: the room's
         * voice to the laptop's speakers, the laptop's microphone to the room. They wait for the
         * devices' return instead. */
        for (int k = KIND_MIC; k <= KIND_SPEAKER; ++k) {
            Stream* s = &g_streams[k];
            if (s->on && s->pipeline && !superseded(s)) {
                streamTeardown(s);
                s->healthy = FALSE;
                scheduleRetry(s);
            }
        }
        break;
    case CMD_STOP:
        for (int k = 0; k < KIND_COUNT; ++k)
            streamOff((Kind)k, g_front->epoch((Kind)k));
        for (int i = 0; i < 2; ++i) {
            outputTeardown(&g_outputs[i]);
            g_outputs[i].deviceFailed = FALSE;
            g_outputs[i].started = FALSE;
        }
        g_slist_free_full(g_tcpOnly, g_free);
        g_tcpOnly = NULL;
        break;
    }
}

/* rtspsrc before GStreamer 1.25 forgets the sequence number of its events as it stops, while its
 * own thread may still be passing on the first events of a stream that comes over TCP: each of
 * those prints this critical warning (the event just keeps the number it had, and later versions
 * keep the number instead). A room's stream switched off just as it starts does that, so exactly
 * this warning is left out where GStreamer still gives it; every other message goes on as before. */
static const char kForgottenSeqnum[] =
    "gst_event_set_seqnum: assertion 'seqnum != GST_SEQNUM_INVALID' failed";

static void onGstMessage(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
    if (message && strcmp(message, kForgottenSeqnum) == 0)
        return;
    g_log_default_handler(domain, level, message, data);
}

static void quietForgottenSeqnum(void) {
    static gsize done;
    guint major, minor, micro, nano;
    gst_version(&major, &minor, &micro, &nano);
    if (major == 1 && minor < 25 && g_once_init_enter(&done)) {
        g_log_set_handler("GStreamer", G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION,
                          onGstMessage, NULL);
        g_once_init_leave(&done, 1);
    }
}

/* GStreamer's start reads its whole plug-in registry, tens of milliseconds: it runs on the
 * engine's thread, so no caller waits for it. After the first time it returns at once. */
static int start(const TarnicFront* front, char* error, size_t size) {
    g_front = front;
    /* Each stream's kind is set here, before any streaming thread can read it, and never again. */
    for (int k = 0; k < KIND_COUNT; ++k)
        g_streams[k].kind = (Kind)k;
    GError* failure = NULL;
    if (!gst_init_check(NULL, NULL, &failure)) {
        snprintf(error, size, "%s", failure ? failure->message : "unknown reason");
        g_clear_error(&failure);
        return 0;
    }
    if (!tarnic_debug)
        GST_DEBUG_CATEGORY_INIT(tarnic_debug, "tarnic", 0, "Lumiroom media bridge");
    quietForgottenSeqnum();
    return 1;
}

static void begin(GMainContext* context) {
    g_context = context;
    tickFollowStreams();
}

static void end(void) {
    unwatch(&g_tick);
    unwatch(&g_trim);
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

__attribute__((visibility("default"))) const TarnicGst* tarnic_backend(void) {
    static const TarnicGst table = {.start = start, .begin = begin, .run = run, .end = end};
    return &table;
}
