/*
 * libtarnic: the media bridge between the room's streams and the laptop's virtual camera,
 * display, microphone and speaker. C calling convention, NUL-terminated 8-bit texts, 32-bit
 * integers; output index 0 is the camera, 1 the display.
 *
 * This build is the reference implementation: it keeps the state callers rely on (status code,
 * outputs, which streams are on, a camera timestamp that grows only while a camera stream runs)
 * and can be steered and observed through the environment:
 *
 *   TARNIC_JOURNAL   path of a journal file; every call is appended to it as one line,
 *                    name(arg, arg, ...), texts in double quotes with \ and " escaped.
 *   TARNIC_ERRCODES  comma-separated integers that gstzeq_errcode returns in turn, one per call;
 *                    the last one repeats. Without it the status follows the outputs:
 *                    0 before virtualcam_output_init_ext, -9999 after it, 2001 once
 *                    virtualcam_output_create_ext has run.
 *   TARNIC_ERRSTR    the text gstzeq_errstr returns (default "OK").
 *   TARNIC_INIT_RESULT  the integer gstzeq_init returns (default 1).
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
