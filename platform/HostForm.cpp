/*
 * Reports the platform chosen at compile time unless an override is set; the override is atomic,
 * so threads may read it while another sets it, and std::nullopt removes it.
 */
#include "platform/HostForm.h"

#include <QtGlobal>
#include <atomic>

namespace platform {

namespace {
// -1: no override; otherwise the HostForm value.
std::atomic<int> g_formOverride{-1};
} // namespace

HostForm CurrentHostForm() {
    const int forced = g_formOverride.load();
    if (forced >= 0)
        return static_cast<HostForm>(forced);
#ifdef Q_OS_MACOS
    return HostForm::MacOS;
#else
    return HostForm::Linux;
#endif
}

void SetHostFormOverride(std::optional<HostForm> form) {
    g_formOverride.store(form ? static_cast<int>(*form) : -1);
}

} // namespace platform
