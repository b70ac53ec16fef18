/* The sound server's watch: one connection, on a thread of its own, for as long as the devices
 * are wanted.
 *
 * Every call into libpulse that could wait for the server runs here, on the watch's thread, in
 * its own main loop, each bounded by a deadline; callers only read what the watch last saw. The
 * watch subscribes to the server's events and looks at the server only when one says that
 * something changed (or when the connection came or went): a desktop's volume applets hear of
 * us once, not every second. Without a server it waits for the server's socket to appear; where
 * something is there that does not answer (or the server listens elsewhere) it tries again after
 * growing pauses.
 *
 * Modules stay loaded after a connection closes, which is why a start sweeps up what an earlier
 * run left. Every module carries its maker's process id among its properties, and every device
 * name carries it too: the sweep takes only what a run that has ended left, and two runs on one
 * server never address each other's devices.
 *
 * Making or removing a device can take the server long while it answers all else (pipewire-pulse
 * waits for its graph): that is waited for, never taken for a refusal, and nothing under way is
 * undone. A stream that stalls while the server answers late was caught in a freeze, not a loss.
 *
 * PipeWire's session manager links the devices to the sound graph; one that restarts on its own
 * (WirePlumber 0.4) leaves devices made before it listed but linked to nothing. So the watch notes
 * which session manager was there when it made the devices, and makes them anew for a new one. */
#define _POSIX_C_SOURCE 200809L
#include "vaudio.h"

#include "backoff.h"
#include "serversocket.h"

#include <errno.h>
#include <glib.h>
#include <limits.h>
#include <pulse/pulseaudio.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define OWNER_PROPERTY "lumiroom.owner="
#define CLIENT_NAME "Lumiroom RQ Assist"

enum {
    CALL_TIMEOUT_US = 3000000,    /* one request */
    PATIENCE_US = 120000000,      /* a device being made or removed while the server answers */
    PROMPT_US = 500000,           /* an answer "at once": the server is not frozen */
    STALL_HOLD_US = 3000000,      /* a stalled stream that stays still this long after a prompt answer */
    CONNECT_TIMEOUT_US = 5000000, /* a server that accepts but never answers */
    REMOVE_TIMEOUT_US = 1000000,  /* the removal at the end: a hung server holds up no quit */
    SETTLE_US = 150000,           /* events come in bursts: one look after the burst */
    MANAGER_SETTLE_US = 1000000,  /* a new session manager first sets itself up */
    BUSY_RETRY_US = 1000000,      /* a look the server did not answer is tried again */
    FIRST_RETRY_US = 500000,
    MAX_RETRY_US = 16000000,
    MAX_REFUSED_US = 60000000,
    NO_SOCKET_RETRY_US = 120000000, /* no socket: in case the server listens where we do not look */
    MAX_MODULES = 64,
    NAME_SIZE = 96,
};

/* --- what callers read ------------------------------------------------------------------- */

static GMutex g_lock;
static GThread* g_thread;
static gint g_stop;
static gint g_stalled; /* the speaker's stream moved no sound: the watch looks */
static gint g_moving;  /* ... and moves it again (or was switched off) */
static pa_mainloop* g_loop; /* the watch's, to wake it; under g_lock */
static TarnicSoundHooks g_hooks;
static int g_ready;
static char g_reason[512] = "virtual microphone and speaker not made yet";

int tarnic_sound_ready(char* error, size_t size) {
    g_mutex_lock(&g_lock);
    const int ready = g_ready;
    if (!ready && error && size)
        snprintf(error, size, "%s", g_reason);
    g_mutex_unlock(&g_lock);
    return ready;
}

/* --- the watch's own state, on its thread only ------------------------------------------- */

