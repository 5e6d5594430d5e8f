// The link's threads at once: the GUI thread's direct and queued commands and
// purges, the poll thread's status requests and send-thread starts, and the
// send thread itself. Built with ThreadSanitizer, which reports any race.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LinkTestSupport.h"
#include "motion/LinkLog.h"
#include "motion/ZuInterface.h"
#include "platform/Clock.h"
#include "support/BoardSimulatorFixture.h"

namespace {

class LinkThreadsTest : public ConnectedLinkTest {
protected:
    std::vector<int32_t> MoveLines() const {
        std::vector<int32_t> lines;
        for (const boardsim::BoardRecord& r : simulator->Records()) {
            if (r.code == CommandCode::MoveTo) {
                lines.push_back(r.line);
            }
        }
        return lines;
    }
};

TEST_F(LinkThreadsTest, PollSendAndGuiThreadsShareTheLink) {
    std::atomic<bool> stop{false};
    std::atomic<int> statusOk{0};
    std::thread poll([&] {
        while (!stop.load()) {
            statusOk += link->GetStatus() ? 1 : 0;
            (void)link->IsIdle();
            (void)link->ArcWait();
            link->StartSendThread();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The GUI thread: movements, each ended by a Stop that purges what is
    // left; direct commands between them.
    int32_t line = 10;
    for (int movement = 0; movement < 20; ++movement) {
        for (int i = 0; i < 10; ++i, line += 10) {
            ASSERT_TRUE(link->MoveTo(line, Position(1, 0, 0, 0, 0, 0), 1000, true, true));
        }
        ASSERT_TRUE(link->SetOutputs(-1, static_cast<uint32_t>(movement), false));
        std::this_thread::sleep_for(std::chrono::milliseconds(movement % 3));
        ASSERT_TRUE(link->Stop());
    }
    // A last movement that nothing purges reaches the board whole.
    const int32_t lastFirst = line;
    for (int i = 0; i < 10; ++i, line += 10) {
        ASSERT_TRUE(link->MoveTo(line, Position(1, 0, 0, 0, 0, 0), 1000, true, true));
    }
    const uint64_t deadline = platform::MonotonicMs() + 20000;
    while ((!link->IsQueueEmpty() || link->IsSendRunning()) && platform::MonotonicMs() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop.store(true);
    poll.join();
    EXPECT_GT(statusOk.load(), 0);

    // Lines reach the board in increasing order, never twice, and the last
    // movement is complete.
    const std::vector<int32_t> lines = MoveLines();
    for (size_t i = 1; i < lines.size(); ++i) {
        ASSERT_LT(lines[i - 1], lines[i]);
    }
    std::vector<int32_t> tail;
    for (int32_t l : lines) {
        if (l >= lastFirst) {
            tail.push_back(l);
        }
    }
    ASSERT_EQ(tail.size(), 10u);
    EXPECT_EQ(tail.front(), lastFirst);
}

TEST_F(LinkThreadsTest, LogLinesOfSeveralThreadsStayWhole) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < 500; ++i) {
                ZuInterface::Log("writer %d line %d with some text to widen the window\n", t, i);
            }
        });
    }
    for (std::thread& w : writers) {
        w.join();
    }
    int whole = 0;
    for (const std::string& l : LinkLogLines()) {
        if (l.rfind("writer ", 0) == 0) {
            ASSERT_NE(l.find(" with some text to widen the window"), std::string::npos) << l;
            ASSERT_EQ(l.find("> "), std::string::npos) << l;
            ++whole;
        }
    }
    EXPECT_EQ(whole, 2000);
}

TEST_F(LinkThreadsTest, DestroyingTheInterfaceJoinsARunningSendThread) {
    for (int round = 0; round < 20; ++round) {
        auto other = std::make_unique<ZuInterface>(recorder.Timings());
        ASSERT_TRUE(other->Connect(host));
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(other->MoveTo(i, Position(1, 0, 0, 0, 0, 0), 1000, true, true));
        }
        other->StartSendThread();
        other->StartSendThread();
        other.reset();  // while the run may still be sending
    }
}

// The window asks Stops (and lets their holds go) while the poll reads the
// status and starts send runs and the GUI thread queues moves; then one is
// asked of a board gone silent and the interface destroyed while the stop
// thread still sends it.
TEST_F(LinkThreadsTest, StopsAskedFromAnotherThreadGoAheadOfThePollAndTheSendThread) {
    std::atomic<bool> stop{false};
    std::thread poll([&] {
        while (!stop.load()) {
            (void)link->GetStatus();
            link->StartSendThread();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread window([&] {
        while (!stop.load()) {
            link->ReleaseStopHold(link->RequestStop());
            (void)link->StopOnTheWire();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    for (int32_t line = 10; line < 2000; line += 10) {
        ASSERT_TRUE(link->MoveTo(line, Position(1, 0, 0, 0, 0, 0), 1000, true, true));
        if (line % 200 == 0)
            (void)link->Stop();
    }
    stop.store(true);
    poll.join();
    window.join();
    simulator->SetLinkLost(true);
    (void)link->RequestStop();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(link->StopOnTheWire());
    const uint64_t before = platform::MonotonicMs();
    link.reset();
    EXPECT_LT(platform::MonotonicMs() - before, 2000u) << "the stop thread held the interface's end";
}

}  // namespace
