#pragma once
// The operator's manual that the menu's help item opens: a file beside the
// program, never looked up in the current folder (which may be anywhere, and
// may hold a file planted under that name).

#include <string>

inline constexpr const char* kHelpDocumentName = "Za-RerezuVuvi.zoz";

// The manual's full path beside the executable at `executableFile`; empty
// when that path has no folder.
std::string HelpDocumentPath(const std::string& executableFile);

// Opens the manual with the desktop's viewer; false when the program's own
// folder is unknown or the viewer could not be started. A missing manual is
// left to the viewer to report.
bool OpenHelpDocument();
