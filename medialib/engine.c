/* The media bridge's engine, the part a caller's thread reaches: the command queue and the
 * engine's thread, the problems, the frame clocks and the epochs, and the virtual sound devices.
 * None of it needs GStreamer; the streams themselves are built by the GStreamer half
 * (engine_gst.c), which the engine's thread loads from beside this library when it starts.
 * Loading this library thus costs its caller little, and the engine's thread pays for GStreamer
 * once the application's start has settled.
 */
#define _GNU_SOURCE
#include "engine.h"

#include "engine_gst.h"
#include "vaudio.h"

#include <dlfcn.h>
#include <glib.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

typedef struct {
    guint64 base; /* running time counted by earlier streams */
    guint64 last;
} FrameClock;

typedef struct {
    int32_t code;
    guint64 seq;
    char text[512];
} Problem;

/* Thread and queue, under g_lock. */
static GMutex g_lock;
static GMutex g_stopLock; /* one release at a time */
static GThread* g_thread;
static GMainContext* g_context;
static GMainLoop* g_loop;
static GQueue g_queue = G_QUEUE_INIT;
static gboolean g_drainQueued;

/* A sound stream's handing back of the virtual devices (CMD_SOUND_LET_GO), awaited by the sound
 * server's watch: the newest one carried out, under g_letGoLock. */
#define LET_GO_WAIT_US (2 * G_USEC_PER_SEC)
static GMutex g_letGoLock;
static GCond g_letGoCond;
static gint g_letGoAsked;
static gint g_letGoDone;

/* The sound thread, under g_jobLock: where the sound streams start and stop, and where a let-go
 * is told done once their pipelines stopped. While the sound server hangs, the pulse elements'
 * state changes (and a caps query that reaches them) wait until it answers again, for minutes if
 * need be; here they wait in order and hold up neither a video command nor a release. A release
 * waits for the jobs only while they move on: a job that has run for a second waits for a server
 * that hangs, and the thread finishes the jobs on its own once the server answers. */
#define SOUND_JOB_STUCK_US G_USEC_PER_SEC
typedef struct {
    void (*run)(gpointer data);
    gpointer data;
} SoundJob;
static GMutex g_jobLock;
static GCond g_jobCond;
static GQueue g_jobs = G_QUEUE_INIT;
static GThread* g_jobThread;
static gboolean g_jobAlive;
static gboolean g_jobQuit;  /* end once the queue is empty */
static gint64 g_jobSinceUs; /* when the running job began; 0 while none runs */

/* The engine is started while the application itself is still starting, and loading GStreamer
 * beside it (libraries, the plug-in registry) slows that start down. So the engine's thread
 * waits until the start has settled before it loads GStreamer, unless a stream or a release
 * wants the engine sooner; outputs without a stream can wait that long. */
#define START_SETTLE_US (G_USEC_PER_SEC / 2)
static GCond g_startCond;   /* with g_lock */
static gboolean g_streamAsked; /* since the thread started */
static gboolean g_stopAsked;

/* The GStreamer half, under g_gstLock. Once loaded it stays for good, as GStreamer itself does:
 * neither can be unloaded and started again. */
static GMutex g_gstLock;
static const TarnicGst* g_gst;
static gint g_gstReady;
static gboolean g_gstBegun; /* the engine's thread: the half runs on its loop */

static GMutex g_dataLock;
static FrameClock g_clocks[2];

/* Bumped by every on and off call of a stream, so work for a stream that a later call has
 * already replaced tells nothing and starts nothing. */
static gint g_epochs[KIND_COUNT];

static GMutex g_problemLock;
static Problem g_problems[SLOT_COUNT];
static guint64 g_problemSeq;

/* --- problems --------------------------------------------------------------------------- */

static void problemSetText(Slot slot, int32_t code, const char* text) {
    g_mutex_lock(&g_problemLock);
    Problem* p = &g_problems[slot];
    p->code = code;
    p->seq = ++g_problemSeq;
    snprintf(p->text, sizeof p->text, "%s", text);
    g_mutex_unlock(&g_problemLock);
}

static void problemSet(Slot slot, int32_t code, const char* format, ...) G_GNUC_PRINTF(3, 4);

