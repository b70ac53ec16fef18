// The media bridge library's 26 entry points, bound by name at start-up in this order.
#pragma once

#include <cstdint>

extern "C" {
using TVoidProc = void (*)();
using TIndexBoolProc = bool (*)(int32_t);
using TStartExtProc = bool (*)(int32_t, int32_t, int32_t);
using TIndexProc = void (*)(int32_t);
using TIntFunc = int32_t (*)();
using TErrStrFunc = const uint16_t* (*)();
using TInitFunc = int32_t (*)(const char*, const char*);
using TTimestampFunc = uint64_t (*)();
using TStreamOnFunc = int32_t (*)(const char*, int32_t, int32_t, int32_t, int32_t, int32_t);
using TTextFunc = int32_t (*)(const char*);
using TSpeakerOnFunc = int32_t (*)(const char*, int32_t);
}

extern TVoidProc virtualcam_output_init_ext;
extern TVoidProc virtualcam_output_create;
extern TVoidProc virtualcam_output_create_ext;
extern TVoidProc virtualcam_output_destroy;
extern TVoidProc virtualcam_output_destroy_ext;
extern TIndexBoolProc virtualcam_output_start;
extern TStartExtProc virtualcam_output_start_ext;
extern TIndexProc virtualcam_output_stop;
extern TIndexProc virtualcam_output_stop_ext;
extern TIntFunc sysinit;
extern TIntFunc gstzeq_errcode;
extern TErrStrFunc gstzeq_errstr;
extern TInitFunc gstzeq_init;
extern TTimestampFunc gstzeq_vcamtimestamp;
extern TTimestampFunc gstzeq_vdisptimestamp;
extern TVoidProc gstzeq_audio_init;
extern TStreamOnFunc gstzeq_displayOn;
extern TStreamOnFunc gstzeq_vCamOn;
extern TVoidProc gstzeq_displayOff;
extern TVoidProc gstzeq_vCamOff;
extern TTextFunc gstzeq_micOn;
extern TVoidProc gstzeq_micOff;
extern TSpeakerOnFunc gstzeq_speakerOn;
extern TVoidProc gstzeq_speakerOff;
extern TIntFunc gstzeq_release;
extern TTextFunc get_device_from_uid;

// Looks every entry point up in `library`, in binding order. On the first missing one all
// variables are cleared again and false is returned.
bool BindMediaBridge(void* library);
void UnbindMediaBridge();

// Text returned by gstzeq_errstr (NUL-terminated UTF-16).
#include <QString>
QString MediaBridgeText(const uint16_t* text);
