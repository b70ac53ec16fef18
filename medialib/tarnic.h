/*
 * libtarnic: the media bridge between the room's streams and the laptop's virtual camera,
 * display, microphone and speaker. C calling convention, NUL-terminated 8-bit texts, 32-bit
 * integers; output index 0 is the camera, 1 the display.
 *
 * Every build keeps the state callers rely on (status code, outputs, which streams are on) and
 * can be steered and observed through the environment:
 *
 *   TARNIC_JOURNAL   path of a journal file; every call is appended to it as one line,
 *                    name(arg, arg, ...), texts in double quotes with \ and " escaped.
 *   TARNIC_ERRCODES  comma-separated integers that gstzeq_errcode returns in turn, one per call;
 *                    the last one repeats. Without it, after virtualcam_output_init_ext,
 *                    gstzeq_errcode returns the status of the outputs first: -9999 until
 *                    virtualcam_output_create_ext has run, then 2001 once. Otherwise it returns
 *                    the newest problem that still stands (codes below), else 2001 once the
 *                    extension's outputs exist, 0 when they do not.
 *   TARNIC_ERRSTR    the text gstzeq_errstr returns; without it the text of that problem, or "OK".
 *   TARNIC_INIT_RESULT  the integer gstzeq_init returns (default: 1).
 *
 * Streaming (GStreamer, the default) or the reference behaviour alone:
 *
 *   TARNIC_ENGINE=gstreamer  streams, whatever else is set.
 *   TARNIC_ENGINE=reference  no streams, no devices, no sound server: the state and the journal
 *                    only, and a camera timestamp that grows with the clock while a camera
 *                    stream is on. For tests that need exact journals and nothing else.
 *   neither          streams, unless TARNIC_JOURNAL is set: a journaled run keeps to the
 *                    reference behaviour.
 *   The setting is read at each call; calls that stop something always reach a running engine.
 *
 * What streaming does (every entry point returns at once; the work runs in call order on the
 * library's own thread, which gstzeq_release ends; the microphone and speaker start and stop on a
 * thread of their own, so a sound server that hangs holds up neither the video nor the release):
 *
 *   gstzeq_vCamOn, gstzeq_displayOn  receive the RTSP location (RTP over UDP with 100 ms of
 *                    jitter buffer, set up again over TCP when no UDP arrives within 1 s; TCP
 *                    straight away for that location afterwards), decode it, scale it (borders
 *                    keep the picture's shape) and rate it to width x height at fps (even sizes),
 *                    and feed output 0 or 1. A stream that fails, ends or stops sending for 3 s
 *                    is set up again after 0.5 s, then 1, 2, 4 and at most 5 s. The constant
 *                    arguments (kind, mode) are not used.
 *   outputs          the v4l2loopback devices whose card labels are "Lumiroom Camera" and
 *                    "Lumiroom Display", found by label under /sys/class/video4linux, never by
 *                    number, always fed one format whatever the room sends (YUY2 at 30 fps,
 *                    1280x720 for the camera, 1920x1080 for the display, with borders that keep
 *                    the picture's shape): the driver keeps the format a reader holds. A started
 *                    output that has its device is fed from then on (black while no stream runs),
 *                    so programs see the camera; once the output is stopped (virtualcam_output_stop)
 *                    and its stream is off, nothing feeds the device. Without a device the frames
 *                    are consumed all the same and the problem is told (3001, 3002); a device
 *                    that refuses is told with its reason (3003, 3004), the frames are consumed
 *                    without it, and the next switch-on of its stream or output tries it again.
 *                    TARNIC_VIDEO_ROOT: a folder whose sys/ and dev/ stand in for /sys and /dev
 *                    when the devices are looked for; for tests.
 *                    TARNIC_CAMERA_SINK / TARNIC_DISPLAY_SINK: a GStreamer sink description
 *                    (gst-launch syntax) that takes the device's place, receiving I420 at the
 *                    stream's size and rate; for tests and measurements.
 *   gstzeq_vcamtimestamp, gstzeq_vdisptimestamp  microseconds: the running time of the newest
 *                    frame the room's stream handed to the output, added up over the streams
 *                    since the library was loaded. It never goes back and grows exactly while
 *                    frames arrive; frames an output repeats on its own do not count.
 *   gstzeq_audio_init  makes, on the user's sound server (PulseAudio, or PipeWire through its
 *                    PulseAudio interface), the virtual speaker: a null sink "lumiroom_speaker_<pid>"
 *                    described "Lumiroom Speaker"; and the virtual microphone: a null sink
 *                    "lumiroom_mic_sink_<pid>" ("Lumiroom Microphone Feed") with a remapped source
 *                    "lumiroom_mic_<pid>" described "Lumiroom Microphone" over its monitor, where
 *                    <pid> is this process's id (each module also carries "lumiroom.owner=<pid>"
 *                    among the device's properties). Devices left by a run that has ended are
 *                    removed first, never another running one's. It returns at once: one
 *                    connection on a thread of its own makes the devices and keeps them (made
 *                    again on a restarted server, and anew when PipeWire's session manager
 *                    restarted, which leaves earlier devices linked to nothing), looking at the
 *                    server only when the server tells of a change; without a server it tries
 *                    again after growing pauses. gstzeq_release removes them. A server that is
 *                    not running is told (3501), never started.
 *   gstzeq_micOn     plays the location's audio into the virtual microphone.
 *   gstzeq_speakerOn captures what is played into the virtual speaker and sends it to host:port
 *                    (a name is looked up first) as RTP over UDP: payload type 96, L16 (16-bit
 *                    big-endian linear PCM, RFC 3551), 48000 Hz, 2 channels, packets of at most
 *                    1400 bytes; SDP: a=rtpmap:96 L16/48000/2.
 *   get_device_from_uid  1 when the UID is "ZEQ2ch_UID" (the virtual speaker) and this run's
 *                    devices stand on the sound server as the watch last saw them, 0 otherwise.
 *   gstzeq_init      starts GStreamer; a plug-in folder and scanner that exist (a bundled
 *                    GStreamer) are used, else the system's. Returns 1 at once: GStreamer's own
 *                    start (its libraries, its plug-in registry) runs on the engine's thread
 *                    before any request, half a second later or at the first stream asked
 *                    for, and a failure there stands as 3601.
 *
 * Problem codes (gstzeq_errcode; gstzeq_errstr says what, where and why):
 *   3001, 3002  no camera / display device: frames are consumed without one
 *   3003, 3004  the camera / display output failed (its device refused: consumed without it)
 *   31xx camera, 32xx display, 33xx microphone, 34xx speaker, where xx is
 *     01 a bad parameter (no location, not rtsp://, size, rate, port), nothing started
 *     02 cannot open: refused, unreachable, not found, an answer that is not RTSP, or the
 *        speaker host not found or not reachable
 *     03 no answer in time (no media within 10 s)
 *     04 cannot decode (no decoder for the codec, or not the wanted media at the location)
 *     05 the stream ended or stalled (it is set up again)
 *     06 the sound device failed (server not running, virtual device missing)
 *     07 a GStreamer element is missing (a plug-in package is not installed)
 *   3501 the sound server is not reachable, 3502 it refused the virtual devices, 3503 they carry
 *     no sound any more (they are made anew; while this stands the microphone's and speaker's
 *     own problems are not told)
 *   3601 GStreamer did not start
 * A stream's problem stands until that stream delivers again or is switched off.
 */
