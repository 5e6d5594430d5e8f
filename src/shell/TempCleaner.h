#pragma once
// Removal of stale ".tmp" files from the program's private temporary folder at
// start. Only this user's own folder is touched: one that is a symbolic link
// or belongs to someone else is left alone.

#include <chrono>
#include <ostream>
#include <string>

// Files whose last change lies this many whole UTC days or more before today
// go; younger ones, and ones dated after today (a clock set back), stay.
inline constexpr int kStaleTempFileDays = 2;

// Deletes the stale ".tmp" regular files (the extension exactly, case
// included) directly in folder, judged against now. A failed deletion is
// written to log and the others go on. Returns the number deleted; a folder
// that is missing or not this user's private folder gives 0.
int CleanTempFolder(const std::string& folder, std::chrono::system_clock::time_point now,
                    std::ostream& log);

// The same for the program's temporary folder and the current time.
int CleanTempFolder(std::ostream& log);

// A save killed half-way leaves its hidden temporary file beside the saved
// file (platform/AtomicFile.h). Ones last changed this long ago or more are
// litter; a younger one may be a save of another copy of the program.
inline constexpr std::chrono::minutes kStaleSaveFileAge{10};

// Deletes the stale temporary files of saves directly in folder (not below
// it): regular files of the save's marked form, and of the old unmarked form
// only while the saved file is beside them (so a file of someone else's that
// merely looks like one stays). A failed deletion is written to log. Returns
// the number deleted; a missing folder gives 0.
int CleanStaleSaveFiles(const std::string& folder, std::chrono::system_clock::time_point now,
                        std::ostream& log);
