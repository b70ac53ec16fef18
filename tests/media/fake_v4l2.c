/* A stand-in for a v4l2loopback output device, preloaded (LD_PRELOAD) into a media test: opening
 * the node named by FAKE_V4L2_NODE gives a descriptor of /dev/null that answers the V4L2 calls a
 * GStreamer v4l2sink makes, as a loopback device with the card label FAKE_V4L2_LABEL would. It
 * offers YUYV only, through memory-mapped buffers, and it can be locked at one size, the way the
 * driver keeps the format a reader holds: then every format asked for comes back at that size.
 * The test steers and reads it through the fake_v4l2_* functions. Every other descriptor goes to
 * the C library untouched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

/* Shadows open, dup, close, write, mmap and ioctl in the process it is loaded into, so that a
   video sink runs against plain memory instead of a driver. Opening the node puts a /dev/null
   descriptor into g_fds; from then on isFake steers that descriptor's ioctls to answer and its
   mappings to anonymous memory. A picture passes through REQBUFS, QUERYBUF, mmap and then QBUF,
   where it is counted, looked at and credited to the calling thread. The state is global to the
   process and guarded by g_lock, which the test's own functions take as well. */
#define EXPORT __attribute__((visibility("default")))

/* Guards the state below. It is not recursive, so code that holds it must not call a wrapper that
   takes it, and the wrappers let go of it before they pass a call on. */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
/* Duplicates are in here too. The first g_fdCount places are in use, in no fixed order. */
static int g_fds[16];
static int g_fdCount;
/* A width of 0 means no lock; the height counts only while the width is above 0. */
static int g_lockedW, g_lockedH;
/* Only the size and the pixel format are set here: bytesperline and sizeimage stay 0 until a G_FMT
   or S_FMT runs the format through settle. */
static struct v4l2_pix_format g_format = {.width = 640, .height = 480, .pixelformat = V4L2_PIX_FMT_YUYV};
static long g_frames;
/* A part of g_frames: both grow in VIDIOC_QBUF, this one only when isPicture says so. */
static long g_pictures;
static int g_opens;
/* Which threads wrote the pictures since the last reset: each one's name and count. */
enum { MAX_WRITERS = 8 };
/* A Linux thread name has at most 15 characters and a closing NUL, hence 16. */
static char g_writerNames[MAX_WRITERS][16];
static long g_writerPictures[MAX_WRITERS];
static int g_writerCount;
enum { MAX_BUFFERS = 8 };
static unsigned char* g_maps[MAX_BUFFERS]; /* each buffer's memory, as the writer mapped it */
static size_t g_mapSizes[MAX_BUFFERS];
static unsigned g_bufferCount;
static int g_queued[MAX_BUFFERS]; /* queued buffer indices, oldest first */
static unsigned g_queuedCount;

/* A width of 0 lifts the lock. The stored format does not change here: it takes the locked size at
   the next G_FMT or S_FMT, and fake_v4l2_format can give the earlier size until then. */
EXPORT void fake_v4l2_lock(int width, int height) {
    pthread_mutex_lock(&g_lock);
    g_lockedW = width;
    g_lockedH = height;
    pthread_mutex_unlock(&g_lock);
}

/* Frames written since the last reset. */
EXPORT long fake_v4l2_frames(void) {
    pthread_mutex_lock(&g_lock);
    const long n = g_frames;
    pthread_mutex_unlock(&g_lock);
    return n;
}

/* Frames written since the last reset that show a picture, not a black frame. */
EXPORT long fake_v4l2_pictures(void) {
    pthread_mutex_lock(&g_lock);
    const long n = g_pictures;
    pthread_mutex_unlock(&g_lock);
    return n;
}

/* The format the writer set: its size, and whether it is YUYV. */
EXPORT int fake_v4l2_format(int* width, int* height) {
    pthread_mutex_lock(&g_lock);
    *width = (int)g_format.width;
    *height = (int)g_format.height;
    const int yuyv = g_format.pixelformat == V4L2_PIX_FMT_YUYV;
    pthread_mutex_unlock(&g_lock);
    return yuyv;
}

