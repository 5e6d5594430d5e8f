#pragma once
// Starts a program that the kernel ends (SIGKILL) when the test process ends,
// however that happens, so a test killed by a time-out leaves no window or X
// server behind.

#include <sys/types.h>

// path is looked up on PATH when it has no '/'. dir: the child's working
// folder, or null to keep the test's; closeFd: a descriptor the child must
// not keep, or -1; outputFd: a descriptor that becomes the child's standard
// output and error, or -1 to keep the test's. Returns the child's id, or -1
// when it could not be made.
pid_t SpawnTiedChild(const char* path, char* const argv[], char* const envp[], const char* dir, int closeFd,
                     int outputFd = -1);