typedef struct {
    pa_mainloop* loop;
    pa_context* context;
    int ready;                  /* connected and subscribed */
    int removing;               /* the last requests, at the stop */
    pa_usec_t connectDeadline;
    pa_usec_t nextConnect;
    pa_usec_t retryUs;
    TarnicServerSocket* socket; /* the local server's socket, watched; NULL when not watched */
    int lookDue;
    int clientsDue;
    pa_usec_t lookAt;
    uint32_t manager;           /* the session manager's client now, PA_INVALID_INDEX for none */
    pa_usec_t managerSince;
    pa_usec_t refusedUntil;     /* the server refused a device: no new try before this */
    pa_usec_t refusedUs;
    int made;                   /* the devices stood on this connection */
    uint32_t managerAtMake;
    int everStood;
    int told;                   /* the state told last, -1 for none */
    int stallDue;               /* a stalled stream asked for a look */
    pa_usec_t stallCheckAt;     /* the server answered a stall's question at once: if the stream
                                   still moves nothing at this time, the devices are lost; 0 for
                                   no such check under way */
    int awaitingSound;          /* made anew for a stalled stream: lost until its sound moves */
    TarnicStallPace stallPace;
    uint32_t loaded;            /* the index the last load request gave, PA_INVALID_INDEX for none */
    pa_operation* pending;      /* a load the server did not finish while it answered nothing */
    char names[3][NAME_SIZE];   /* this run's speaker, feed sink, microphone */
} Watch;

enum { SPEAKER, FEED, MIC };

static pa_usec_t now(void) {
    return pa_rtclock_now();
}

static int stopAsked(void) {
    return g_atomic_int_get(&g_stop);
}

/* `what` happened, for `reason` (what a stream that needs the devices is told). */
static void tell(Watch* w, TarnicSoundState state, const char* what, const char* reason) {
    if (state != TARNIC_SOUND_LOST)
        w->awaitingSound = 0;
    char text[512];
    snprintf(text, sizeof text, "%s%s%s", what, reason && *reason ? ": " : "", reason ? reason : "");
    g_mutex_lock(&g_lock);
    g_ready = state == TARNIC_SOUND_STANDING;
    snprintf(g_reason, sizeof g_reason, "%s", reason && *reason ? reason : what);
    g_mutex_unlock(&g_lock);
    if (state == TARNIC_SOUND_STANDING)
        w->everStood = 1;
    if ((int)state == w->told && state != TARNIC_SOUND_REFUSED)
        return;
    w->told = (int)state;
    if (g_hooks.state)
        g_hooks.state(state, text);
}

static void serverGone(Watch* w, const char* detail) {
    char reason[256];
    snprintf(reason, sizeof reason, "sound server not reachable%s%s", detail && *detail ? ": " : "",
             detail ? detail : "");
    tell(w, TARNIC_SOUND_NO_SERVER,
         w->everStood ? "virtual microphone and speaker gone" : "virtual microphone and speaker not made", reason);
}

/* The devices stand (streams may use them) while the loss told stays: made anew for a stalled
 * stream, they are back only once the sound moves again. */
static void standAwaitingSound(Watch* w) {
    g_mutex_lock(&g_lock);
    g_ready = 1;
    g_mutex_unlock(&g_lock);
    w->everStood = 1;
}

/* One turn of the watch's loop, waiting at most `timeoutUs` (forever when negative). */
static void iterate(Watch* w, long long timeoutUs) {
    const int timeout = timeoutUs < 0 ? -1 : timeoutUs > INT_MAX ? INT_MAX : (int)timeoutUs;
    if (pa_mainloop_prepare(w->loop, timeout) < 0 || pa_mainloop_poll(w->loop) < 0 ||
        pa_mainloop_dispatch(w->loop) < 0)
        g_usleep(10000); /* a loop that failed (it never does) must not spin */
}

static int contextGood(const Watch* w) {
    return w->context && PA_CONTEXT_IS_GOOD(pa_context_get_state(w->context));
}

/* Waits for one request, until `deadline`; 1 when it was carried out. A stop cuts it short,
 * except for the removal that the stop itself asks for. */
static int waitOperation(Watch* w, pa_operation* op, pa_usec_t deadline) {
    if (!op)
        return 0;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
        const pa_usec_t t = now();
        if (t >= deadline || !contextGood(w) || (stopAsked() && !w->removing)) {
            pa_operation_cancel(op);
            pa_operation_unref(op);
            return 0;
        }
        iterate(w, (long long)(deadline - t));
    }
    const int done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
}

static void serverInfo(pa_context* context, const pa_server_info* info, void* data) {
    (void)context;
    (void)info;
    (void)data;
}

/* How long the server took to answer a small question; -1 when it gave no answer by `deadline`. */
static long long answerTime(Watch* w, pa_usec_t deadline) {
    const pa_usec_t asked = now();
    if (!waitOperation(w, pa_context_get_server_info(w->context, serverInfo, NULL), deadline))
        return -1;
    return (long long)(now() - asked);
}

