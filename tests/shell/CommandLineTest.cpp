/*
 * Checks the parsing of the argument string and the test of the database file before use. Tables
 * pair each string with the expected fields, where nullopt means that the option was absent or had
 * no value. The database check runs on a real temporary folder and yields a message on trouble,
 * nullopt otherwise.
 */
#include "shell/CommandLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

struct CommandCase {
    const char* arguments;
    WindowMode mode;
    std::optional<std::string> database;
};

TEST(CommandLineTest, OptionsAndPaths) {
    // A dash inside a path does not end it unless an option follows: my-db.db stays whole, while
    // x.db-win splits into x.db and windowed mode. The last of several -config options wins, and
    // longer words such as -window do not match.
    const CommandCase cases[] = {
        {"", WindowMode::FullScreen, std::nullopt},
        {"win", WindowMode::FullScreen, std::nullopt},  // no '-': no option
        {"-win", WindowMode::Windowed, std::nullopt},
        {"  -win  ", WindowMode::Windowed, std::nullopt},
        {"-win -config D:\\x.db", WindowMode::Windowed, "D:\\x.db"},
        {"-config D:\\x.db-win", WindowMode::Windowed, "D:\\x.db"},
        {"-config D:\\my-db.db", WindowMode::FullScreen, "D:\\my-db.db"},
        {"-config /srv/zu-cnc/a-b.db -win", WindowMode::Windowed, "/srv/zu-cnc/a-b.db"},
        {"-config   /tmp/x.db   ", WindowMode::FullScreen, "/tmp/x.db"},
        {"-config /a.db -config /b.db", WindowMode::FullScreen, "/b.db"},
        {"-config ", WindowMode::FullScreen, std::nullopt},
        {"-config", WindowMode::FullScreen, std::nullopt},
        {"-configx.db", WindowMode::FullScreen, std::nullopt},
        {"-window -fullscreen", WindowMode::FullScreen, std::nullopt},
        {"--win", WindowMode::Windowed, std::nullopt},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.mode, c.mode);
        EXPECT_EQ(line.databaseFile, c.database);
    }
}

TEST(CommandLineTest, ABoardHostForTheRun) {
    struct BoardCase {
        const char* arguments;
        std::optional<std::string> board;
        std::optional<std::string> database;
    };
    // The host follows the same rules: spaces around it are dropped, its own dashes are kept and
    // the last one given wins.
    const BoardCase cases[] = {
        {"-win -board 127.0.0.1", "127.0.0.1", std::nullopt},
        {"-board cnc-table-2.local -config /a-b.db", "cnc-table-2.local", "/a-b.db"},
        {"-config /x.db -board  10.0.0.7  -win", "10.0.0.7", "/x.db"},
        {"-board", std::nullopt, std::nullopt},
        {"-boardroom", std::nullopt, std::nullopt},
        {"-board a -board b", "b", std::nullopt},
    };
    for (const BoardCase& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.boardHost, c.board);
        EXPECT_EQ(line.databaseFile, c.database);
    }
}

TEST(CommandLineTest, AMissingDatabaseIsRefusedWithItsPath) {
    // The process id keeps test runs at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) /
        ("zu_shell_db_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string existing = (folder / "present.db").string();
    std::ofstream(existing) << "x";

    EXPECT_EQ(DatabaseFileProblem(existing), std::nullopt);
    const std::string missing = (folder / "absent.db").string();
    const std::optional<std::string> problem = DatabaseFileProblem(missing);
    ASSERT_TRUE(problem.has_value());
    // The message has to name the path that was refused.
    EXPECT_NE(problem->find(missing), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(missing)) << "checking must not create the file";
    EXPECT_TRUE(DatabaseFileProblem(folder.string()).has_value()) << "a folder is no database";

    std::filesystem::remove_all(folder);
}

}  // namespace
