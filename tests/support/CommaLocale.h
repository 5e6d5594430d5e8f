#pragma once
// A locale whose decimal separator is a comma, set for the C library
// (printf, scanf, atof) and for C++ streams while an instance lives, as the
// GUI may set one for the operator's language.
//
// Debian installs no such locale by default, so the test builds one with
// localedef (from the "locales" package) into a folder of its own, reused
// by later test processes, and points LOCPATH at it. When localedef cannot
// make one, only the streams get a comma (a numpunct facet of our own) and
// cLibrary is false; under CI that fails the test instead.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <locale>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define ZU_LSAN_DISABLE() __lsan_disable()
#define ZU_LSAN_ENABLE() __lsan_enable()
#else
#define ZU_LSAN_DISABLE() (void)0
#define ZU_LSAN_ENABLE() (void)0
#endif

namespace test_locale {

class CommaNumpunct : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// The folder holding "pt_BR.UTF-8", made once per user; empty when it
// cannot be made.
inline std::string CommaLocaleFolder() {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("zu-comma-locale-" + std::to_string(getuid()));
    if (fs::exists(folder / "pt_BR.UTF-8" / "LC_NUMERIC")) return folder.string();
    // Built in a folder of its own and renamed into place, so a parallel test
    // never sees half a locale.
    std::string pattern = (fs::temp_directory_path() / "zu-locale-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return "";
    const std::string command =
        "localedef -i pt_BR -f UTF-8 '" + pattern + "/pt_BR.UTF-8' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    std::error_code ignored;
    if (status == -1 || !fs::exists(fs::path(pattern) / "pt_BR.UTF-8" / "LC_NUMERIC")) {
        fs::remove_all(pattern, ignored);
        return "";
    }
    fs::rename(pattern, folder, ignored);  // another process may have won: either copy serves
    fs::remove_all(pattern, ignored);
    return fs::exists(folder / "pt_BR.UTF-8" / "LC_NUMERIC") ? folder.string() : "";
}

class ScopedCommaLocale {
public:
    ScopedCommaLocale() {
        const std::string folder = CommaLocaleFolder();
        // The C library keeps the search path of a LOCPATH locale for good,
        // which the leak checker would report.
        ZU_LSAN_DISABLE();
        if (!folder.empty()) {
            setenv("LOCPATH", folder.c_str(), 1);
            cLibrary = std::setlocale(LC_ALL, "pt_BR.UTF-8") != nullptr;
        }
        if (cLibrary) {
            std::locale::global(std::locale("pt_BR.UTF-8"));
        }
        ZU_LSAN_ENABLE();
        if (!cLibrary) {
            std::locale::global(std::locale(std::locale::classic(), new CommaNumpunct));
            if (std::getenv("CI") != nullptr) {
                ADD_FAILURE() << "no comma-decimal C locale could be made (install the locales package)";
            }
        }
        // The locale is really in force: streams (and printf when cLibrary) write a comma.
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        printfComma = std::string(text) == "1,5";
    }
    ~ScopedCommaLocale() {
        ZU_LSAN_DISABLE();
        std::locale::global(std::locale::classic());
        std::setlocale(LC_ALL, "C");
        ZU_LSAN_ENABLE();
        unsetenv("LOCPATH");
    }
    ScopedCommaLocale(const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

    bool cLibrary = false;     // printf and scanf use the comma too
    bool printfComma = false;  // checked: printf really wrote "1,5"
};

}  // namespace test_locale
