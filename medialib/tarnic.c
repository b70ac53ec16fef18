/* The entry points: the state, status codes and call journal every build keeps, and the
 * streaming engine behind them unless the reference behaviour alone is asked for. */
#define _POSIX_C_SOURCE 200809L
#include "tarnic.h"

#include "engine.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Default visibility keeps the entry points exported even when the library is built with its
   symbols hidden. */
#define API __attribute__((visibility("default")))
#ifdef TARNIC_OMIT_RELEASE
/* With TARNIC_OMIT_RELEASE the function is still compiled, but it is not exported, so a caller
   that looks the symbol up at run time finds a library without it. */
#define API_RELEASE __attribute__((visibility("hidden")))
#else
#define API_RELEASE API
#endif

/* MAX_TEXT counts the terminator: bytes in the stored texts, 16-bit units in errstr. */
enum { MAX_TEXT = 1024, MAX_CODES = 64 };

/* Guards g. It is not recursive, so code that runs with it held must not enter another entry point
   that takes it. tarnic_engine_problem is called with it held; the other engine calls are made
   without it, so a slow one does not hold up callers that only need the state. */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

/* Static storage, so everything starts at zero: nothing created, no stream on, no codes loaded.
   Read and write it under g_lock. */
static struct {
    int initialized;
    int extensionInitialized;
    int outputsCreated;
    int extensionOutputsCreated;
    int readyTold; /* 2001 was returned since the extension's outputs were created */
    int outputStarted[2];
    char camLocation[MAX_TEXT];
    char displayLocation[MAX_TEXT];
    char micLocation[MAX_TEXT];
    char speakerHost[MAX_TEXT];
    int speakerPort;
    /* Microseconds. Together with camStartedAt it makes the camera timestamp of the reference
       behaviour; the streaming engine keeps its own. */
    uint64_t camTimestampBase;    /* frames counted before the current stream */
    struct timespec camStartedAt; /* valid while camLocation is not empty */
    int codeCount;
    /* Next entry of codes to return. It stops at the last one, which is how that code repeats. */
    int codeIndex;
    int32_t codes[MAX_CODES];
    int codesLoaded;
    /* Lives here because gstzeq_errstr hands out a pointer to it: the text stands until the next
       call writes over it, and the caller must not free it. */
    uint16_t errstr[MAX_TEXT];
} g;

/* --- journal ---------------------------------------------------------------------------- */

static void appendQuoted(char* out, size_t size, const char* text) {
    size_t n = strlen(out);
    /* Without room for a quote and the terminator, the text is left as it was. */
    if (n + 1 >= size)
        return;
    out[n++] = '"';
    /* The margin of 3 covers the worst case of one round, a backslash and its character, and still
       leaves the terminator its place. A null text is written as an empty pair of quotes. */
    for (const char* p = text ? text : ""; *p && n + 3 < size; ++p) {
        if (*p == '"' || *p == '\\')
            out[n++] = '\\';
        out[n++] = *p;
    }
    if (n + 1 < size)
        out[n++] = '"';
    out[n] = '\0';
}

static void appendInt(char* out, size_t size, long long value) {
    size_t n = strlen(out);
    snprintf(out + n, size - n, "%lld", value);
}

static void appendSep(char* out, size_t size) {
    size_t n = strlen(out);
    snprintf(out + n, size - n, ", ");
}

/* Writes name(args...) to the journal. fmt: one letter per argument, 's' text, 'i' integer. */
static void journal(const char* name, const char* fmt, ...) {
    const char* path = getenv("TARNIC_JOURNAL");
    if (!path || !*path)
        return;
    char line[4 * MAX_TEXT];
    snprintf(line, sizeof line, "%s(", name);
    va_list args;
    va_start(args, fmt);
    for (const char* f = fmt; *f; ++f) {
        if (f != fmt)
            appendSep(line, sizeof line);
        if (*f == 's')
            appendQuoted(line, sizeof line, va_arg(args, const char*));
        else
            appendInt(line, sizeof line, va_arg(args, int));
    }
    va_end(args);
    size_t n = strlen(line);
    snprintf(line + n, sizeof line - n, ")\n");
    /* Opened and closed for each call, so a line is in the file before the call goes on and a
       reader or a crash finds the journal up to date. A file that cannot be opened costs the line,
       not the call. */
    FILE* f = fopen(path, "a");
    if (f) {
        fputs(line, f);
        fclose(f);
    }
}

