#include "app/main/PrivateDisplay.h"
#include "app/main/TiedChild.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <string>
#include <vector>

extern char** environ;

PrivateDisplay::PrivateDisplay(int width, int height) {
    if (const char* old = getenv("DISPLAY")) {
        previous = old;
        hadPrevious = true;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    // The server writes its display number to the pipe once it listens. It
    // must not reset when its last client leaves: the test's short-lived
    // xdotool clients come and go while the program is still connecting.
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     std::to_string(width) + "x" + std::to_string(height) + "x24",
                                     "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const pid_t child = SpawnTiedChild("Xvfb", argv.data(), environ, nullptr, fds[0]);
    close(fds[1]);
    if (child <= 0) {
        close(fds[0]);
        return;
    }
    pid = child;
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    // At most 20 s for the server to come up, which only a broken one takes.
    while (poll(&ready, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = 0;
        return;
    }
    name = ":" + number;
    setenv("DISPLAY", name.c_str(), 1);
}

PrivateDisplay::~PrivateDisplay() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    if (hadPrevious) {
        setenv("DISPLAY", previous.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}
