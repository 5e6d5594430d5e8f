/*
 * Judges the OpenGL version text and turns a program-ending exception into a log line and an
 * operator message. The two functions share no state, and each accepts a null input.
 */
#include "shell/StartupChecks.h"

#include <SQLiteCpp/Exception.h>

#include <cctype>
#include <charconv>
#include <cstring>

GlVersionResult CheckGlVersionText(const char* versionText) {
    if (versionText == nullptr) {
        return GlVersionResult::NoContext;
    }
    const char* begin = versionText;
    const char* end = versionText + std::strlen(versionText);
    // from_chars skips no leading blanks itself. The cast matters because isspace is undefined for
    // negative char values.
    while (begin != end && std::isspace(static_cast<unsigned char>(*begin))) {
        ++begin;
    }
    double version = 0.0;
    // Reading stops at the first character that does not fit, so "4.6.0" yields 4.6.
    const auto [rest, error] = std::from_chars(begin, end, version, std::chars_format::fixed);
    if (error != std::errc{} || rest == begin) {
        return GlVersionResult::Unreadable;
    }
    return version >= 3.0 ? GlVersionResult::Supported : GlVersionResult::TooOld;
}

FatalReport DescribeFatalException(std::exception_ptr error) {
    if (!error) {
        return {"\nException ...", "Unknown error."};
    }
    try {
        // Rethrowing lets the catch clauses sort by type; SQLite::Exception derives from
        // std::exception and so must be caught first.
        std::rethrow_exception(error);
    } catch (const SQLite::Exception& e) {
        return {std::string("\nSqlLite Exception ") + e.what(), "Internal error (sql)."};
    } catch (const std::exception& e) {
        return {std::string("\nException ") + e.what(), e.what()};
    } catch (const std::string& text) {
        return {"\nException " + text, text};
    } catch (const char* text) {
        // A null pointer can be thrown too, and building a string from it would be undefined.
        const std::string copy = text != nullptr ? text : "";
        return {"\nException " + copy, copy};
    } catch (...) {
        return {"\nException ...", "Unknown error."};
    }
}
