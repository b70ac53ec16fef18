#include "platform/AddressChanges.h"

#ifdef __linux__
#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace platform {

AddressChanges::AddressChanges() {
    open();
}

AddressChanges::~AddressChanges() {
    close();
}

#ifdef __linux__

void AddressChanges::open() {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

void AddressChanges::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool AddressChanges::takeChanged() {
    if (m_fd < 0) {
        open();
        return true;
    }
    // Only whether anything came matters, not what: every notice is drained and none is parsed.
    bool changed = false;
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            changed = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return changed;
        if (n < 0 && errno == ENOBUFS) {
            changed = true; // notices were dropped: the socket goes on, the list is read whole
            continue;
        }
        close(); // anything else: no longer trusted; opened again next time
        return true;
    }
}

#else

// No change notices here: every check reads the list.
void AddressChanges::open() {}
void AddressChanges::close() {}
bool AddressChanges::takeChanged() {
    return true;
}

#endif

} // namespace platform
