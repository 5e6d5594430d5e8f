/*
 * Checks that temporary files are created on the spot, empty and private to their owner, under
 * names that differ from call to call, and that failure is told by an empty name.
 */
#include "platform/TempFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <string>

#include "PlatformTestSupport.h"

namespace {

// folder + prefix + six letters or digits + ".tmp"
bool IsTempName(const std::string& name, const std::string& folder, const std::string& prefix) {
    const std::string head = folder + prefix;
    // The 10 is six characters plus the four of ".tmp": for head "/t/wiz", "/t/wizAb12Cd.tmp"
    // passes. Checking the size first keeps the positions used below within the name.
    if (name.size() != head.size() + 10 || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0) {
        return false;
    }
    for (std::size_t i = head.size(); i < head.size() + 6; ++i) {
        // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return true;
}

TEST(TempFile, CreatesUniqueEmptyPrivateFiles) {
    ScratchFolder scratch;
    const std::string folder = scratch.path + "/";
    const std::string first = platform::CreateTempFile(folder, "wizard");
    const std::string second = platform::CreateTempFile(folder, "wizard");
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    // Only the first three letters of "wizard" go into the name.
    EXPECT_TRUE(IsTempName(first, folder, "wiz")) << first;
    struct stat st {};
    ASSERT_EQ(stat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A short prefix is used whole.
    EXPECT_TRUE(IsTempName(platform::CreateTempFile(folder, "a"), folder, "a"));
}

TEST(TempFile, MissingFolderGivesEmptyName) {
    ScratchFolder scratch;
    EXPECT_EQ(platform::CreateTempFile(scratch.path + "/missing/", "zu"), "");
}

}  // namespace