/* Waits for a request that makes or removes a device. The server may take long over one
 * (pipewire-pulse waits until the device is set up in its graph, which took half a minute while
 * its session manager restarted and other programs opened devices) and still answer everything
 * else meanwhile: a server that answers is slow, not refusing, so the request is waited for as
 * long as the server answers (PATIENCE_US at most), never cancelled and never undone while it is
 * under way. 1 when carried out, 0 when it failed (the server refused, or the connection ended),
 * -1 when the server stopped answering or the watch stops. A load given up on that way is kept in
 * `pending` (when `keep`), so that nothing is made again before the server has finished it. */
static int waitPatiently(Watch* w, pa_operation* op, int keep) {
    if (!op)
        return 0;
    const pa_usec_t giveUp = now() + PATIENCE_US;
    for (;;) {
        const pa_usec_t until = now() + CALL_TIMEOUT_US < giveUp ? now() + CALL_TIMEOUT_US : giveUp;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && now() < until && contextGood(w) &&
               !(stopAsked() && !w->removing))
            iterate(w, (long long)(until - now()));
        const pa_operation_state_t state = pa_operation_get_state(op);
        if (state != PA_OPERATION_RUNNING) {
            pa_operation_unref(op);
            return state == PA_OPERATION_DONE;
        }
        if (!contextGood(w) || (stopAsked() && !w->removing)) {
            pa_operation_cancel(op);
            pa_operation_unref(op);
            return 0;
        }
        if (now() >= giveUp || answerTime(w, now() + CALL_TIMEOUT_US) < 0) {
            if (keep && !w->pending) {
                w->pending = op;
            } else {
                pa_operation_cancel(op);
                pa_operation_unref(op);
            }
            return -1;
        }
    }
}

/* --- our modules, by their owner and the device names in their arguments ----------------- */

typedef struct {
    const Watch* watch;
    int staleToo; /* besides this run's own modules, those whose maker has ended */
    uint32_t remap[MAX_MODULES];
    int remapCount;
    uint32_t sinks[MAX_MODULES];
    int sinkCount;
    int own[3]; /* this run's devices found */
} Found;

/* The maker's process id; 0 for a module without one (an earlier version's). */
static long moduleOwner(const char* argument) {
    const char* p = argument ? strstr(argument, OWNER_PROPERTY) : NULL;
    return p ? strtol(p + strlen(OWNER_PROPERTY), NULL, 10) : 0;
}

/* True when `argument` holds `key` followed by a blank or the end (so "x=a" does not match "x=ab"). */
static int hasArgument(const char* argument, const char* key) {
    if (!argument)
        return 0;
    const size_t n = strlen(key);
    for (const char* p = strstr(argument, key); p; p = strstr(p + 1, key)) {
        const int startsWord = p == argument || p[-1] == ' ';
        if (startsWord && (p[n] == '\0' || p[n] == ' '))
            return 1;
    }
    return 0;
}

static int namesDevice(const char* argument, const char* key, const char* name) {
    char wanted[NAME_SIZE + 32];
    snprintf(wanted, sizeof wanted, "%s=%s", key, name);
    return hasArgument(argument, wanted);
}

/* A device of some run of ours: it names its owner, or (an earlier version's) carries a stem
 * name as it is. */
static int ofOurs(const char* argument) {
    return (argument && strstr(argument, OWNER_PROPERTY)) ||
           hasArgument(argument, "sink_name=" TARNIC_SPEAKER_SINK) ||
           hasArgument(argument, "sink_name=" TARNIC_MIC_FEED_SINK) ||
           hasArgument(argument, "source_name=" TARNIC_MIC_SOURCE);
}

static void moduleInfo(pa_context* context, const pa_module_info* info, int eol, void* data) {
    (void)context;
    Found* found = data;
    if (eol || !info || !info->name || !ofOurs(info->argument))
        return;
    const int remap = strcmp(info->name, "module-remap-source") == 0;
    if (!remap && strcmp(info->name, "module-null-sink") != 0)
        return;
    const long owner = moduleOwner(info->argument);
    if (owner == (long)getpid()) {
        if (remap && namesDevice(info->argument, "source_name", found->watch->names[MIC]))
            found->own[MIC] = 1;
        else if (!remap && namesDevice(info->argument, "sink_name", found->watch->names[SPEAKER]))
            found->own[SPEAKER] = 1;
        else if (!remap && namesDevice(info->argument, "sink_name", found->watch->names[FEED]))
            found->own[FEED] = 1;
    } else {
        const int alive = owner > 0 && (kill((pid_t)owner, 0) == 0 || errno == EPERM);
        if (!found->staleToo || alive)
            return;
    }
    if (remap && found->remapCount < MAX_MODULES)
        found->remap[found->remapCount++] = info->index;
    else if (!remap && found->sinkCount < MAX_MODULES)
        found->sinks[found->sinkCount++] = info->index;
}

