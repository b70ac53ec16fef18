/* Each call opens its own short connection and closes it again, so no sound-server thread or
 * connection outlives a call: the library can be unloaded at any moment. Modules stay loaded
 * after the connection closes, which is why a start sweeps up what an earlier run left. Every
 * module carries its maker's process id among its properties, so that the sweep takes only what
 * a run that has ended left, never the devices of another one still running. */
#define _POSIX_C_SOURCE 200809L
#include "vaudio.h"

#include <errno.h>
#include <pulse/pulseaudio.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define OWNER_PROPERTY "lumiroom.owner="

enum { CALL_TIMEOUT_US = 3000000, MAX_MODULES = 64 };

typedef struct {
    pa_mainloop* loop;
    pa_context* context;
    pa_usec_t deadline;
} Connection;

static void setError(char* error, size_t size, const char* what, const char* detail) {
    if (error && size)
        snprintf(error, size, "%s%s%s", what, detail && *detail ? ": " : "", detail ? detail : "");
}

static pa_usec_t now(void) {
    return pa_rtclock_now();
}

static int waitOperation(Connection* c, pa_operation* op) {
    if (!op)
        return 0;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
        const pa_usec_t t = now();
        if (t >= c->deadline || !PA_CONTEXT_IS_GOOD(pa_context_get_state(c->context))) {
            pa_operation_cancel(op);
            pa_operation_unref(op);
            return 0;
        }
        if (pa_mainloop_prepare(c->loop, (int)(c->deadline - t)) < 0 || pa_mainloop_poll(c->loop) < 0 ||
            pa_mainloop_dispatch(c->loop) < 0)
            break;
    }
    const int done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
}

static void closeConnection(Connection* c) {
    if (c->context) {
        pa_context_disconnect(c->context);
        pa_context_unref(c->context);
        c->context = NULL;
    }
    if (c->loop) {
        pa_mainloop_free(c->loop);
        c->loop = NULL;
    }
}

static int openConnection(Connection* c, char* error, size_t size) {
    memset(c, 0, sizeof *c);
    c->deadline = now() + CALL_TIMEOUT_US;
    c->loop = pa_mainloop_new();
    if (!c->loop) {
        setError(error, size, "sound server: no main loop", NULL);
        return 0;
    }
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Lumiroom RQ Assist");
    c->context = pa_context_new_with_proplist(pa_mainloop_get_api(c->loop), "Lumiroom RQ Assist", props);
    pa_proplist_free(props);
    if (!c->context) {
        setError(error, size, "sound server: no context", NULL);
        closeConnection(c);
        return 0;
    }
    /* A server that is not running is reported, never started behind the user's back. */
    if (pa_context_connect(c->context, NULL, PA_CONTEXT_NOAUTOSPAWN, NULL) < 0) {
        setError(error, size, "sound server not reachable", pa_strerror(pa_context_errno(c->context)));
        closeConnection(c);
        return 0;
    }
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(c->context);
        if (state == PA_CONTEXT_READY)
            return 1;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            setError(error, size, "sound server not reachable", pa_strerror(pa_context_errno(c->context)));
            closeConnection(c);
            return 0;
        }
        const pa_usec_t t = now();
        if (t >= c->deadline) {
            setError(error, size, "sound server not reachable", "no answer");
            closeConnection(c);
            return 0;
        }
        if (pa_mainloop_prepare(c->loop, (int)(c->deadline - t)) < 0 || pa_mainloop_poll(c->loop) < 0 ||
            pa_mainloop_dispatch(c->loop) < 0) {
            setError(error, size, "sound server not reachable", "main loop failed");
            closeConnection(c);
            return 0;
        }
    }
}

/* --- our modules, found by the device names in their arguments ---------------------------- */

typedef struct {
    int staleToo; /* besides this process's own modules, those whose maker has ended */
    uint32_t remap[MAX_MODULES];
    int remapCount;
    uint32_t sinks[MAX_MODULES];
    int sinkCount;
} Found;

/* The maker's process id; 0 for a module without one (an earlier version's), which counts as
 * left behind. */
