#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace platform {
namespace {

constexpr std::size_t kNoFailure = std::numeric_limits<std::size_t>::max();
// The bytes a save may write before the test hook makes it fail.
std::atomic<std::size_t> failAfterBytes{kNoFailure};

// A new file's permissions when there is no previous file to copy them from:
// readable by all, like files the operator's other programs save.
constexpr mode_t kNewFileMode = 0644;

// The folder part of path ("." when it has none) and the name part.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// Between the saved file's name and the random part of its temporary file.
constexpr std::string_view kTempMark = ".zu-";
constexpr std::size_t kRandomChars = 6;  // mkostemp's XXXXXX

bool IsRandomPart(std::string_view text) {
    if (text.size() != kRandomChars) {
        return false;
    }
    for (const char c : text) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit) {
            return false;
        }
    }
    return true;
}

// Writes all of data, stopping after limit bytes (kNoFailure: none) as a
// full disk would: the test hook's bytes left.
bool WriteAllOf(int fd, std::string_view data, std::size_t limit, int& code) {
    std::size_t done = 0;
    while (done < data.size()) {
        std::size_t chunk = data.size() - done;
        if (limit != kNoFailure) {
            if (done >= limit) {
                code = ENOSPC;
                return false;
            }
            chunk = std::min(chunk, limit - done);
        }
        const ssize_t n = ::write(fd, data.data() + done, chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            code = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool SaveFileAtomically(const std::string& path, std::string_view contents, std::string* error) {
    AtomicFileWriter writer(path);
    writer.WriteLast(contents);
    return writer.Commit(error);
}

AtomicFileWriter::AtomicFileWriter(std::string target) : path(std::move(target)), failAfter(failAfterBytes.load()) {
    std::string dir, name;
    SplitPath(path, dir, name);
    folder = std::move(dir);
    if (name.empty()) {
        Fail("Cannot save", EISDIR);
        return;
    }
    // Keep the permissions of the file being replaced.
    mode = kNewFileMode;
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            Fail("Cannot save", EISDIR);
            return;
        }
        // A device or a pipe is never replaced by a file (a save to /dev/full
        // must fail, not remove the device).
        if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
            Fail("Cannot save over the special file", EINVAL);
            return;
        }
        if (S_ISREG(existing.st_mode)) {
            mode = existing.st_mode & 07777;
        }
    }
    // mkostemp creates the name with O_EXCL: never an existing file or a link.
    std::string pattern = (folder == "/" ? std::string() : folder) + "/." + name + std::string(kTempMark) + "XXXXXX";
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        Fail("Cannot create a file beside", errno);
        return;
    }
    tempPath = temp.data();
}

AtomicFileWriter::~AtomicFileWriter() { Abandon(); }

bool AtomicFileWriter::Fail(const char* what, int code) {
    if (failure.empty()) {
        failure = what + (" " + path) + ": " + std::strerror(code);
    }
    Abandon();
    return false;
}

void AtomicFileWriter::Abandon() {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (!tempPath.empty() && !committed) {
        ::unlink(tempPath.c_str());
    }
    tempPath.clear();
}

bool AtomicFileWriter::Write(std::string_view data) { return Append(data, true); }

bool AtomicFileWriter::WriteLast(std::string_view data) { return Append(data, false); }

bool AtomicFileWriter::Append(std::string_view data, bool headStart) {
    if (!failure.empty() || committed) {
        return false;
    }
    std::size_t limit = kNoFailure;
    if (failAfter != kNoFailure) {
        limit = failAfter > written ? failAfter - written : 0;
    }
    int code = 0;
    if (!WriteAllOf(fd, data, limit, code)) {
        return Fail("Cannot write", code);
    }
#if defined(SYNC_FILE_RANGE_WRITE)
    // The disk starts on this piece while the next one is made, so the sync
    // in Commit waits only for what is still in flight. Only a head start:
    // Commit's sync is what makes the file durable, so a refusal is ignored.
    if (headStart && !data.empty()) {
        (void)::sync_file_range(fd, static_cast<off_t>(written), static_cast<off_t>(data.size()), SYNC_FILE_RANGE_WRITE);
    }
#endif
    written += data.size();
    return true;
}

bool AtomicFileWriter::Overwrite(std::size_t at, std::string_view data) {
    if (!failure.empty() || committed) {
        return false;
    }
    if (at > written || data.size() > written - at) {
        return Fail("Cannot write", EINVAL);
    }
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return Fail("Cannot write", n < 0 ? errno : EIO);
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool AtomicFileWriter::Commit(std::string* error) {
    const bool saved = failure.empty() && !committed && Finish();
    if (error != nullptr) {
        *error = saved ? std::string() : failure;
    }
    return saved;
}

bool AtomicFileWriter::Finish() {
    if (::fchmod(fd, mode) != 0) {
        return Fail("Cannot set the permissions of", errno);
    }
    if (::fsync(fd) != 0) {
        return Fail("Cannot write", errno);
    }
    const int closing = fd;
    fd = -1;
    if (::close(closing) != 0) {
        return Fail("Cannot write", errno);
    }
    if (::rename(tempPath.c_str(), path.c_str()) != 0) {
        return Fail("Cannot replace", errno);
    }
    committed = true;
    tempPath.clear();
    // The rename is only durable once the folder's own entry list is synced.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        failure = "Cannot sync the folder of " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool synced = ::fsync(dir) == 0;
    const int syncError = errno;
    ::close(dir);
    if (!synced && syncError != EINVAL) {  // EINVAL: a file system without folder sync
        failure = "Cannot sync the folder of " + path + ": " + std::strerror(syncError);
        return false;
    }
    return true;
}

bool IsSaveTempName(const std::string& fileName, std::string* target, bool* marked) {
    const std::string_view name(fileName);
    if (name.size() < 1 + 1 + 1 + kRandomChars || name.front() != '.' ||
        !IsRandomPart(name.substr(name.size() - kRandomChars))) {
        return false;
    }
    std::string_view rest = name.substr(1, name.size() - 1 - kRandomChars);  // "<name>.zu-" or "<name>."
    bool isMarked = false;
    if (rest.size() > kTempMark.size() && rest.substr(rest.size() - kTempMark.size()) == kTempMark) {
        rest.remove_suffix(kTempMark.size());
        isMarked = true;
    } else if (rest.size() > 1 && rest.back() == '.') {
        rest.remove_suffix(1);
    } else {
        return false;
    }
    if (target != nullptr) {
        *target = std::string(rest);
    }
    if (marked != nullptr) {
        *marked = isMarked;
    }
    return true;
}

ScopedSaveFailure::ScopedSaveFailure(std::size_t bytesBeforeFailure) {
    const std::size_t old = failAfterBytes.exchange(bytesBeforeFailure);
    if (old != kNoFailure) {
        previous = old;
    }
}

ScopedSaveFailure::~ScopedSaveFailure() { failAfterBytes.store(previous.value_or(kNoFailure)); }

}  // namespace platform
