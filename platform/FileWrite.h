// Writing a whole buffer to a file descriptor, across short writes and interrupted calls.
#pragma once

#include <QByteArray>

namespace platform {

// True when every byte was written; false with errno telling why.
bool WriteAll(int fd, const QByteArray& bytes);

} // namespace platform
