// zu-board-sim: the board simulator as a program, for running the operator
// program without a board. Usage:
//   zu-board-sim [--host ADDRESS] [--port PORT] [--speed FACTOR]
// Serves until interrupted (Ctrl-C or SIGTERM).

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "boardsim/BoardSimulator.h"
#include "platform/FatalSignals.h"

namespace {

std::atomic<bool> interrupted{false};

void OnSignal(int) { interrupted.store(true); }

int Usage() {
    std::fprintf(stderr, "usage: zu-board-sim [--host ADDRESS] [--port PORT] [--speed FACTOR]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    boardsim::BoardSimulator::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            return Usage();
        }
        const char* value = argv[++i];
        char* end = nullptr;
        if (arg == "--host") {
            options.host = value;
        } else if (arg == "--port") {
            const long port = std::strtol(value, &end, 10);
            if (*end != '\0' || port < 1 || port > 65535) {
                return Usage();
            }
            options.port = static_cast<uint16_t>(port);
        } else if (arg == "--speed") {
            options.timeScale = std::strtod(value, &end);
            if (*end != '\0' || !(options.timeScale > 0.0)) {
                return Usage();
            }
        } else {
            return Usage();
        }
    }
    // Without it Ctrl-C still ends the simulator, only without its Stop.
    (void)platform::InstallStopRequestHandler(OnSignal);

    boardsim::BoardSimulator simulator(options);
    if (const int rc = simulator.Start(); rc != 0) {
        std::fprintf(stderr, "zu-board-sim: cannot listen on %s:%u: %s\n", options.host.c_str(),
                     static_cast<unsigned>(options.port), std::strerror(rc));
        return 1;
    }
    std::printf("zu-board-sim: board simulator on %s:%u\n", options.host.c_str(),
                static_cast<unsigned>(options.port));
    std::fflush(stdout);
    while (!interrupted.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    simulator.Stop();
    return 0;
}
