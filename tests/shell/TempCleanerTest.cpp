#include "shell/TempCleaner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/CiSkip.h"

namespace fs = std::filesystem;
using std::chrono::days;
using std::chrono::hours;
using std::chrono::system_clock;

namespace {

class TempCleanerTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::path(::testing::TempDir()) /
                  ("zu_shell_clean_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::permissions(folder_, fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A file whose last change was at the given time.
    fs::path File(const std::string& name, system_clock::time_point changed) {
        const fs::path path = folder_ / name;
        std::ofstream(path) << "x";
        fs::last_write_time(path, std::chrono::file_clock::from_sys(changed));
        return path;
    }

    fs::path folder_;
};

// Noon UTC, so a day before or after stays on its own UTC day.
const system_clock::time_point kNow = system_clock::time_point(days(20000)) + hours(12);

TEST_F(TempCleanerTest, OnlyStaleTmpFilesGo) {
    const fs::path old = File("a.tmp", kNow - days(2));
    const fs::path oldDotted = File("a.b.tmp", kNow - days(3));
    const fs::path lastEvening = File("b.tmp", kNow - hours(13));      // yesterday, 23:00
    const fs::path dayBefore = File("c.tmp", kNow - days(1) - hours(13));  // two days ago
    const fs::path upper = File("a.TMP", kNow - days(9));
    const fs::path bare = File(".tmp", kNow - days(9));
    const fs::path other = File("a.txt", kNow - days(9));
    const fs::path future = File("f.tmp", kNow + days(30));
    fs::create_directory(folder_ / "old.tmp");
    fs::last_write_time(folder_ / "old.tmp", std::chrono::file_clock::from_sys(kNow - days(9)));

    std::ostringstream log;
    EXPECT_EQ(CleanTempFolder(folder_.string() + "/", kNow, log), 3);

    EXPECT_FALSE(fs::exists(old));
    EXPECT_FALSE(fs::exists(oldDotted));
    EXPECT_FALSE(fs::exists(dayBefore));
    for (const fs::path& kept : {lastEvening, upper, bare, other, future, folder_ / "old.tmp"}) {
        EXPECT_TRUE(fs::exists(kept)) << kept;
    }
    EXPECT_EQ(log.str(), "");
}

TEST_F(TempCleanerTest, ALinkIsNeitherFollowedNorCleaned) {
    // Old files reached through links stay: the folder link, and a link to a
    // file elsewhere named like a temp file.
    const fs::path target = File("target.tmp", kNow - days(9));
    const fs::path linkedFolder = folder_.string() + "_link";
    fs::remove(linkedFolder);
    fs::create_directory_symlink(folder_, linkedFolder);
    std::ostringstream log;
    EXPECT_EQ(CleanTempFolder(linkedFolder.string(), kNow, log), 0);
    EXPECT_TRUE(fs::exists(target));
    fs::remove(linkedFolder);

    const fs::path outside = folder_.string() + "_outside.tmp";
    std::ofstream(outside) << "x";
    fs::last_write_time(outside, std::chrono::file_clock::from_sys(kNow - days(9)));
    fs::rename(target, folder_ / "keep.txt");
    fs::create_symlink(outside, folder_ / "link.tmp");
    EXPECT_EQ(CleanTempFolder(folder_.string(), kNow, log), 0);
    EXPECT_TRUE(fs::exists(outside));
    fs::remove(outside);
}

TEST_F(TempCleanerTest, AFolderOfAnotherUserIsLeftAlone) {
    if (::geteuid() != 0) {
        ZU_SKIP_OR_FAIL_UNDER_CI("only root can hand the folder to another user");
    }
    const fs::path old = File("old.tmp", kNow - days(9));
    ASSERT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
    std::ostringstream log;
    EXPECT_EQ(CleanTempFolder(folder_.string(), kNow, log), 0);
    EXPECT_TRUE(fs::exists(old));
}

TEST_F(TempCleanerTest, AMissingFolderOrAFailedDeletionIsNoError) {
    std::ostringstream log;
    EXPECT_EQ(CleanTempFolder((folder_ / "none").string(), kNow, log), 0);

    if (::geteuid() == 0) {
        GTEST_SKIP() << "root deletes from a read-only folder";
    }
    const fs::path stuck = File("stuck.tmp", kNow - days(9));
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(CleanTempFolder(folder_.string(), kNow, log), 0);
    fs::permissions(folder_, fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(stuck));
    EXPECT_NE(log.str().find("stuck.tmp"), std::string::npos) << log.str();
}

// A save killed half-way leaves ".<name>.zu-XXXXXX" beside the saved file
// (".<name>.XXXXXX" in earlier versions): stale ones go at start, a save that
// may still be running and files that only look like one stay.
TEST_F(TempCleanerTest, StaleTemporariesOfKilledSavesGo) {
    using std::chrono::minutes;
    File("work.zuwf", kNow - days(1));
    File("flange.nc", kNow - days(1));
    struct Case {
        const char* name;
        minutes age;
        bool goes;
    };
    const Case kCases[] = {
        {".work.zuwf.zu-Ab3dE9", minutes(11), true},      // marked, stale
        {".plate.nc.zu-x9Y8z7", days(4), true},            // marked, its file never saved whole
        {".work.zuwf.zu-Qw3rT5", minutes(2), false},       // may be a save in progress
        {".flange.nc.Zx81Qa", minutes(30), true},          // earlier form, saved file beside it
        {".bashrc.backup", days(40), false},               // earlier form, nothing named bashrc
        {".flange.nc.zu-Ab3d", days(4), false},            // random part too short
        {".flange.nc.zu-Ab3d_9", days(4), false},          // not mkstemp's letters
        {"flange.nc.zu-Ab3dE9", days(4), false},           // not hidden
        {".zu-Ab3dE9", days(4), false},                    // no saved file's name
    };
    for (const Case& c : kCases) File(c.name, kNow - c.age);
    fs::create_directory(folder_ / ".dir.nc.zu-Ab3dE9");

    std::ostringstream log;
    EXPECT_EQ(CleanStaleSaveFiles(folder_.string(), kNow, log), 3);
    for (const Case& c : kCases) {
        EXPECT_EQ(fs::exists(folder_ / c.name), !c.goes) << c.name;
    }
    EXPECT_TRUE(fs::exists(folder_ / "work.zuwf"));
    EXPECT_TRUE(fs::exists(folder_ / "flange.nc"));
    EXPECT_TRUE(fs::is_directory(folder_ / ".dir.nc.zu-Ab3dE9"));
    EXPECT_EQ(log.str(), "");
    EXPECT_EQ(CleanStaleSaveFiles((folder_ / "missing").string(), kNow, log), 0);
}

}  // namespace
