#include "platform/RotatingLogFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PlatformTestSupport.h"
#include "support/FileText.h"

namespace {

std::vector<std::string> Lines(const std::string& path) {
    std::istringstream text(ReadFileText(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// A log written for a whole shift stays within its files: each at most its
// cap, no more than the kept older files, every line whole in one file, and
// the newest lines kept in order.
TEST(RotatingLogFile, ALongRunKeepsTheNewestLinesWithinTheCap) {
    ScratchFolder scratch;
    const std::string path = scratch.path + "/link.log";
    constexpr std::uint64_t kCap = 1000;
    constexpr int kKept = 2;
    platform::RotatingLogFile log(kCap, kKept);
    ASSERT_TRUE(log.Open(path));
    constexpr int kLines = 500;  // about 12 times the cap of one file
    for (int i = 0; i < kLines; ++i) {
        const std::string line = "line " + std::to_string(i) + " of the link log\n";
        log.Write(line.data(), line.size());
    }
    log.Close();

    EXPECT_FALSE(std::filesystem::exists(platform::RotatingLogFile::OlderFile(path, kKept + 1)));
    std::vector<std::string> kept;
    for (int n = kKept; n >= 0; --n) {
        const std::string file = n == 0 ? path : platform::RotatingLogFile::OlderFile(path, n);
        SCOPED_TRACE(file);
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_LE(std::filesystem::file_size(file), kCap);
        EXPECT_EQ(ReadFileText(file).back(), '\n');  // no line is cut between files
        for (const std::string& line : Lines(file)) kept.push_back(line);
    }
    ASSERT_GT(kept.size(), 50u);
    // The newest lines, in order, without a gap.
    const int first = kLines - static_cast<int>(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        ASSERT_EQ(kept[i], "line " + std::to_string(first + static_cast<int>(i)) + " of the link log");
    }
}

// Each open begins a new file; the previous one, unless empty, is kept as the
// first older file.
TEST(RotatingLogFile, OpenKeepsThePreviousRunAsTheFirstOlderFile) {
    ScratchFolder scratch;
    const std::string path = scratch.path + "/run.log";
    platform::RotatingLogFile log(1 << 20, 3);
    for (const char* run : {"run 1\n", "run 2\n", "", "run 3\n"}) {
        ASSERT_TRUE(log.Open(path));
        log.Write(run, std::char_traits<char>::length(run));
    }
    log.Close();
    EXPECT_EQ(ReadFileText(path), "run 3\n");
    EXPECT_EQ(ReadFileText(platform::RotatingLogFile::OlderFile(path, 1)), "run 2\n");  // the empty run left no file
    EXPECT_EQ(ReadFileText(platform::RotatingLogFile::OlderFile(path, 2)), "run 1\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A text without line ends is cut between files after all, at twice the cap.
TEST(RotatingLogFile, TextWithoutLineEndsStillRotates) {
    ScratchFolder scratch;
    const std::string path = scratch.path + "/run.log";
    platform::RotatingLogFile log(100, 1);
    ASSERT_TRUE(log.Open(path));
    const std::string piece(30, 'x');
    for (int i = 0; i < 20; ++i) log.Write(piece.data(), piece.size());
    log.Close();
    EXPECT_LE(std::filesystem::file_size(path), 230u);
    EXPECT_LE(std::filesystem::file_size(platform::RotatingLogFile::OlderFile(path, 1)), 230u);
}

// Pieces written together land in the same files, byte for byte, as the same
// pieces written one by one: rotation before the same piece, lines whole.
TEST(RotatingLogFile, PiecesWrittenTogetherRotateAsOneByOne) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
    };
    std::vector<std::string> lines;
    for (int i = 0; i < 120; ++i) lines.push_back("status " + std::to_string(i * 7) + "\n");
    std::vector<std::string> splitLines;  // lines written as a head and a tail
    for (int i = 0; i < 60; ++i) {
        splitLines.push_back("> " + std::to_string(i) + ": ");
        splitLines.push_back("command " + std::to_string(i) + "\n");
    }
    const std::vector<Case> cases = {
        {"lines", lines},
        {"split lines", splitLines},
        {"no line ends", std::vector<std::string>(30, std::string(30, 'x'))},
        {"a line longer than the cap", {"short\n", std::string(150, 'y') + "\n", "after\n", "", "end\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const std::string single = scratch.path + "/single.log";
        const std::string together = scratch.path + "/together.log";
        platform::RotatingLogFile one(100, 3);
        ASSERT_TRUE(one.Open(single));
        for (const std::string& piece : c.pieces) one.Write(piece.data(), piece.size());
        one.Close();
        std::string text;
        std::vector<std::size_t> ends;
        for (const std::string& piece : c.pieces) {
            text += piece;
            ends.push_back(text.size());
        }
        platform::RotatingLogFile all(100, 3);
        ASSERT_TRUE(all.Open(together));
        // In two batches, so a batch also begins in the middle of a file.
        const std::size_t half = ends.size() / 2;
        all.WritePieces(text.data(), ends.data(), half);
        const std::size_t offset = half == 0 ? 0 : ends[half - 1];
        std::vector<std::size_t> rest;
        for (std::size_t i = half; i < ends.size(); ++i) rest.push_back(ends[i] - offset);
        all.WritePieces(text.data() + offset, rest.data(), rest.size());
        all.Close();
        for (int n = 0; n <= 4; ++n) {
            const std::string a = n == 0 ? single : platform::RotatingLogFile::OlderFile(single, n);
            const std::string b = n == 0 ? together : platform::RotatingLogFile::OlderFile(together, n);
            ASSERT_EQ(std::filesystem::exists(a), std::filesystem::exists(b)) << n;
            if (std::filesystem::exists(a)) {
                EXPECT_EQ(ReadFileText(a), ReadFileText(b)) << n;
            }
        }
    }
}

}  // namespace
