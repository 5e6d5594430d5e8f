/*
 * Four threads push keys into one queue while the test's thread takes them out step by step into a
 * vector that only it touches. An atomic count of running threads ends the drain loop, and the
 * order is checked once all are joined.
 */
#include "gui/KeypadKeyQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace {

// Several threads click keys while the GUI thread drains: nothing is lost, each
// thread's keys arrive in its own order, and a key's three messages stay together.
TEST(KeypadKeyQueueThreads, NoKeyLostOrReordered) {
    KeypadKeyQueue queue;
    constexpr int kThreads = 4;
    constexpr int kKeysEach = 200;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> clickers;
    for (int t = 0; t < kThreads; ++t) {
        clickers.emplace_back([&queue, &running, t] {
            for (int k = 0; k < kKeysEach; ++k) {
                // The character carries thread and sequence, the scan code the thread: key 5 of
                // thread 2 is 2005 with scan code 2. This holds while kKeysEach stays within 1000.
                queue.Push(t * 1000 + k, t);
            }
            --running;
        });
    }
    std::map<int, int> nextPerThread;
    std::vector<KeypadKeyMessage> seen;
    auto drain = [&] {
        while (queue.TakeStep([&](const KeypadKeyMessage& m) { seen.push_back(m); })) {
        }
    };
    while (running.load() > 0) {
        drain();
    }
    for (std::thread& t : clickers) {
        t.join();
    }
    // Takes keys pushed after the loop's last drain but before the count reached zero.
    drain();
    ASSERT_EQ(seen.size(), static_cast<size_t>(3 * kThreads * kKeysEach));
    for (size_t i = 0; i < seen.size(); i += 3) {
        ASSERT_EQ(seen[i].kind, KeypadKeyMessage::Kind::KeyDown);
        ASSERT_EQ(seen[i + 1].kind, KeypadKeyMessage::Kind::Char);
        ASSERT_EQ(seen[i + 2].kind, KeypadKeyMessage::Kind::KeyUp);
        ASSERT_EQ(seen[i].character, seen[i + 2].character);
        const int thread = seen[i].scanCode;
        EXPECT_EQ(seen[i].character, thread * 1000 + nextPerThread[thread]++);
    }
}

}  // namespace
