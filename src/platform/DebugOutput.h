#pragma once
// The debugger output: on this platform the process's standard error.
// Any thread; safe inside a signal handler (one write(2) loop, no allocation).

#include <cstddef>

namespace platform {

// Writes the NUL-terminated text as it is (no line end added).
void DebugOutput(const char* text);
// Writes length bytes of text.
void DebugOutput(const char* text, std::size_t length);

// The environment variable that asks for the per-item debug trace.
inline constexpr const char* kItemTraceVariable = "ZU_ITEM_TRACE";
// Whether kItemTraceVariable is set to anything but "" or "0".
bool ItemTraceAskedFor();

}  // namespace platform
