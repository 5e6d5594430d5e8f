#pragma once
// Saving a file so that a crash, a power cut or a full disk never leaves it
// half written: the new contents go to a temporary file in the target's own
// folder, which is written, synced and renamed over the target, and the
// folder is synced so that the rename itself survives a power cut. Until the
// rename the previous file stays whole; after it the new one is complete.
//
// Failure rule: every failure (create, write, sync, close, rename) is
// reported with its reason and leaves the previous file untouched and no
// temporary file behind. The temporary file is created new (never through an
// existing name or a symbolic link); a target that is a symbolic link is
// replaced by the saved file, the link's destination is left alone; a device,
// pipe or socket at the target is refused.
// Thread rule: any thread; two saves to one path at once leave one of the two
// complete files.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Replaces the file at path with contents. True when the whole file is on
// disk under its name; else false with the reason in *error (when given).
[[nodiscard]] bool SaveFileAtomically(const std::string& path, std::string_view contents,
                                      std::string* error = nullptr);

// The same save for contents made a piece at a time, so that a large file is
// never held whole: the temporary file is created at construction, Write
// appends to it and Commit renames it over path. Destroyed without a
// successful Commit, it removes the temporary file and leaves the previous
// file as it was.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::string path);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Appends data; false once anything failed (later writes do nothing).
    // The disk is started on each piece while the next one is made.
    bool Write(std::string_view data);
    // Appends the file's last piece, for a Commit that follows at once: its
    // sync writes the piece, so the disk is not started on it ahead.
    bool WriteLast(std::string_view data);
    // Writes data again over bytes already appended, from offset at on (a
    // header whose fields are known only once the rest is written); false
    // when they were not all appended or anything failed.
    bool Overwrite(std::size_t at, std::string_view data);
    // Syncs and renames. True when the whole file is on disk under its name;
    // else false with the first failure's reason in *error (when given).
    [[nodiscard]] bool Commit(std::string* error = nullptr);
    // The first failure's reason; empty while none.
    const std::string& Failure() const { return failure; }

private:
    bool Append(std::string_view data, bool headStart);
    bool Finish();
    bool Fail(const char* what, int code);
    void Abandon();

    std::string path;
    std::string folder;
    std::string tempPath;
    std::string failure;  // the first failure's reason, empty while none
    std::size_t written = 0;
    std::size_t failAfter;  // the test hook's limit, read once
    int fd = -1;
    unsigned mode = 0;  // the saved file's permissions
    bool committed = false;
};

// The temporary file of a save of path is named ".<name>.zu-XXXXXX" beside
// it (six random characters); versions before named it ".<name>.XXXXXX".
// A kill during a save leaves it behind. True when fileName (a name without
// folder) has one of these forms; *target is then <name>, and *marked tells
// the new form, which nothing but a save makes, from the old one, which a
// file of someone else's may happen to have.
[[nodiscard]] bool IsSaveTempName(const std::string& fileName, std::string* target, bool* marked);

// Test hook: while an instance lives, every save on this process fails its
// write after the given number of bytes has reached the temporary file, as
// a full disk or a pulled cable would. Not for production code.
class ScopedSaveFailure {
public:
    explicit ScopedSaveFailure(std::size_t bytesBeforeFailure);
    ~ScopedSaveFailure();
    ScopedSaveFailure(const ScopedSaveFailure&) = delete;
    ScopedSaveFailure& operator=(const ScopedSaveFailure&) = delete;

private:
    std::optional<std::size_t> previous;
};

}  // namespace platform
