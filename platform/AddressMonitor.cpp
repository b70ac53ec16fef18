#include "platform/AddressMonitor.h"

#include <tuple>
#include <vector>

namespace platform {

const QString AddressMonitor::NoAddress = QStringLiteral("none");

AddressMonitor::AddressMonitor(QObject* parent, int intervalMs) : QObject(parent) {
    // The interval is the longest a change waits to be reported; the notices of one change (an
    // address removed and another added, a link going down with its addresses) come within it and
    // are taken together.
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &AddressMonitor::poll);
}

bool AddressMonitor::noticesTell() const {
    return m_notices && !LocalAddressesSubstituted() && !m_readAgain;
}

void AddressMonitor::noticed() {
    m_noticed = true;
    m_notices->setEnabled(false); // level-triggered: quiet until the check has drained what came
    if (m_active && !m_timer.isActive())
        m_timer.start();
}

void AddressMonitor::followNotices() {
    if (noticesTell())
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start();
}

QStringList AddressMonitor::CurrentAddresses(bool* current) {
    QStringList list;
    for (const LocalAddress& a : LocalAddresses(current))
        list << a.address;
    return list;
}

void AddressMonitor::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    if (active) {
        m_changes.takeChanged(); // what came before is in the list read now
        m_noticed = false;
        watchNotices();
        bool current = true;
        m_reference = CurrentAddresses(&current);
        m_readAgain = !current;
        followNotices();
    } else {
        m_timer.stop();
        if (m_notices)
            m_notices->setEnabled(false);
    }
}

void AddressMonitor::watchNotices() {
    const int fd = m_changes.socket();
    if (fd < 0) {
        m_notices.reset();
        return;
    }
    if (!m_notices || m_notices->socket() != fd) {
        m_notices = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(m_notices.get(), &QSocketNotifier::activated, this, &AddressMonitor::noticed);
    }
    m_notices->setEnabled(true);
}

void AddressMonitor::poll() {
    if (!m_active)
        return;
    // A list that tests put in place of the system's changes without the kernel's knowing.
    const bool substituted = LocalAddressesSubstituted();
    if (m_notices && !m_noticed && !substituted && !m_readAgain) {
        m_timer.stop(); // the kernel told of nothing; its next notice starts the check again
        return;
    }
    m_noticed = false;
    const bool changed = m_changes.takeChanged();
    watchNotices(); // a lost subscription was opened anew on another socket
    if (!changed && !substituted && !m_readAgain) {
        followNotices();
        return;
    }
    bool current = true;
    const QStringList now = CurrentAddresses(&current);
    m_readAgain = !current;
    followNotices();
    if (now == m_reference)
        return;
    const QStringList before = m_reference;
    m_reference = now;

    std::vector<std::tuple<int, QString, QString>> events;
    if (now.size() == before.size()) {
        for (int i = 0; i < now.size(); ++i) {
            if (now[i] != before[i])
                events.emplace_back(i, before[i], now[i]);
        }
    } else {
        // Matched as multisets, so a shifted list reports only the addresses that came or went.
        QStringList unmatched = now;
        for (int i = 0; i < before.size(); ++i) {
            const qsizetype at = unmatched.indexOf(before[i]);
            if (at >= 0)
                unmatched[at] = QString();
            else
                events.emplace_back(i, before[i], NoAddress);
        }
        QStringList remaining = before;
        for (int i = 0; i < now.size(); ++i) {
            const qsizetype at = remaining.indexOf(now[i]);
            if (at >= 0)
                remaining[at] = QString();
            else
                events.emplace_back(i, NoAddress, now[i]);
        }
    }
    for (const auto& [adapter, oldIP, newIP] : events)
        emit statusChanged(adapter, oldIP, newIP);
}

} // namespace platform
