#include "rules/SwitchRequests.h"

void SwitchRequests::request(bool on) {
    if (!on) {
        m_pending.assign(1, false);
        return;
    }
    if (m_pending.empty() || !m_pending.back())
        m_pending.push_back(true);
}

std::optional<bool> SwitchRequests::takeNext() {
    if (m_pending.empty())
        return std::nullopt;
    const bool next = m_pending.front();
    m_pending.erase(m_pending.begin());
    return next;
}
