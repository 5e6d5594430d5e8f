#include "platform/TempFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

std::string TempFolder() {
    std::string folder;
    if (const char* own = std::getenv(kTempFolderVariable); own != nullptr && own[0] != '\0') {
        folder = own;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        folder = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
        while (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        folder += "/ZuRirovo-" + std::to_string(getuid());
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

bool EnsurePrivateFolder(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return false;
    }
    // Every run finds its folders there already: look first, and make one
    // only when it is missing. What is made or found is judged by the same
    // lstat afterwards.
    struct stat st {};
    bool found = lstat(path, &st) == 0;
    if (!found) {
        if (errno != ENOENT || (mkdir(path, 0700) != 0 && errno != EEXIST)) {
            return false;
        }
        found = lstat(path, &st) == 0;
    }
    if (!found || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
        return false;
    }
    if ((st.st_mode & 077) != 0 && chmod(path, 0700) != 0) {
        return false;
    }
    return true;
}

bool PrepareTempFolders() {
    std::string folder = TempFolder();
    folder.pop_back();  // lstat must see the folder itself, not follow a link to it
    if (!EnsurePrivateFolder(folder.c_str())) {
        return false;
    }
    return EnsurePrivateFolder((folder + "/" + kLogFolderName).c_str());
}

}  // namespace platform
