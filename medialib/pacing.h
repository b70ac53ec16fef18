/* When a virtual output, which must not go quiet while its stream pauses, sends a frame of its
 * own and when it next needs to look: once per frame time at most, and not at all while the
 * stream's frames come in time. */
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

#ifdef __cplusplus
}
#endif

#endif
