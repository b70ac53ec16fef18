// Sits between the application and the bound media bridge entry points, so tests can hold one
// call (to keep a switching worker inside the library), make one fail, script the camera
// timestamp, and see how many calls of one media path were inside the library at the same time
// and from which threads. Every call still reaches the library, which journals it.
#pragma once

#include "media/MediaBridge.h"

#include <QCoreApplication>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace mediaspy {

enum Path { Camera = 0, Display = 1 };

class Spy;
inline Spy* g_spy = nullptr;

class Spy {
public:
    Spy() {
        g_spy = this;
        m_start = virtualcam_output_start;
        m_startExt = virtualcam_output_start_ext;
        m_stop = virtualcam_output_stop;
        m_stopExt = virtualcam_output_stop_ext;
        m_timestamp = gstzeq_vcamtimestamp;
        m_displayOn = gstzeq_displayOn;
        m_vCamOn = gstzeq_vCamOn;
        m_displayOff = gstzeq_displayOff;
        m_vCamOff = gstzeq_vCamOff;
        m_micOn = gstzeq_micOn;
        m_micOff = gstzeq_micOff;
        m_speakerOn = gstzeq_speakerOn;
        m_speakerOff = gstzeq_speakerOff;

        virtualcam_output_start = [](int32_t i) {
            Scope s(i == 0 ? Camera : Display, "virtualcam_output_start");
            return g_spy->m_start(i);
        };
        virtualcam_output_start_ext = [](int32_t i, int32_t w, int32_t h) {
            Scope s(i == 0 ? Camera : Display, "virtualcam_output_start_ext");
            return g_spy->m_startExt(i, w, h);
        };
        virtualcam_output_stop = [](int32_t i) {
            Scope s(i == 0 ? Camera : Display, "virtualcam_output_stop");
            g_spy->m_stop(i);
        };
        virtualcam_output_stop_ext = [](int32_t i) {
            Scope s(i == 0 ? Camera : Display, "virtualcam_output_stop_ext");
            g_spy->m_stopExt(i);
        };
        gstzeq_vcamtimestamp = []() -> uint64_t {
            Scope s(Camera, "gstzeq_vcamtimestamp");
            const uint64_t real = g_spy->m_timestamp();
            std::lock_guard<std::mutex> guard(g_spy->m_lock);
            return g_spy->m_stamp ? g_spy->m_stamp() : real;
        };
        gstzeq_displayOn = [](const char* l, int32_t k, int32_t w, int32_t h, int32_t f, int32_t m) {
            Scope s(Display, "gstzeq_displayOn");
            return g_spy->m_displayOn(l, k, w, h, f, m);
        };
        gstzeq_vCamOn = [](const char* l, int32_t k, int32_t w, int32_t h, int32_t f, int32_t m) {
            Scope s(Camera, "gstzeq_vCamOn");
            return g_spy->m_vCamOn(l, k, w, h, f, m);
        };
        gstzeq_displayOff = [] {
            Scope s(Display, "gstzeq_displayOff");
            g_spy->m_displayOff();
        };
        gstzeq_vCamOff = [] {
            Scope s(Camera, "gstzeq_vCamOff");
            g_spy->m_vCamOff();
        };
        gstzeq_micOn = [](const char* l) {
            Scope s(Camera, "gstzeq_micOn");
            return g_spy->m_micOn(l);
        };
        gstzeq_micOff = [] {
            Scope s(Camera, "gstzeq_micOff");
            g_spy->m_micOff();
        };
        gstzeq_speakerOn = [](const char* h, int32_t p) {
            Scope s(Camera, "gstzeq_speakerOn");
            return g_spy->m_speakerOn(h, p);
        };
        gstzeq_speakerOff = [] {
            Scope s(Camera, "gstzeq_speakerOff");
            g_spy->m_speakerOff();
        };
    }