static void problemSet(Slot slot, int32_t code, const char* format, ...) {
    char text[sizeof g_problems[0].text];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    problemSetText(slot, code, text);
}

static void problemClear(Slot slot) {
    g_mutex_lock(&g_problemLock);
    g_problems[slot].code = 0;
    g_problems[slot].text[0] = '\0';
    g_mutex_unlock(&g_problemLock);
}

static void problemClearCode(Slot slot, int32_t code) {
    g_mutex_lock(&g_problemLock);
    if (g_problems[slot].code == code) {
        g_problems[slot].code = 0;
        g_problems[slot].text[0] = '\0';
    }
    g_mutex_unlock(&g_problemLock);
}

int tarnic_engine_problem(int32_t* code, char* text, size_t size) {
    g_mutex_lock(&g_problemLock);
    const Problem* newest = NULL;
    for (int i = 0; i < SLOT_COUNT; ++i) {
        if (g_problems[i].code != 0 && (!newest || g_problems[i].seq > newest->seq))
            newest = &g_problems[i];
    }
    /* While the sound is lost, what the microphone and speaker meet is its consequence: the loss
     * is what is told until the sound is back. */
    if (newest && (newest == &g_problems[SLOT_MIC] || newest == &g_problems[SLOT_SPEAKER]) &&
        g_problems[SLOT_AUDIO].code == CODE_SOUND_LOST)
        newest = &g_problems[SLOT_AUDIO];
    if (newest) {
        if (code)
            *code = newest->code;
        if (text && size)
            snprintf(text, size, "%s", newest->text);
    }
    g_mutex_unlock(&g_problemLock);
    return newest != NULL;
}

/* --- what the GStreamer half borrows ------------------------------------------------------ */

static gint epochOf(Kind kind) {
    return g_atomic_int_get(&g_epochs[kind]);
}

static void frameSeen(int index, uint64_t runningUs) {
    g_mutex_lock(&g_dataLock);
    FrameClock* clock = &g_clocks[index];
    const guint64 t = clock->base + runningUs;
    if (t > clock->last)
        clock->last = t;
    g_mutex_unlock(&g_dataLock);
}

static void streamEnded(int index) {
    g_mutex_lock(&g_dataLock);
    g_clocks[index].base = g_clocks[index].last;
    g_mutex_unlock(&g_dataLock);
}

/* Threads left to finish a call to a server that hangs run this library's code after a release:
 * it must then stay loaded for good. */
static void keepLoaded(void) {
    static gsize done;
    if (!g_once_init_enter(&done))
        return;
    Dl_info self;
    if (dladdr((void*)keepLoaded, &self) && self.dli_fname)
        dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    g_once_init_leave(&done, 1);
}

static gpointer jobThreadMain(gpointer data) {
    (void)data;
    g_mutex_lock(&g_jobLock);
    for (;;) {
        SoundJob* job = g_queue_pop_head(&g_jobs);
        if (!job) {
            if (g_jobQuit)
                break;
            g_cond_wait(&g_jobCond, &g_jobLock);
            continue;
        }
        g_jobSinceUs = g_get_monotonic_time();
        g_mutex_unlock(&g_jobLock);
        job->run(job->data);
        g_free(job);
        g_mutex_lock(&g_jobLock);
        g_jobSinceUs = 0;
        g_cond_broadcast(&g_jobCond);
    }
    g_jobAlive = FALSE;
    g_cond_broadcast(&g_jobCond);
    g_mutex_unlock(&g_jobLock);
    return NULL;
}

static void soundJob(void (*run)(gpointer data), gpointer data) {
    SoundJob* job = g_new0(SoundJob, 1);
    job->run = run;
    job->data = data;
    g_mutex_lock(&g_jobLock);
    if (!g_jobAlive) {
        if (g_jobThread) /* ended: nothing to wait for */
            g_thread_join(g_jobThread);
        g_jobAlive = TRUE;
        g_jobThread = g_thread_new("tarnic-audio", jobThreadMain, NULL);
    }
    g_jobQuit = FALSE;
    g_queue_push_tail(&g_jobs, job);
    g_cond_broadcast(&g_jobCond);
    g_mutex_unlock(&g_jobLock);
}

