#include "platform/FatalSignals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace {

std::atomic<int> received{0};

void Note(int signal) { received.store(signal); }

// Each request to stop reaches the handler instead of ending the process at
// once (a hang-up once did), so the program can stop the board first. Each
// case runs in a child, whose signal routing dies with it.
TEST(StopRequest, EveryRequestToStopReachesTheHandler) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!platform::InstallStopRequestHandler(Note))
                _exit(2);
            raise(signal);
            _exit(received.load() == signal ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
    }
}

}  // namespace
