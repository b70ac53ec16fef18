/*
 * Holds one global function pointer per library entry point and fills them from a table pairing
 * each symbol name with a setter. Binding ends with either every pointer set or every pointer
 * null, so after a true result any of them can be called until they are unbound. Binding and
 * unbinding walk the same table, which keeps them in step.
 */
#include "media/MediaBridge.h"

#include "platform/DynamicLibrary.h"

#include <array>

TVoidProc virtualcam_output_init_ext = nullptr;
TVoidProc virtualcam_output_create = nullptr;
TVoidProc virtualcam_output_create_ext = nullptr;
TVoidProc virtualcam_output_destroy = nullptr;
TVoidProc virtualcam_output_destroy_ext = nullptr;
TIndexBoolProc virtualcam_output_start = nullptr;
TStartExtProc virtualcam_output_start_ext = nullptr;
TIndexProc virtualcam_output_stop = nullptr;
TIndexProc virtualcam_output_stop_ext = nullptr;
TIntFunc sysinit = nullptr;
TIntFunc gstzeq_errcode = nullptr;
TErrStrFunc gstzeq_errstr = nullptr;
TInitFunc gstzeq_init = nullptr;
TTimestampFunc gstzeq_vcamtimestamp = nullptr;
TTimestampFunc gstzeq_vdisptimestamp = nullptr;
TVoidProc gstzeq_audio_init = nullptr;
TStreamOnFunc gstzeq_displayOn = nullptr;
TStreamOnFunc gstzeq_vCamOn = nullptr;
TVoidProc gstzeq_displayOff = nullptr;
TVoidProc gstzeq_vCamOff = nullptr;
TTextFunc gstzeq_micOn = nullptr;
TVoidProc gstzeq_micOff = nullptr;
TSpeakerOnFunc gstzeq_speakerOn = nullptr;
TVoidProc gstzeq_speakerOff = nullptr;
TIntFunc gstzeq_release = nullptr;
TTextFunc get_device_from_uid = nullptr;

namespace {

struct EntryPoint {
    const char* name;
    void (*bind)(void* address);
};

// The one argument gives both the lookup string and the variable, so the variable must be spelled
// exactly like the exported symbol. The lambda captures nothing, which lets it convert to the
// plain function pointer in `bind`.
#define ENTRY(name)                                                                                          \
    {                                                                                                        \
#name, [](void* a) { name = reinterpret_cast<decltype(name)>(a); }                                   \
    }

// The size must match the list: with too few entries the rest would hold null names and null
// setters, which the loops would use.
const std::array<EntryPoint, 26> kEntryPoints{{
    ENTRY(virtualcam_output_init_ext),
    ENTRY(virtualcam_output_create),
    ENTRY(virtualcam_output_create_ext),
    ENTRY(virtualcam_output_destroy),
    ENTRY(virtualcam_output_destroy_ext),
    ENTRY(virtualcam_output_start),
    ENTRY(virtualcam_output_start_ext),
    ENTRY(virtualcam_output_stop),
    ENTRY(virtualcam_output_stop_ext),
    ENTRY(sysinit),
    ENTRY(gstzeq_errcode),
    ENTRY(gstzeq_errstr),
    ENTRY(gstzeq_init),
    ENTRY(gstzeq_vcamtimestamp),
    ENTRY(gstzeq_vdisptimestamp),
    ENTRY(gstzeq_audio_init),
    ENTRY(gstzeq_displayOn),
    ENTRY(gstzeq_vCamOn),
    ENTRY(gstzeq_displayOff),
    ENTRY(gstzeq_vCamOff),
    ENTRY(gstzeq_micOn),
    ENTRY(gstzeq_micOff),
    ENTRY(gstzeq_speakerOn),
    ENTRY(gstzeq_speakerOff),
    ENTRY(gstzeq_release),
    ENTRY(get_device_from_uid),
}};

#undef ENTRY

} // namespace

bool BindMediaBridge(void* library) {
    for (const EntryPoint& entry : kEntryPoints) {
        void* address = platform::GetProcAddress(library, entry.name);
        if (!address) {
            // Earlier entries are already set here: if the third name is missing, the first two
            // are cleared again.
            UnbindMediaBridge();
            return false;
        }
        entry.bind(address);
    }
    return true;
}

void UnbindMediaBridge() {
    for (const EntryPoint& entry : kEntryPoints)
        entry.bind(nullptr);
}

QString MediaBridgeText(const uint16_t* text) {
    if (!text)
        return QString();
    // With no length given, the text is copied up to its terminating zero.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text));
}