/* Lets the sound thread end once its jobs are done, and waits for that while they move on. */
static void finishSoundJobs(void) {
    g_mutex_lock(&g_jobLock);
    g_jobQuit = TRUE;
    g_cond_broadcast(&g_jobCond);
    while (g_jobAlive) {
        const gint64 now = g_get_monotonic_time();
        if (g_jobSinceUs && now - g_jobSinceUs >= SOUND_JOB_STUCK_US)
            break;
        g_cond_wait_until(&g_jobCond, &g_jobLock, (g_jobSinceUs ? g_jobSinceUs : now) + SOUND_JOB_STUCK_US);
    }
    GThread* ended = g_jobThread;
    const gboolean left = g_jobAlive;
    g_jobThread = NULL;
    g_mutex_unlock(&g_jobLock);
    if (left) {
        /* Nobody waits for it any more: it ends on its own once the server answers (or serves
         * the next start's jobs first), and its end frees what it holds. */
        keepLoaded();
        if (ended)
            g_thread_unref(ended);
    } else if (ended) {
        g_thread_join(ended);
    }
}

static const TarnicFront g_front = {
    .problemSet = problemSetText,
    .problemClear = problemClear,
    .epoch = epochOf,
    .frameSeen = frameSeen,
    .streamEnded = streamEnded,
    .soundReady = tarnic_sound_ready,
    .soundStalled = tarnic_sound_stalled,
    .soundMoving = tarnic_sound_moving,
    .soundJob = soundJob,
};

/* --- the GStreamer half -------------------------------------------------------------------- */

/* Loads libtarnic-gst.so from the folder this library was loaded from, never through the search
 * path, so no other copy can stand in. NULL with the reason in `error`. */
static const TarnicGst* loadGst(char* error, size_t size) {
    Dl_info self;
    if (!dladdr((void*)tarnic_engine_init, &self) || !self.dli_fname || !*self.dli_fname) {
        snprintf(error, size, "the folder of the media bridge library is not known");
        return NULL;
    }
    gchar* folder = g_path_get_dirname(self.dli_fname);
    gchar* path = g_build_filename(folder, TARNIC_GST_FILE, NULL);
    g_free(folder);
    dlerror();
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    TarnicGstEntry entry = library ? (TarnicGstEntry)dlsym(library, TARNIC_GST_ENTRY) : NULL;
    const TarnicGst* table = entry ? entry() : NULL;
    if (!table) {
        const char* reason = dlerror();
        snprintf(error, size, "%s", reason ? reason : path);
    }
    g_free(path);
    return table;
}

/* On the engine's thread: the GStreamer half, loaded and started, or NULL (problem 3601). A start
 * that failed is tried again at the next command. */
static const TarnicGst* ensureGst(void) {
    g_mutex_lock(&g_gstLock);
    if (!g_atomic_int_get(&g_gstReady)) {
        char reason[512] = "";
        if (!g_gst)
            g_gst = loadGst(reason, sizeof reason);
        if (g_gst && g_gst->start(&g_front, reason, sizeof reason)) {
            g_atomic_int_set(&g_gstReady, TRUE);
            problemClear(SLOT_ENGINE);
        } else {
            problemSet(SLOT_ENGINE, CODE_GSTREAMER, "GStreamer did not start: %s",
                       reason[0] ? reason : "unknown reason");
        }
    }
    const TarnicGst* gst = g_atomic_int_get(&g_gstReady) ? g_gst : NULL;
    g_mutex_unlock(&g_gstLock);
    if (gst && !g_gstBegun) {
        gst->begin(g_context);
        g_gstBegun = TRUE;
    }
    return gst;
}

static void startThread(void);

/* Each streaming thread would take an arena of the C library's allocator of its own, and an arena
 * keeps what its thread freed: over hours of streams set up and torn down the process grows,
 * whatever is trimmed after a teardown. Two arenas serve the streams as fast. Set before the
 * first streaming thread exists; a limit the user set in the environment stands. */
static void fewArenas(void) {
#ifdef __GLIBC__
    static gsize done;
    if (g_once_init_enter(&done)) {
        if (!g_getenv("MALLOC_ARENA_MAX"))
            mallopt(M_ARENA_MAX, 2);
        g_once_init_leave(&done, 1);
    }
#endif
}

