#pragma once
// Unique temporary files.

#include <string>

namespace platform {

// Creates a new empty file (mode 0600) in folder, named by the first three
// characters of prefix, six random characters and ".tmp", without ever
// reusing or following an existing name. Its full path, or an empty text when
// no file could be created. folder must end with '/'.
std::string CreateTempFile(const std::string& folder, const std::string& prefix);

}  // namespace platform
