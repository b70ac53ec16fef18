/* Whether a sound source carries sound (see peaks.h). */
#include "peaks.h"

#include <pulse/pulseaudio.h>
#include <stdio.h>

/* The loop's lock orders everything here, but the race detector does not see libpulse's locks
 * (tests/tsan.supp): who takes the lock receives the record, who lets go of it publishes it. */
#ifndef TARNIC_TSAN_PUBLISH /* outside the ThreadSanitizer build: nothing */
#define TARNIC_TSAN_PUBLISH(object) ((void)(object))
#define TARNIC_TSAN_RECEIVE(object) ((void)(object))
#endif

struct TarnicPeaks {
    pa_threaded_mainloop* loop;
    pa_context* context;
    pa_stream* stream;
    char source[256];
    int perSecond;
    TarnicPeaksHooks hooks;
    gpointer data;
    gboolean failed; /* under the loop's lock, as everything below the loop is */
};

gboolean tarnic_peak_is_sound(float peak) {
    /* tarnic_carries_sound's threshold: a sample beyond ±100, where full scale is 32768 */
    return peak > 100.0f / 32768.0f;
}

static void fail(TarnicPeaks* p, const char* what, int error) {
    if (p->failed)
        return;
    p->failed = TRUE;
    char why[320];
    snprintf(why, sizeof why, "%s %s: %s", what, p->source, pa_strerror(error));
    p->hooks.failed(p->data, why);
}

static void onRead(pa_stream* stream, size_t length, void* data) {
    (void)length;
    TarnicPeaks* p = data;
    TARNIC_TSAN_RECEIVE(p);
    while (pa_stream_readable_size(stream) > 0) {
        const void* bytes = NULL;
        size_t size = 0;
        if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0)
            return;
        if (bytes) { /* NULL: a hole, nothing recorded */
            const float* peaks = bytes;
            float loudest = 0;
            for (size_t i = 0; i < size / sizeof(float); ++i)
                loudest = peaks[i] > loudest ? peaks[i] : loudest;
            if (size >= sizeof(float))
                p->hooks.peak(p->data, tarnic_peak_is_sound(loudest));
        }
        pa_stream_drop(stream);
    }
    TARNIC_TSAN_PUBLISH(p);
}

static void onStreamState(pa_stream* stream, void* data) {
    TarnicPeaks* p = data;
    TARNIC_TSAN_RECEIVE(p);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        fail(p, "cannot record the peaks of", pa_context_errno(p->context));
    TARNIC_TSAN_PUBLISH(p);
}

static void record(TarnicPeaks* p) {
    const pa_sample_spec spec = {
        .format = PA_SAMPLE_FLOAT32NE, .rate = (uint32_t)p->perSecond, .channels = 1};
    p->stream = pa_stream_new(p->context, "Microphone check", &spec, NULL);
    if (!p->stream) {
        fail(p, "cannot record the peaks of", pa_context_errno(p->context));
        return;
    }
    pa_stream_set_state_callback(p->stream, onStreamState, p);
    pa_stream_set_read_callback(p->stream, onRead, p);
    /* Each peak is sent on its own, as soon as its period is over. */
    const pa_buffer_attr attr = {.maxlength = (uint32_t)-1,
                                 .tlength = (uint32_t)-1,
                                 .prebuf = (uint32_t)-1,
                                 .minreq = (uint32_t)-1,
                                 .fragsize = sizeof(float)};
    /* It only looks: it neither keeps the source from being suspended nor follows the source's
     * streams to another source when this one goes (it fails instead). */
    const pa_stream_flags_t flags = PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                    PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND;
    if (pa_stream_connect_record(p->stream, p->source, &attr, flags) < 0)
        fail(p, "cannot record the peaks of", pa_context_errno(p->context));
}

static void onContextState(pa_context* context, void* data) {
    TarnicPeaks* p = data;
    TARNIC_TSAN_RECEIVE(p);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        if (!p->stream)
            record(p);
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        fail(p, "no sound server for the peaks of", pa_context_errno(context));
        break;
    default:
        break;
    }
    TARNIC_TSAN_PUBLISH(p);
}

TarnicPeaks* tarnic_peaks_start(const char* source, const char* clientName, int perSecond,
                                const TarnicPeaksHooks* hooks, gpointer data) {
    TarnicPeaks* p = g_new0(TarnicPeaks, 1);
    g_strlcpy(p->source, source, sizeof p->source);
    p->perSecond = perSecond > 0 ? perSecond : 1;
    p->hooks = *hooks;
    p->data = data;
    p->loop = pa_threaded_mainloop_new();
    if (!p->loop) {
        g_free(p);
        return NULL;
    }
    pa_threaded_mainloop_set_name(p->loop, "tarnic-peaks");
    if (pa_threaded_mainloop_start(p->loop) < 0) {
        pa_threaded_mainloop_free(p->loop);
        g_free(p);
        return NULL;
    }
    pa_threaded_mainloop_lock(p->loop);
    p->context = pa_context_new(pa_threaded_mainloop_get_api(p->loop), clientName);
    if (!p->context) {
        fail(p, "no sound server for the peaks of", PA_ERR_INTERNAL);
    } else {
        pa_context_set_state_callback(p->context, onContextState, p);
        if (pa_context_connect(p->context, NULL, PA_CONTEXT_NOAUTOSPAWN, NULL) < 0)
            fail(p, "no sound server for the peaks of", pa_context_errno(p->context));
    }
    TARNIC_TSAN_PUBLISH(p);
    pa_threaded_mainloop_unlock(p->loop);
    return p;
}

void tarnic_peaks_stop(TarnicPeaks* p) {
    if (!p)
        return;
    /* The callbacks run under the loop's lock: once it is held and they are gone, none runs. */
    pa_threaded_mainloop_lock(p->loop);
    TARNIC_TSAN_RECEIVE(p);
    if (p->stream) {
        pa_stream_set_state_callback(p->stream, NULL, NULL);
        pa_stream_set_read_callback(p->stream, NULL, NULL);
        pa_stream_disconnect(p->stream);
        pa_stream_unref(p->stream);
    }
    if (p->context) {
        pa_context_set_state_callback(p->context, NULL, NULL);
        pa_context_disconnect(p->context);
        pa_context_unref(p->context);
    }
    pa_threaded_mainloop_unlock(p->loop);
    pa_threaded_mainloop_stop(p->loop);
    pa_threaded_mainloop_free(p->loop);
    g_free(p);
}
