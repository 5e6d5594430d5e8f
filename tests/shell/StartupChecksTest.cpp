/*
 * Checks how an OpenGL version text is classed, null and unreadable ones included, and how thrown
 * values of different types become a log line and a message.
 */
#include "shell/StartupChecks.h"

#include <SQLiteCpp/Exception.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(StartupChecksTest, OpenGlVersionText) {
    const struct {
        const char* text;
        GlVersionResult result;
    } cases[] = {
        {"2.1 Mesa 22.3.6", GlVersionResult::TooOld},
        {"3.0 Mesa 22.3.6", GlVersionResult::Supported},
        {"4.6 (Compatibility Profile) Mesa 22.3.6", GlVersionResult::Supported},
        {"2.99", GlVersionResult::TooOld},
        {"OpenGL ES 3.2", GlVersionResult::Unreadable},
        {"", GlVersionResult::Unreadable},
        {nullptr, GlVersionResult::NoContext},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        EXPECT_EQ(CheckGlVersionText(c.text), c.result);
    }
}

// The report is made inside the handler, because std::current_exception() is null once no
// exception is being handled.
template <typename Thrown>
FatalReport ReportFor(const Thrown& thrown) {
    try {
        throw thrown;
    } catch (...) {
        return DescribeFatalException(std::current_exception());
    }
}

TEST(StartupChecksTest, EveryKindOfExceptionGetsItsLineAndMessage) {
    // SQLite::Exception derives from std::runtime_error, so a std::exception handler tried first
    // would catch it and lose the separate sql texts.
    const FatalReport sql = ReportFor(SQLite::Exception("no such table: Settings"));
    EXPECT_EQ(sql.logLine, "\nSqlLite Exception no such table: Settings");
    EXPECT_EQ(sql.message, "Internal error (sql).");

    const FatalReport standard = ReportFor(std::runtime_error("disk full"));
    EXPECT_EQ(standard.logLine, "\nException disk full");
    EXPECT_EQ(standard.message, "disk full");

    // Thrown is std::string here; a bare literal would be thrown as const char*, another type to
    // catch.
    const FatalReport text = ReportFor(std::string("Unable to initialize GLFW"));
    EXPECT_EQ(text.logLine, "\nException Unable to initialize GLFW");
    EXPECT_EQ(text.message, "Unable to initialize GLFW");

    const FatalReport other = ReportFor(42);
    EXPECT_EQ(other.logLine, "\nException ...");
    EXPECT_EQ(other.message, "Unknown error.");

    // Rethrowing a null exception_ptr is undefined, so null has to be answered without a rethrow.
    EXPECT_EQ(DescribeFatalException(nullptr).message, "Unknown error.");
}

}  // namespace
