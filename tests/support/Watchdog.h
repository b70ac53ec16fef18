// Aborts the test program when the user-interface thread does not come back in time: a deadlock
// would otherwise only show as the test runner's timeout.
#pragma once

#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testsupport {

class Watchdog {
public:
    Watchdog(int seconds, const char* what) {
        m_thread = std::thread([this, seconds, what] {
            std::unique_lock<std::mutex> lock(m_lock);
            if (!m_cond.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; }))
                qFatal("deadlock: %s did not end within %d s", what, seconds);
        });
    }
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_done = true;
        }
        m_cond.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace testsupport
