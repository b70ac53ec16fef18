/* Included before every source of the library in the ThreadSanitizer build only.
 *
 * GLib's GMutex and GCond sit directly on futexes on Linux, so ThreadSanitizer sees neither the
 * lock nor the wait and would call every access they guard a race. These wrappers tell it that
 * each of our own GMutex is a mutex: every lock, try, unlock and wait, so that besides ordering
 * the accesses a lock guards it reports what goes wrong with the lock itself (two locks taken in
 * opposite orders on two threads, a lock taken twice, one released that is not held, one cleared
 * while held). GLib and GStreamer themselves stay uninstrumented. */
#ifndef TARNIC_TSAN_GLIB_LOCKS_H
#define TARNIC_TSAN_GLIB_LOCKS_H

/* Included ahead of the sources, so it asks for what some of them ask for before their first
 * system header. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif

#include <glib.h>
#include <sanitizer/tsan_interface.h>

/* A mutex that lives for the whole program (a static one, never initialised) is made known at
 * its first lock; one with its own life (in an allocated record) from g_mutex_init to
 * g_mutex_clear. */
static inline void tarnic_tsan_mutex_init(GMutex* m) {
    g_mutex_init(m);
    __tsan_mutex_create(m, 0);
}

static inline void tarnic_tsan_mutex_clear(GMutex* m) {
    __tsan_mutex_destroy(m, 0);
    g_mutex_clear(m);
}

static inline void tarnic_tsan_mutex_lock(GMutex* m) {
    __tsan_mutex_pre_lock(m, 0);
    g_mutex_lock(m);
    __tsan_mutex_post_lock(m, 0, 0);
}

static inline gboolean tarnic_tsan_mutex_trylock(GMutex* m) {
    __tsan_mutex_pre_lock(m, __tsan_mutex_try_lock);
    const gboolean locked = g_mutex_trylock(m);
    __tsan_mutex_post_lock(m, __tsan_mutex_try_lock | (locked ? 0 : __tsan_mutex_try_lock_failed), 0);
    return locked;
}

static inline void tarnic_tsan_mutex_unlock(GMutex* m) {
    __tsan_mutex_pre_unlock(m, 0);
    g_mutex_unlock(m);
    __tsan_mutex_post_unlock(m, 0);
}

/* A wait gives the mutex up and takes it again before it returns: to the detector an unlock
 * before it and a lock after it (a wait on a mutex not held is reported as the bad unlock it is). */
static inline void tarnic_tsan_cond_wait(GCond* c, GMutex* m) {
    __tsan_mutex_pre_unlock(m, 0);
    __tsan_mutex_post_unlock(m, 0);
    g_cond_wait(c, m);
    __tsan_mutex_pre_lock(m, 0);
    __tsan_mutex_post_lock(m, 0, 0);
}

static inline gboolean tarnic_tsan_cond_wait_until(GCond* c, GMutex* m, gint64 end) {
    __tsan_mutex_pre_unlock(m, 0);
    __tsan_mutex_post_unlock(m, 0);
    const gboolean signalled = g_cond_wait_until(c, m, end);
    __tsan_mutex_pre_lock(m, 0);
    __tsan_mutex_post_lock(m, 0, 0);
    return signalled;
}

#define g_mutex_init tarnic_tsan_mutex_init
#define g_mutex_clear tarnic_tsan_mutex_clear
#define g_mutex_lock tarnic_tsan_mutex_lock
#define g_mutex_trylock tarnic_tsan_mutex_trylock
#define g_mutex_unlock tarnic_tsan_mutex_unlock
#define g_cond_wait tarnic_tsan_cond_wait
#define g_cond_wait_until tarnic_tsan_cond_wait_until

/* What the engine's thread sets up for one pipeline (its run's settings, its links) reaches the
 * pipeline's streaming threads through GLib's thread pool, whose hand-over the detector does not
 * see either: the engine publishes each record of a pipeline just before the start, and each
 * callback on a streaming thread receives the record it was given first. Each pipeline has
 * records of its own, so a pipeline that is stopped late is ordered after its own start only,
 * never after the start of the one that replaced it. Writes after the publication are still
 * checked. */
#define TARNIC_TSAN_PUBLISH(object) __tsan_release(object)
#define TARNIC_TSAN_RECEIVE(object) __tsan_acquire(object)
/* A callback is done with its record: GStreamer lets go of the callback's data (and so may free
 * the record) only after the callback's last call, through its own atomics, which the detector
 * does not see either. The one who frees a record receives it first. */
#define TARNIC_TSAN_HAND_BACK(object) __tsan_release(object)

#endif
