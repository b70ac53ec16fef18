/* The virtual microphone and speaker on the user's sound server: PulseAudio, or PipeWire through
 * its PulseAudio interface. */
#ifndef TARNIC_VAUDIO_H
#define TARNIC_VAUDIO_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The room microphone is played into a null sink; a remapped source over that sink's monitor is
 * the microphone other programs see (they skip monitor sources). The speaker is a null sink that
 * other programs play into; its monitor is captured and sent to the room. */
#define TARNIC_MIC_FEED_SINK "lumiroom_mic_sink"
#define TARNIC_MIC_SOURCE "lumiroom_mic"
#define TARNIC_SPEAKER_SINK "lumiroom_speaker"
#define TARNIC_SPEAKER_MONITOR "lumiroom_speaker.monitor"
#define TARNIC_MIC_DESCRIPTION "Lumiroom Microphone"
#define TARNIC_MIC_FEED_DESCRIPTION "Lumiroom Microphone Feed"
#define TARNIC_SPEAKER_DESCRIPTION "Lumiroom Speaker"
/* The session priorities by which PipeWire's session manager picks its default devices. */
#define TARNIC_MIC_PRIORITY "-100"
#define TARNIC_SPEAKER_PRIORITY "-200"
#define TARNIC_MIC_FEED_PRIORITY "-300"

/* Makes the three devices, after removing any left by an earlier run that ended without
 * removing them (never those of another run still going). Returns 1; 0 when the server refused a
 * device, -1 when no server could be reached; with a reason in `error`. */
int tarnic_audio_make(char* error, size_t size);

/* 1 when the three devices are there, 0 when any is missing, -1 when no server could be reached
 * (or it did not answer); with a reason in `error`. */
int tarnic_audio_check(char* error, size_t size);

/* Removes the devices this process made (the remapped source before the sink under it). Returns
 * 1 when the server was reached, 0 with a reason otherwise. */
int tarnic_audio_remove(char* error, size_t size);

/* 1 when the sink (source) exists, 0 when it does not, -1 when the server cannot be reached. */
int tarnic_audio_has_sink(const char* name, char* error, size_t size);
int tarnic_audio_has_source(const char* name, char* error, size_t size);

#ifdef __cplusplus
}
#endif

#endif