/* How many descriptors of the node are open now, and how often it was opened in all. */
EXPORT int fake_v4l2_openers(void) {
    /* dup adds to this count, so a node opened once and duplicated once counts as 2 here and as 1
       in fake_v4l2_opens. */
    pthread_mutex_lock(&g_lock);
    const int n = g_fdCount;
    pthread_mutex_unlock(&g_lock);
    return n;
}

EXPORT int fake_v4l2_opens(void) {
    pthread_mutex_lock(&g_lock);
    const int n = g_opens;
    pthread_mutex_unlock(&g_lock);
    return n;
}

/* Only the counting starts anew: open descriptors, the size lock, the format and the queued
   buffers stay, so a test can call this while a sink is streaming. */
EXPORT void fake_v4l2_reset(void) {
    pthread_mutex_lock(&g_lock);
    g_frames = 0;
    g_pictures = 0;
    g_opens = 0;
    /* The entries are not wiped; notePictureWriter zeroes a count when it takes the place again. */
    g_writerCount = 0;
    pthread_mutex_unlock(&g_lock);
}

/* Pictures written since the last reset by threads whose name begins with `prefix`. */
EXPORT long fake_v4l2_pictures_by(const char* prefix) {
    long n = 0;
    pthread_mutex_lock(&g_lock);
    /* Adds up the matching names: with 40 pictures by "cam:src" and 2 by "cam:sink", the prefix
       "cam" gives 42. A prefix of more than 15 characters matches nothing, as the names end there. */
    for (int i = 0; i < g_writerCount; ++i) {
        if (strncmp(g_writerNames[i], prefix, strlen(prefix)) == 0)
            n += g_writerPictures[i];
    }
    pthread_mutex_unlock(&g_lock);
    return n;
}

/* Under g_lock. */
static void notePictureWriter(void) {
    /* This runs in the thread that made the ioctl call, so pthread_self is the writer. Threads
       that share a name share one entry. */
    char name[16] = "";
    pthread_getname_np(pthread_self(), name, sizeof name);
    int i = 0;
    while (i < g_writerCount && strcmp(g_writerNames[i], name) != 0)
        ++i;
    if (i == g_writerCount) {
        /* A ninth name gets no place. Its pictures still count in g_pictures, so the sums by name
           can fall short of fake_v4l2_pictures. */
        if (g_writerCount == MAX_WRITERS)
            return;
        memcpy(g_writerNames[i], name, sizeof name);
        g_writerPictures[i] = 0;
        ++g_writerCount;
    }
    ++g_writerPictures[i];
}

/* Call under g_lock. Only descriptors that really opened are stored, so -1 is never found here;
   mmap relies on that. */
static int isFake(int fd) {
    for (int i = 0; i < g_fdCount; ++i)
        if (g_fds[i] == fd)
            return 1;
    return 0;
}

/* Gives -2 when the path is not the node's, which tells the wrapper to pass the call on; -1 keeps
   its usual meaning, an open that failed with errno set. */
static int openFake(const char* path, int flags) {
    const char* node = getenv("FAKE_V4L2_NODE");
    if (!path || !node || strcmp(path, node) != 0)
        return -2;
    static int (*realOpen)(const char*, int, ...);
    if (!realOpen)
        realOpen = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    /* O_CREAT is dropped because no mode goes along with it. */
    const int fd = realOpen("/dev/null", (flags & ~O_CREAT) | O_CLOEXEC);
    if (fd >= 0) {
        pthread_mutex_lock(&g_lock);
        if (g_fdCount < (int)(sizeof g_fds / sizeof g_fds[0]))
            g_fds[g_fdCount++] = fd;
        ++g_opens;
        pthread_mutex_unlock(&g_lock);
    }
    return fd;
}

/* One wrapper for each name a program may open files by; #name makes each look up its own namesake
   behind this library. The mode is an optional argument of open: without the flags tested here, 0
   goes on in its place. */
