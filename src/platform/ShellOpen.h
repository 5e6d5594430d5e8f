#pragma once
// Opening a document with the desktop's preferred application.

#include <string>

namespace platform {

// Starts "xdg-open file" (found on PATH) as a child process with the file as
// its one argument; no shell sees the name. Does not wait for the viewer: the
// child is reaped in the background. False when it could not be started.
bool ShellOpen(const std::string& file);

}  // namespace platform
