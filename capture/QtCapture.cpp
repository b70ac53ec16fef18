// The capture devices of Qt Multimedia, as a module of their own: the application loads it when
// a preview first asks for devices, so Qt Multimedia and its sound libraries are not loaded at
// every start.
#include "media/CaptureDevices.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>
#include <mutex>

namespace capture {
namespace {

// A camera of Qt Multimedia. The sink reports frames on whatever thread the backend delivers
// them; the frame is kept as it came and turned into an image only when asked for.
class QtDevice : public Device {
public:
    explicit QtDevice(const QCameraDevice& device) : m_camera(device) {
        m_session.setCamera(&m_camera);
        m_session.setVideoSink(&m_sink);
        QObject::connect(
            &m_sink, &QVideoSink::videoFrameChanged, &m_sink,
            [this](const QVideoFrame& frame) {
                FrameHandler handler;
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    m_newest = frame;
                    handler = m_handler;
                }
                if (handler)
                    handler();
            },
            Qt::DirectConnection);
    }

    void setFrameHandler(FrameHandler handler) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_handler = std::move(handler);
    }
    void start() override { m_camera.start(); }
    bool capturing() const override { return m_camera.isActive(); }
    QImage newestFrame() const override {
        QVideoFrame frame;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            frame = m_newest;
        }
        return frame.isValid() ? frame.toImage() : QImage();
    }

private:
    mutable std::mutex m_lock;
    QVideoFrame m_newest;
    FrameHandler m_handler;
    QCamera m_camera;
    QMediaCaptureSession m_session;
    QVideoSink m_sink;
};

class QtService : public Service {
public:
    QList<DeviceInfo> devices() override {
        QList<DeviceInfo> list;
        for (const QCameraDevice& device : QMediaDevices::videoInputs())
            list.append({device.description(), true});
        return list;
    }
    std::shared_ptr<Device> take(int index) override {
        const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
        if (index < 0 || index >= inputs.size())
            return nullptr;
        return std::make_shared<QtDevice>(inputs.at(index));
    }
    // Qt Multimedia asks for camera access itself when a camera starts.
    void requestPermission() override {}
};

} // namespace
} // namespace capture

extern "C" Q_DECL_EXPORT capture::Service* zeq_capture_service() {
    static capture::QtService service;
    return &service;
}