int tarnic_engine_init(const char* pluginDir, const char* pluginScanner) {
    fewArenas();
    /* A bundled GStreamer beside the executable takes the place of the system's; where there is
     * none (the usual case on Linux) the system's plug-ins are used. */
    if (!g_atomic_int_get(&g_gstReady)) {
        if (pluginDir && *pluginDir && g_file_test(pluginDir, G_FILE_TEST_IS_DIR) &&
            !g_getenv("GST_PLUGIN_SYSTEM_PATH_1_0"))
            g_setenv("GST_PLUGIN_SYSTEM_PATH_1_0", pluginDir, TRUE);
        if (pluginScanner && *pluginScanner && g_file_test(pluginScanner, G_FILE_TEST_IS_EXECUTABLE) &&
            !g_getenv("GST_PLUGIN_SCANNER_1_0"))
            g_setenv("GST_PLUGIN_SCANNER_1_0", pluginScanner, TRUE);
    }
    g_mutex_lock(&g_lock);
    startThread();
    g_mutex_unlock(&g_lock);
    return 1;
}

/* --- the engine's thread and its queue --------------------------------------------------- */

/* On the sound thread: the sound streams have let go of the devices, up to let-go `data`. */
static void letGoDone(gpointer data) {
    const gint done = GPOINTER_TO_INT(data);
    g_mutex_lock(&g_letGoLock);
    if (done - g_letGoDone > 0)
        g_letGoDone = done;
    g_cond_broadcast(&g_letGoCond);
    g_mutex_unlock(&g_letGoLock);
}

static gboolean run(Command* c) {
    if (c->type == CMD_STOP) {
        /* Without GStreamer begun nothing was built, so there is nothing to stop either. */
        if (g_gstBegun)
            g_gst->run(c);
        g_main_loop_quit(g_loop);
        return FALSE;
    }
    const TarnicGst* gst = ensureGst();
    if (gst)
        gst->run(c);
    if (c->type == CMD_SOUND_LET_GO) /* once the sound thread has stopped the streams' pipelines */
        soundJob(letGoDone, GINT_TO_POINTER(c->epoch));
    return TRUE;
}

static gboolean drain(gpointer data) {
    (void)data;
    for (;;) {
        g_mutex_lock(&g_lock);
        Command* c = g_queue_pop_head(&g_queue);
        if (!c)
            g_drainQueued = FALSE;
        g_mutex_unlock(&g_lock);
        if (!c)
            break;
        const gboolean more = run(c);
        g_free(c);
        if (!more)
            break; /* stopped: what is left is dropped by the one who stopped us */
    }
    return G_SOURCE_REMOVE;
}

static gpointer threadMain(gpointer data) {
    (void)data;
    g_mutex_lock(&g_lock);
    if (!g_atomic_int_get(&g_gstReady)) {
        const gint64 settled = g_get_monotonic_time() + START_SETTLE_US;
        while (!g_streamAsked && !g_stopAsked && g_cond_wait_until(&g_startCond, &g_lock, settled))
            ;
    }
    const gboolean stopping = g_stopAsked;
    g_mutex_unlock(&g_lock);
    if (!stopping)
        ensureGst();
    g_main_context_push_thread_default(g_context);
    g_main_loop_run(g_loop);
    if (g_gstBegun) {
        g_gst->end();
        g_gstBegun = FALSE;
    }
    /* Lets cancelled look-ups deliver their results, so nothing of theirs is left behind. */
    while (g_main_context_iteration(g_context, FALSE))
        ;
    g_main_context_pop_thread_default(g_context);
    return NULL;
}

/* Under g_lock. */
static void startThread(void) {
    if (g_thread)
        return;
    g_context = g_main_context_new();
    g_loop = g_main_loop_new(g_context, FALSE);
    g_drainQueued = FALSE;
    g_streamAsked = FALSE;
    g_stopAsked = FALSE;
    g_thread = g_thread_new("tarnic-media", threadMain, NULL);
}