static int listModules(Watch* w, Found* found, int staleToo, pa_usec_t deadline) {
    memset(found, 0, sizeof *found);
    found->watch = w;
    found->staleToo = staleToo;
    return waitOperation(w, pa_context_get_module_info_list(w->context, moduleInfo, found), deadline);
}

static void successDone(pa_context* context, int success, void* data) {
    (void)context;
    (void)success;
    (void)data;
}

/* Removes one module: by the deadline at the stop (a hung server holds up no quit), otherwise as
 * long as the server answers, so that no device is made again beside one still going. 0 when the
 * server stopped answering. */
static int unload(Watch* w, uint32_t index, pa_usec_t deadline) {
    pa_operation* op = pa_context_unload_module(w->context, index, successDone, NULL);
    if (w->removing) {
        waitOperation(w, op, deadline);
        return 1;
    }
    return waitPatiently(w, op, 0) >= 0;
}

/* Unloads by index: unloading by name would take every other program's null sinks too. 0 when
 * the server did not answer. */
static int sweep(Watch* w, int staleToo, pa_usec_t deadline) {
    Found found;
    if (!listModules(w, &found, staleToo, deadline))
        return 0;
    /* The remapped source first: PipeWire leaves it dangling when its master goes first. */
    for (int i = 0; i < found.remapCount; ++i)
        if (!unload(w, found.remap[i], deadline))
            return 0;
    for (int i = 0; i < found.sinkCount; ++i)
        if (!unload(w, found.sinks[i], deadline))
            return 0;
    return 1;
}

/* The load's answer goes to the watch, which outlives a load it stopped waiting for. */
static void indexDone(pa_context* context, uint32_t index, void* data) {
    (void)context;
    Watch* w = data;
    w->loaded = index;
}

/* 1 when the device was made, 0 with the reason when the server refused it, -1 when the server
 * stopped answering before it was made. */
static int load(Watch* w, const char* argument, int remap, char* error, size_t size) {
    w->loaded = PA_INVALID_INDEX;
    const char* name = remap ? "module-remap-source" : "module-null-sink";
    const int waited = waitPatiently(w, pa_context_load_module(w->context, name, argument, indexDone, w), 1);
    if (waited < 0) {
        snprintf(error, size, "no answer while making %s", name);
        return -1;
    }
    if (!waited || w->loaded == PA_INVALID_INDEX) {
        snprintf(error, size, "%s %s", name, argument);
        return 0;
    }
    return 1;
}

/* Makes the three devices after sweeping what an ended run (or this one) left. 1 when they
 * stand; 0 with the reason when the server refused, -1 when it did not answer (or is still
 * making a device asked for earlier). */
