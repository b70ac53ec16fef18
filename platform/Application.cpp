/*
 * Takes the registered windows from creation through the event loop to destruction, and turns
 * termination signals into a close of the main window. Factories, windows and clearers share one
 * index, so registration order decides which is main. Initialize needs the QApplication to exist,
 * because the notifier is parented to it.
 */
#include "platform/Application.h"

#include "platform/CaretBlink.h"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

TApplication* Application = nullptr;

namespace {
int g_quitPipe[2] = {-1, -1};

// Only write is called here, as it is async-signal-safe; the notifier closes the window later, in
// the event loop.
void onQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_quitPipe[0], &byte, 1);
}
} // namespace

void TApplication::Initialize() {
    QApplication::setQuitOnLastWindowClosed(false);
    if (g_quitPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_quitPipe) != 0)
        return;
    m_quitNotifier = new QSocketNotifier(g_quitPipe[1], QSocketNotifier::Read, qApp);
    QObject::connect(m_quitNotifier, &QSocketNotifier::activated, qApp, [this] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(g_quitPipe[1], &byte, 1);
        if (QWidget* main = mainForm())
            main->close();
        else
            QApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

TApplication::~TApplication() {
    delete m_quitNotifier;
}

TApplication::TApplication() = default;

void TApplication::CreateForms() {
    m_caretBlink = std::make_unique<platform::CaretBlinkLimit>();
    for (auto& make : m_factories)
        m_forms.push_back(make());
}

void TApplication::DestroyForms() {
    if (!m_forms.empty()) {
        delete m_forms.front();
        m_forms.front() = nullptr;
        // The registered pointer is cleared after the delete, so it still holds the window's
        // address while the destructor runs.
        m_clearers.front()();
    }
    // With three windows i takes 2, then 1; index 0 is already gone.
    for (std::size_t i = m_forms.size(); i-- > 1;) {
        delete m_forms[i];
        m_clearers[i]();
    }
    m_forms.clear();
    m_caretBlink.reset();
}

int TApplication::Run() {
    CreateForms();
    if (QWidget* main = mainForm())
        main->show();
    const int result = QApplication::exec();
    DestroyForms();
    return result;
}
