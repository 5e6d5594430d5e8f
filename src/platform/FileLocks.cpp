/*
 * Identifies the file by device and inode, not by name, and looks for that pair in the system's
 * lock table, so a lock taken through another hard link is found too. Each new process id that
 * matches is then given its command name from /proc.
 */
#include "platform/FileLocks.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {

std::vector<LockHolder> FileLockHolders(const std::string& path) {
    std::vector<LockHolder> holders;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return holders;
    }
    std::ifstream table("/proc/locks");
    const int self = static_cast<int>(getpid());
    // "1: POSIX  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has
    // "->" after the number and is passed over: it holds nothing yet.
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pidText, file;
        // On a waiter's line the arrow is the second field and so lands in kind.
        if (!(fields >> number >> kind >> mode >> access >> pidText >> file) || kind == "->") {
            continue;
        }
        unsigned int major = 0, minor = 0;
        unsigned long long inode = 0;
        // The device numbers are hexadecimal, the inode decimal: "08:01:5678" is major 8, minor 1,
        // inode 5678.
        if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3 ||
            major != ::major(st.st_dev) || minor != ::minor(st.st_dev) ||
            inode != static_cast<unsigned long long>(st.st_ino)) {
            continue;
        }
        const int pid = std::atoi(pidText.c_str());
        // One process may hold several byte ranges, each with its own line, but is listed once.
        if (pid <= 0 || pid == self ||
            std::any_of(holders.begin(), holders.end(), [pid](const LockHolder& h) { return h.pid == pid; })) {
            continue;
        }
        LockHolder holder;
        holder.pid = pid;
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        // If the process has ended meanwhile, the name stays empty and the holder is still listed.
        std::getline(comm, holder.program);
        holders.push_back(holder);
    }
    return holders;
}

}  // namespace platform
