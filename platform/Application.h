// The application object: windows are registered in order, created in that order when the
// event loop starts (the first one becomes the main window), and destroyed when it ends.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
namespace platform {
class CaretBlinkLimit;
}

class TApplication {
public:
    // Also makes a request of the system to quit (SIGTERM, SIGINT, SIGHUP: log-out, shut-down,
    // Ctrl+C) close the main window, as the desktop's own quit request does.
    void Initialize();
    TApplication();
    ~TApplication();

    template <class T> void CreateForm(T*& instance) {
        m_factories.push_back([&instance]() -> QWidget* {
            instance = new T();
            return instance;
        });
        m_clearers.push_back([&instance]() { instance = nullptr; });
    }

    // Creates the registered windows, shows the main window and runs the event loop until the
    // main window has closed. Then destroys the windows: the main window first, so that its
    // listener threads have ended before the windows they reach go, then the others in reverse.
    int Run();

    // Creates the registered windows without running the loop (tests and benchmarks).
    void CreateForms();
    void DestroyForms();

    QWidget* mainForm() const { return m_forms.empty() ? nullptr : m_forms.front(); }

private:
    std::vector<std::function<QWidget*()>> m_factories;
    std::vector<std::function<void()>> m_clearers;
    std::vector<QWidget*> m_forms;
    QSocketNotifier* m_quitNotifier = nullptr;
    // While the windows exist: no caret blinks for a user who gives no input.
    std::unique_ptr<platform::CaretBlinkLimit> m_caretBlink;
};

extern TApplication* Application;
