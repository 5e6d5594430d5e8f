#pragma once
// Checks and messages of the program's start and of its last-resort error
// handling, kept apart from the window code so they can be tested alone.

#include <exception>
#include <stdexcept>
#include <string>

// An orderly refusal to start (a settings database that cannot be used, a
// missing one, a private folder that cannot be made): what() is shown to the
// operator, who may have started the program from a desktop icon, and the
// program ends with kStartupRefusedExit. Not a crash: no crash dump.
class StartupRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
inline constexpr int kStartupRefusedExit = 1;

// Result of reading the OpenGL version text of the new context.
enum class GlVersionResult {
    Supported,   // 3.0 or later
    TooOld,      // below 3.0
    NoContext,   // no version text: no window or context could be made
    Unreadable,  // the text does not begin with a version number
};

// Reads the leading "major.minor" of the version text (null when the context
// gave none). Parsed without the locale, so a decimal comma setting cannot
// turn "3.0" into 3.
GlVersionResult CheckGlVersionText(const char* versionText);

// What to log and show for an exception that ends the program.
struct FatalReport {
    std::string logLine;  // without its line end
    std::string message;  // shown to the operator
};

// Classifies the exception in flight (pass std::current_exception() from a
// catch-all): database errors, other std::exception, thrown texts, anything
// else.
FatalReport DescribeFatalException(std::exception_ptr error);
