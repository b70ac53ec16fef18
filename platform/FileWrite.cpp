/*
 * Calls write() again from the first unwritten byte until none is left; an empty buffer succeeds
 * without a call.
 */
#include "platform/FileWrite.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

bool WriteAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            // Interrupted before writing anything, so the same range is tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace platform
