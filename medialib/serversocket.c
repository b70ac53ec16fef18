/* The sound server's socket, watched with inotify: the runtime folder for the "pulse" folder, and
 * that folder for the "native" socket. */
#define _GNU_SOURCE
#include "serversocket.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <unistd.h>

#define SOCKET_FOLDER "pulse"
#define SOCKET_NAME "native"

struct TarnicServerSocket {
    pa_mainloop_api* api;
    pa_io_event* io;
    int fd;
    int runtimeWatch;
    int folderWatch; /* -1 while the socket's folder does not exist */
    char folder[PATH_MAX];
    char socket[PATH_MAX];
    void (*appeared)(void* data);
    void* data;
};

int tarnic_server_socket_present(const TarnicServerSocket* watch) {
    return watch && access(watch->socket, F_OK) == 0;
}

/* The socket's folder can be made after the watch began, or removed and made again. */
static void watchFolder(TarnicServerSocket* watch) {
    /* Adding a folder that is already watched returns the same descriptor, so repeated calls do no
       harm; a missing folder gives -1. */
    watch->folderWatch = inotify_add_watch(watch->fd, watch->folder, IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
}

static void readEvents(pa_mainloop_api* api, pa_io_event* io, int fd, pa_io_event_flags_t flags, void* data) {
    (void)api;
    (void)io;
    (void)flags;
    TarnicServerSocket* watch = data;
    int appeared = 0;
    /* Events are read in place through a struct pointer, so the buffer needs that struct's
       alignment. */
    char buffer[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break; /* EAGAIN: all read */
        for (char* p = buffer; p < buffer + n;) {
            const struct inotify_event* event = (const struct inotify_event*)p;
            /* Events vary in length: a fixed header, then `len` bytes of padded name, zero when
               the event concerns the watched folder itself. */
            p += sizeof *event + event->len;
            const char* name = event->len ? event->name : "";
            /* The kernel has dropped this watch, as it does when the folder is deleted. The
               runtime folder's watch remains and reports the folder when it is made again. */
            if (event->wd == watch->folderWatch && (event->mask & IN_IGNORED)) {
                watch->folderWatch = -1;
            } else if (event->wd == watch->runtimeWatch && strcmp(name, SOCKET_FOLDER) == 0) {
                watchFolder(watch);
                /* The socket may have been made before the new watch was in place, which yields no
                   event, so look for it once the watch stands. */
                appeared |= tarnic_server_socket_present(watch);
            } else if (event->wd == watch->folderWatch && strcmp(name, SOCKET_NAME) == 0) {
                appeared = 1;
            }
        }
    }
    /* However many events were read, the callback runs once, after the queue is drained. */
    if (appeared && watch->appeared)
        watch->appeared(watch->data);
}

TarnicServerSocket* tarnic_server_socket_watch(pa_mainloop_api* api, void (*appeared)(void* data), void* data) {
    const char* server = getenv("PULSE_SERVER");
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    /* An empty PULSE_SERVER counts as unset, and a relative runtime path is refused. */
    if ((server && *server) || !runtime || runtime[0] != '/')
        return NULL;
    TarnicServerSocket* watch = calloc(1, sizeof *watch);
    if (!watch)
        return NULL;
    watch->api = api;
    watch->appeared = appeared;
    watch->data = data;
    const int a = snprintf(watch->folder, sizeof watch->folder, "%s/" SOCKET_FOLDER, runtime);
    const int b = snprintf(watch->socket, sizeof watch->socket, "%s/" SOCKET_FOLDER "/" SOCKET_NAME, runtime);
    /* readEvents reads until read() fails, so a blocking descriptor would stall the whole loop
       there. */
    watch->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    /* The socket's path extends the folder's, so if it fits, the folder's path fits too. */
    if (a < 0 || b < 0 || (size_t)b >= sizeof watch->socket || watch->fd < 0) {
        tarnic_server_socket_free(watch);
        return NULL;
    }
    watch->runtimeWatch = inotify_add_watch(watch->fd, runtime, IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    /* Added after the runtime folder's watch, so a folder made in between is still noticed. Its
       failure is no error, whereas without the runtime watch `io` stays NULL and the start fails. */
    watchFolder(watch);
    watch->io = watch->runtimeWatch < 0 ? NULL : api->io_new(api, watch->fd, PA_IO_EVENT_INPUT, readEvents, watch);
    if (!watch->io) {
        tarnic_server_socket_free(watch);
        return NULL;
    }
    return watch;
}

void tarnic_server_socket_free(TarnicServerSocket* watch) {
    if (!watch)
        return;
    /* The loop must stop polling the descriptor before it is closed; closing it also removes both
       inotify watches. */
    if (watch->io)
        watch->api->io_free(watch->io);
    if (watch->fd >= 0)
        close(watch->fd);
    free(watch);
}