/* Whether calls reach the streaming engine (see tarnic.h): TARNIC_ENGINE decides, and without
 * it a journaled run keeps to the reference behaviour. Stopping calls reach a running engine
 * whatever the setting, so nothing started earlier is left running. */
static int streaming(void) {
    const char* engine = getenv("TARNIC_ENGINE");
    if (engine && strcmp(engine, "reference") == 0)
        return 0;
    if (engine && strcmp(engine, "gstreamer") == 0)
        return 1;
    const char* journalPath = getenv("TARNIC_JOURNAL");
    return !(journalPath && *journalPath);
}

/* dest must hold MAX_TEXT bytes. A null source becomes the empty text, which for the stored
   locations means that the stream is off; a longer one is cut at 1023 bytes. */
static void copyText(char* dest, const char* src) {
    snprintf(dest, MAX_TEXT, "%s", src ? src : "");
}

static uint64_t elapsedMicroseconds(const struct timespec* since) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    /* The nanosecond difference may be negative and corrects the seconds: from 1.9 s to 2.1 s
       gives 1000000 - 800000 = 200000. */
    int64_t us = (int64_t)(now.tv_sec - since->tv_sec) * 1000000 + (now.tv_nsec - since->tv_nsec) / 1000;
    return us > 0 ? (uint64_t)us : 0;
}

/* UTF-8 to UTF-16; a byte that does not begin a valid sequence stands for itself. */
static void toUtf16(const char* text, uint16_t* out, size_t size) {
    const unsigned char* p = (const unsigned char*)text;
    size_t n = 0;
    /* Each round may write a surrogate pair, so two units and the terminator must still fit. */
    while (*p && n + 2 < size) {
        uint32_t c = *p;
        int extra = 0;
        /* C0, C1 and F5 to FF begin no valid sequence, so they keep extra at 0 and are copied as
           they are below, like a stray continuation byte. */
        if (c >= 0xC2 && c <= 0xDF)
            extra = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            extra = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            extra = 3;
        if (c >= 0x80 && extra == 0) {
            out[n++] = (uint16_t)c;
            ++p;
            continue;
        }
        /* Drops the length bits of the lead byte: the mask is 1F, 0F or 07 for one, two or three
           further bytes. C3 A9 gives 3, then 3 << 6 | 29 = E9 (all hexadecimal). */
        c = extra ? c & (0x3F >> extra) : c;
        int i = 1;
        /* The terminating zero is no continuation byte, so a sequence cut off by the end of the
           text stops the loop before anything past the end is read. */
        for (; i <= extra && (p[i] & 0xC0) == 0x80; ++i)
            c = (c << 6) | (p[i] & 0x3F);
        /* The sequence broke off: only its lead byte is taken, and the bytes after it are looked
           at afresh in the next rounds. */
        if (i <= extra) {
            out[n++] = *p++;
            continue;
        }
        p += extra + 1;
        if (c >= 0x10000) {
            /* Beyond 16 bits, the 20 bits left are split into two halves of 10. U+1F600 leaves
               F600, which gives D83D and DE00. */
            c -= 0x10000;
            out[n++] = (uint16_t)(0xD800 + (c >> 10));
            out[n++] = (uint16_t)(0xDC00 + (c & 0x3FF));
        } else {
            out[n++] = (uint16_t)c;
        }
    }
    out[n] = 0;
}

/* Call with g_lock held. The variable is read once, at the first gstzeq_errcode; later changes to
   it have no effect, unlike the settings that streaming() reads at each call. */
static void loadCodes(void) {
    if (g.codesLoaded)
        return;
    g.codesLoaded = 1;
    const char* spec = getenv("TARNIC_ERRCODES");
    if (!spec)
        return;
    /* strtok_r writes into what it splits, and the environment's own text must stay whole. Empty
       items are skipped: "5,,7" gives two codes, 5 and 7. */
    char buffer[MAX_TEXT];
    copyText(buffer, spec);
    char* save = NULL;
    for (char* item = strtok_r(buffer, ",", &save); item && g.codeCount < MAX_CODES;
         item = strtok_r(NULL, ",", &save))
        g.codes[g.codeCount++] = (int32_t)strtol(item, NULL, 10);
}

