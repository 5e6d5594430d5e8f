// A refused start as the operator meets it: the program itself, on every kind
// of settings database it cannot use, shows why in its window; a request to
// stop (SIGTERM, as the end of a desktop session sends) ends it there, and the
// file is left as it was. Without a display the refusal is said, not a crash.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "app/main/ProgramSession.h"
#include "core/Translation.h"

namespace {

namespace fs = std::filesystem;

class StartRefusalTest : public ProgramSession {
protected:
    std::string Bytes(const fs::path& file) const {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Sql(const char* statement) const {
        SQLite::Database(database.string(), SQLite::OPEN_READWRITE).exec(statement);
    }
};

TEST_F(StartRefusalTest, ARequestToStopEndsEveryRefusalWindowAndTheDatabaseIsLeftAsItWas) {
    // Another program's lock, held from before the start until the case ends
    // (longer than the start waits for it). Taken last: closing any handle
    // of the file in this process, as reading it does, drops the lock.
    std::unique_ptr<SQLite::Database> lockHolder;
    const auto lock = [&] {
        lockHolder = std::make_unique<SQLite::Database>(database.string(), SQLite::OPEN_READWRITE);
        lockHolder->exec("BEGIN EXCLUSIVE");
    };
    const struct {
        const char* name;
        std::function<void()> spoil;  // makes the database unusable; none: locked
    } kCases[] = {
        {"empty", [&] { std::ofstream(database, std::ios::binary | std::ios::trunc); }},
        {"truncated", [&] { fs::resize_file(database, fs::file_size(database) / 2); }},
        {"random bytes",
         [&] {
             std::mt19937 random(61);
             std::string junk(16384, '\0');
             for (char& c : junk) c = static_cast<char>(random());
             std::ofstream(database, std::ios::binary | std::ios::trunc) << junk;
         }},
        {"table missing", [&] { Sql("DROP TABLE ConfigParameters"); }},
        {"other version", [&] { Sql("ALTER TABLE Settings RENAME COLUMN SettingValue TO Valor"); }},
        {"unreadable output pin",
         [&] { Sql("DELETE FROM ConfigParameters WHERE ID = 31; INSERT INTO ConfigParameters VALUES (31, '{\"pin\":1}')"); }},
        {"unreadable SafeZ",
         [&] { Sql("DELETE FROM ConfigParameters WHERE ID = 14; INSERT INTO ConfigParameters VALUES (14, 'sixty')"); }},
        {"locked", nullptr},
        {"read-only", [&] { fs::permissions(database, fs::perms::owner_write | fs::perms::group_write |
                                                          fs::perms::others_write, fs::perm_options::remove); }},
    };
    const std::string pristine = database.string() + ".pristine";
    fs::copy_file(database, pristine);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::permissions(database, fs::perms::owner_write, fs::perm_options::add);
        fs::copy_file(pristine, database, fs::copy_options::overwrite_existing);
        if (c.spoil)
            c.spoil();
        if (std::string(c.name) == "read-only" && access(database.c_str(), W_OK) == 0) {
            std::printf("[ note ] read-only case passed over: this user writes read-only files\n");
            continue;
        }
        const std::string before = Bytes(database);
        if (!c.spoil)
            lock();
        StartProgram();
        ASSERT_TRUE(started);
        ASSERT_NE(FindWindow(), 0u) << Evidence(std::string("refusal-") + c.name);
        // The refusal is logged as its message is shown.
        ASSERT_TRUE(WaitForLog("Start refused: ", std::chrono::seconds(60))) << Log();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(Exited().has_value()) << "the message was not left for the operator to read";
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        std::optional<int> status;
        const bool ended = WaitUntil([&] { return (status = Exited()).has_value(); }, std::chrono::seconds(10));
        EXPECT_TRUE(ended) << "the refusal window stayed after SIGTERM" << Evidence(std::string("sigterm-") + c.name);
        if (!ended) {
            StopProgram();
        } else {
            EXPECT_EQ(*status, 1);
        }
        lockHolder.reset();
        EXPECT_EQ(CrashDumps(), 0) << "an orderly refusal is no crash";
        EXPECT_TRUE(Bytes(database) == before) << "the refused start changed the database";
    }
}

// A request to stop made while the start waits for another program's lock on
// the database ends the program at once, the file as it was: the request was
// once left unseen behind a black window until the wait ran out.
TEST_F(StartRefusalTest, ARequestToStopDuringTheWaitForALockedDatabaseEndsTheStartAtOnce) {
    const std::string before = Bytes(database);
    // Taken last: closing any handle of the file in this process drops it.
    SQLite::Database lockHolder(database.string(), SQLite::OPEN_READWRITE);
    lockHolder.exec("BEGIN EXCLUSIVE");
    StartProgram();
    ASSERT_TRUE(started);
    ASSERT_NE(FindWindow(), 0u) << Evidence("locked-start");
    ASSERT_FALSE(LogHas("Start refused: ")) << "the wait ran out before the request" << Log();
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    std::optional<int> status;
    // Well short of the wait for the lock, with room for a busy machine.
    const bool ended = WaitUntil([&] { return (status = Exited()).has_value(); }, std::chrono::seconds(3));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    if (!ended)
        StopProgram();
    EXPECT_TRUE(ended) << "the request waited for the lock";
    std::printf("ended %.2f s after the request\n", took);
    EXPECT_TRUE(LogHas("Stop requested (signal " + std::to_string(SIGTERM) + ") during the start")) << Log();
    EXPECT_FALSE(LogHas("Start refused: ")) << Log();
    EXPECT_EQ(CrashDumps(), 0);
    lockHolder.exec("ROLLBACK");
    EXPECT_TRUE(Bytes(database) == before) << "the stopped start changed the database";
}

// A start where no window can open (no display) is refused in order: said on
// standard error and in the log, exit code 1, no crash dump.
TEST_F(StartRefusalTest, AStartWithoutADisplayIsSaidWithoutACrashDump) {
    StartProgram({"DISPLAY="});
    ASSERT_TRUE(started);
    std::optional<int> status;
    ASSERT_TRUE(WaitUntil([&] { return (status = Exited()).has_value(); })) << "it did not end";
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(CrashDumps(), 0);
    EXPECT_TRUE(OutputHas("zucnc: Unable to initialize GLFW")) << Output();
    EXPECT_TRUE(LogHas("Start refused: Unable to initialize GLFW")) << Log();
}

}  // namespace
