/*
 * Deletes leftover temporary files from two kinds of place. CleanTempFolder first checks that the
 * folder is the user's own and then judges ".tmp" files by whole UTC days; CleanStaleSaveFiles
 * takes a folder as given, picks files by their save name and judges them by elapsed time. Both
 * look at direct entries only and skip an entry they cannot examine, so one bad file does not end
 * the run.
 */
#include "shell/TempCleaner.h"

#include <filesystem>
#include <system_error>

#include "core/StringUtils.h"
#include "platform/AtomicFile.h"
#include "platform/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Whole UTC days since 1970-01-01, rounded down (also before 1970).
int64_t UtcDay(std::chrono::system_clock::time_point t) {
    // floor rounds towards the past, where a plain cast would round towards zero: an hour before
    // 1970 is day -1, not day 0.
    return std::chrono::floor<std::chrono::days>(t).time_since_epoch().count();
}

// A real folder owned by this user, not a link to one elsewhere.
bool IsOwnPrivateFolder(const std::string& folder) {
    std::error_code error;
    // symlink_status looks at the link itself, so a link to a folder is refused here.
    if (!fs::is_directory(fs::symlink_status(folder, error))) {
        return false;
    }
    return platform::EnsurePrivateFolder(folder.c_str());
}

}  // namespace

int CleanTempFolder(const std::string& folder, std::chrono::system_clock::time_point now,
                    std::ostream& log) {
    std::string own = folder;
    // With a trailing slash the system would resolve a link before symlink_status sees it. The
    // size test keeps the root "/" from becoming empty.
    while (own.size() > 1 && own.back() == '/') {
        own.pop_back();
    }
    if (!IsOwnPrivateFolder(own)) {
        return 0;
    }
    std::error_code error;
    fs::directory_iterator entries(own, error);
    if (error) {
        return 0;
    }
    const int64_t today = UtcDay(now);
    int deleted = 0;
    for (const fs::directory_entry& entry : entries) {
        std::error_code entryError;
        // Links are not followed: a link named x.tmp is not a file of ours.
        if (!entry.is_regular_file(entryError) || entry.is_symlink(entryError)) {
            continue;
        }
        if (FileExtension(entry.path().filename().string()) != ".tmp") {
            continue;
        }
        const fs::file_time_type changed = entry.last_write_time(entryError);
        if (entryError) {
            continue;
        }
        // Calendar days count, not hours: a file changed on Monday at 23:59 has age 2 on Wednesday
        // at 00:01 and goes. A file dated after today has a negative age and stays.
        const int64_t age = today - UtcDay(std::chrono::file_clock::to_sys(changed));
        if (age < kStaleTempFileDays) {
            continue;
        }
        // remove gives false without an error when the file is already gone; that is neither
        // counted nor logged.
        if (fs::remove(entry.path(), entryError)) {
            ++deleted;
        } else if (entryError) {
            log << "Unable to delete " << entry.path().string() << ": " << entryError.message()
                << '\n';
        }
    }
    return deleted;
}

int CleanTempFolder(std::ostream& log) {
    return CleanTempFolder(platform::TempFolder(), std::chrono::system_clock::now(), log);
}

int CleanStaleSaveFiles(const std::string& folder, std::chrono::system_clock::time_point now,
                        std::ostream& log) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
        return 0;
    }
    int deleted = 0;
    for (const fs::directory_entry& entry : entries) {
        std::error_code entryError;
        if (!entry.is_regular_file(entryError) || entry.is_symlink(entryError)) {
            continue;
        }
        std::string target;
        bool marked = false;
        if (!platform::IsSaveTempName(entry.path().filename().string(), &target, &marked)) {
            continue;
        }
        // An unmarked name alone proves little, so the saved file it points to must exist in the
        // same folder.
        if (!marked && !fs::is_regular_file(entry.path().parent_path() / target, entryError)) {
            continue;
        }
        const fs::file_time_type changed = entry.last_write_time(entryError);
        // The limit is exact: a file 9 minutes old stays, one of 10 minutes goes.
        if (entryError || now - std::chrono::file_clock::to_sys(changed) < kStaleSaveFileAge) {
            continue;
        }
        if (fs::remove(entry.path(), entryError)) {
            ++deleted;
        } else if (entryError) {
            log << "Unable to delete " << entry.path().string() << ": " << entryError.message() << '\n';
        }
    }
    return deleted;
}
