/* Between the engine's front in libtarnic.so and its GStreamer half in libtarnic-gst.so.
 *
 * Loading GStreamer and what it links takes many milliseconds, and the application loads
 * libtarnic.so before it makes its window, so libtarnic.so itself links no GStreamer: the
 * engine's thread loads libtarnic-gst.so from beside it, takes the one table that library exports
 * and starts GStreamer before it serves the first command. The front keeps what a caller's
 * thread touches (the queue, the problems, the frame clocks, the epochs, the sound devices) and
 * lends the GStreamer half what it needs of it through a table of its own, so neither library
 * links the other. */
#ifndef TARNIC_ENGINE_GST_H
#define TARNIC_ENGINE_GST_H

#include <glib.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __APPLE__
#define TARNIC_GST_FILE "libtarnic-gst.dylib"
#else
#define TARNIC_GST_FILE "libtarnic-gst.so"
#endif
#define TARNIC_GST_ENTRY "tarnic_backend"

enum { TARNIC_TEXT_SIZE = 1024, TARNIC_HOST_SIZE = 256 };

/* Problem codes: a path's base plus what went wrong. */
enum {
    BASE_OUTPUT = 3000,
    BASE_CAMERA = 3100,
    BASE_DISPLAY = 3200,
    BASE_MIC = 3300,
    BASE_SPEAKER = 3400,
    CODE_SOUND_SERVER = 3501,
    CODE_SOUND_DEVICES = 3502,
    CODE_SOUND_LOST = 3503,
    CODE_GSTREAMER = 3601,
};

typedef enum {
    SLOT_OUTPUT_CAMERA,
    SLOT_OUTPUT_DISPLAY,
    SLOT_CAMERA,
    SLOT_DISPLAY,
    SLOT_MIC,
    SLOT_SPEAKER,
    SLOT_AUDIO,
    SLOT_ENGINE,
    SLOT_COUNT
} Slot;

typedef enum { KIND_CAMERA, KIND_DISPLAY, KIND_MIC, KIND_SPEAKER, KIND_COUNT } Kind;

static inline Slot slotOf(Kind kind) {
    static const Slot slots[] = {SLOT_CAMERA, SLOT_DISPLAY, SLOT_MIC, SLOT_SPEAKER};
    return slots[kind];
}

/* CMD_SOUND_BACK: the virtual sound devices were made again (the sound server restarted).
 * CMD_SOUND_LET_GO: they are about to be made anew; the sound streams let go of them first. */
typedef enum {
    CMD_OUTPUT_START,
    CMD_OUTPUT_STOP,
    CMD_OUTPUTS_DESTROY,
    CMD_STREAM_ON,
    CMD_STREAM_OFF,
    CMD_SOUND_BACK,
    CMD_SOUND_LET_GO,
    CMD_STOP
} CommandType;

typedef struct {
    CommandType type;
    Kind kind;
    gint epoch;
    int index;
    gboolean tooLong; /* the text did not fit */
    char text[TARNIC_TEXT_SIZE];
    int width, height, fps, port;
} Command;

/* The front's side. Any thread may call these. */
typedef struct {
    void (*problemSet)(Slot slot, int32_t code, const char* text);
    void (*problemClear)(Slot slot);
    /* The epoch of the newest on or off call of a stream. */
    gint (*epoch)(Kind kind);
    /* The stream of output `index` handed a frame over, at this running time of the stream. */
    void (*frameSeen)(int index, uint64_t runningUs);
    /* The stream of output `index` stopped: the next one's running time counts on from here. */
    void (*streamEnded)(int index);
    /* As tarnic_sound_ready: 1 when the virtual sound devices stand, without asking the server. */
    int (*soundReady)(char* error, size_t size);
    /* As tarnic_sound_stalled: the speaker's stream moved no sound. */
    void (*soundStalled)(void);
    /* As tarnic_sound_moving: the speaker's stream moves sound again, or was switched off. */
    void (*soundMoving)(void);
    /* Runs job(data) on the sound thread, after every job handed over before it. */
    void (*soundJob)(void (*job)(gpointer data), gpointer data);
} TarnicFront;

/* The GStreamer half, called on the engine's thread only; `run` only between `begin` and `end`. */
typedef struct {
    /* Starts GStreamer (again, after the front was loaded anew): 1, or 0 with the reason. */
    int (*start)(const TarnicFront* front, char* error, size_t size);
    /* The engine's loop runs on `context` from now on (until `end`). */
    void (*begin)(GMainContext* context);
    /* Carries out one command; CMD_STOP stops every stream and output. */
    void (*run)(const Command* command);
    void (*end)(void);
} TarnicGst;

/* The one symbol libtarnic-gst.so exports. */
typedef const TarnicGst* (*TarnicGstEntry)(void);
const TarnicGst* tarnic_backend(void);

#endif
