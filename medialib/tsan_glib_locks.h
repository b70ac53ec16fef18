/* Included before every source of the library in the ThreadSanitizer build only.
 *
 * GLib's GMutex and GCond sit directly on futexes on Linux, so ThreadSanitizer sees neither the
 * lock nor the wait and would call every access they guard a race. These wrappers tell it about
 * each acquire and release of our own locks; GLib and GStreamer themselves stay uninstrumented. */
#ifndef TARNIC_TSAN_GLIB_LOCKS_H
#define TARNIC_TSAN_GLIB_LOCKS_H

/* Included ahead of the sources, so it asks for what some of them ask for before their first
 * system header. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif

#include <glib.h>
#include <sanitizer/tsan_interface.h>

static inline void tarnic_tsan_mutex_lock(GMutex* m) {
    g_mutex_lock(m);
    __tsan_acquire(m);
}

static inline gboolean tarnic_tsan_mutex_trylock(GMutex* m) {
    const gboolean locked = g_mutex_trylock(m);
    if (locked)
        __tsan_acquire(m);
    return locked;
}

static inline void tarnic_tsan_mutex_unlock(GMutex* m) {
    __tsan_release(m);
    g_mutex_unlock(m);
}

static inline void tarnic_tsan_cond_wait(GCond* c, GMutex* m) {
    __tsan_release(m);
    g_cond_wait(c, m);
    __tsan_acquire(m);
}

static inline gboolean tarnic_tsan_cond_wait_until(GCond* c, GMutex* m, gint64 end) {
    __tsan_release(m);
    const gboolean signalled = g_cond_wait_until(c, m, end);
    __tsan_acquire(m);
    return signalled;
}

static inline void tarnic_tsan_rec_mutex_lock(GRecMutex* m) {
    g_rec_mutex_lock(m);
    __tsan_acquire(m);
}

static inline void tarnic_tsan_rec_mutex_unlock(GRecMutex* m) {
    __tsan_release(m);
    g_rec_mutex_unlock(m);
}

#define g_mutex_lock tarnic_tsan_mutex_lock
#define g_mutex_trylock tarnic_tsan_mutex_trylock
/* A stream's settings, written on the engine's thread before its pipeline starts, reach the
 * streaming threads through GLib's thread pool, whose hand-over the detector does not see either:
 * the engine publishes them just before the start, and each callback on a streaming thread
 * receives them first. Writes after the publication are still checked. */
#define TARNIC_TSAN_PUBLISH(object) __tsan_release(object)
#define TARNIC_TSAN_RECEIVE(object) __tsan_acquire(object)

#define g_mutex_unlock tarnic_tsan_mutex_unlock
#define g_cond_wait tarnic_tsan_cond_wait
#define g_cond_wait_until tarnic_tsan_cond_wait_until
#define g_rec_mutex_lock tarnic_tsan_rec_mutex_lock
#define g_rec_mutex_unlock tarnic_tsan_rec_mutex_unlock

#endif
