// Whether the kernel has said that a local address or a link changed since the last asking, so
// that the address list is read again only then.
#pragma once

namespace platform {

class AddressChanges {
public:
    AddressChanges();
    ~AddressChanges();
    AddressChanges(const AddressChanges&) = delete;
    AddressChanges& operator=(const AddressChanges&) = delete;

    // True when something changed since the last call, and whenever that cannot be known for
    // sure: no subscription (not available here, or it failed) or notices lost on the way. A
    // lost subscription is opened again at the next call, which answers true as well.
    bool takeChanged();

    // Whether changes are told by the kernel at all (otherwise every call answers true).
    bool subscribed() const { return m_fd >= 0; }
    // The subscription's socket, readable once a notice waits (-1 without one); it changes when
    // a lost subscription is opened again.
    int socket() const { return m_fd; }

private:
    void open();
    void close();

    int m_fd = -1;
};

} // namespace platform
