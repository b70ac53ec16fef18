// Polling until a condition holds, for the media benchmarks, which call the library directly and
// have no event loop to wait in.
#pragma once

#include <QElapsedTimer>
#include <QThread>
#include <functional>

inline bool WaitFor(const std::function<bool()>& ready, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!ready()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::usleep(200);
    }
    return true;
}
