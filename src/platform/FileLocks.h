#pragma once
// Which other processes hold a lock on a file: for telling the operator what
// keeps the settings database busy. Read from the system's lock table
// (/proc/locks); a process's own locks are left out.
//
// Failure rule: an unreadable lock table or file gives an empty list.
// Thread rule: any thread.

#include <string>
#include <vector>

namespace platform {

struct LockHolder {
    int pid = 0;
    std::string program;  // the process's command name; empty when unknown
};

// The other processes holding a lock (read or write, byte range or whole
// file) on the file at path, each once, in the order of the lock table.
std::vector<LockHolder> FileLockHolders(const std::string& path);

}  // namespace platform
