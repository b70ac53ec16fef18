// Notes which threads set a pulse sink's device, in this process, from the moment it is installed
// until it goes.
#pragma once

#include <QMutex>
#include <QStringList>

#include <glib-object.h>
#include <pthread.h>
#include <string.h>

namespace media {

class PulseSinkDeviceSpy {
public:
    PulseSinkDeviceSpy() = default;
    PulseSinkDeviceSpy(const PulseSinkDeviceSpy&) = delete;
    PulseSinkDeviceSpy& operator=(const PulseSinkDeviceSpy&) = delete;

    ~PulseSinkDeviceSpy() {
        if (s_class) {
            s_class->set_property = s_original;
            g_type_class_unref(s_class);
            s_class = nullptr;
        }
    }

    // False while GStreamer has not loaded its pulse sink yet.
    bool install() {
        const GType type = g_type_from_name("GstPulseSink");
        if (!type || s_class)
            return type != 0;
        s_class = static_cast<GObjectClass*>(g_type_class_ref(type));
        s_original = s_class->set_property;
        s_class->set_property = setProperty;
        QMutexLocker lock(&s_lock);
        s_threads.clear();
        return true;
    }

    // The names of the threads that set a device, in order.
    QStringList threads() const {
        QMutexLocker lock(&s_lock);
        return s_threads;
    }

private:
    static void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
        if (strcmp(spec->name, "device") == 0) {
            char name[16] = "";
            pthread_getname_np(pthread_self(), name, sizeof name);
            QMutexLocker lock(&s_lock);
            s_threads << QString::fromLatin1(name);
        }
        s_original(object, id, value, spec);
    }

    static inline GObjectClass* s_class = nullptr;
    static inline void (*s_original)(GObject*, guint, const GValue*, GParamSpec*) = nullptr;
    static inline QMutex s_lock;
    static inline QStringList s_threads;
};

} // namespace media