#define OPEN_WRAPPER(name)                                                                                   \
    EXPORT int name(const char* path, int flags, ...) {                                                      \
        const int fake = openFake(path, flags);                                                              \
        if (fake != -2)                                                                                      \
            return fake;                                                                                     \
        va_list args;                                                                                        \
        va_start(args, flags);                                                                               \
        const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;                      \
        va_end(args);                                                                                        \
        static int (*real)(const char*, int, ...);                                                           \
        if (!real)                                                                                           \
            real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #name);                                  \
        return real(path, flags, mode);                                                                      \
    }
OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)

/* GStreamer's buffer pool works on a duplicate of the device's descriptor. */
EXPORT int dup(int fd) {
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "dup");
    /* The real call comes first, since the number to record is known only afterwards. */
    const int copy = real(fd);
    pthread_mutex_lock(&g_lock);
    if (copy >= 0 && isFake(fd) && g_fdCount < (int)(sizeof g_fds / sizeof g_fds[0]))
        g_fds[g_fdCount++] = copy;
    pthread_mutex_unlock(&g_lock);
    return copy;
}

EXPORT int close(int fd) {
    /* The entry goes before the real close: once closed, the number can be given to another file
       at once, which would then be taken for the device. */
    pthread_mutex_lock(&g_lock);
    for (int i = 0; i < g_fdCount; ++i) {
        if (g_fds[i] == fd) {
            /* The last entry fills the gap: closing 5 in {5, 7, 9} leaves {9, 7}. */
            g_fds[i] = g_fds[--g_fdCount];
            break;
        }
    }
    pthread_mutex_unlock(&g_lock);
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "close");
    return real(fd);
}

/* Passes everything on, also for a fake descriptor: there the bytes end in /dev/null and count as
   no frame. */
EXPORT ssize_t write(int fd, const void* data, size_t size) {
    static ssize_t (*real)(int, const void*, size_t);
    if (!real)
        real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    return real(fd, data, size);
}

/* Under g_lock. A frame is a picture when any of its luma samples, looked at in a sparse grid,
 * is well above black. */
static int isPicture(unsigned index) {
    /* A buffer outside the table, or one not mapped yet, gives a null pointer and so no picture. */
    const unsigned char* p = index < MAX_BUFFERS ? g_maps[index] : NULL;
    const size_t size = index < MAX_BUFFERS ? g_mapSizes[index] : 0;
    /* YUYV keeps luma in the even bytes, and the step of 202 bytes (101 pixels) is even, so it
       stays on luma. A 1280x720 frame of 1843200 bytes gets 9125 samples. The scan stops at the
       shorter of the mapping and the frame. */
    for (size_t i = 0; p && i + 1 < size && i < g_format.sizeimage; i += 2 * 101) {
        if (p[i] > 64)
            return 1;
    }
    return 0;
}

/* Under g_lock. What the driver makes of a format asked for. */
static void settle(struct v4l2_pix_format* p) {
    /* Without a lock the size asked for stands. */
    if (g_lockedW > 0) {
        p->width = (unsigned)g_lockedW;
        p->height = (unsigned)g_lockedH;
    }
    p->pixelformat = V4L2_PIX_FMT_YUYV;
    p->field = V4L2_FIELD_NONE;
    /* Two bytes a pixel: 1280x720 gives 2560 bytes a line and 1843200 a frame. */
    p->bytesperline = p->width * 2;
    p->sizeimage = p->bytesperline * p->height;
}

/* Call under g_lock, which settle, isPicture and notePictureWriter need. Gives 0 or a positive
   errno value, which ioctl turns into the usual -1 and errno. */
