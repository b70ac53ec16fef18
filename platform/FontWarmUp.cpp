#include "platform/FontWarmUp.h"

#include <QFontDatabase>
#include <QStringList>

#if defined(__linux__)
#include <fontconfig/fontconfig.h>
#endif

namespace platform {

FontWarmUp::FontWarmUp() : m_thread([this] { run(); }) {}

FontWarmUp::~FontWarmUp() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    wait();
}

void FontWarmUp::wait() {
    if (m_thread.joinable())
        m_thread.join();
}

void FontWarmUp::applicationMade() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_applicationMade = true;
    }
    m_changed.notify_all();
}

void FontWarmUp::run() {
#if defined(__linux__)
    // FcInit is safe from any thread and more than once: Qt's own later call finds the
    // configuration loaded.
    FcInit();
#endif
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_applicationMade || m_ending; });
    if (m_ending && !m_applicationMade)
        return;
    lock.unlock();
    // Every function of QFontDatabase may be called from any thread; the first one fills the
    // database, under its own lock, for all of them.
    QFontDatabase::families();
}

} // namespace platform