/* Under g_lock, with the thread running. */
static void enqueueLocked(Command* c) {
    g_streamAsked |= c->type == CMD_STREAM_ON;
    g_stopAsked |= c->type == CMD_STOP;
    g_cond_signal(&g_startCond);
    g_queue_push_tail(&g_queue, c);
    if (!g_drainQueued) {
        g_drainQueued = TRUE;
        GSource* source = g_idle_source_new();
        g_source_set_callback(source, drain, NULL, NULL);
        g_source_attach(source, g_context);
        g_source_unref(source);
    }
}

static void post(Command* c) {
    g_mutex_lock(&g_lock);
    startThread();
    enqueueLocked(c);
    g_mutex_unlock(&g_lock);
}

static void stopThread(void) {
    g_mutex_lock(&g_stopLock);
    g_mutex_lock(&g_lock);
    GThread* thread = g_thread;
    g_mutex_unlock(&g_lock);
    if (thread) {
        Command* c = g_new0(Command, 1);
        c->type = CMD_STOP;
        post(c);
        g_thread_join(thread);
        g_mutex_lock(&g_lock);
        g_thread = NULL;
        Command* left;
        while ((left = g_queue_pop_head(&g_queue)))
            g_free(left);
        g_main_loop_unref(g_loop);
        g_main_context_unref(g_context);
        /* No stream is left to let go of the sound devices: whoever waits for that waits no more. */
        g_mutex_lock(&g_letGoLock);
        g_letGoDone = g_atomic_int_get(&g_letGoAsked);
        g_cond_broadcast(&g_letGoCond);
        g_mutex_unlock(&g_letGoLock);
        g_loop = NULL;
        g_context = NULL;
        g_drainQueued = FALSE;
        g_mutex_unlock(&g_lock);
    }
    g_mutex_unlock(&g_stopLock);
}

/* Stopping needs no engine that is not running. */
/* Checked and handed over under one hold of the lock, so a release that ends the thread meanwhile
 * cannot be followed by a thread started anew for it. FALSE (and `c` freed) when none runs. */
static gboolean postIfRunning(Command* c) {
    g_mutex_lock(&g_lock);
    const gboolean running = g_thread != NULL;
    if (running)
        enqueueLocked(c);
    g_mutex_unlock(&g_lock);
    if (!running)
        g_free(c);
    return running;
}

static Command* command(CommandType type, Kind kind, const char* text) {
    Command* c = g_new0(Command, 1);
    c->type = type;
    c->kind = kind;
    c->index = (int)kind;
    if (type == CMD_STREAM_ON || type == CMD_STREAM_OFF) {
        /* What the stream did before this call no longer counts, from now on. */
        c->epoch = g_atomic_int_add(&g_epochs[kind], 1) + 1;
        problemClear(slotOf(kind));
        if (type == CMD_STREAM_OFF && (kind == KIND_CAMERA || kind == KIND_DISPLAY))
            problemClearCode(kind == KIND_CAMERA ? SLOT_OUTPUT_CAMERA : SLOT_OUTPUT_DISPLAY,
                             BASE_OUTPUT + 1 + (int)kind);
    }
    if (text) {
        c->tooLong = strlen(text) >= (kind == KIND_SPEAKER ? TARNIC_HOST_SIZE : sizeof c->text);
        if (!c->tooLong)
            g_strlcpy(c->text, text, sizeof c->text);
    }
    return c;
}

/* --- entry points ------------------------------------------------------------------------ */

void tarnic_engine_output_start(int index, int width, int height, int fps) {
    if (index != TARNIC_OUTPUT_CAMERA && index != TARNIC_OUTPUT_DISPLAY)
        return;
    Command* c = command(CMD_OUTPUT_START, (Kind)index, NULL);
    c->width = width;
    c->height = height;
    c->fps = fps;
    post(c);
}

void tarnic_engine_output_stop(int index) {
    if (index == TARNIC_OUTPUT_CAMERA || index == TARNIC_OUTPUT_DISPLAY)
        postIfRunning(command(CMD_OUTPUT_STOP, (Kind)index, NULL));
}

void tarnic_engine_outputs_destroy(void) {
    postIfRunning(command(CMD_OUTPUTS_DESTROY, KIND_CAMERA, NULL));
}

