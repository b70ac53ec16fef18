/* Whether a sound source carries sound, told a few times a second: a record stream of the
 * source's peaks, which the sound server works out itself (PulseAudio's and pipewire-pulse's peak
 * detection, what volume meters use). The server sends one value per period instead of every
 * piece of sound it moves, so the stream wakes us a few times a second, not at the rate the
 * server mixes (hundreds of times a second for a monitor). */
#ifndef TARNIC_PEAKS_H
#define TARNIC_PEAKS_H

#include <glib.h>

G_BEGIN_DECLS

typedef struct TarnicPeaks TarnicPeaks;

typedef struct {
    /* A period's peak arrived; `sound`: above about -50 dB. */
    void (*peak)(gpointer data, gboolean sound);
    /* The stream cannot start or ended (no server, no such source, server gone); told once. */
    void (*failed)(gpointer data, const char* why);
} TarnicPeaksHooks;

/* Starts recording the peaks of `source` on a thread of its own, `perSecond` values a second;
 * the hooks run on that thread. Connecting does not wait for the server: a server that hangs
 * leaves the stream waiting, with nothing told. NULL only when no thread could be made. */
TarnicPeaks* tarnic_peaks_start(const char* source, const char* clientName, int perSecond,
                                const TarnicPeaksHooks* hooks, gpointer data);

/* Ends the stream and its thread; no hook runs after it returns. Does not wait for the server.
 * NULL is allowed. */
void tarnic_peaks_stop(TarnicPeaks* peaks);

/* Whether a peak (a sample's magnitude, full scale 1) is sound: above about -50 dB, the threshold
 * of tarnic_carries_sound. */
gboolean tarnic_peak_is_sound(float peak);

G_END_DECLS

#endif
