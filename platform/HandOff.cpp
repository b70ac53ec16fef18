#include "platform/HandOff.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

namespace platform {

namespace {

struct HandOffItem {
    std::function<void()> work;
    std::exception_ptr failure;
    bool done = false;
};

struct HandOffQueue {
    std::mutex lock;
    std::condition_variable doneCond;
    std::deque<std::shared_ptr<HandOffItem>> waiting;
};

HandOffQueue& queue() {
    static HandOffQueue q;
    return q;
}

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
    HandOffQueue& q = queue();
    {
        std::lock_guard<std::mutex> guard(q.lock);
        q.waiting.push_back(item);
    }
    // Wakes the event loop; a wait that serves the queue itself may have run the item already.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { ServeHandOffs(); }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(q.lock);
    q.doneCond.wait(lock, [&] { return item->done; });
    if (item->failure)
        std::rethrow_exception(item->failure);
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
            item->done = true;
        }
        q.doneCond.notify_all();
    }
    return any;
}

int PendingHandOffs() {
    HandOffQueue& q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    return static_cast<int>(q.waiting.size());
}

} // namespace platform