void tarnic_engine_video_on(int index, const char* location, int width, int height, int fps) {
    if (index != TARNIC_OUTPUT_CAMERA && index != TARNIC_OUTPUT_DISPLAY)
        return;
    Command* c = command(CMD_STREAM_ON, (Kind)index, location);
    c->width = width;
    c->height = height;
    c->fps = fps;
    post(c);
}

void tarnic_engine_video_off(int index) {
    if (index == TARNIC_OUTPUT_CAMERA || index == TARNIC_OUTPUT_DISPLAY)
        postIfRunning(command(CMD_STREAM_OFF, (Kind)index, NULL));
}

void tarnic_engine_mic_on(const char* location) {
    post(command(CMD_STREAM_ON, KIND_MIC, location));
}

void tarnic_engine_mic_off(void) {
    postIfRunning(command(CMD_STREAM_OFF, KIND_MIC, NULL));
}

void tarnic_engine_speaker_on(const char* host, int port) {
    Command* c = command(CMD_STREAM_ON, KIND_SPEAKER, host);
    c->port = port;
    post(c);
}

void tarnic_engine_speaker_off(void) {
    postIfRunning(command(CMD_STREAM_OFF, KIND_SPEAKER, NULL));
}

/* --- the sound server's watch (vaudio.c), on its own thread ----------------------------- */

static void soundState(TarnicSoundState state, const char* text) {
    switch (state) {
    case TARNIC_SOUND_STANDING:
        problemClear(SLOT_AUDIO);
        break;
    case TARNIC_SOUND_NO_SERVER:
        problemSetText(SLOT_AUDIO, CODE_SOUND_SERVER, text);
        break;
    case TARNIC_SOUND_REFUSED:
        problemSetText(SLOT_AUDIO, CODE_SOUND_DEVICES, text);
        break;
    case TARNIC_SOUND_LOST:
        problemSetText(SLOT_AUDIO, CODE_SOUND_LOST, text);
        break;
    }
}

/* The streams that wait for the devices start now rather than at their next retry. */
static void soundBack(void) {
    Command* c = g_new0(Command, 1);
    c->type = CMD_SOUND_BACK;
    postIfRunning(c);
}

/* Waits (a bounded while: an engine held up elsewhere must not hold the watch for good) until the
 * engine's sound streams let go of the devices. */
static void soundLetGo(void) {
    Command* c = g_new0(Command, 1);
    c->type = CMD_SOUND_LET_GO;
    c->epoch = g_atomic_int_add(&g_letGoAsked, 1) + 1;
    const gint asked = c->epoch;
    if (!postIfRunning(c))
        return;
    const gint64 until = g_get_monotonic_time() + LET_GO_WAIT_US;
    g_mutex_lock(&g_letGoLock);
    while (g_letGoDone - asked < 0 && g_cond_wait_until(&g_letGoCond, &g_letGoLock, until))
        ;
    g_mutex_unlock(&g_letGoLock);
}

void tarnic_engine_audio_init(void) {
    static const TarnicSoundHooks hooks = {.state = soundState, .letGo = soundLetGo, .back = soundBack};
    /* Also when no server answers yet: one that starts later gets the devices. */
    tarnic_sound_start(&hooks);
}

int tarnic_engine_device_from_uid(const char* uid) {
    if (!uid || strcmp(uid, "ZEQ2ch_UID") != 0)
        return 0;
    return tarnic_sound_ready(NULL, 0);
}

void tarnic_engine_release(void) {
    stopThread();
    /* The sound streams stop before their devices go, or the server would move them to the
     * desktop's own devices meanwhile. */
    finishSoundJobs();
    tarnic_sound_stop();
    for (int i = 0; i < SLOT_COUNT; ++i)
        problemClear((Slot)i);
}

uint64_t tarnic_engine_timestamp(int index) {
    if (index != TARNIC_OUTPUT_CAMERA && index != TARNIC_OUTPUT_DISPLAY)
        return 0;
    g_mutex_lock(&g_dataLock);
    const uint64_t t = g_clocks[index].last;
    g_mutex_unlock(&g_dataLock);
    return t;
}

/* Unloading the library without a release must not leave our thread running code that is gone. */
__attribute__((destructor)) static void atUnload(void) {
    stopThread();
    finishSoundJobs();
    tarnic_sound_stop();
}
