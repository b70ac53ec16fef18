/* One pipeline's run of a stream (see streamrun.h). */
#include "streamrun.h"

#ifndef TARNIC_TSAN_RECEIVE /* outside the ThreadSanitizer build: nothing */
#define TARNIC_TSAN_RECEIVE(object) ((void)(object))
#endif

TarnicRun* tarnic_run_new(int kind, int width, int height) {
    TarnicRun* r = g_new0(TarnicRun, 1);
    r->refs = 1;
    r->kind = kind;
    r->width = width;
    r->height = height;
    r->selected = -1;
    g_mutex_init(&r->lock);
    return r;
}

gpointer tarnic_run_ref(TarnicRun* run) {
    g_atomic_int_inc(&run->refs);
    return run;
}

/* The last reference may go where GStreamer lets go of a callback's data, after the callback's
 * last call: the race detector learns of that order from the callbacks themselves
 * (TARNIC_TSAN_HAND_BACK in engine_gst.c). */
void tarnic_run_unref(gpointer data) {
    TarnicRun* r = data;
    if (g_atomic_int_dec_and_test(&r->refs)) {
        TARNIC_TSAN_RECEIVE(r);
        g_mutex_clear(&r->lock);
        g_free(r);
    }
}

void tarnic_run_data(TarnicRun* r, gint64 nowUs, gboolean sound) {
    g_mutex_lock(&r->lock);
    if (r->gotData && nowUs - r->lastDataUs > TARNIC_RUN_PAUSE_US)
        r->unheardUs = 0;
    if (sound && !r->unheardUs)
        r->unheardUs = nowUs;
    r->gotData = TRUE;
    r->lastDataUs = nowUs;
    g_mutex_unlock(&r->lock);
}

/* Sound that entered the sink and is not carried by the monitor long after, while the monitor
 * delivers (silence), is lost on its way. */
void tarnic_run_monitor(TarnicRun* r, gint64 nowUs, gboolean sound) {
    g_mutex_lock(&r->lock);
    if (sound) {
        r->unheardUs = 0;
        r->heard = TRUE;
    } else if (r->unheardUs && nowUs - r->unheardUs > TARNIC_RUN_UNHEARD_US) {
        r->unheardLong = TRUE;
    }
    g_mutex_unlock(&r->lock);
}

TarnicRunState tarnic_run_state(TarnicRun* r) {
    g_mutex_lock(&r->lock);
    const TarnicRunState state = {r->gotData, r->lastDataUs, r->heard, r->unheardLong};
    g_mutex_unlock(&r->lock);
    return state;
}

gboolean tarnic_carries_sound(const gint16* samples, gsize count) {
    for (gsize i = 0; i < count; ++i) {
        if (samples[i] > 100 || samples[i] < -100)
            return TRUE;
    }
    return FALSE;
}