static long moduleOwner(const char* argument) {
    const char* p = argument ? strstr(argument, OWNER_PROPERTY) : NULL;
    return p ? strtol(p + strlen(OWNER_PROPERTY), NULL, 10) : 0;
}

static int sweeps(const Found* found, const char* argument) {
    const long owner = moduleOwner(argument);
    if (owner == (long)getpid())
        return 1;
    const int alive = owner > 0 && (kill((pid_t)owner, 0) == 0 || errno == EPERM);
    return found->staleToo && !alive;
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

static void moduleInfo(pa_context* context, const pa_module_info* info, int eol, void* data) {
    (void)context;
    Found* found = data;
    if (eol || !info || !sweeps(found, info->argument))
        return;
    if (strcmp(info->name, "module-remap-source") == 0 &&
        hasArgument(info->argument, "source_name=" TARNIC_MIC_SOURCE)) {
        if (found->remapCount < MAX_MODULES)
            found->remap[found->remapCount++] = info->index;
    } else if (strcmp(info->name, "module-null-sink") == 0 &&
               (hasArgument(info->argument, "sink_name=" TARNIC_MIC_FEED_SINK) ||
                hasArgument(info->argument, "sink_name=" TARNIC_SPEAKER_SINK))) {
        if (found->sinkCount < MAX_MODULES)
            found->sinks[found->sinkCount++] = info->index;
    }
}

static void successDone(pa_context* context, int success, void* data) {
    (void)context;
    (void)success;
    (void)data;
}

/* Unloads by index: unloading by name would take every other program's null sinks too. */
static int sweep(Connection* c, int staleToo) {
    Found found;
    memset(&found, 0, sizeof found);
    found.staleToo = staleToo;
    if (!waitOperation(c, pa_context_get_module_info_list(c->context, moduleInfo, &found)))
        return 0;
    /* The remapped source first: PipeWire leaves it dangling when its master goes first. */
    for (int i = 0; i < found.remapCount; ++i)
        waitOperation(c, pa_context_unload_module(c->context, found.remap[i], successDone, NULL));
    for (int i = 0; i < found.sinkCount; ++i)
        waitOperation(c, pa_context_unload_module(c->context, found.sinks[i], successDone, NULL));
    return 1;
}

typedef struct {
    uint32_t index;
    int done;
} Loaded;

static void indexDone(pa_context* context, uint32_t index, void* data) {
    (void)context;
    Loaded* loaded = data;
    loaded->index = index;
    loaded->done = 1;
}

/* The argument with this process as the owner, first among the device's properties. */
static void withOwner(char* out, size_t size, const char* argument) {
    const char* at = strstr(argument, "_properties=\"");
    if (!at) {
        snprintf(out, size, "%s", argument);
        return;
    }
    const int head = (int)(at - argument + strlen("_properties=\""));
    snprintf(out, size, "%.*s" OWNER_PROPERTY "%ld %s", head, argument, (long)getpid(), argument + head);
}

static int load(Connection* c, const char* name, const char* argument, char* error, size_t size) {
    Loaded loaded = {PA_INVALID_INDEX, 0};
    char owned[1024];
    withOwner(owned, sizeof owned, argument);
    pa_operation* op = pa_context_load_module(c->context, name, owned, indexDone, &loaded);
    if (!waitOperation(c, op) || loaded.index == PA_INVALID_INDEX) {
        char detail[512];
        snprintf(detail, sizeof detail, "%s %s", name, argument);
        setError(error, size, "sound server refused a virtual device", detail);
        return 0;
    }
    return 1;
}

int tarnic_audio_make(char* error, size_t size) {
    Connection c;
    if (!openConnection(&c, error, size))
        return -1;
    int ok = sweep(&c, 1);
    if (!ok)
        setError(error, size, "sound server did not list its modules", NULL);
    /* Property values in single quotes inside double quotes: the one form that both PulseAudio
     * and PipeWire read with the blanks kept.
     *
     * The devices must not become the desktop's default sound devices; above all the
     * microphone's feed sink must not, or every desktop sound would reach the meeting as the
     * room's microphone. PulseAudio ranks every real sound card above these (class "sound"
     * against "abstract"), and among equals keeps the sink made first, so the speaker comes
     * first. WirePlumber ranks by priority.session (real cards 1000 and more, nodes without
     * one -1): below all of those, the feed sink lowest, the microphone above the sinks'
     * monitors. With no other device at all both servers still pick one of ours: then it is the
     * speaker and the microphone, never the feed. */
    ok = ok && load(&c, "module-null-sink",
                    "sink_name=" TARNIC_SPEAKER_SINK " rate=48000 channels=2 "
                    "sink_properties=\"device.description='" TARNIC_SPEAKER_DESCRIPTION "' "
                    "priority.session=" TARNIC_SPEAKER_PRIORITY "\"",
                    error, size);
    ok = ok && load(&c, "module-null-sink",
                    "sink_name=" TARNIC_MIC_FEED_SINK " rate=48000 channels=2 "
                    "sink_properties=\"device.description='" TARNIC_MIC_FEED_DESCRIPTION "' "
                    "priority.session=" TARNIC_MIC_FEED_PRIORITY "\"",
                    error, size);
    ok = ok && load(&c, "module-remap-source",
                    "master=" TARNIC_MIC_FEED_SINK ".monitor source_name=" TARNIC_MIC_SOURCE " "
                    "source_properties=\"device.description='" TARNIC_MIC_DESCRIPTION "' "
                    "priority.session=" TARNIC_MIC_PRIORITY "\"",
                    error, size);
    if (!ok)
        sweep(&c, 0); /* nothing half made stays behind */
    closeConnection(&c);
    return ok;
}

int tarnic_audio_check(char* error, size_t size) {
    Connection c;
    if (!openConnection(&c, error, size))
        return -1;
    Found found;
    memset(&found, 0, sizeof found);
    const int listed = waitOperation(&c, pa_context_get_module_info_list(c.context, moduleInfo, &found));
    closeConnection(&c);
    if (!listed) {
        setError(error, size, "sound server did not list its modules", NULL);
        return -1;
    }
    if (found.remapCount >= 1 && found.sinkCount >= 2)
        return 1;
    setError(error, size, "virtual microphone or speaker missing on the sound server", NULL);
    return 0;
}

int tarnic_audio_remove(char* error, size_t size) {
    Connection c;
    if (!openConnection(&c, error, size))
        return 0;
    const int ok = sweep(&c, 0);
    if (!ok)
        setError(error, size, "sound server did not list its modules", NULL);
    closeConnection(&c);
    return ok;
}

typedef struct {
    int found;
} SinkLookup;

static void sinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* data) {
    (void)context;
    SinkLookup* lookup = data;
    if (!eol && info)
        lookup->found = 1;
}

static void sourceInfo(pa_context* context, const pa_source_info* info, int eol, void* data) {
    (void)context;
    SinkLookup* lookup = data;
    if (!eol && info)
        lookup->found = 1;
}

int tarnic_audio_has_sink(const char* name, char* error, size_t size) {
    Connection c;
    if (!openConnection(&c, error, size))
        return -1;
    SinkLookup lookup = {0};
    /* An unknown name ends the operation with an error, which is the answer "absent". */
    waitOperation(&c, pa_context_get_sink_info_by_name(c.context, name, sinkInfo, &lookup));
    closeConnection(&c);
    if (!lookup.found)
        setError(error, size, "no such sink on the sound server", name);
    return lookup.found ? 1 : 0;
}

int tarnic_audio_has_source(const char* name, char* error, size_t size) {
    Connection c;
    if (!openConnection(&c, error, size))
        return -1;
    SinkLookup lookup = {0};
    waitOperation(&c, pa_context_get_source_info_by_name(c.context, name, sourceInfo, &lookup));
    closeConnection(&c);
    if (!lookup.found)
        setError(error, size, "no such source on the sound server", name);
    return lookup.found ? 1 : 0;
}
