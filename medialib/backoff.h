/* Pauses that grow while something keeps failing: a stream's next try, and the quiet time after
 * the sound devices were made anew for a stream that moved no sound. Pure functions of the times
 * they are given, so that their tables can be checked without waiting. */
#ifndef TARNIC_BACKOFF_H
#define TARNIC_BACKOFF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A stream's pause before its next try, after a pause of `previousMs` (0: the first try):
 * 0.5 s, then twice the last, at most 5 s. */
unsigned tarnic_retry_pause_ms(unsigned previousMs);

/* The sound devices made anew for a stalled stream, and how long no stall report makes them anew
 * again. Zeroed: none made anew yet. */
typedef struct {
    int64_t lastRemakeUs; /* when they were last made anew for a stall; 0 for never */
    int64_t quietUntilUs; /* stall reports before this are dropped */
    int64_t quietUs;      /* the quiet time the last remake set */
    int mended;           /* the sound moved again after the last remake */
} TarnicStallPace;

enum {
    TARNIC_STALL_FIRST_QUIET_US = 20000000, /* after a remake, no new one for this long */
    TARNIC_STALL_MAX_QUIET_US = 320000000,  /* ... twice as long after each that did not help */
    TARNIC_STALL_FORGOTTEN_US = 600000000,  /* a stall this long after the last remake is new trouble */
};

/* 1 when a stall reported at `nowUs` falls in the quiet time after the last remake: it is dropped. */
int tarnic_stall_quiet(const TarnicStallPace* pace, int64_t nowUs);

/* The devices are made anew for a stall at `nowUs`: the quiet time that follows is the first one,
 * unless the last remake was recent and did not mend the sound, then twice the last one. */
void tarnic_stall_remade(TarnicStallPace* pace, int64_t nowUs);

/* The sound moved again after the last remake: it helped, so the next stall starts afresh. */
void tarnic_stall_mended(TarnicStallPace* pace);

#ifdef __cplusplus
}
#endif

#endif