/* --- outputs ---------------------------------------------------------------------------- */

API void virtualcam_output_init_ext(void) {
    journal("virtualcam_output_init_ext", "");
    pthread_mutex_lock(&g_lock);
    g.extensionInitialized = 1;
    /* A new setup is told its 2001 again, ahead of any problem the engine has. */
    g.readyTold = 0;
    pthread_mutex_unlock(&g_lock);
}

API void virtualcam_output_create(void) {
    journal("virtualcam_output_create", "");
    pthread_mutex_lock(&g_lock);
    g.outputsCreated = 1;
    pthread_mutex_unlock(&g_lock);
}

API void virtualcam_output_create_ext(void) {
    journal("virtualcam_output_create_ext", "");
    pthread_mutex_lock(&g_lock);
    g.extensionOutputsCreated = 1;
    pthread_mutex_unlock(&g_lock);
}

API void virtualcam_output_destroy(void) {
    journal("virtualcam_output_destroy", "");
    pthread_mutex_lock(&g_lock);
    g.outputsCreated = 0;
    g.outputStarted[0] = g.outputStarted[1] = 0;
    pthread_mutex_unlock(&g_lock);
    tarnic_engine_outputs_destroy();
}

/* extensionInitialized stays set, so unless TARNIC_ERRCODES gives the codes, gstzeq_errcode goes
   back to -9999 until the outputs are created again. */
API void virtualcam_output_destroy_ext(void) {
    journal("virtualcam_output_destroy_ext", "");
    pthread_mutex_lock(&g_lock);
    g.extensionOutputsCreated = 0;
    g.readyTold = 0;
    g.outputStarted[0] = g.outputStarted[1] = 0;
    pthread_mutex_unlock(&g_lock);
    tarnic_engine_outputs_destroy();
}

/* Call with g_lock held. ready is the created flag of the caller's own family: outputs made by
   virtualcam_output_create do not let virtualcam_output_start_ext succeed, nor the other way
   round, though both families share outputStarted. */
static bool startOutput(int32_t index, int ready) {
    if (index < 0 || index > 1 || !ready)
        return false;
    g.outputStarted[index] = 1;
    return true;
}

API bool virtualcam_output_start(int32_t index) {
    journal("virtualcam_output_start", "i", index);
    pthread_mutex_lock(&g_lock);
    bool ok = startOutput(index, g.outputsCreated);
    pthread_mutex_unlock(&g_lock);
    /* The engine is called after the lock is released, and the result does not wait on it: true
       means that the output was created and the index is valid, not that a device takes frames. */
    if (ok && streaming())
        tarnic_engine_output_start(index, 0, 0, 0);
    return ok;
}

API bool virtualcam_output_start_ext(int32_t index, int32_t width, int32_t height) {
    journal("virtualcam_output_start_ext", "iii", index, width, height);
    pthread_mutex_lock(&g_lock);
    /* The size is checked first, so a bad one leaves the output's state untouched. */
    bool ok = width > 0 && height > 0 && startOutput(index, g.extensionOutputsCreated);
    pthread_mutex_unlock(&g_lock);
    if (ok && streaming())
        tarnic_engine_output_start(index, width, height, 0);
    return ok;
}

API void virtualcam_output_stop(int32_t index) {
    journal("virtualcam_output_stop", "i", index);
    pthread_mutex_lock(&g_lock);
    if (index == 0 || index == 1)
        g.outputStarted[index] = 0;
    pthread_mutex_unlock(&g_lock);
    /* Not behind streaming(), so an output started before the setting changed is stopped too. */
    tarnic_engine_output_stop(index);
}

API void virtualcam_output_stop_ext(int32_t index) {
    journal("virtualcam_output_stop_ext", "i", index);
    pthread_mutex_lock(&g_lock);
    if (index == 0 || index == 1)
        g.outputStarted[index] = 0;
    pthread_mutex_unlock(&g_lock);
    tarnic_engine_output_stop(index);
}

