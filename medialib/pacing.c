/*
 * Decides, purely from times the caller passes in and keeps, when an output sends a frame of its
 * own; the second function runs the first and can only postpone its wake time.
 */
#include "pacing.h"

int tarnic_pace(int64_t nowUs, int64_t intervalUs, int64_t* lastSentUs, int64_t* wakeUs) {
    if (intervalUs < 1)
        intervalUs = 1;
    const int64_t slack = intervalUs / 2;
    int send = 0;
    if (nowUs - *lastSentUs >= intervalUs + slack) {
        /* With 40000 per frame, a look 60000 after the last frame moves *lastSentUs on by 40000,
           not 60000. */
        send = 1;
        *lastSentUs = nowUs - *lastSentUs > 3 * intervalUs ? nowUs : *lastSentUs + intervalUs;
    }
    *wakeUs = *lastSentUs + intervalUs + slack;
    /* A 120000 gap at 40000 lands here. */
    if (*wakeUs <= nowUs)
        *wakeUs = nowUs + 1;
    return send;
}

int tarnic_pace_output(int64_t nowUs, int64_t intervalUs, int64_t lastFrameUs, int64_t streamGapUs,
                       int64_t* lastSentUs, int64_t* wakeUs) {
    if (tarnic_pace(nowUs, intervalUs, lastSentUs, wakeUs))
        return 1;
    const int64_t steadyWake = lastFrameUs + TARNIC_PACE_STEADY_LOOK_US;
    if (streamGapUs > 0 && streamGapUs <= intervalUs + intervalUs / 2 && steadyWake > *wakeUs)
        *wakeUs = steadyWake;
    return 0;
}