static int make(Watch* w, char* error, size_t size) {
    if (w->pending) {
        if (pa_operation_get_state(w->pending) == PA_OPERATION_RUNNING) {
            snprintf(error, size, "no answer while making a device");
            return -1;
        }
        pa_operation_unref(w->pending);
        w->pending = NULL;
    }
    if (!sweep(w, 1, now() + CALL_TIMEOUT_US)) {
        snprintf(error, size, "no answer");
        return -1;
    }
    /* Property values in single quotes inside double quotes: the one form that both PulseAudio
     * and PipeWire read with the blanks kept. The owner comes first among the properties.
     *
     * The devices must not become the desktop's default sound devices; above all the
     * microphone's feed sink must not, or every desktop sound would reach the meeting as the
     * room's microphone. PulseAudio ranks every real sound card above these (class "sound"
     * against "abstract"), and among equals keeps the sink made first, so the speaker comes
     * first. WirePlumber ranks by priority.session (real cards 1000 and more, nodes without
     * one -1): below all of those, the feed sink lowest, the microphone above the sinks'
     * monitors. With no other device at all both servers still pick one of ours: then it is the
     * speaker and the microphone, never the feed. */
    const long pid = (long)getpid();
    char argument[1024];
    snprintf(argument, sizeof argument,
             "sink_name=%s rate=48000 channels=2 sink_properties=\"" OWNER_PROPERTY
             "%ld device.description='" TARNIC_SPEAKER_DESCRIPTION "' priority.session=" TARNIC_SPEAKER_PRIORITY
             "\"",
             w->names[SPEAKER], pid);
    int made = load(w, argument, 0, error, size);
    snprintf(argument, sizeof argument,
             "sink_name=%s rate=48000 channels=2 sink_properties=\"" OWNER_PROPERTY
             "%ld device.description='" TARNIC_MIC_FEED_DESCRIPTION
             "' priority.session=" TARNIC_MIC_FEED_PRIORITY "\"",
             w->names[FEED], pid);
    if (made > 0)
        made = load(w, argument, 0, error, size);
    snprintf(argument, sizeof argument,
             "master=%s" TARNIC_MONITOR_SUFFIX " source_name=%s source_properties=\"" OWNER_PROPERTY
             "%ld device.description='" TARNIC_MIC_DESCRIPTION "' priority.session=" TARNIC_MIC_PRIORITY "\"",
             w->names[FEED], w->names[MIC], pid);
    if (made > 0)
        made = load(w, argument, 1, error, size);
    /* Refused: nothing half made stays behind. Every request has ended then; a device whose
     * making is still under way is never removed. */
    if (made == 0 && contextGood(w))
        sweep(w, 0, now() + CALL_TIMEOUT_US);
    return made;
}

/* --- the session manager ----------------------------------------------------------------- */

typedef struct {
    uint32_t index;
} Manager;

static void clientInfo(pa_context* context, const pa_client_info* info, int eol, void* data) {
    (void)context;
    Manager* manager = data;
    if (eol || !info || !info->proplist || manager->index != PA_INVALID_INDEX)
        return;
    const char* binary = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    if (binary && (strcmp(binary, "wireplumber") == 0 || strcmp(binary, "pipewire-media-session") == 0))
        manager->index = info->index;
}

/* PipeWire's session manager as a client of the server, PA_INVALID_INDEX where there is none
 * (PulseAudio has none). 0 when the server did not answer. */
static int findManager(Watch* w, uint32_t* index) {
    Manager manager = {PA_INVALID_INDEX};
    if (!waitOperation(w, pa_context_get_client_info_list(w->context, clientInfo, &manager),
                       now() + CALL_TIMEOUT_US))
        return 0;
    *index = manager.index;
    return 1;
}

/* --- looking and making ------------------------------------------------------------------ */

static void remake(Watch* w, int letGo) {
    char error[512] = "";
    /* No stream starts on devices about to go: they are not ready until made again. */
    g_mutex_lock(&g_lock);
    g_ready = 0;
    g_mutex_unlock(&g_lock);
    if (letGo && g_hooks.letGo)
        g_hooks.letGo();
    const int made = make(w, error, sizeof error);
    if (made <= 0) {
        if (stopAsked() || !contextGood(w))
            return; /* the connection's end tells it */
        if (made < 0) { /* busy or hung: looked at again later */
            w->lookDue = 1;
            w->lookAt = now() + BUSY_RETRY_US;
            serverGone(w, error);
            return;
        }
        /* Tried again after a growing pause, not at the events of its own undoing. */
        w->refusedUntil = now() + w->refusedUs;
        w->refusedUs = w->refusedUs * 2 > MAX_REFUSED_US ? MAX_REFUSED_US : w->refusedUs * 2;
        char reason[600];
        snprintf(reason, sizeof reason, "sound server refused a virtual device: %s", error);
        tell(w, TARNIC_SOUND_REFUSED, "virtual microphone and speaker not made", reason);
        return;
    }
    w->made = 1;
    w->managerAtMake = w->manager;
    w->refusedUs = FIRST_RETRY_US;
    if (w->awaitingSound)
        standAwaitingSound(w);
    else
        tell(w, TARNIC_SOUND_STANDING, "virtual microphone and speaker stand", NULL);
    if (g_hooks.back)
        g_hooks.back();
}

/* The devices stand, yet a stream through them moved no sound: they are made anew, and not again
 * for a while (longer each time it did not help), so that a stream stalled for a reason of its
 * own does not have them made anew over and over. */
