#include "platform/FontWarmUp.h"

#if defined(__linux__)
#include <fontconfig/fontconfig.h>
#endif

namespace platform {

FontWarmUp::FontWarmUp() {
#if defined(__linux__)
    // FcInit is safe to call from any thread and more than once: Qt's own later call finds the
    // configuration loaded and goes on from there.
    m_thread = std::thread([] { FcInit(); });
#endif
}

FontWarmUp::~FontWarmUp() {
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace platform
