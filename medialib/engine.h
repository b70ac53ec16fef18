/* The streaming side of the media bridge, on GStreamer. Every function returns at once: the
 * work is queued and done in call order on the engine's own thread, so a caller never waits for
 * a network or a device. */
#ifndef TARNIC_ENGINE_H
#define TARNIC_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { TARNIC_OUTPUT_CAMERA = 0, TARNIC_OUTPUT_DISPLAY = 1 };

/* Starts the engine's thread, which loads the engine's GStreamer half (libtarnic-gst, beside this
 * library) and starts GStreamer before it serves any request (idempotent): half a second after
 * this call, so as not to slow the application's own start, or at once when a stream is asked
 * for. A plug-in folder or scanner that exists is used in place of the system's. Returns 1 at
 * once; should GStreamer or its half not start, problem 3601 is recorded and every request is
 * dropped until they do. */
int tarnic_engine_init(const char* pluginDir, const char* pluginScanner);

/* Virtual outputs: a started output that has its device is fed from then on (black while no
 * stream runs), so programs that list cameras find it; without a device nothing runs until a
 * stream does. A stopped output is fed only while its stream is on: once both are off, nothing
 * writes to the device. width/height/fps <= 0 keep the output's last size. */
void tarnic_engine_output_start(int index, int width, int height, int fps);
void tarnic_engine_output_stop(int index);
void tarnic_engine_outputs_destroy(void);

void tarnic_engine_video_on(int index, const char* location, int width, int height, int fps);
void tarnic_engine_video_off(int index);
void tarnic_engine_mic_on(const char* location);
void tarnic_engine_mic_off(void);
void tarnic_engine_speaker_on(const char* host, int port);
void tarnic_engine_speaker_off(void);

/* Starts the sound server's watch, which makes the virtual microphone and speaker and keeps them
 * (on its own thread: returns at once). */
void tarnic_engine_audio_init(void);
/* 1 when the device with that UID is this run's and stands on the sound server (as the watch last
 * saw it), 0 otherwise. */
int tarnic_engine_device_from_uid(const char* uid);

/* Stops every stream and output, ends the engine's thread and removes the virtual sound
 * devices. The engine starts again at the next call that needs it. */
void tarnic_engine_release(void);

/* Microseconds of stream running time of the newest frame that reached the output; never goes
 * back, and grows only while frames arrive. */
uint64_t tarnic_engine_timestamp(int index);

/* The newest problem that still stands: 1 with its code and text, 0 when there is none. */
int tarnic_engine_problem(int32_t* code, char* text, size_t size);

#ifdef __cplusplus
}
#endif

#endif
