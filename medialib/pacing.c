#include "pacing.h"

int tarnic_pace(int64_t nowUs, int64_t intervalUs, int64_t* lastSentUs, int64_t* wakeUs) {
    if (intervalUs < 1)
        intervalUs = 1;
    const int64_t slack = intervalUs / 2;
    int send = 0;
    if (nowUs - *lastSentUs >= intervalUs + slack) {
        send = 1;
        *lastSentUs = nowUs - *lastSentUs > 3 * intervalUs ? nowUs : *lastSentUs + intervalUs;
    }
    *wakeUs = *lastSentUs + intervalUs + slack;
    if (*wakeUs <= nowUs)
        *wakeUs = nowUs + 1;
    return send;
}
