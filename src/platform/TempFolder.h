#pragma once
// The program's private temporary folder (its working area for logs, crash
// dumps, the wizard program and temporary files) and its "Logs" sub-folder.
//
// The folder is per user and closed to others (mode 0700): by default
// $TMPDIR/ZuRirovo-<uid>/ (/tmp when TMPDIR is unset or not absolute);
// ZU_TEMP_DIR names another folder (tests use it). A folder that exists but is
// a symbolic link, not a folder, or owned by another user is refused, so no
// one else can read the logs or plant files for the program to write through.

#include <string>

namespace platform {

// Environment variable that overrides the temporary folder.
inline constexpr const char* kTempFolderVariable = "ZU_TEMP_DIR";
// Name of the log sub-folder.
inline constexpr const char* kLogFolderName = "Logs";

// Path of the temporary folder, with its closing '/'. Read from the
// environment at every call; creates nothing.
std::string TempFolder();

// Creates the temporary folder and its Logs folder when missing (mode 0700)
// and checks both. False when either is missing and cannot be created, or is
// refused (see above); nothing should then be written there.
[[nodiscard]] bool PrepareTempFolders();

// Creates the folder path (its last component only, mode 0700) when missing;
// true when it is then a real folder owned by this user, whose permissions
// are narrowed to 0700 if they were wider. Safe in a signal handler.
[[nodiscard]] bool EnsurePrivateFolder(const char* path);

}  // namespace platform
