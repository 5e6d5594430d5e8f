/*
 * Looks up per-user settings, with the environment taking precedence. LanguageValue tries its
 * variable first, then hands the result of UserConfigPath to ReadConfigValue. Nothing is cached,
 * so each lookup opens and scans the file again.
 */
#include "platform/UserConfig.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace platform {
namespace {

// A carriage return counts as blank, so a file with CRLF line ends gives the same values.
std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

std::string HomeFolder() {
    // An empty HOME counts as unset and falls through to the password database.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return home;
    }
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return pw->pw_dir;
    }
    return "";
}

}  // namespace

std::string UserConfigPath() {
    std::string base;
    // Only an absolute path is accepted; a relative one falls back to the home folder.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) {
            return "";
        }
        base = home + "/.config";
    }
    return base + "/ZuRirovo/ZuRirovo.conf";
}

std::optional<std::string> ReadConfigValue(const std::string& path, const std::string& key) {
    std::ifstream in(path);
    if (!in) {
        return std::nullopt;
    }
    std::optional<std::string> value;
    std::string line;
    while (std::getline(in, line)) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#') {
            continue;
        }
        const auto equals = trimmed.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        if (Trim(trimmed.substr(0, equals)) == key) {
            // The scan runs on so that a later line can replace this value. Only the first '='
            // splits, so "Key=a=b" gives "a=b".
            value = Trim(trimmed.substr(equals + 1));
        }
    }
    return value;
}

std::string LanguageValue() {
    // A variable that is set but empty still ends the search here.
    if (const char* language = std::getenv(kLanguageVariable); language != nullptr) {
        return language;
    }
    const std::string path = UserConfigPath();
    if (path.empty()) {
        return "";
    }
    return ReadConfigValue(path, "Language").value_or("");
}

}  // namespace platform
