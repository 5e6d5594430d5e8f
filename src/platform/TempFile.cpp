#include "platform/TempFile.h"

#include <stdlib.h>
#include <unistd.h>

#include <vector>

namespace platform {

std::string CreateTempFile(const std::string& folder, const std::string& prefix) {
    static constexpr char kSuffix[] = ".tmp";
    const std::string pattern = folder + prefix.substr(0, 3) + "XXXXXX" + kSuffix;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemps creates the file with O_EXCL: an existing name or link is never used.
    const int fd = mkstemps(name.data(), static_cast<int>(sizeof(kSuffix) - 1));
    if (fd < 0) {
        return "";
    }
    close(fd);
    return std::string(name.data());
}

}  // namespace platform
