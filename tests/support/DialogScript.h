// Answers modal dialogs as they open, in order: each step waits until its dialog is shown, then
// acts on it (closing it with done() or leaving it open). Started before the code that opens the
// dialogs runs, it polls from the event loop, so it also runs inside their modal loops.
#pragma once

#include <QDialog>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>

namespace testsupport {

class DialogScript : public QObject {
public:
    DialogScript() {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
    }

    // Adds a step: when `dialog` is shown (and `when`, if given, holds), `act` runs once.
    DialogScript& then(QDialog* dialog, std::function<void()> act, std::function<bool()> when = {}) {
        m_steps.append({dialog, std::move(act), std::move(when)});
        m_timer.start();
        return *this;
    }

    int stepsDone() const { return m_done; }
    bool finished() const { return m_done == m_steps.size(); }

private:
    struct Step {
        QDialog* dialog;
        std::function<void()> act;
        std::function<bool()> when;
    };

    void poll() {
        if (m_done >= m_steps.size()) {
            m_timer.stop();
            return;
        }
        if (!m_steps[m_done].dialog->isVisible() || (m_steps[m_done].when && !m_steps[m_done].when()))
            return;
        const std::function<void()> act = m_steps[m_done].act; // a step may add steps
        ++m_done;
        act();
    }

    QTimer m_timer;
    QList<Step> m_steps;
    int m_done = 0;
};

} // namespace testsupport
