// The watch over a request to stop: it stops the board from its own thread
// only when the frame loop has left the request unseen for the grace time,
// once, and never when the loop took it or no request came.
#include "shell/StopRequestWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Flags {
    std::atomic<int> signal{0};
    std::atomic<bool> taken{false};
    std::atomic<int> stops{0};
    std::atomic<int> stoppedFor{0};
};

// Waits up to bound (generous: a busy machine) for the count to reach n.
bool WaitForStops(const Flags& f, int n, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (f.stops.load() < n) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(StopRequestWatch, ARequestTheLoopLeavesUnseenStopsTheBoardOnceAfterTheGrace) {
    Flags f;
    StopRequestWatch watch(f.signal, f.taken, 100ms, [&f](int s) {
        f.stoppedFor = s;
        ++f.stops;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(f.stops.load(), 0) << "stopped with no request";
    const auto asked = std::chrono::steady_clock::now();
    f.signal = SIGTERM;
    ASSERT_TRUE(WaitForStops(f, 1, 30s)) << "the request never reached the board";
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 100ms) << "the loop was given no time to take it";
    EXPECT_EQ(f.stoppedFor.load(), SIGTERM);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(f.stops.load(), 1) << "stopped more than once";
}

TEST(StopRequestWatch, ARequestTheLoopTookIsLeftToIt) {
    Flags f;
    {
        StopRequestWatch watch(f.signal, f.taken, 100ms, [&f](int) { ++f.stops; });
        f.taken = true;
        f.signal = SIGINT;
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_EQ(f.stops.load(), 0);
}

}  // namespace
