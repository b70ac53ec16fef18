#include "media/CaptureDevices.h"

#include "platform/DynamicLibrary.h"
#include "platform/Paths.h"
#include "utils/Log.h"

namespace capture {

namespace {

// Where the capture module cannot be loaded there are no devices to preview.
class NoDevices : public Service {
public:
    QList<DeviceInfo> devices() override { return {}; }
    std::shared_ptr<Device> take(int) override { return nullptr; }
    void requestPermission() override {}
};

// Qt Multimedia's devices, from the capture module beside the executable (looked for there only),
// loaded when devices are first listed or taken and kept until the process ends. A permission
// request before that waits for the module: asking is only useful before a device is taken.
class ModuleDevices : public Service {
public:
    QList<DeviceInfo> devices() override { return loaded().devices(); }
    std::shared_ptr<Device> take(int index) override { return loaded().take(index); }
    void requestPermission() override {
        if (m_service)
            m_service->requestPermission();
        else
            m_permissionWanted = true;
    }

private:
    Service& loaded() {
        if (!m_service) {
            m_service = load();
            if (m_permissionWanted)
                m_service->requestPermission();
        }
        return *m_service;
    }

    static Service* load() {
        const QString path = platform::ExecutableDir() + platform::CaptureModuleFileName();
        if (platform::LibraryHandle module = platform::LoadLibrary(path)) {
            using Entry = Service* (*)();
            if (auto entry = reinterpret_cast<Entry>(platform::GetProcAddress(module, "zeq_capture_service")))
                return entry();
            platform::FreeLibrary(module);
        }
        Log(QStringLiteral("CaptureDevices: no capture module (") + path + QStringLiteral("): ") +
            platform::LastLoadError());
        static NoDevices none;
        return &none;
    }

    Service* m_service = nullptr;
    bool m_permissionWanted = false;
};

Service* g_installed = nullptr;

} // namespace

Service& Devices() {
    static ModuleDevices moduleDevices;
    return g_installed ? *g_installed : moduleDevices;
}

void SetDevices(Service* service) {
    g_installed = service;
}

} // namespace capture