#ifndef TARNIC_H
#define TARNIC_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void virtualcam_output_init_ext(void);
void virtualcam_output_create(void);
void virtualcam_output_create_ext(void);
void virtualcam_output_destroy(void);
void virtualcam_output_destroy_ext(void);
bool virtualcam_output_start(int32_t index);
bool virtualcam_output_start_ext(int32_t index, int32_t width, int32_t height);
void virtualcam_output_stop(int32_t index);
void virtualcam_output_stop_ext(int32_t index);
int32_t sysinit(void);
int32_t gstzeq_errcode(void);
const uint16_t* gstzeq_errstr(void);
int32_t gstzeq_init(const char* pluginDir, const char* pluginScanner);
uint64_t gstzeq_vcamtimestamp(void);
uint64_t gstzeq_vdisptimestamp(void);
void gstzeq_audio_init(void);
int32_t gstzeq_displayOn(const char* location, int32_t kind, int32_t width, int32_t height, int32_t fps,
                         int32_t mode);
int32_t gstzeq_vCamOn(const char* location, int32_t kind, int32_t width, int32_t height, int32_t fps,
                      int32_t mode);
void gstzeq_displayOff(void);
void gstzeq_vCamOff(void);
int32_t gstzeq_micOn(const char* location);
void gstzeq_micOff(void);
int32_t gstzeq_speakerOn(const char* host, int32_t port);
void gstzeq_speakerOff(void);
int32_t gstzeq_release(void);
int32_t get_device_from_uid(const char* uid);

#ifdef __cplusplus
}
#endif

#endif