/* --- engine ----------------------------------------------------------------------------- */

API int32_t sysinit(void) {
    journal("sysinit", "");
    return 0;
}

/* The order of the branches is the contract: scripted codes, then -9999 during the extension's
   setup, then 2001 once, then a standing problem, then the resting status. A problem asked for
   earlier would hide the 2001 that the caller's poll waits for. */
API int32_t gstzeq_errcode(void) {
    journal("gstzeq_errcode", "");
    pthread_mutex_lock(&g_lock);
    loadCodes();
    int32_t code;
    if (g.codeCount > 0) {
        /* With "5,7" the calls return 5, 7, 7 and so on. */
        code = g.codes[g.codeIndex];
        if (g.codeIndex + 1 < g.codeCount)
            ++g.codeIndex;
    } else if (g.extensionInitialized && !g.extensionOutputsCreated) {
        /* While the extension's outputs are set up, their status comes first: the caller's poll
         * takes any other code for a failed setup. */
        code = -9999;
    } else if (g.extensionOutputsCreated && !g.readyTold) {
        code = 2001;
        g.readyTold = 1;
    } else if (streaming() && tarnic_engine_problem(&code, NULL, 0)) {
        /* code holds the newest problem that still stands */
    } else if (g.extensionOutputsCreated) {
        code = 2001;
    } else {
        code = 0;
    }
    pthread_mutex_unlock(&g_lock);
    return code;
}

API const uint16_t* gstzeq_errstr(void) {
    journal("gstzeq_errstr", "");
    pthread_mutex_lock(&g_lock);
    /* Declared out here because text may point into it until toUtf16 has run. */
    char problem[MAX_TEXT];
    const char* text = getenv("TARNIC_ERRSTR");
    if (!text && streaming() && tarnic_engine_problem(NULL, problem, sizeof problem))
        text = problem;
    if (!text)
        text = "OK";
    toUtf16(text, g.errstr, MAX_TEXT);
    pthread_mutex_unlock(&g_lock);
    return g.errstr;
}

API int32_t gstzeq_init(const char* pluginDir, const char* pluginScanner) {
    journal("gstzeq_init", "ss", pluginDir, pluginScanner);
    const char* forced = getenv("TARNIC_INIT_RESULT");
    int32_t result = forced ? (int32_t)strtol(forced, NULL, 10) : 1;
    /* The order of the tests matters. A forced result of 0 or less never starts the engine; a
       forced positive one starts it but is returned even when the start fails. Only the default 1
       turns into 0 on a failure. */
    if (result > 0 && streaming() && !tarnic_engine_init(pluginDir, pluginScanner) && !forced)
        result = 0;
    pthread_mutex_lock(&g_lock);
    g.initialized = result > 0;
    pthread_mutex_unlock(&g_lock);
    return result;
}

API uint64_t gstzeq_vcamtimestamp(void) {
    journal("gstzeq_vcamtimestamp", "");
    if (streaming())
        return tarnic_engine_timestamp(0);
    pthread_mutex_lock(&g_lock);
    /* Time counts only while a camera location is set: on for 2 s, off for 5 s and on again for 1
       s gives 3000000. */
    uint64_t t = g.camTimestampBase;
    if (g.camLocation[0])
        t += elapsedMicroseconds(&g.camStartedAt);
    pthread_mutex_unlock(&g_lock);
    return t;
}

API uint64_t gstzeq_vdisptimestamp(void) {
    journal("gstzeq_vdisptimestamp", "");
    return streaming() ? tarnic_engine_timestamp(1) : 0;
}

API void gstzeq_audio_init(void) {
    journal("gstzeq_audio_init", "");
    if (streaming())
        tarnic_engine_audio_init();
}

API int32_t gstzeq_displayOn(const char* location, int32_t kind, int32_t width, int32_t height, int32_t fps,
                             int32_t mode) {
    journal("gstzeq_displayOn", "siiiii", location, kind, width, height, fps, mode);
    pthread_mutex_lock(&g_lock);
    copyText(g.displayLocation, location);
    pthread_mutex_unlock(&g_lock);
    if (streaming())
        tarnic_engine_video_on(1, location, width, height, fps);
    /* Tells only that a location was given. Whether the stream opens is learned later from
       gstzeq_errcode. */
    return location && *location ? 1 : 0;
}

