// Synchronous hand-off from other threads to the user-interface thread through a queue of our
// own. A listener thread that must have something done on the user-interface thread waits here
// until it is done; the user-interface thread serves the queue from its event loop and, while it
// waits for listener threads to stop, from that wait alone, so that no timer or user input runs
// inside a wait that only the hand-offs may interrupt.
#pragma once

#include <functional>
#include <thread>

namespace platform {

// Runs `work` on the application's thread and returns when it has run; an exception it throws
// is thrown again here. On the application's thread (or without an application) it runs at once.
void RunOnMainThread(const std::function<void()>& work);

// Runs the hand-offs that are waiting now, in the order they came; application thread only.
// Returns whether any ran.
bool ServeHandOffs();

// How many hand-offs are waiting to be served (tests and diagnostics).
int PendingHandOffs();

// Whether the calling thread is running, somewhere down its stack, the hand-off that `requester`
// waits for. Such a requester cannot go on before the caller has unwound, so the caller must not
// wait for it (a listener stopped from inside the handling of its own datagram).
bool ServingHandOffOf(std::thread::id requester);

} // namespace platform
