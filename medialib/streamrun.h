/* One pipeline's run of a stream: what its streaming threads read of the stream's settings and
 * what they report (data arrived; for the microphone, whether its sound reaches the virtual
 * microphone). Each pipeline has its own record, and every callback of the pipeline holds a
 * reference to it: a pipeline stopped late (the sound thread stops a sound pipeline when it gets
 * to it, late while the sound server hangs) reports into its own run, never into the run that
 * replaced it on the same stream. The reports carry the time they are made at, so the rules can
 * be driven with a clock of a test's own. */
#ifndef TARNIC_STREAMRUN_H
#define TARNIC_STREAMRUN_H

#include <glib.h>

G_BEGIN_DECLS

enum {
    /* Sound entered the microphone's sink and its monitor carried silence this long after. */
    TARNIC_RUN_UNHEARD_US = 3000000,
    /* Data that comes again after this long: what went in before is awaited no more (a server
     * held up holds up the data and the monitor alike). */
    TARNIC_RUN_PAUSE_US = 500000,
};

typedef struct {
    gint refs;
    int kind;
    int width, height; /* the frames asked for (camera and display) */
    gint selected;     /* the RTSP stream index taken, -1 before one is (atomic) */
    GMutex lock;       /* over what follows */
    gboolean gotData;
    gint64 lastDataUs;
    gint64 unheardUs;     /* sound entered then that the monitor has not carried yet; 0 for none */
    gboolean heard;       /* the monitor carried the room's sound since the run started */
    gboolean unheardLong; /* sound entered and, long after, the monitor still carries silence */
} TarnicRun;

/* What the engine's thread reads of a run. */
typedef struct {
    gboolean got;         /* data arrived */
    gint64 lastUs;        /* the last at */
    gboolean heard;       /* the microphone's sound reached the virtual microphone */
    gboolean unheardLong; /* the microphone's sound stopped reaching it */
} TarnicRunState;

/* A run with one reference, the stream's. */
TarnicRun* tarnic_run_new(int kind, int width, int height);
/* Another reference, for a callback; returns `run`. */
gpointer tarnic_run_ref(TarnicRun* run);
/* Drops a reference (a GDestroyNotify); the last frees the run. */
void tarnic_run_unref(gpointer run);

/* Data entered the stream's sink at `nowUs`; `sound`: it carried sound (the microphone). */
void tarnic_run_data(TarnicRun* run, gint64 nowUs, gboolean sound);
/* The microphone's feed-sink monitor delivered a piece at `nowUs`; `sound`: it carried sound. */
void tarnic_run_monitor(TarnicRun* run, gint64 nowUs, gboolean sound);
TarnicRunState tarnic_run_state(TarnicRun* run);

/* Whether `count` 16-bit samples carry sound: a peak above about -50 dB. */
gboolean tarnic_carries_sound(const gint16* samples, gsize count);

G_END_DECLS

#endif
