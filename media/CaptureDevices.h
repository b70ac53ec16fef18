// The platform's video capture devices as the preview windows see them: a list in the platform's
// order, searched by name, whose devices capture and report every new frame on their own thread.
// The real list comes from Qt Multimedia, in a module loaded at the first call (see
// capture/QtCapture.cpp); tests install a list of their own.
#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace capture {

class Device {
public:
    virtual ~Device() = default;
    // Called on the device's own thread for every new frame; an empty handler ends the reports.
    // Setting it never waits for a report under way.
    using FrameHandler = std::function<void()>;
    virtual void setFrameHandler(FrameHandler handler) = 0;
    // Starts capturing; capturing goes on until the device is freed.
    virtual void start() = 0;
    virtual bool capturing() const = 0;
    // The newest frame; any thread.
    virtual QImage newestFrame() const = 0;
};

struct DeviceInfo {
    QString name;
    bool video = true; // media type video (the platform lists audio devices too)
};

class Service {
public:
    virtual ~Service() = default;
    virtual QList<DeviceInfo> devices() = 0;
    // The device at `index` of devices(), or null when it cannot be taken.
    virtual std::shared_ptr<Device> take(int index) = 0;
    // The permission request of the default video capture device; none without such a device.
    virtual void requestPermission() = 0;
};

// The service in use: Qt Multimedia's video inputs unless a test has installed its own; none
// when the capture module cannot be loaded.
Service& Devices();
// Installs `service` (not owned); null restores Qt Multimedia's.
void SetDevices(Service* service);

} // namespace capture
