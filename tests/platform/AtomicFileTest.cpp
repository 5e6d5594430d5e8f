#include "platform/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "PlatformTestSupport.h"

namespace {

namespace fs = std::filesystem;

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The folder's entries other than the named ones: a failed save must leave no
// temporary file behind.
std::vector<std::string> Leftovers(const std::string& folder, const std::string& keep) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() != keep) names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(AtomicFile, ReplacesTheFileAndKeepsItsPermissions) {
    ScratchFolder scratch;
    const std::string path = scratch.path + "/part.nc";
    std::string error;
    ASSERT_TRUE(platform::SaveFileAtomically(path, "first\n", &error)) << error;
    EXPECT_EQ(Contents(path), "first\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(platform::SaveFileAtomically(path, "second, longer\n", &error)) << error;
    EXPECT_EQ(Contents(path), "second, longer\n");
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(Leftovers(scratch.path, "part.nc").empty());
    // An empty file is a file too.
    ASSERT_TRUE(platform::SaveFileAtomically(path, "", &error)) << error;
    EXPECT_EQ(Contents(path), "");
}

TEST(AtomicFile, AWriteThatFailsPartWayLeavesThePreviousFileWhole) {
    ScratchFolder scratch;
    const std::string path = scratch.path + "/part.nc";
    ASSERT_TRUE(platform::SaveFileAtomically(path, "the operator's program\n"));
    const std::string big(100000, 'x');
    for (std::size_t failAfter : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, big.size() - 1}) {
        SCOPED_TRACE(failAfter);
        platform::ScopedSaveFailure diskFull(failAfter);
        std::string error;
        EXPECT_FALSE(platform::SaveFileAtomically(path, big, &error));
        EXPECT_NE(error.find("Cannot write"), std::string::npos) << error;
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_EQ(Contents(path), "the operator's program\n");
        EXPECT_TRUE(Leftovers(scratch.path, "part.nc").empty());
    }
    // The hook ends with its scope.
    EXPECT_TRUE(platform::SaveFileAtomically(path, big));
    EXPECT_EQ(Contents(path), big);
}

TEST(AtomicFile, RefusesWhatItCannotSaveWithTheReason) {
    ScratchFolder scratch;
    std::string error;
    EXPECT_FALSE(platform::SaveFileAtomically(scratch.path + "/no/such/folder/a.nc", "x", &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_FALSE(platform::SaveFileAtomically(scratch.path, "x", &error));
    EXPECT_NE(error.find("directory"), std::string::npos) << error;
    EXPECT_FALSE(platform::SaveFileAtomically(scratch.path + "/", "x", &error));
    // A pipe (or a device such as /dev/full) stays what it is.
    const std::string pipe = scratch.path + "/pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(platform::SaveFileAtomically(pipe, "x", &error));
    EXPECT_NE(error.find("special file"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_fifo(pipe));
    if (geteuid() != 0) {  // root writes anywhere
        const std::string locked = scratch.path + "/locked";
        ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
        EXPECT_FALSE(platform::SaveFileAtomically(locked + "/a.nc", "x", &error));
        EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    }
}

TEST(AtomicFile, ASymbolicLinkAtTheTargetIsReplacedNotFollowed) {
    ScratchFolder scratch;
    const std::string elsewhere = scratch.path + "/elsewhere.txt";
    ASSERT_TRUE(platform::SaveFileAtomically(elsewhere, "keep me\n"));
    const std::string path = scratch.path + "/part.nc";
    ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
    ASSERT_TRUE(platform::SaveFileAtomically(path, "saved\n"));
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(Contents(path), "saved\n");
    EXPECT_EQ(Contents(elsewhere), "keep me\n");
}

TEST(AtomicFile, APathWithoutAFolderSavesInTheWorkingFolder) {
    ScratchFolder scratch;
    const fs::path before = fs::current_path();
    fs::current_path(scratch.path);
    EXPECT_TRUE(platform::SaveFileAtomically("here.txt", "x"));
    fs::current_path(before);
    EXPECT_EQ(Contents(scratch.path + "/here.txt"), "x");
}

}  // namespace
