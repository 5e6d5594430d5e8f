#include "motion/LinkLog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/Log.h"
#include "motion/ZuInterface.h"
#include "platform/TempFolder.h"
#include "support/ScratchTempFolder.h"
#include "support/FileText.h"

namespace {

TEST(LinkClock, MillisecondsAndMicrosecondsShareOneStartAndNeverGoBack) {
    int64_t lastMs = ElapsedMilliseconds();
    int64_t lastUs = ElapsedMicroseconds();
    EXPECT_GE(lastMs, 0);
    for (int i = 0; i < 1000; ++i) {
        const int64_t us = ElapsedMicroseconds();
        const int64_t ms = ElapsedMilliseconds();
        const int64_t usAfter = ElapsedMicroseconds();
        ASSERT_GE(us, lastUs);
        ASSERT_GE(ms, lastMs);
        // Read at the same moment, the two differ by the factor 1000.
        ASSERT_LE(us / 1000, ms);
        ASSERT_LE(ms, usAfter / 1000);
        lastMs = ms;
        lastUs = usAfter;
    }
}

class LinkLogTest : public ScratchTempFolderTest {
protected:
    void TearDown() override {
        LinkLog::Instance().Close();
        ScratchTempFolderTest::TearDown();
    }
};

TEST_F(LinkLogTest, LinesCarryTheirTimeStampAndTheOpenEmptiesTheFile) {
    ASSERT_TRUE(platform::PrepareTempFolders());
    const std::string path = LogPath("ZuInterface.log");
    std::ofstream(path) << "the previous run\n";
    ZuInterface::OpenLog();
    const int64_t before = ElapsedMilliseconds();
    ZuInterface::Log("Delay ln %d delay %d\n", 20, 5);
    const int64_t after = ElapsedMilliseconds();
    ZuInterface::CloseLogs();
    const std::string text = ReadFileText(path);
    ASSERT_EQ(text.rfind("> ", 0), 0u) << text;
    const size_t colon = text.find(": ");
    ASSERT_NE(colon, std::string::npos);
    const int64_t stamp = std::stoll(text.substr(2, colon - 2));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(text.substr(colon), ": Delay ln 20 delay 5\n");

    // Closed: nothing is written, nothing fails.
    ZuInterface::Log("Stop\n");
    EXPECT_EQ(ReadFileText(path), text);
    // The previous run's log is kept beside it, not emptied.
    EXPECT_EQ(ReadFileText(path + ".1"), "the previous run\n");
}

// Logging a command does not wait for the disk: lines reach the file in
// pieces, at a flush, when lines keep coming past the flush period, and at
// the close.
TEST_F(LinkLogTest, LinesAreWrittenInPiecesAtAFlushThePeriodAndTheClose) {
    ASSERT_TRUE(platform::PrepareTempFolders());
    const std::string path = LogPath("ZuInterface.log");
    ZuInterface::OpenLog();
    ZuInterface::Log("Stop\n");
    EXPECT_EQ(ReadFileText(path), "");
    ZuInterface::FlushLog();
    EXPECT_NE(ReadFileText(path).find(": Stop\n"), std::string::npos);

    ZuInterface::Log("Delay ln %d\n", 1);
    EXPECT_EQ(ReadFileText(path).find("Delay"), std::string::npos);
    // A line added after the period takes the waiting ones with it.
    const int64_t since = ElapsedMilliseconds();
    while (ElapsedMilliseconds() - since <= LinkLog::kFlushPeriodMs) usleep(10'000);
    ZuInterface::Log("Delay ln %d\n", 2);
    EXPECT_NE(ReadFileText(path).find(": Delay ln 2\n"), std::string::npos);

    ZuInterface::Log("End\n");
    ZuInterface::CloseLogs();
    const std::string text = ReadFileText(path);
    EXPECT_NE(text.find(": End\n"), std::string::npos);
    EXPECT_LT(text.find("Stop"), text.find("Delay ln 1"));
    EXPECT_LT(text.find("Delay ln 1"), text.find("Delay ln 2"));
}

// The last lines before a link loss are the ones looked for: a process that is
// killed (no exit handlers, no chance to flush) keeps every line written up to
// its last flush, and lines written steadily wait no longer than the period.
TEST_F(LinkLogTest, AKilledProgramLosesOnlyTheLastMoment) {
    ASSERT_TRUE(platform::PrepareTempFolders());
    constexpr int kLines = 400;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ZuInterface::OpenLog();
        for (int i = 0; i < kLines; ++i) ZuInterface::Log("Status ln %d pos %d\n", i, i * 3);
        ZuInterface::Log("Link lost\n");
        ZuInterface::FlushLog();
        ZuInterface::Log("Connect\n");
        const int64_t since = ElapsedMilliseconds();
        while (ElapsedMilliseconds() - since <= LinkLog::kFlushPeriodMs) usleep(10'000);
        ZuInterface::Log("Status ln %d\n", kLines);
        ZuInterface::Log("Not yet on disk\n");
        raise(SIGKILL);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::istringstream log(ReadFileText(LogPath("ZuInterface.log")));
    std::string line;
    for (int i = 0; i < kLines; ++i) {
        ASSERT_TRUE(std::getline(log, line)) << "line " << i << " lost";
        const std::string tail = ": Status ln " + std::to_string(i) + " pos " + std::to_string(i * 3);
        ASSERT_GT(line.size(), tail.size());
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
    }
    for (const std::string& tail : {std::string(": Link lost"), std::string(": Connect"), ": Status ln " + std::to_string(kLines)}) {
        ASSERT_TRUE(std::getline(log, line)) << tail << " lost";
        EXPECT_EQ(line.substr(line.find(": ")), tail);
    }
    EXPECT_FALSE(std::getline(log, line)) << line;
}

TEST_F(LinkLogTest, ALogThatCannotBeOpenedFailsTheStartButNeverTheConnect) {
    // No Logs folder: the program creates none for this log.
    try {
        ZuInterface::OpenLog();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unable to open ZuInterface.log");
    }
    ZuInterface link;  // constructs without throwing
    ZuInterface::Log("Stop\n");
}

TEST_F(LinkLogTest, TheLogIsNeverOpenedThroughALink) {
    ASSERT_TRUE(platform::PrepareTempFolders());
    const std::string elsewhere = scratch + "/elsewhere.txt";
    std::ofstream(elsewhere) << "not the program's\n";
    ASSERT_EQ(symlink(elsewhere.c_str(), LogPath("ZuInterface.log").c_str()), 0);
    EXPECT_THROW(ZuInterface::OpenLog(), std::runtime_error);
    EXPECT_EQ(ReadFileText(elsewhere), "not the program's\n");
}

}  // namespace
