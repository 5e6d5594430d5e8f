#pragma once
// Starts a program that the kernel ends (SIGKILL) when the test process ends,
// however that happens, so a test killed by a time-out leaves no window or X
// server behind.

#include <sys/types.h>

#include <string>
#include <vector>

// path is looked up on PATH when it has no '/'. dir: the child's working
// folder, or null to keep the test's; closeFd: a descriptor the child must
// not keep, or -1; outputFd: a descriptor that becomes the child's standard
// output and error, or -1 to keep the test's. Returns the child's id, or -1
// when it could not be made.
pid_t SpawnTiedChild(const char* path, char* const argv[], char* const envp[], const char* dir, int closeFd,
                     int outputFd = -1);

// This process's environment with the child's temporary folder (its logs)
// at <scratch>/temp and its home at <scratch>/home (made here; the temporary
// folder is left for the child to make, as a first start finds it): programs
// of tests run side by side must never share, rotate or clean each other's
// files.
class OwnFoldersEnvironment {
public:
    explicit OwnFoldersEnvironment(const std::string& scratch);
    char* const* Get() { return pointers.data(); }

private:
    std::vector<std::string> entries;
    std::vector<char*> pointers;
};