static int answer(unsigned long request, void* arg) {
    switch (request) {
    case VIDIOC_QUERYCAP: {
        struct v4l2_capability* cap = arg;
        memset(cap, 0, sizeof *cap);
        strcpy((char*)cap->driver, "v4l2 loopback");
        const char* label = getenv("FAKE_V4L2_LABEL");
        /* The memset left the last byte 0, so a label is cut at 31 characters and still ends in a
           NUL. */
        strncpy((char*)cap->card, label ? label : "Dummy video device", sizeof cap->card - 1);
        strcpy((char*)cap->bus_info, "platform:v4l2loopback-000");
        cap->version = 0x000c07;
        cap->device_caps = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING;
        /* This flag tells the caller that device_caps is filled in. */
        cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        struct v4l2_fmtdesc* f = arg;
        /* V4L2 ends a list with EINVAL, so a caller counting up from index 0 finds one format. */
        if (f->type != V4L2_BUF_TYPE_VIDEO_OUTPUT || f->index != 0)
            return EINVAL;
        f->flags = 0;
        strcpy((char*)f->description, "YUYV 4:2:2");
        f->pixelformat = V4L2_PIX_FMT_YUYV;
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        struct v4l2_frmsizeenum* s = arg;
        if (s->pixel_format != V4L2_PIX_FMT_YUYV || s->index != 0)
            return EINVAL;
        /* The list must agree with settle: under a lock only the locked size, otherwise widths and
           heights from 2 to 8192 in steps of 1. */
        if (g_lockedW > 0) {
            s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            s->discrete.width = (unsigned)g_lockedW;
            s->discrete.height = (unsigned)g_lockedH;
        } else {
            s->type = V4L2_FRMSIZE_TYPE_CONTINUOUS;
            s->stepwise = (struct v4l2_frmsize_stepwise){2, 8192, 1, 2, 8192, 1};
        }
        return 0;
    }
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT:
    case VIDIOC_TRY_FMT: {
        struct v4l2_format* f = arg;
        if (f->type != V4L2_BUF_TYPE_VIDEO_OUTPUT)
            return EINVAL;
        if (request == VIDIOC_G_FMT) {
            /* Settling the stored format applies a lock made since the last S_FMT, and fills in
               the sizes if no format was set yet: 640x480 gives 1280 bytes a line and 614400 in
               all. */
            settle(&g_format);
            f->fmt.pix = g_format;
            return 0;
        }
        settle(&f->fmt.pix);
        /* TRY_FMT gets the same answer but leaves the stored format alone. */
        if (request == VIDIOC_S_FMT)
            g_format = f->fmt.pix;
        return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
        struct v4l2_streamparm* p = arg;
        if (p->type != V4L2_BUF_TYPE_VIDEO_OUTPUT)
            return EINVAL;
        p->parm.output.capability = V4L2_CAP_TIMEPERFRAME;
        /* Overwrites the rate asked for: S_PARM, too, comes back with 30 frames a second. */
        p->parm.output.timeperframe = (struct v4l2_fract){1, 30};
        return 0;
    }
    case VIDIOC_ENUMOUTPUT: {
        struct v4l2_output* o = arg;
        if (o->index != 0)
            return EINVAL;
        memset(o, 0, sizeof *o);
        strcpy((char*)o->name, "loopback out");
        o->type = V4L2_OUTPUT_TYPE_ANALOG;
        return 0;
    }
    case VIDIOC_REQBUFS: {
        struct v4l2_requestbuffers* r = arg;
        if (r->type != V4L2_BUF_TYPE_VIDEO_OUTPUT || r->memory != V4L2_MEMORY_MMAP)
            return EINVAL;
        /* The caller reads the granted count from its own request: 12 asked for come back as 8. A
           count of 0 leaves no valid index, so a QBUF after it gets EINVAL. */
        if (r->count > MAX_BUFFERS)
            r->count = MAX_BUFFERS;
        g_bufferCount = r->count;
        g_queuedCount = 0;
        r->capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
        return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF: {
        struct v4l2_buffer* b = arg;
        if (b->type != V4L2_BUF_TYPE_VIDEO_OUTPUT)
            return EINVAL;
        if (request == VIDIOC_DQBUF) {
            /* Answered at once, even on a blocking descriptor: waiting here, under g_lock, would
               keep out the QBUF that could end the wait. */
            if (g_queuedCount == 0)
                return EAGAIN;
            b->index = (unsigned)g_queued[0];
            /* The count drops before it is used as the length: from {2, 0, 1} index 2 is taken and
               two entries move up, leaving {0, 1}. */
            memmove(g_queued, g_queued + 1, --g_queuedCount * sizeof g_queued[0]);
        } else if (b->index >= g_bufferCount) {
            return EINVAL;
        }
        const unsigned size = g_format.sizeimage;
        b->memory = V4L2_MEMORY_MMAP;
        b->length = size;
        /* Offsets for mmap must be multiples of the page, so each buffer's size is rounded up to
           4096. At 800x600 a buffer has 960000 bytes and takes 962560, which puts buffer 2 at
           1925120. */
        b->m.offset = b->index * ((size + 4095u) & ~4095u);
        b->field = V4L2_FIELD_NONE;
        b->flags = V4L2_BUF_FLAG_MAPPED | (request == VIDIOC_DQBUF ? V4L2_BUF_FLAG_DONE : 0);
        if (request == VIDIOC_QBUF) {
            if (g_queuedCount < MAX_BUFFERS)
                g_queued[g_queuedCount++] = (int)b->index;
            b->flags |= V4L2_BUF_FLAG_QUEUED;
            /* A frame counts when it is queued: the writer has filled the buffer by then, and its
               thread is the one calling. */
            ++g_frames;
            if (isPicture(b->index)) {
                ++g_pictures;
                notePictureWriter();
            }
        }
        return 0;
    }
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF:
        /* Stopping the stream drops what is queued, so the buffers must be queued again before a
           DQBUF finds one. */
        if (request == VIDIOC_STREAMOFF)
            g_queuedCount = 0;
        return 0;
    case VIDIOC_G_OUTPUT:
        *(int*)arg = 0;
        return 0;
    case VIDIOC_S_OUTPUT:
        return *(int*)arg == 0 ? 0 : EINVAL;
    default:
        /* The usual answer for a request a device does not know; it is not passed on to /dev/null. */
        return ENOTTY;
    }
}

/* The buffers' memory: plain memory of the test's own. */
EXPORT void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    pthread_mutex_lock(&g_lock);
    const int fake = isFake(fd);
    pthread_mutex_unlock(&g_lock);
    if (fake) {
        /* This calls the wrapper itself again, with -1 as the descriptor, which isFake does not
           find, so the call goes on to the C library. g_lock must be free here, or the inner call
           would wait for it forever. */
        void* memory = mmap(NULL, length, protection, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        const size_t slot = ((length + 4095u) & ~(size_t)4095u);
        /* Undoes the offset QUERYBUF gave, provided the length is the one it gave too: 1925120 /
           962560 is buffer 2. A length of 0 gets an index outside the table instead of a division
           by zero. */
        const size_t index = slot ? (size_t)offset / slot : MAX_BUFFERS;
        pthread_mutex_lock(&g_lock);
        if (memory != MAP_FAILED && index < MAX_BUFFERS) {
            g_maps[index] = memory;
            g_mapSizes[index] = length;
        }
        pthread_mutex_unlock(&g_lock);
        return memory;
    }
    static void* (*real)(void*, size_t, int, int, int, off_t);
    if (!real)
        real = (void* (*)(void*, size_t, int, int, int, off_t))dlsym(RTLD_NEXT, "mmap");
    return real(address, length, protection, flags, fd, offset);
}
/* Programs built for 64-bit file offsets can call mmap by this name. */
EXPORT void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    return mmap(address, length, protection, flags, fd, offset);
}

EXPORT int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    /* The look-up and the answer share one hold of the lock, so a close in another thread cannot
       drop the descriptor between them. */
    pthread_mutex_lock(&g_lock);
    const int fake = isFake(fd);
    const int error = fake ? answer(request, arg) : 0;
    pthread_mutex_unlock(&g_lock);
    if (fake) {
        errno = error;
        return error ? -1 : 0;
    }
    static int (*real)(int, unsigned long, ...);
    if (!real)
        real = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    return real(fd, request, arg);
}
