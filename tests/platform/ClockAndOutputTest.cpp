/*
 * Checks that the millisecond and microsecond clocks advance together from one starting point, and
 * that debug text reaches standard error unchanged.
 */
#include "platform/Clock.h"
#include "platform/DebugOutput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

TEST(Clock, MonotonicMillisecondsAndMicrosecondsAgree) {
    const uint64_t ms0 = platform::MonotonicMs();
    const uint64_t us0 = platform::MonotonicUs();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint64_t us1 = platform::MonotonicUs();
    const uint64_t ms1 = platform::MonotonicMs();
    EXPECT_GE(us1 - us0, 20000u);
    EXPECT_GE(ms1 - ms0, 20u);
    // Both count from the same point.
    EXPECT_LE(ms0, us0 / 1000 + 1);
    EXPECT_GE(ms1 + 1, us1 / 1000);
}

TEST(DebugOutput, WritesTextToStandardErrorAsIs) {
    testing::internal::CaptureStderr();
    platform::DebugOutput("trace ");
    // The length 5 takes "line\n" and leaves out "rest"; the null text after it adds nothing.
    platform::DebugOutput("line\nrest", 5);
    platform::DebugOutput(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "trace line\n");
}

}  // namespace
