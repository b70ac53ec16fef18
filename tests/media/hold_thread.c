/* Holds up one thread of another process for a while, the rest of the process running on: a
 * sound server's main thread kept off the processor by a loaded machine, while its realtime
 * thread goes on. Usage: hold_thread TID MILLISECONDS. It stops the one thread through ptrace
 * (seize, interrupt: no signal reaches the process, so no other thread stops with it) and lets it
 * go after the time given. Exits 0 once the thread runs again. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s TID MILLISECONDS\n", argv[0]);
        return 2;
    }
    const pid_t tid = (pid_t)strtol(argv[1], NULL, 10);
    const long ms = strtol(argv[2], NULL, 10);
    if (tid <= 0 || ms < 0) {
        fprintf(stderr, "hold_thread: bad arguments\n");
        return 2;
    }
    if (ptrace(PTRACE_SEIZE, tid, NULL, NULL) < 0 || ptrace(PTRACE_INTERRUPT, tid, NULL, NULL) < 0) {
        perror("hold_thread: ptrace");
        return 1;
    }
    int status;
    while (waitpid(tid, &status, __WALL) < 0) {
        if (errno != EINTR) {
            perror("hold_thread: waitpid");
            return 1;
        }
    }
    struct timespec held = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&held, &held) < 0 && errno == EINTR)
        ;
    if (ptrace(PTRACE_DETACH, tid, NULL, NULL) < 0) {
        perror("hold_thread: detach");
        return 1;
    }
    return 0;
}