    ~Spy() {
        release();
        virtualcam_output_start = m_start;
        virtualcam_output_start_ext = m_startExt;
        virtualcam_output_stop = m_stop;
        virtualcam_output_stop_ext = m_stopExt;
        gstzeq_vcamtimestamp = m_timestamp;
        gstzeq_displayOn = m_displayOn;
        gstzeq_vCamOn = m_vCamOn;
        gstzeq_displayOff = m_displayOff;
        gstzeq_vCamOff = m_vCamOff;
        gstzeq_micOn = m_micOn;
        gstzeq_micOff = m_micOff;
        gstzeq_speakerOn = m_speakerOn;
        gstzeq_speakerOff = m_speakerOff;
        g_spy = nullptr;
    }
    Spy(const Spy&) = delete;
    Spy& operator=(const Spy&) = delete;

    // The next call of `entryPoint` waits, before it reaches the library, until release();
    // `whileHeld` runs on the application's thread (from its event processing) once it waits.
    void holdNext(const char* entryPoint, std::function<void()> whileHeld) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_holdName = entryPoint;
        m_whileHeld = std::move(whileHeld);
        m_released = false;
    }
    void release() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_released = true;
        }
        m_cond.notify_all();
    }
    bool held() const { return m_held.load(); }

    // The next call of `entryPoint` throws instead of reaching the library.
    void failNext(const char* entryPoint) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_failName = entryPoint;
    }

    // The camera timestamps the application reads (the library is still asked).
    void scriptTimestamps(std::function<uint64_t()> stamp) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stamp = std::move(stamp);
    }

    // Most calls of one path that were inside the library at the same time.
    int maxInFlight(Path path) const { return m_maxInFlight[path].load(); }
    // Threads that called into one path.
    std::set<std::thread::id> threads(Path path) {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_threads[path];
    }

private:
    class Scope {
    public:
        Scope(Path path, const char* name) : m_path(path) {
            Spy& spy = *g_spy;
            const int now = ++spy.m_inFlight[path];
            int max = spy.m_maxInFlight[path].load();
            while (now > max && !spy.m_maxInFlight[path].compare_exchange_weak(max, now)) {
            }
            std::unique_lock<std::mutex> lock(spy.m_lock);
            spy.m_threads[path].insert(std::this_thread::get_id());
            if (spy.m_failName == name) {
                spy.m_failName.clear();
                lock.unlock();
                --spy.m_inFlight[m_path];
                throw std::runtime_error(name);
            }
            if (spy.m_holdName == name) {
                spy.m_holdName.clear();
                spy.m_held = true;
                // The queued call carries nothing: what it runs is taken under the spy's lock, so
                // the hand-over needs no lock of Qt's, which the race detector cannot see.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [] {
                        std::function<void()> whileHeld;
                        {
                            std::lock_guard<std::mutex> guard(g_spy->m_lock);
                            whileHeld = g_spy->m_whileHeld;
                        }
                        whileHeld();
                    },
                    Qt::QueuedConnection);
                spy.m_cond.wait(lock, [&] { return spy.m_released; });
                spy.m_held = false;
            }
        }
        ~Scope() { --g_spy->m_inFlight[m_path]; }

    private:
        Path m_path;
    };

    TIndexBoolProc m_start;
    TStartExtProc m_startExt;
    TIndexProc m_stop;
    TIndexProc m_stopExt;
    TTimestampFunc m_timestamp;
    TStreamOnFunc m_displayOn;
    TStreamOnFunc m_vCamOn;
    TVoidProc m_displayOff;
    TVoidProc m_vCamOff;
    TTextFunc m_micOn;
    TVoidProc m_micOff;
    TSpeakerOnFunc m_speakerOn;
    TVoidProc m_speakerOff;

    std::mutex m_lock;
    std::condition_variable m_cond;
    std::string m_holdName;
    std::string m_failName;
    std::function<void()> m_whileHeld;
    bool m_released = false;
    std::atomic<bool> m_held{false};
    std::function<uint64_t()> m_stamp;
    std::atomic<int> m_inFlight[2]{0, 0};
    std::atomic<int> m_maxInFlight[2]{0, 0};
    std::set<std::thread::id> m_threads[2];
};

} // namespace mediaspy
