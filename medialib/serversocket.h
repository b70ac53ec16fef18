/* The local sound server's socket, watched for its coming: a watch without a server waits for
 * the socket to appear rather than knocking at regular pauses. PulseAudio and pipewire-pulse both
 * listen at "$XDG_RUNTIME_DIR/pulse/native" unless PULSE_SERVER names another place. */
#ifndef TARNIC_SERVERSOCKET_H
#define TARNIC_SERVERSOCKET_H

#include <pulse/mainloop-api.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TarnicServerSocket TarnicServerSocket;

/* Watches the default socket in `api`'s loop; `appeared` is called there whenever the socket (or
 * the folder that holds it) is made anew. NULL where the server listens elsewhere (PULSE_SERVER),
 * there is no runtime folder, or the kernel refuses the watch: then nobody is told. */
TarnicServerSocket* tarnic_server_socket_watch(pa_mainloop_api* api, void (*appeared)(void* data), void* data);

/* 1 when something exists at the socket's place now (a server that listens, or one that ended
 * without removing it). */
int tarnic_server_socket_present(const TarnicServerSocket* watch);

void tarnic_server_socket_free(TarnicServerSocket* watch);

#ifdef __cplusplus
}
#endif

#endif
