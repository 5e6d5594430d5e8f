#pragma once
// An X server of the test's own (Xvfb on a free display number), so that the
// program's window, the keys and clicks sent to it and the screenshots taken
// of it never meet the windows of other tests running at the same time.
// While it runs, DISPLAY names it for this process and its children.

#include <sys/types.h>

#include <string>

class PrivateDisplay {
public:
    // Starts the server with one screen of width x height x 24 bits; Running()
    // tells whether it came up.
    PrivateDisplay(int width, int height);
    // Stops the server and gives DISPLAY back its old value.
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool Running() const { return pid > 0; }
    const std::string& Name() const { return name; }

private:
    pid_t pid = 0;
    std::string name;  // ":N"
    std::string previous;
    bool hadPrevious = false;
};
