#include "core/Log.h"

#include "platform/DebugOutput.h"

#include "support/ScratchTempFolder.h"
#include "support/FileText.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class WorkingArea : public ScratchTempFolderTest {};

TEST_F(WorkingArea, PathsOfTheWorkingArea) {
    EXPECT_EQ(TempPath("wizard.nc"), folder + "/wizard.nc");
    EXPECT_EQ(TempPath(""), folder + "/");
    EXPECT_EQ(LogPath("ZuInterface.log"), folder + "/Logs/ZuInterface.log");
    EXPECT_EQ(LogFilePath(), folder + "/Logs/ZuRirovo.txt");
}

// The log is opened once per run, so each run is a child process. The
// folders do not exist beforehand: a missing folder must not lose the log.
TEST_F(WorkingArea, EachRunCreatesFoldersAndStartsANewLog) {
    for (const char* line : {"first run", "second run"}) {
        EXPECT_EXIT(
            {
                Logger::Instance();
                LogStream() << "Starting\n\n" << line;
                Logger::Instance()->Log("ZuRirovo started.");
                std::_Exit(0);  // no exit handlers: the text must already be in the file
            },
            testing::ExitedWithCode(0), "");
    }
    const std::string log = ReadFileText(folder + "/Logs/ZuRirovo.txt");
    EXPECT_EQ(log.rfind("Starting\n\nsecond run", 0), 0u) << log;
    EXPECT_EQ(log.find("first run"), std::string::npos);
    // The first run's log is kept beside it.
    EXPECT_EQ(ReadFileText(folder + "/Logs/ZuRirovo.txt.1").rfind("Starting\n\nfirst run", 0), 0u);
    const std::string tail = ":\tZuRirovo started.\n";
    ASSERT_GT(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(WorkingArea, UnusableFolderRunsOnWithoutLog) {
    // A plain file where the folder should be.
    std::ofstream(folder) << "not a folder";
    EXPECT_EXIT(
        {
            Logger::Instance();
            LogStream() << "dropped";
            Logger::Instance()->Logf("%d dropped", 2);
            std::_Exit(LogStream().good() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFileText(folder), "not a folder");
}

// A crash must not lose or cut a line already logged: the log keeps no
// buffer of its own between lines, a line longer than the stream's buffer
// included.
TEST_F(WorkingArea, ACrashLosesNoLoggedLine) {
    const std::string longText(10000, 'x');
    constexpr int kLines = 300;
    EXPECT_DEATH(
        {
            Logger::Instance();
            LogStream() << "Starting\n";
            for (int i = 0; i < kLines; ++i) Logger::Instance()->Logf("line %d", i);
            Logger::Instance()->Log(longText);
            LogStream() << "last line\n";
            std::abort();
        },
        "");
    std::istringstream log(ReadFileText(folder + "/Logs/ZuRirovo.txt"));
    std::string line;
    ASSERT_TRUE(std::getline(log, line));
    EXPECT_EQ(line, "Starting");
    for (int i = 0; i < kLines; ++i) {
        ASSERT_TRUE(std::getline(log, line)) << "line " << i << " lost";
        const std::string tail = ":\tline " + std::to_string(i);
        ASSERT_GT(line.size(), tail.size());
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
    }
    ASSERT_TRUE(std::getline(log, line));
    EXPECT_EQ(line.size(), TimeStamp().size() + 2 + longText.size());
    ASSERT_TRUE(std::getline(log, line));
    EXPECT_EQ(line, "last line");
    EXPECT_FALSE(std::getline(log, line));
}

// A log written all shift long must not fill the disk: past its cap it moves
// to older files, of which a few are kept.
TEST_F(WorkingArea, TheLogStaysWithinItsCapAndKeepsAFewOlderFiles) {
    EXPECT_EXIT(
        {
            Logger::Instance();
            const std::string text(1000, 'x');
            const std::uint64_t lines = (kLogFilesKept + 2) * kLogFileMaxBytes / 1000;
            for (std::uint64_t i = 0; i < lines; ++i) Logger::Instance()->Log(text);
            Logger::Instance()->Log("the last line");
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
    const std::string log = folder + "/Logs/ZuRirovo.txt";
    EXPECT_LE(std::filesystem::file_size(log), kLogFileMaxBytes);
    for (int n = 1; n <= kLogFilesKept; ++n) {
        const std::string older = log + "." + std::to_string(n);
        ASSERT_TRUE(std::filesystem::exists(older)) << older;
        EXPECT_LE(std::filesystem::file_size(older), kLogFileMaxBytes);
    }
    EXPECT_FALSE(std::filesystem::exists(log + "." + std::to_string(kLogFilesKept + 1)));
    const std::string text = ReadFileText(log);
    const std::string tail = ":\tthe last line\n";
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(WorkingArea, TempFileNameCreatesFolderAndFile) {
    const std::string name = TempFileName("wizard");
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name.rfind(folder + "/wiz", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    EXPECT_TRUE(std::filesystem::is_regular_file(name));
}

TEST(TimeStamp, TwoDigitDateAndClockTime) {
    const std::string stamp = TimeStamp();
    const std::string shape = "dd-dd-dd.dd:dd:dd";
    ASSERT_EQ(stamp.size(), shape.size()) << stamp;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd') {
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(stamp[i]))) << stamp;
        } else {
            EXPECT_EQ(stamp[i], shape[i]) << stamp;
        }
    }
}

TEST(DebugTrace, LongTextIsCutTo1023Characters) {
    const std::string text(2000, 'a');
    testing::internal::CaptureStderr();
    DebugTrace("%s", text.c_str());
    DebugTrace("%d|%s", 7, "x");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(1023, 'a') + "7|x");
}

TEST(DebugTrace, FirstTimedTraceOfARunShowsZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            DebugTraceTimed("trace %d", 1);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "^0:trace 1$");
    // Asking for the elapsed time before any timed trace used to start the clock.
    EXPECT_EXIT(
        {
            const int64_t before = TraceElapsedMs();
            usleep(20000);
            DebugTraceTimed("trace %d", static_cast<int>(before));
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "^0:trace 0$");
}

TEST(TraceBudget, TheCallThatSpendsItIsTheLastOneTaken) {
    TraceBudget budget(100);
    bool last = true;
    EXPECT_TRUE(budget.Take(60, last));
    EXPECT_FALSE(last);
    EXPECT_TRUE(budget.Take(39, last));
    EXPECT_FALSE(last);
    EXPECT_TRUE(budget.Take(20, last));  // crosses the limit: written, and the last
    EXPECT_TRUE(last);
    EXPECT_FALSE(budget.Take(1, last));
    EXPECT_FALSE(last);
}

// A run traces 2 MB into its standard error (a file here, as a desktop
// session keeps it): without the item trace what reaches it ends at the cap
// with one line saying so; with ZU_ITEM_TRACE set all of it does. A session
// used to keep hundreds of megabytes of it.
[[noreturn]] void TraceTwoMegabytesAndEnd(const std::string& file) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) std::_Exit(2);
    for (int i = 0; i < 100000; ++i) {
        DebugTrace("trace line %9d\n", i);  // 21 bytes
        DebugTraceTimed("%s", "");           // the time alone, a few bytes
    }
    std::_Exit(0);
}

TEST_F(WorkingArea, TheDebugTraceOfARunIsCappedUnlessTheItemTraceIsAskedFor) {
    const std::string file = scratch + "/stderr.txt";
    const std::string notice = "\nThe debug trace stops here: its limit for one run is reached (ZU_ITEM_TRACE=1 writes all of it).\n";
    unsetenv(platform::kItemTraceVariable);
    EXPECT_EXIT(TraceTwoMegabytesAndEnd(file), testing::ExitedWithCode(0), "");
    const std::string capped = ReadFileText(file);
    EXPECT_GE(capped.size(), kDebugTraceMaxBytes);
    EXPECT_LE(capped.size(), kDebugTraceMaxBytes + 1024 + notice.size());
    ASSERT_GT(capped.size(), notice.size());
    EXPECT_EQ(capped.substr(capped.size() - notice.size()), notice);

    setenv(platform::kItemTraceVariable, "1", 1);
    EXPECT_EXIT(TraceTwoMegabytesAndEnd(file), testing::ExitedWithCode(0), "");
    unsetenv(platform::kItemTraceVariable);
    const std::string whole = ReadFileText(file);
    EXPECT_GT(whole.size(), 2100000u);
    EXPECT_NE(whole.find("trace line     99999\n"), std::string::npos);
}

TEST(ExecutablePath, NameBesideTheRunningProgram) {
    const std::string path = ExecutablePath("ZuRirovo.pdf");
    EXPECT_EQ(std::filesystem::path(path).filename(), "ZuRirovo.pdf");
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(path).parent_path())) << path;
}

}  // namespace