API int32_t gstzeq_vCamOn(const char* location, int32_t kind, int32_t width, int32_t height, int32_t fps,
                          int32_t mode) {
    journal("gstzeq_vCamOn", "siiiii", location, kind, width, height, fps, mode);
    pthread_mutex_lock(&g_lock);
    /* Switching on over a running stream first adds that stream's time to the base, since
       camStartedAt is about to be set anew; without this the timestamp would jump back. */
    if (g.camLocation[0])
        g.camTimestampBase += elapsedMicroseconds(&g.camStartedAt);
    copyText(g.camLocation, location);
    clock_gettime(CLOCK_MONOTONIC, &g.camStartedAt);
    pthread_mutex_unlock(&g_lock);
    if (streaming())
        tarnic_engine_video_on(0, location, width, height, fps);
    return location && *location ? 1 : 0;
}

API void gstzeq_displayOff(void) {
    journal("gstzeq_displayOff", "");
    pthread_mutex_lock(&g_lock);
    g.displayLocation[0] = '\0';
    pthread_mutex_unlock(&g_lock);
    tarnic_engine_video_off(1);
}

API void gstzeq_vCamOff(void) {
    journal("gstzeq_vCamOff", "");
    pthread_mutex_lock(&g_lock);
    /* The time must be added before the location is cleared, as the location is what marks the
       stream as on. A second switch-off adds nothing. */
    if (g.camLocation[0])
        g.camTimestampBase += elapsedMicroseconds(&g.camStartedAt);
    g.camLocation[0] = '\0';
    pthread_mutex_unlock(&g_lock);
    tarnic_engine_video_off(0);
}

API int32_t gstzeq_micOn(const char* location) {
    journal("gstzeq_micOn", "s", location);
    pthread_mutex_lock(&g_lock);
    copyText(g.micLocation, location);
    pthread_mutex_unlock(&g_lock);
    if (streaming())
        tarnic_engine_mic_on(location);
    return location && *location ? 1 : 0;
}

API void gstzeq_micOff(void) {
    journal("gstzeq_micOff", "");
    pthread_mutex_lock(&g_lock);
    g.micLocation[0] = '\0';
    pthread_mutex_unlock(&g_lock);
    tarnic_engine_mic_off();
}

API int32_t gstzeq_speakerOn(const char* host, int32_t port) {
    journal("gstzeq_speakerOn", "si", host, port);
    pthread_mutex_lock(&g_lock);
    copyText(g.speakerHost, host);
    g.speakerPort = port;
    pthread_mutex_unlock(&g_lock);
    if (streaming())
        tarnic_engine_speaker_on(host, port);
    /* The port must be positive as well; a null or empty host gives 0. */
    return host && *host && port > 0 ? 1 : 0;
}

API void gstzeq_speakerOff(void) {
    journal("gstzeq_speakerOff", "");
    pthread_mutex_lock(&g_lock);
    g.speakerHost[0] = '\0';
    g.speakerPort = 0;
    pthread_mutex_unlock(&g_lock);
    tarnic_engine_speaker_off();
}

API_RELEASE int32_t gstzeq_release(void) {
    journal("gstzeq_release", "");
    pthread_mutex_lock(&g_lock);
    /* The flags of the outputs and the position in the scripted codes are kept, so the status
       after a release still follows from the earlier output calls. */
    g.camLocation[0] = g.displayLocation[0] = g.micLocation[0] = g.speakerHost[0] = '\0';
    g.initialized = 0;
    pthread_mutex_unlock(&g_lock);
    tarnic_engine_release();
    return 0;
}

API int32_t get_device_from_uid(const char* uid) {
    journal("get_device_from_uid", "s", uid);
    if (streaming())
        return tarnic_engine_device_from_uid(uid);
    /* No state of g is needed here, hence no lock. A null UID gives 0. */
    return uid && strcmp(uid, "ZEQ2ch_UID") == 0 ? 1 : 0;
}
