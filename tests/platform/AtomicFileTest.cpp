/*
 * Checks that a save either replaces the whole target file or leaves it as it was, with no stray
 * file beside it. Most tests save into a scratch folder of their own, then read the target back
 * and list what else the folder holds. Disk-full errors are brought about by a scoped hook that
 * lets a given number of bytes through, and other refusals by real obstacles such as missing
 * folders, a pipe or a locked folder. Both the one-call save and the writer that takes pieces are
 * covered.
 */
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "PlatformTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Read in binary, so the bytes compare exactly. A file that cannot be opened also gives an empty
// string.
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
        // Only the last part of the path is compared, so keep is a bare file name and not a path.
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

    // 0640 differs from the 0644 the new file got, so the check after the second save shows that
    // the mode is taken from the file being replaced.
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
    // Failure before the first byte, after one byte, part way, and with 99999 of the 100000 bytes
    // written.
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

// A file written a piece at a time: the pieces joined replace the file only
// on Commit; a write that fails in any piece, or a writer dropped without
// Commit, leaves the previous file whole and no temporary file.
TEST(AtomicFile, AFileWrittenInPiecesIsSavedWholeOrNotAtAll) {
    ScratchFolder scratch;
    const std::string path = scratch.path + "/part.nc";
    const std::string before = "the operator's program\n";
    // The pieces are 8, 70000, 0, 50000 and 4 bytes long, 120012 in all; the empty one must count
    // as written and change nothing.
    const std::vector<std::string> pieces = {"G21 G90\n", std::string(70000, 'a'), "", std::string(50000, 'b'), "M30\n"};
    std::string whole;
    for (const std::string& piece : pieces) whole += piece;
    struct Case {
        const char* name;
        std::size_t failAfter;  // bytes before the disk is full; npos: never
        bool commit;
        bool saved;
    };
    const std::size_t never = std::string::npos;
    // The limits are counted over the joined pieces: 3 falls inside the first, 8 exactly at its
    // end, 90008 is 20000 bytes into the second long piece, and 120011 leaves out only the final
    // newline.
    for (const Case& c : {Case{"all written", never, true, true},
                          Case{"dropped before Commit", never, false, false},
                          Case{"full in the first piece", 3, true, false},
                          Case{"full at the end of a piece", 8, true, false},
                          Case{"full in a later piece", 8 + 70000 + 20000, true, false},
                          Case{"full one byte short", whole.size() - 1, true, false}}) {
        SCOPED_TRACE(c.name);
        // Saved before the hook is set up, as it would otherwise fail too. It also puts the old
        // contents back after a case that replaced them.
        ASSERT_TRUE(platform::SaveFileAtomically(path, before));
        // Optional, so that the cases without a limit run with no hook at all. Declared outside
        // the writer's block, it stays in force until the writer is gone.
        std::optional<platform::ScopedSaveFailure> diskFull;
        if (c.failAfter != never) diskFull.emplace(c.failAfter);
        std::string error = "not set";
        {
            platform::AtomicFileWriter writer(path);
            bool allWritten = true;
            // Write stands first in the condition so that the pieces after a failed one are still
            // offered to the writer; the other way round, && would skip them. One failure keeps
            // allWritten false to the end.
            for (const std::string& piece : pieces) allWritten = writer.Write(piece) && allWritten;
            EXPECT_EQ(allWritten, c.failAfter == never);
            // Not on disk until Commit.
            EXPECT_EQ(Contents(path), before);
            if (c.commit) {
                EXPECT_EQ(writer.Commit(&error), c.saved);
            }
        }
        // Looked at only after the writer's block has closed, because in the case without Commit
        // it is the writer's destructor that must leave the folder clean.
        EXPECT_EQ(Contents(path), c.saved ? whole : before);
        EXPECT_TRUE(Leftovers(scratch.path, "part.nc").empty());
        if (c.commit && !c.saved) {
            EXPECT_NE(error.find("Cannot write " + path), std::string::npos) << error;
        }
        if (c.saved) {
            // The text began as "not set", so this shows that a successful Commit empties it.
            EXPECT_EQ(error, "");
        }
    }
    // A writer that could not even start says why on Commit.
    platform::AtomicFileWriter nowhere(scratch.path + "/no/such/folder/a.nc");
    // The constructor returns nothing, so the first sign of the missing folder is this false; the
    // reason comes with Commit.
    EXPECT_FALSE(nowhere.Write("x"));
    std::string error;
    EXPECT_FALSE(nowhere.Commit(&error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(AtomicFile, RefusesWhatItCannotSaveWithTheReason) {
    ScratchFolder scratch;
    std::string error;
    EXPECT_FALSE(platform::SaveFileAtomically(scratch.path + "/no/such/folder/a.nc", "x", &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    // Here the target is the folder itself; with a slash added below, the path has no file name
    // left.
    EXPECT_FALSE(platform::SaveFileAtomically(scratch.path, "x", &error));
    EXPECT_NE(error.find("directory"), std::string::npos) << error;
    EXPECT_FALSE(platform::SaveFileAtomically(scratch.path + "/", "x", &error));
    // A pipe (or a device such as /dev/full) stays what it is.
    const std::string pipe = scratch.path + "/pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Nothing reads from this pipe, so a save that simply opened it for writing would wait here
    // and never return false.
    EXPECT_FALSE(platform::SaveFileAtomically(pipe, "x", &error));
    EXPECT_NE(error.find("special file"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_fifo(pipe));
    if (geteuid() != 0) {  // root writes anywhere
        const std::string locked = scratch.path + "/locked";
        // Mode 0500 lets the owner list and enter the folder but not create a file in it.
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
    // Both halves matter: the link's name now holds a regular file with the new text, and the file
    // it pointed to keeps its own.
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(Contents(path), "saved\n");
    EXPECT_EQ(Contents(elsewhere), "keep me\n");
}

TEST(AtomicFile, APathWithoutAFolderSavesInTheWorkingFolder) {
    ScratchFolder scratch;
    const fs::path before = fs::current_path();
    fs::current_path(scratch.path);
    // EXPECT and not ASSERT: the working folder belongs to the whole process, and an early return
    // would leave it changed for the tests that follow.
    EXPECT_TRUE(platform::SaveFileAtomically("here.txt", "x"));
    fs::current_path(before);
    EXPECT_EQ(Contents(scratch.path + "/here.txt"), "x");
}

}  // namespace
