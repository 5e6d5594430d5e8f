#pragma once
// The per-user settings the program reads from outside its database: a small
// text file of "Key=Value" lines ('#' starts a comment line, blanks around key
// and value are ignored), at $XDG_CONFIG_HOME/ZuRirovo/ZuRirovo.conf or, without
// that variable, ~/.config/ZuRirovo/ZuRirovo.conf. Read-only: the program
// never writes it.

#include <optional>
#include <string>

namespace platform {

// Environment variable that overrides the "Language" value.
inline constexpr const char* kLanguageVariable = "ZU_LANGUAGE";

// Path of the per-user settings file; empty when no home folder is known.
std::string UserConfigPath();

// The value of key in the settings file at path; nothing when the file cannot
// be read or has no such key. A key given twice takes its last value.
std::optional<std::string> ReadConfigValue(const std::string& path, const std::string& key);

// The "Language" value: ZU_LANGUAGE when set, else the settings file's
// Language key, else empty. Exactly "en" selects English.
std::string LanguageValue();

}  // namespace platform
