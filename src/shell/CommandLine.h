#pragma once
// The program's command line: window or full screen, and the settings
// database to open. Options start with '-': "-win" opens a 1300 x 768 window,
// "-config <path>" names the database, "-board <host>" the motion board to
// talk to for this run in place of the one the database names. Blanks around options and paths are
// dropped, and a hyphen inside a path stays part of it.

#include <cstdint>
#include <optional>
#include <string>

enum class WindowMode : int32_t {
    FullScreen = 0,
    Windowed = 1,
};

struct CommandLine {
    WindowMode mode = WindowMode::FullScreen;
    // The database named by the last "-config" option; none keeps the default.
    std::optional<std::string> databaseFile;
    // The board's host name or address given by the last "-board" option.
    std::optional<std::string> boardHost;
};

// Reads the argument text (without the program name). Unknown options are
// ignored, as is a "-config" without a path or a "-board" without a host.
CommandLine ParseCommandLine(const std::string& arguments);

// The message to show when the database file cannot be used: it does not
// exist or is not a regular file. Opening such a path would quietly make a
// new empty database and the machine would run without its settings.
std::optional<std::string> DatabaseFileProblem(const std::string& path);
