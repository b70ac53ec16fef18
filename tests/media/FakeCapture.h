// A capture-device list of the tests' own for the preview windows: devices with a name and a
// media type, frames delivered from a thread of the test's, and counts of what the windows asked.
#pragma once

#include "media/CaptureDevices.h"

#include <QImage>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace fakecapture {

class FakeDevice : public capture::Device {
public:
    void setFrameHandler(FrameHandler handler) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_handler = std::move(handler);
    }
    void start() override {
        ++starts;
        m_capturing = true;
    }
    bool capturing() const override { return m_capturing; }
    QImage newestFrame() const override {
        ++framesTaken;
        std::lock_guard<std::mutex> guard(m_lock);
        return m_frame;
    }

    bool hasHandler() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return bool(m_handler);
    }

    // Stores `frame` and reports it on a new thread, as a capture device does; returns that thread.
    // `framesTakenWhenReported` is how many frames the window had taken when the report returned.
    std::thread deliver(const QImage& frame) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_frame = frame;
        }
        return std::thread([this] {
            FrameHandler handler;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                handler = m_handler;
            }
            if (handler)
                handler();
            framesTakenWhenReported = framesTaken.load();
            reported = true;
        });
    }

    std::atomic<int> starts{0};
    mutable std::atomic<int> framesTaken{0};
    std::atomic<int> framesTakenWhenReported{-1};
    std::atomic<bool> reported{false};

private:
    mutable std::mutex m_lock;
    FrameHandler m_handler;
    QImage m_frame;
    std::atomic<bool> m_capturing{false};
};

class FakeService : public capture::Service {
public:
    FakeService() { capture::SetDevices(this); }
    ~FakeService() override { capture::SetDevices(nullptr); }

    // Adds a device; `takeable` false makes taking it fail.
    std::shared_ptr<FakeDevice> add(const QString& name, bool video = true, bool takeable = true) {
        auto device = std::make_shared<FakeDevice>();
        m_infos.append({name, video});
        m_devices.push_back(takeable ? device : nullptr);
        return device;
    }

    QList<capture::DeviceInfo> devices() override {
        ++listings;
        return m_infos;
    }
    std::shared_ptr<capture::Device> take(int index) override {
        ++takes;
        if (index < 0 || index >= int(m_devices.size()))
            return nullptr;
        return m_devices[index];
    }
    void requestPermission() override { ++permissionRequests; }

    int listings = 0;
    int takes = 0;
    int permissionRequests = 0;

private:
    QList<capture::DeviceInfo> m_infos;
    std::vector<std::shared_ptr<FakeDevice>> m_devices;
};

} // namespace fakecapture
