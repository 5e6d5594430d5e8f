/*
 * Checks where the program's temporary folder lies and that preparing it yields a folder only its
 * owner can enter. The location comes from environment variables, which each case sets for its own
 * scope and which are put back afterwards. Preparing is then tried on a missing folder, a too open
 * one, a link, a plain file and a folder of another user.
 */
#include "platform/TempFolder.h"

#include <gtest/gtest.h>

#include "support/CiSkip.h"
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "PlatformTestSupport.h"

namespace {

// lstat looks at the name itself, so a link would show its own mode and not its target's. The mask
// keeps the setuid, setgid and sticky bits, so a stray one fails the comparison.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(TempFolder, DefaultIsPerUserUnderTmpdir) {
    const std::string uid = std::to_string(getuid());
    {
        // The program's own variable has to be unset here, since it decides the folder when set,
        // as the last case shows.
        ScopedEnv own(platform::kTempFolderVariable, nullptr);
        // The closing slash given here must not be doubled in the result; the next case has none
        // to start from.
        ScopedEnv tmp("TMPDIR", "/var/tmp/");
        EXPECT_EQ(platform::TempFolder(), "/var/tmp/ZuRirovo-" + uid + "/");
    }
    {
        ScopedEnv own(platform::kTempFolderVariable, nullptr);
        ScopedEnv tmp("TMPDIR", nullptr);
        EXPECT_EQ(platform::TempFolder(), "/tmp/ZuRirovo-" + uid + "/");
    }
    {
        // A folder named this way is taken as it is, without the user's number; only the closing
        // slash is added.
        ScopedEnv own(platform::kTempFolderVariable, "/srv/zu");
        EXPECT_EQ(platform::TempFolder(), "/srv/zu/");
    }
}

TEST(TempFolder, PrepareCreatesPrivateFolderAndLogs) {
    ScratchFolder scratch;
    const std::string folder = scratch.path + "/zu";
    ScopedEnv own(platform::kTempFolderVariable, folder.c_str());
    ASSERT_TRUE(platform::PrepareTempFolders());
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(folder + "/Logs"), 0700u);
    // Prepared again, nothing changes.
    EXPECT_TRUE(platform::PrepareTempFolders());
}

TEST(TempFolder, WideOwnFolderIsNarrowed) {
    ScratchFolder scratch;
    const std::string folder = scratch.path + "/zu";
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    // mkdir's mode is cut by the umask, 0777 becoming 0755 under 022, so chmod is needed to make
    // the folder really open to everyone.
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    ScopedEnv own(platform::kTempFolderVariable, folder.c_str());
    ASSERT_TRUE(platform::PrepareTempFolders());
    EXPECT_EQ(ModeOf(folder), 0700u);
}

// Someone who can write to the parent folder could plant a link where the
// folder should be, to have the program write its files elsewhere.
TEST(TempFolder, PlantedLinkOrFileIsRefused) {
    ScratchFolder scratch;
    const std::string elsewhere = scratch.path + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    const std::string link = scratch.path + "/link";
    ASSERT_EQ(symlink(elsewhere.c_str(), link.c_str()), 0);
    {
        ScopedEnv own(platform::kTempFolderVariable, link.c_str());
        EXPECT_FALSE(platform::PrepareTempFolders());
        // Nothing may have been created through the link before it was refused.
        EXPECT_FALSE(std::filesystem::exists(elsewhere + "/Logs"));
    }
    const std::string file = scratch.path + "/file";
    std::ofstream(file) << "x";
    EXPECT_FALSE(platform::EnsurePrivateFolder(file.c_str()));
    // Only the last level is created, so a missing parent means failure.
    EXPECT_FALSE(platform::EnsurePrivateFolder((scratch.path + "/missing/parent").c_str()));
}

TEST(TempFolder, ForeignFolderIsRefused) {
    if (getuid() != 0) {
        ZU_SKIP_OR_FAIL_UNDER_CI("needs root to make a folder owned by someone else");
    }
    ScratchFolder scratch;
    const std::string folder = scratch.path + "/zu";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The mode is already 0700, which leaves the owner as the one reason to refuse.
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(platform::EnsurePrivateFolder(folder.c_str()));
}

}  // namespace
