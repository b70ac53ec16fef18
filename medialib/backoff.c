/*
 * The retry pause keeps no state; the stall functions share a caller-owned struct that a remake
 * writes and the quiet check reads.
 */
#include "backoff.h"

enum { FIRST_RETRY_MS = 500, MAX_RETRY_MS = 5000 };

unsigned tarnic_retry_pause_ms(unsigned previousMs) {
    if (previousMs == 0)
        return FIRST_RETRY_MS;
    /* Comparing with half the cap keeps the doubling from overflowing: 500, 1000, 2000, 4000, then
       5000. */
    return previousMs >= MAX_RETRY_MS / 2 ? MAX_RETRY_MS : previousMs * 2;
}

int tarnic_stall_quiet(const TarnicStallPace* pace, int64_t nowUs) {
    return pace->lastRemakeUs != 0 && nowUs < pace->quietUntilUs;
}

void tarnic_stall_remade(TarnicStallPace* pace, int64_t nowUs) {
    const int growing =
        pace->lastRemakeUs != 0 && !pace->mended && nowUs - pace->lastRemakeUs <= TARNIC_STALL_FORGOTTEN_US;
    if (!growing)
        pace->quietUs = TARNIC_STALL_FIRST_QUIET_US;
    else
        pace->quietUs = pace->quietUs * 2 > TARNIC_STALL_MAX_QUIET_US ? TARNIC_STALL_MAX_QUIET_US
                                                                        : pace->quietUs * 2;
    pace->lastRemakeUs = nowUs;
    pace->quietUntilUs = nowUs + pace->quietUs;
    /* Unless marked mended first, another remake soon after doubles the quiet time: 20 s, 40, 80,
       160, 320. */
    pace->mended = 0;
}

void tarnic_stall_mended(TarnicStallPace* pace) {
    pace->mended = 1;
}
