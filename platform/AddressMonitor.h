// The address monitor: checks on a timer whether the local addresses changed and reports each
// change, the way the main window's network-change handling expects it. The list is read again
// only when the kernel has told of an address or link change since the last check (or when that
// cannot be known), not at every check; and the kernel's notices are asked for only once the
// event loop has seen them arrive, so an idle check makes no system call at all.
#pragma once

#include "platform/AddressChanges.h"
#include "platform/LocalAddresses.h"

#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace platform {

class AddressMonitor : public QObject {
    Q_OBJECT
public:
    // Stands for the missing side of an added or removed address; it holds no ".".
    static const QString NoAddress;

    explicit AddressMonitor(QObject* parent = nullptr, int intervalMs = 200);

    bool active() const { return m_active; }
    // Activating takes the current addresses as the reference; deactivating stops the polling.
    void setActive(bool active);

    // One check (what each timer tick does): when something may have changed, the list is read
    // and compared with the reference; nothing while inactive. A notice is seen by the check after
    // the event loop has run. A read that failed is tried again at every check until one succeeds.
    void poll();

    QStringList reference() const { return m_reference; }

signals:
    // Same number of addresses: once per position whose text changed (old, new). Addresses added:
    // once per new address with oldIP = NoAddress; removed: once per vanished one with
    // newIP = NoAddress. adapter is a position in the monitor's list (new list for added and
    // changed addresses, old list for removed ones).
    void statusChanged(int adapter, const QString& oldIP, const QString& newIP);

private:
    // `current`: false when the list could not be read and the one read last stands.
    static QStringList CurrentAddresses(bool* current);
    // Watches the subscription's current socket, ready for the next notice.
    void watchNotices();

    QTimer m_timer;
    AddressChanges m_changes;
    std::unique_ptr<QSocketNotifier> m_notices;
    bool m_noticed = false;
    bool m_readAgain = false; // the last read failed: the next check reads again, notice or not
    bool m_active = false;
    QStringList m_reference;
};

} // namespace platform
