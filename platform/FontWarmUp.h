// Loads the system's font configuration on a thread of its own while the application object,
// the host utilities and the media bridge start, so the first text a window lays out does not
// wait for it. On Linux that is fontconfig's configuration and font caches (what Qt's font
// database reads first); elsewhere there is nothing to do.
#pragma once

#include <thread>

namespace platform {

class FontWarmUp {
public:
    FontWarmUp();  // starts the loading
    ~FontWarmUp(); // waits for it, so no thread outlives the start-up
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

private:
    std::thread m_thread;
};

} // namespace platform
