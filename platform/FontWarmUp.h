// Loads the system's fonts on a thread of its own while the application starts, so the first
// text a window lays out does not wait for them. Two steps: the font configuration at once (on
// Linux fontconfig's configuration and caches), then, once the application object exists, Qt's
// font database (the list of every family and style). Both are shared by all threads.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

class FontWarmUp {
public:
    FontWarmUp();  // starts the loading
    ~FontWarmUp(); // waits for it, so no thread outlives the start-up
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

    // To be called once the QGuiApplication exists: the font database needs it.
    void applicationMade();
    // Waits for the loading to end; must be done before the QGuiApplication goes.
    void wait();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_applicationMade = false;
    bool m_ending = false;
    std::thread m_thread;
};

} // namespace platform
