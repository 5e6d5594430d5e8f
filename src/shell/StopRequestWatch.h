#pragma once
// Watches for a request to stop (a signal's number set by its handler) that
// the frame loop has not taken within a grace time, busy in one long frame
// or waiting on something, and then calls stop once from its own thread: a
// request to stop reaches the board whatever the window is doing. The
// program still closes through the frame loop.
//
// Thread rule: made and destroyed on one thread; stop runs on the watch's
// own thread and must be safe there. The destructor waits for a stop that
// has begun.

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

class StopRequestWatch {
public:
    // signal: non-zero once a request came; taken: set by the loop once it
    // has seen it. Both must outlive the watch.
    StopRequestWatch(const std::atomic<int>& signal, const std::atomic<bool>& taken,
                     std::chrono::milliseconds grace, std::function<void(int signal)> stop);
    ~StopRequestWatch();
    StopRequestWatch(const StopRequestWatch&) = delete;
    StopRequestWatch& operator=(const StopRequestWatch&) = delete;

private:
    void Run();

    const std::atomic<int>& signal;
    const std::atomic<bool>& taken;
    const std::chrono::milliseconds grace;
    const std::function<void(int)> stop;
    std::atomic<bool> ended{false};
    std::thread thread;
};
