/*
 * Checks that files made through the platform layer can be read and written by their owner alone,
 * that a link or FIFO at the name is turned away, and that the stream built on such files drops
 * text while closed. Each test works in its own scratch folder and reads the file back from disk,
 * so a call that reports success without writing is caught too.
 */
#include "platform/PrivateFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "PlatformTestSupport.h"
#include "support/FileText.h"

namespace {

TEST(PrivateFile, CreatesTruncatesAndAppends) {
    ScratchFolder scratch;
    const std::string path = scratch.path + "/log.txt";
    int fd = platform::OpenPrivateFile(path.c_str(), true);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(platform::WriteAll(fd, "first run\n", 10));
    close(fd);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits. With the common umask 022, a file created with 0666 would
    // show 0644 here and fail.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Opened with false, the file keeps its 10 bytes and the 5 new ones go behind them.
    fd = platform::OpenPrivateFile(path.c_str(), false);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(platform::WriteAll(fd, "more\n", 5));
    close(fd);
    EXPECT_EQ(ReadFileText(path), "first run\nmore\n");

    fd = platform::OpenPrivateFile(path.c_str(), true);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(ReadFileText(path), "");
}

// A link planted at the file's name must not make the program truncate or
// write the file it points to; nor may a FIFO there block it.
TEST(PrivateFile, PlantedLinkOrFifoIsRefused) {
    ScratchFolder scratch;
    const std::string victim = scratch.path + "/victim";
    std::ofstream(victim) << "precious";
    const std::string link = scratch.path + "/log.txt";
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    EXPECT_EQ(platform::OpenPrivateFile(link.c_str(), true), -1);
    // The return value alone would not do: an open that truncated first and checked afterwards
    // would also give -1, but leave this file empty.
    EXPECT_EQ(ReadFileText(victim), "precious");

    const std::string fifo = scratch.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing normally waits for a reader, and there is none here, so a
    // blocking open would hang the test.
    EXPECT_EQ(platform::OpenPrivateFile(fifo.c_str(), true), -1);

    EXPECT_EQ(platform::OpenPrivateFile((scratch.path + "/missing/x").c_str(), true), -1);
}

TEST(PrivateFileStream, WritesWhileOpenAndDropsOtherwise) {
    ScratchFolder scratch;
    const std::string path = scratch.path + "/stream.txt";
    platform::PrivateFileStream stream;
    EXPECT_FALSE(stream.IsOpen());
    stream << "dropped";  // closed: nothing happens
    ASSERT_TRUE(stream.Open(path, true));
    EXPECT_TRUE(stream.IsOpen());
    EXPECT_FALSE(stream.Open(path, true));  // already open
    // A stream with an error flag set ignores every later <<, so whatever the closed write or the
    // refused second Open left behind is cleared first.
    stream.clear();
    const std::string big(10000, 'x');  // larger than the stream's buffer
    stream << "Starting\n\n" << 42 << ' ' << big << '\n';
    stream.flush();
    EXPECT_EQ(ReadFileText(path), "Starting\n\n42 " + big + "\n");
    stream << "tail";
    stream.Close();
    // No flush came after "tail", so Close itself has to write out what is still buffered.
    EXPECT_EQ(ReadFileText(path), "Starting\n\n42 " + big + "\ntail");
    stream << "after close";
    EXPECT_EQ(ReadFileText(path), "Starting\n\n42 " + big + "\ntail");

    platform::PrivateFileStream failed;
    EXPECT_FALSE(failed.Open(scratch.path + "/missing/x", true));
    failed << "nothing";
    EXPECT_TRUE(failed.fail());
}

}  // namespace
