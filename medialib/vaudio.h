/* The virtual microphone and speaker on the user's sound server: PulseAudio, or PipeWire through
 * its PulseAudio interface. */
#ifndef TARNIC_VAUDIO_H
#define TARNIC_VAUDIO_H

#include <stddef.h>
#include <stdio.h>
#include <unistd.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The room microphone is played into a null sink; a remapped source over that sink's monitor is
 * the microphone other programs see (they skip monitor sources). The speaker is a null sink that
 * other programs play into; its monitor is captured and sent to the room.
 *
 * These are the stems of the device names: each run names its devices with its process id
 * appended (tarnic_audio_name), so two applications on one sound server never address each
 * other's devices. What users see are the descriptions, the same for every run. */
#define TARNIC_MIC_FEED_SINK "lumiroom_mic_sink"
#define TARNIC_MIC_SOURCE "lumiroom_mic"
#define TARNIC_SPEAKER_SINK "lumiroom_speaker"
#define TARNIC_MONITOR_SUFFIX ".monitor"
#define TARNIC_MIC_DESCRIPTION "Lumiroom Microphone"
#define TARNIC_MIC_FEED_DESCRIPTION "Lumiroom Microphone Feed"
#define TARNIC_SPEAKER_DESCRIPTION "Lumiroom Speaker"
/* The session priorities by which PipeWire's session manager picks its default devices. */
#define TARNIC_MIC_PRIORITY "-100"
#define TARNIC_SPEAKER_PRIORITY "-200"
#define TARNIC_MIC_FEED_PRIORITY "-300"

/* This run's name for the device with stem `stem` ("lumiroom_speaker_4711"), followed by `suffix`
 * (TARNIC_MONITOR_SUFFIX for a sink's monitor, or NULL). Inline: both halves of the library name
 * the devices, and the GStreamer half links nothing of this one. */
static inline void tarnic_audio_name(char* out, size_t size, const char* stem, const char* suffix) {
    snprintf(out, size, "%s_%ld%s", stem, (long)getpid(), suffix ? suffix : "");
}

/* How the devices stand, as the watch last saw them. */
typedef enum {
    TARNIC_SOUND_STANDING,  /* made and carrying sound */
    TARNIC_SOUND_NO_SERVER, /* no server answers (not running, gone, or not answering) */
    TARNIC_SOUND_REFUSED,   /* the server refused a device */
    TARNIC_SOUND_LOST,      /* listed, but the server carries no sound through them any more */
} TarnicSoundState;

/* Called on the watch's own thread. */
typedef struct {
    /* The state changed (or, for a refusal, happened again); `text` says why. */
    void (*state)(TarnicSoundState state, const char* text);
    /* The devices are about to be made anew: whoever plays into or records from them lets go
     * first, or the server would move those streams to the desktop's own devices. Returns when
     * they have let go (or gave up waiting). */
    void (*letGo)(void);
    /* The devices stand again after they were missing or made anew. */
    void (*back)(void);
} TarnicSoundHooks;

/* Starts the watch (idempotent): one connection to the sound server, kept for as long as the
 * devices are wanted, on a thread of its own. It makes the devices (after removing any that a run
 * that has ended left behind, never those of another one still running), makes them again
 * whenever the server lost them or stopped carrying sound through them, and looks at the server
 * only when the server tells of a change. Returns at once: nothing here waits for the server. */
void tarnic_sound_start(const TarnicSoundHooks* hooks);

/* Removes this run's devices (waiting for the server a second at most) and ends the watch. */
void tarnic_sound_stop(void);

/* The speaker's stream moved no sound although the devices stand: the server may have stopped
 * carrying sound through them (PipeWire's session manager restarted, say). The watch asks the
 * server, and makes them anew only when it answers at once and the stream still moves nothing
 * for a stall's time after that answer, at most once in a while; a server that answers late or
 * not at all froze for a moment or hangs, which is no loss, and is left alone. Any thread;
 * returns at once. */
void tarnic_sound_stalled(void);

/* The speaker's stream moves sound again, or was switched off: a loss told for a stalled stream
 * ends here, not when the devices were made anew. Any thread; returns at once. */
void tarnic_sound_moving(void);

/* 1 when this run's devices stand, as the watch last saw them; with the reason in `error`
 * otherwise. Never asks the server. */
int tarnic_sound_ready(char* error, size_t size);

#ifdef __cplusplus
}
#endif

#endif
