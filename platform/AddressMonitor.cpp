#include "platform/AddressMonitor.h"

#include <tuple>
#include <vector>

namespace platform {

const QString AddressMonitor::NoAddress = QStringLiteral("none");

AddressMonitor::AddressMonitor(QObject* parent, int intervalMs) : QObject(parent) {
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &AddressMonitor::poll);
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
        m_timer.start();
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
        // Level-triggered: quiet until the next check has drained what came.
        connect(m_notices.get(), &QSocketNotifier::activated, this, [this] {
            m_noticed = true;
            m_notices->setEnabled(false);
        });
    }
    m_notices->setEnabled(true);
}

void AddressMonitor::poll() {
    if (!m_active)
        return;
    // A list that tests put in place of the system's changes without the kernel's knowing.
    const bool substituted = LocalAddressesSubstituted();
    if (m_notices && !m_noticed && !substituted && !m_readAgain)
        return; // the kernel told of nothing
    m_noticed = false;
    const bool changed = m_changes.takeChanged();
    watchNotices(); // a lost subscription was opened anew on another socket
    if (!changed && !substituted && !m_readAgain)
        return;
    bool current = true;
    const QStringList now = CurrentAddresses(&current);
    m_readAgain = !current;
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
