/* When a virtual output, which must not go quiet while its stream pauses, sends a frame of its
 * own and when it next needs to look: once per frame time at most, and a few times a second while
 * the stream's frames come in time. */
#ifndef TARNIC_PACING_H
#define TARNIC_PACING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An output of `intervalUs` per frame whose last frame went out at *lastSentUs (0: none yet),
 * looked at `nowUs`. Returns 1 when it sends a frame of its own now (the last again, or black),
 * and then moves *lastSentUs on by one frame time (to `nowUs` after a long gap); 0 when the
 * stream's last frame is recent enough. *wakeUs is when to look next: half a frame time after the
 * next frame would be due, so a stream running at the output's rate never needs a frame of the
 * output's own. */
int tarnic_pace(int64_t nowUs, int64_t intervalUs, int64_t* lastSentUs, int64_t* wakeUs);

/* How long an output whose stream keeps time leaves it alone: the longest gap a reader of the
 * output sees when the stream stops before the output sends frames of its own (programs reading a
 * virtual camera give up after a second without frames). */
enum { TARNIC_PACE_STEADY_LOOK_US = 250000 };

/* One look of an output fed by a stream whose last frame came at `lastFrameUs` (0: none yet), its
 * last two frames `streamGapUs` apart (0: fewer than two): tarnic_pace, except that while the
 * stream keeps the output's rate (no more than half a frame time late) the next look is not before
 * TARNIC_PACE_STEADY_LOOK_US after the stream's last frame, instead of once per frame. A slower
 * stream is filled up to the output's rate as before, and a stream that stops is followed by the
 * output's own frames at most that long after its last. */
int tarnic_pace_output(int64_t nowUs, int64_t intervalUs, int64_t lastFrameUs, int64_t streamGapUs,
                       int64_t* lastSentUs, int64_t* wakeUs);

#ifdef __cplusplus
}
#endif

#endif
