// Switch requests of one media path (camera or display) that arrive while an earlier switch of
// that path still waits for its worker thread. They are carried out, in order, once that switch
// has completed; what is kept is what the path must still go through to end in the state asked
// for last, so the list never holds more than "off, then on".
#pragma once

#include <optional>
#include <vector>

class SwitchRequests {
public:
    // A switch of the path is under way: requests are held back until it has completed.
    bool busy() const { return m_busy; }
    void setBusy(bool busy) { m_busy = busy; }

    // Holds back a request. An off makes every earlier held request pointless; an on after an
    // off is kept (the path goes off, then on again with the parameters of that moment); an on
    // after an on adds nothing.
    void request(bool on);

    // The next held request, oldest first.
    std::optional<bool> takeNext();

    const std::vector<bool>& pending() const { return m_pending; }

private:
    bool m_busy = false;
    std::vector<bool> m_pending;
};