static void remakeStalled(Watch* w) {
    tarnic_stall_remade(&w->stallPace, (int64_t)now());
    tell(w, TARNIC_SOUND_LOST, "virtual microphone and speaker carry no sound",
         "the speaker's stream moved no sound through them; making them again");
    w->awaitingSound = 1;
    remake(w, 1);
}

/* A stalled stream's report, on the watch's thread. A server that froze for a while (a busy or
 * swapping desktop) stalls our stream as well, and carries its sound again once it goes on: a
 * stall is a loss only when the server answers at once and our stream still moves nothing for
 * the whole stall time after that answer. */
static void noteStall(Watch* w) {
    if (!w->ready || !w->made || w->stallCheckAt || tarnic_stall_quiet(&w->stallPace, (int64_t)now()))
        return; /* not standing (being seen to already), asked already, or made anew a moment ago */
    const long long took = answerTime(w, now() + CALL_TIMEOUT_US);
    if (took < 0 || took > PROMPT_US)
        return; /* frozen: whatever stalled in the freeze moves again when the server does */
    w->stallCheckAt = now() + STALL_HOLD_US;
}

/* The stall time after a prompt answer has passed and our stream still moves nothing. */
static void stallHeld(Watch* w) {
    w->stallCheckAt = 0;
    w->stallDue = 1;
    w->lookDue = 1;
    w->lookAt = now();
}

/* The full look, after an event said that something changed. */
static void look(Watch* w) {
    if (w->clientsDue) {
        uint32_t manager;
        if (!findManager(w, &manager)) {
            w->stallDue = 0; /* no answer: hung, which is not what a stall says */
            w->lookAt = now() + BUSY_RETRY_US;
            return;
        }
        w->clientsDue = 0;
        if (manager != w->manager)
            w->managerSince = now();
        w->manager = manager;
    }
    Found found;
    const pa_usec_t asked = now();
    if (!listModules(w, &found, 0, now() + CALL_TIMEOUT_US)) {
        w->stallDue = 0;
        w->lookAt = now() + BUSY_RETRY_US;
        return;
    }
    if (now() - asked > PROMPT_US)
        w->stallDue = 0; /* slow to answer: frozen a moment, not lost */
    const int stalled = w->stallDue;
    w->stallDue = 0;
    w->lookDue = 0;
    const int complete = found.own[SPEAKER] && found.own[FEED] && found.own[MIC];
    if (!complete && now() < w->refusedUntil) {
        w->lookDue = 1;
        w->lookAt = w->refusedUntil;
        return;
    }
    if (!complete) {
        /* Missing (a new server, or someone removed one): whatever still uses the rest lets go
         * before it goes. */
        remake(w, w->made || found.remapCount || found.sinkCount);
        return;
    }
    if (!w->made) { /* made on an earlier connection of this run */
        w->made = 1;
        w->managerAtMake = w->manager;
    }
    if (w->manager == w->managerAtMake) {
        if (stalled)
            remakeStalled(w);
        else if (w->awaitingSound)
            standAwaitingSound(w);
        else
            tell(w, TARNIC_SOUND_STANDING, "virtual microphone and speaker stand", NULL);
        return;
    }
    if (w->manager == PA_INVALID_INDEX) {
        tell(w, TARNIC_SOUND_LOST, "virtual microphone and speaker carry no sound",
             "the sound server's session manager went away");
        return;
    }
    /* A session manager that came after the devices may never link them: they are made anew,
     * once it has set itself up. Devices made before any session manager (the application
     * started first) never carried sound, so nothing is lost then. */
    if (w->managerAtMake != PA_INVALID_INDEX || w->told == TARNIC_SOUND_LOST)
        tell(w, TARNIC_SOUND_LOST, "virtual microphone and speaker carry no sound",
             "the sound server's session manager restarted; making them again");
    const pa_usec_t settled = w->managerSince + MANAGER_SETTLE_US;
    if (now() < settled) {
        w->lookDue = 1;
        w->lookAt = settled;
        return;
    }
    remake(w, 1);
}

static void onEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* data) {
    (void)context;
    (void)index;
    Watch* w = data;
    const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_CLIENT) {
        if (kind == PA_SUBSCRIPTION_EVENT_CHANGE)
            return; /* a client's properties: nothing of ours */
        w->clientsDue = 1;
    } else if ((facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE) &&
               kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
        return; /* volumes and states: nothing of ours */
    }
    if (!w->lookDue) {
        w->lookDue = 1;
        w->lookAt = now() + SETTLE_US;
    }
}

