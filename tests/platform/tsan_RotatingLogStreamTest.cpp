// The application's log stream written from two threads at once, as the
// window and the line beside it write it: no write is lost or torn.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PlatformTestSupport.h"
#include "platform/RotatingLogFile.h"
#include "support/FileText.h"

namespace {

TEST(RotatingLogStream, TwoThreadsWritingAtOnceKeepEveryLineWhole) {
    ScratchFolder scratch;
    const std::string path = scratch.path + "/app.log";
    platform::RotatingLogStream log(std::uint64_t{1} << 20, 1);
    ASSERT_TRUE(log.Open(path));
    constexpr int kLines = 2000;
    const auto writer = [&](const std::string& who) {
        for (int i = 0; i < kLines; ++i) {
            // The line is built with its newline and handed over in one write, so a single call is
            // the unit that has to stay whole.
            const std::string line = who + " " + std::to_string(i) + "\n";
            log.write(line.data(), static_cast<std::streamsize>(line.size()));
        }
    };
    std::thread line([&] { writer("line"); });
    writer("window");
    line.join();
    log.Close();

    std::istringstream text(ReadFileText(path));
    int window = 0;
    int beside = 0;
    for (std::string got; std::getline(text, got);) {
        // Each counter is the next number due from its writer. The threads may interleave freely,
        // but after "window 0" that writer can only follow with "window 1"; a skipped, repeated or
        // mixed line matches neither.
        const bool fromWindow = got == "window " + std::to_string(window);
        const bool fromLine = got == "line " + std::to_string(beside);
        ASSERT_TRUE(fromWindow || fromLine) << "a torn or lost line: " << got;
        window += fromWindow ? 1 : 0;
        beside += fromLine ? 1 : 0;
    }
    // Lines missing from the end of the file would pass the loop, so the totals are checked too.
    EXPECT_EQ(window, kLines);
    EXPECT_EQ(beside, kLines);
}

}  // namespace
