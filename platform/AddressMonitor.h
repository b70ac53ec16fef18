// The address monitor: checks whether the local addresses changed and reports each change, the
// way the main window's network-change handling expects it. The check runs one interval after the
// kernel's notice of an address or link change has arrived, and the list is read only then: while
// nothing changes, nothing runs. Where the kernel's notices cannot be relied on (no subscription,
// a read of the list that failed, or a list that tests put in place of the system's), the check
// runs at every interval instead and reads the list each time.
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
    // Activating takes the current addresses as the reference; deactivating stops the checks.
    void setActive(bool active);
    // Whether a check is due: the kernel has told of a change (or the notices cannot be relied
    // on) and the check's timer runs.
    bool checkPending() const { return m_timer.isActive(); }

    // One check (what the timer's tick does): when something may have changed, the list is read
    // and compared with the reference; nothing while inactive. A notice is seen by the check after
    // the event loop has run. A read that failed is tried again at every check until one succeeds.
    // The timer stops when the notices can be relied on again.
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
    // Whether a notice tells of every change: a subscription is watched, the list is the
    // system's and the last read succeeded.
    bool noticesTell() const;
    // The kernel's notice arrived: the check follows one interval later.
    void noticed();
    // After a check: the timer waits for the next notice, or runs on where none can be waited for.
    void followNotices();

    QTimer m_timer;
    AddressChanges m_changes;
    std::unique_ptr<QSocketNotifier> m_notices;
    bool m_noticed = false;
    bool m_readAgain = false; // the last read failed: the next check reads again, notice or not
    bool m_active = false;
    QStringList m_reference;
};

} // namespace platform
