#include "platform/HandOff.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

namespace {

struct HandOffItem {
    std::function<void()> work;
    std::thread::id requester;
    std::exception_ptr failure;
    bool done = false;
};

struct HandOffQueue {
    std::mutex lock;
    std::condition_variable doneCond;
    std::deque<std::shared_ptr<HandOffItem>> waiting;
    // Hand-offs being run now, innermost last: (thread running it, thread waiting for it). A
    // hand-off may open a dialog whose loop serves the next one, so they nest.
    std::vector<std::pair<std::thread::id, std::thread::id>> serving;
};

HandOffQueue& queue() {
    static HandOffQueue q;
    return q;
}

// Wakes the application's event loop to serve the queue. Called by name, so the queued call is
// made and freed inside Qt alone and carries nothing of ours across threads.
class HandOffWaker : public QObject {
    Q_OBJECT
public slots:
    void serve() { ServeHandOffs(); }
};

// Made on the main thread as the application object is made, before any thread could hand off:
// a waker made by the first thread to hand off would reach the main thread only through Qt's own
// event queue.
std::atomic<HandOffWaker*> g_waker{nullptr};

void makeWaker() {
    QCoreApplication* app = QCoreApplication::instance();
    HandOffWaker* waker = g_waker.load();
    if (!waker || waker->thread() != app->thread())
        g_waker.store(new HandOffWaker); // an earlier application's stays: a queued call may name it
}
Q_COREAPP_STARTUP_FUNCTION(makeWaker)

bool onMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

void RunOnMainThread(const std::function<void()>& work) {
    if (onMainThread()) {
        work();
        return;
    }
    auto item = std::make_shared<HandOffItem>();
    item->work = work;
    item->requester = std::this_thread::get_id();
    HandOffQueue& q = queue();
    {
        std::lock_guard<std::mutex> guard(q.lock);
        q.waiting.push_back(item);
    }
    // Wakes the event loop; a wait that serves the queue itself may have run the item already.
    QMetaObject::invokeMethod(g_waker.load(), "serve", Qt::QueuedConnection);
    std::exception_ptr failure;
    {
        std::unique_lock<std::mutex> lock(q.lock);
        q.doneCond.wait(lock, [&] { return item->done; });
        // Taken out under the lock: the failure is this thread's alone from here on, whichever
        // thread lets the item go last.
        failure = std::move(item->failure);
    }
    if (failure)
        std::rethrow_exception(failure);
}

bool ServeHandOffs() {
    HandOffQueue& q = queue();
    bool any = false;
    while (true) {
        std::shared_ptr<HandOffItem> item;
        {
            std::lock_guard<std::mutex> guard(q.lock);
            if (q.waiting.empty())
                break;
            item = q.waiting.front();
            q.waiting.pop_front();
            q.serving.emplace_back(std::this_thread::get_id(), item->requester);
        }
        any = true;
        // Run without the queue's lock: the work may open a dialog whose loop serves the queue.
        try {
            item->work();
        } catch (...) {
            item->failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> guard(q.lock);
            const auto entry = std::make_pair(std::this_thread::get_id(), item->requester);
            for (auto it = q.serving.end(); it != q.serving.begin();) {
                if (*--it == entry) {
                    q.serving.erase(it);
                    break;
                }
            }
            item->done = true;
        }
        q.doneCond.notify_all();
    }
    return any;
}

bool ServingHandOffOf(std::thread::id requester) {
    HandOffQueue& q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    const auto entry = std::make_pair(std::this_thread::get_id(), requester);
    for (const auto& serving : q.serving) {
        if (serving == entry)
            return true;
    }
    return false;
}

int PendingHandOffs() {
    HandOffQueue& q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    return static_cast<int>(q.waiting.size());
}

} // namespace platform

#include "HandOff.moc"