static void subscribed(pa_context* context, int success, void* data) {
    (void)context;
    (void)success;
    (void)data;
}

/* --- the connection ---------------------------------------------------------------------- */

static void disconnect(Watch* w) {
    if (!w->context)
        return;
    pa_context_set_subscribe_callback(w->context, NULL, NULL);
    pa_context_disconnect(w->context);
    pa_context_unref(w->context);
    w->context = NULL;
    w->ready = 0;
    w->made = 0;
    /* A refusal or a stall was this server's: a new one starts afresh. */
    w->refusedUntil = 0;
    w->refusedUs = FIRST_RETRY_US;
    w->stallDue = 0;
    w->stallCheckAt = 0;
    memset(&w->stallPace, 0, sizeof w->stallPace);
    if (w->pending) { /* the connection's requests end with it */
        pa_operation_unref(w->pending);
        w->pending = NULL;
    }
}

static void connectionLost(Watch* w, const char* detail) {
    /* No socket: a server that comes makes one, and that wakes the watch. Refused at a socket
     * that is there: a server between making its socket and listening on it, or one killed
     * without removing it; it is asked again after the growing pauses, and once they are at
     * their longest the watch waits for a socket made anew instead. */
    const int refused = w->context && pa_context_errno(w->context) == PA_ERR_CONNECTIONREFUSED;
    disconnect(w);
    serverGone(w, detail);
    if (w->socket &&
        (!tarnic_server_socket_present(w->socket) || (refused && w->retryUs >= MAX_RETRY_US))) {
        w->nextConnect = now() + NO_SOCKET_RETRY_US;
        return;
    }
    w->nextConnect = now() + w->retryUs;
    w->retryUs = w->retryUs * 2 > MAX_RETRY_US ? MAX_RETRY_US : w->retryUs * 2;
}

/* A server made its socket: it is asked at once. */
static void socketAppeared(void* data) {
    Watch* w = data;
    w->retryUs = FIRST_RETRY_US; /* an attempt under way that fails is tried again soon */
    if (!w->context)
        w->nextConnect = now();
}

static void startConnect(Watch* w) {
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, CLIENT_NAME);
    w->context = pa_context_new_with_proplist(pa_mainloop_get_api(w->loop), CLIENT_NAME, props);
    pa_proplist_free(props);
    if (!w->context) {
        connectionLost(w, "no context");
        return;
    }
    w->connectDeadline = now() + CONNECT_TIMEOUT_US;
    /* A server that is not running is reported, never started behind the user's back. */
    if (pa_context_connect(w->context, NULL, PA_CONTEXT_NOAUTOSPAWN, NULL) < 0)
        connectionLost(w, pa_strerror(pa_context_errno(w->context)));
}

/* Moves the connection on: ready, failed or too slow. */
static void followConnection(Watch* w) {
    if (!w->context || w->ready)
        return;
    const pa_context_state_t state = pa_context_get_state(w->context);
    if (state == PA_CONTEXT_READY) {
        w->ready = 1;
        w->retryUs = FIRST_RETRY_US;
        pa_context_set_subscribe_callback(w->context, onEvent, w);
        pa_operation* op = pa_context_subscribe(
            w->context,
            PA_SUBSCRIPTION_MASK_MODULE | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                PA_SUBSCRIPTION_MASK_CLIENT | PA_SUBSCRIPTION_MASK_SERVER,
            subscribed, NULL);
        if (op)
            pa_operation_unref(op);
        w->manager = PA_INVALID_INDEX;
        w->clientsDue = 1;
        w->lookDue = 1;
        w->lookAt = now();
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        connectionLost(w, pa_strerror(pa_context_errno(w->context)));
    } else if (now() >= w->connectDeadline) {
        connectionLost(w, "no answer");
    }
}

