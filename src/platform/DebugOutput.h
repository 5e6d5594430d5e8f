#pragma once
// The debugger output: on this platform the process's standard error.
// Any thread; safe inside a signal handler (one write(2) loop, no allocation).

#include <cstddef>

namespace platform {

// Writes the NUL-terminated text as it is (no line end added).
void DebugOutput(const char* text);
// Writes length bytes of text.
void DebugOutput(const char* text, std::size_t length);

}  // namespace platform
