#pragma once
// The running program's own file.

#include <string>

namespace platform {

// Full path of the running executable; empty when it cannot be read.
std::string ExecutableFile();

}  // namespace platform