static gpointer watchMain(gpointer data) {
    (void)data;
    Watch w;
    memset(&w, 0, sizeof w);
    w.told = -1;
    w.retryUs = w.refusedUs = FIRST_RETRY_US;
    w.manager = w.managerAtMake = PA_INVALID_INDEX;
    tarnic_audio_name(w.names[SPEAKER], NAME_SIZE, TARNIC_SPEAKER_SINK, NULL);
    tarnic_audio_name(w.names[FEED], NAME_SIZE, TARNIC_MIC_FEED_SINK, NULL);
    tarnic_audio_name(w.names[MIC], NAME_SIZE, TARNIC_MIC_SOURCE, NULL);
    w.loop = pa_mainloop_new();
    if (w.loop)
        w.socket = tarnic_server_socket_watch(pa_mainloop_get_api(w.loop), socketAppeared, &w);
    g_mutex_lock(&g_lock);
    g_loop = w.loop;
    g_mutex_unlock(&g_lock);

    while (w.loop && !stopAsked()) {
        const pa_usec_t t = now();
        if (!w.context && t >= w.nextConnect)
            startConnect(&w);
        followConnection(&w);
        if (g_atomic_int_compare_and_exchange(&g_stalled, 1, 0))
            noteStall(&w);
        if (g_atomic_int_compare_and_exchange(&g_moving, 1, 0)) {
            w.stallCheckAt = 0;
            if (w.awaitingSound) {
                tarnic_stall_mended(&w.stallPace);
                tell(&w, TARNIC_SOUND_STANDING, "virtual microphone and speaker carry sound again", NULL);
            }
        }
        if (w.stallCheckAt && now() >= w.stallCheckAt)
            stallHeld(&w);
        if (w.ready && !contextGood(&w))
            connectionLost(&w, pa_strerror(pa_context_errno(w.context)));
        if (w.ready && w.lookDue && now() >= w.lookAt)
            look(&w);
        if (stopAsked())
            break;
        long long timeout = -1;
        if (!w.context)
            timeout = w.nextConnect > now() ? (long long)(w.nextConnect - now()) : 0;
        else if (!w.ready)
            timeout = w.connectDeadline > now() ? (long long)(w.connectDeadline - now()) : 0;
        else if (w.lookDue)
            timeout = w.lookAt > now() ? (long long)(w.lookAt - now()) : 0;
        if (w.stallCheckAt) {
            const long long check = w.stallCheckAt > now() ? (long long)(w.stallCheckAt - now()) : 0;
            if (timeout < 0 || check < timeout)
                timeout = check;
        }
        iterate(&w, timeout);
    }

    if (w.ready && contextGood(&w)) {
        w.removing = 1;
        sweep(&w, 0, now() + REMOVE_TIMEOUT_US);
    }
    disconnect(&w);
    g_mutex_lock(&g_lock);
    g_loop = NULL;
    g_ready = 0;
    snprintf(g_reason, sizeof g_reason, "virtual microphone and speaker not made");
    g_mutex_unlock(&g_lock);
    tarnic_server_socket_free(w.socket);
    if (w.loop)
        pa_mainloop_free(w.loop);
    return NULL;
}

void tarnic_sound_start(const TarnicSoundHooks* hooks) {
    g_mutex_lock(&g_lock);
    if (!g_thread) {
        g_hooks = hooks ? *hooks : (TarnicSoundHooks){0};
        g_atomic_int_set(&g_stop, 0);
        g_atomic_int_set(&g_stalled, 0);
        g_atomic_int_set(&g_moving, 0);
        g_ready = 0;
        snprintf(g_reason, sizeof g_reason, "virtual microphone and speaker not made yet");
        g_thread = g_thread_new("tarnic-sound", watchMain, NULL);
    }
    g_mutex_unlock(&g_lock);
}

/* Raises `flag` for the watch and wakes it. */
static void raiseForWatch(gint* flag) {
    g_atomic_int_set(flag, 1);
    g_mutex_lock(&g_lock);
    if (g_loop)
        pa_mainloop_wakeup(g_loop);
    g_mutex_unlock(&g_lock);
}

void tarnic_sound_stalled(void) {
    raiseForWatch(&g_stalled);
}

void tarnic_sound_moving(void) {
    raiseForWatch(&g_moving);
}

void tarnic_sound_stop(void) {
    g_mutex_lock(&g_lock);
    GThread* thread = g_thread;
    g_thread = NULL;
    /* Set before the wake-up, so the woken loop sees it. */
    g_atomic_int_set(&g_stop, 1);
    if (g_loop)
        pa_mainloop_wakeup(g_loop);
    g_mutex_unlock(&g_lock);
    if (thread)
        g_thread_join(thread);
}
