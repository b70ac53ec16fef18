/* Linked into the ThreadSanitizer build's programs only.
 *
 * QProcess starts its children with clone(CLONE_VM | CLONE_VFORK): until it runs the program, the
 * child lives in this process's memory, the detector's own state included, and the detector then
 * takes the parent for a child forked from several threads and stops checking it for good: every
 * race after the first QProcess went unseen. Here such a clone becomes a real fork(), which the
 * detector follows, and the caller waits as it would for vfork: until the child runs its program
 * (the pipe closes with exec) or ends. QProcess learns of a failed start through a pipe of its
 * own either way. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

typedef int (*CloneFunction)(int (*)(void*), void*, int, void*, ...);

int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    va_list rest;
    va_start(rest, arg);
    pid_t* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    const int vforkLike = (flags & CLONE_VM) && (flags & CLONE_VFORK) && !(flags & CLONE_THREAD);
    if (!vforkLike) {
        const CloneFunction real = (CloneFunction)dlsym(RTLD_NEXT, "clone");
        if (!real) {
            errno = ENOSYS;
            return -1;
        }
        return real(fn, stack, flags, arg, parentTid, tls, childTid);
    }
    int gate[2];
    if (pipe2(gate, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(gate[0]);
        _exit(fn(arg));
    }
    const int forkError = errno;
    close(gate[1]);
    if (pid > 0) {
        char byte;
        while (read(gate[0], &byte, 1) < 0 && errno == EINTR)
            ;
    }
    close(gate[0]);
    if (pid < 0) {
        errno = forkError;
        return -1;
    }
    if (flags & CLONE_PIDFD)
        *(int*)parentTid = (int)syscall(SYS_pidfd_open, pid, 0);
    return pid;
}
