// How fast the link log grows against the board simulator in real time: a
// connected controller left idle, then cutting a program of short segments
// (5 mm lines at 2000 mm/min, about seven a second, as a nest of small parts
// gives), its start (the program's commands written as they are queued)
// counted apart. Reports bytes a minute and the hours the log's cap (the file and
// its older copies) keeps at that rate.
// Target: at least a shift of 8 hours within the cap, idle and cutting.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "boardsim/BoardSimulator.h"
#include "core/Log.h"
#include "motion/LinkLog.h"
#include "motion/MotionController.h"
#include "params/MachineParameters.h"
#include "support/Loopback.h"

namespace {

// Past a minute: the count of answered status reads is written once a minute.
constexpr auto kWindow = std::chrono::seconds(61);

std::uintmax_t LogBytes() {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(LogPath(LinkLog::kFileName), error);
    return error ? 0 : size;
}

void Report(benchmark::State& state, std::uintmax_t bytes, std::chrono::steady_clock::duration took) {
    const double minutes = std::chrono::duration<double>(took).count() / 60.0;
    const double perMinute = static_cast<double>(bytes) / minutes;
    const double cap = static_cast<double>(LinkLog::kMaxBytes) * (LinkLog::kFilesKept + 1);
    state.counters["bytes_per_minute"] = perMinute;
    state.counters["hours_within_cap"] = cap / perMinute / 60.0;
}

struct Rig {
    explicit Rig(const std::string& folder) {
        std::filesystem::create_directories(folder + "/Logs");
        setenv("ZU_TEMP_DIR", folder.c_str(), 1);
        options.host = UniqueLoopbackAddress();
        options.timeScale = 1.0;
        simulator = std::make_unique<boardsim::BoardSimulator>(options);
        if (simulator->Start() != 0)
            throw std::runtime_error("the simulator cannot listen on " + options.host);
        params.DeviceName.Set(options.host);
        params.TouchSensorEnabled.Set(false);
        ControllerTiming timing;  // the real 10 ms poll
        controller = std::make_unique<MotionController>(params, timing);
        if (!controller->Connect())
            throw std::runtime_error("connect failed");
    }
    boardsim::BoardSimulator::Options options;
    std::unique_ptr<boardsim::BoardSimulator> simulator;
    MachineParameters params;
    std::unique_ptr<MotionController> controller;
};

void BM_LinkLogIdle(benchmark::State& state) {
    Rig rig(std::filesystem::temp_directory_path().string() + "/zu-bench-linklog-idle");
    for (auto _ : state) {
        const std::uintmax_t before = LogBytes();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kWindow);
        Report(state, LogBytes() - before, std::chrono::steady_clock::now() - start);
    }
}
BENCHMARK(BM_LinkLogIdle)->Iterations(1)->Unit(benchmark::kSecond);

void BM_LinkLogCutting(benchmark::State& state) {
    const std::string folder = std::filesystem::temp_directory_path().string() + "/zu-bench-linklog-cut";
    Rig rig(folder);
    // A zigzag of 5 mm lines, torch on: far longer than the window.
    const std::string program = folder + "/nest.nc";
    {
        std::ofstream out(program);
        out << "G21 G90\nG00 X0 Y0\nM3\n";
        for (int i = 1; i <= 4000; ++i)
            out << "G01 X" << (i % 2) * 5 << " Y" << i * 5 << " F2000\n";
        out << "M5\nM30\n";
    }
    for (auto _ : state) {
        // The start, when the program's commands are queued and written,
        // apart; then a minute of cutting.
        const std::uintmax_t before = LogBytes();
        ProgramLoadMessages errors;
        if (!rig.controller->LoadProgram(program, false, errors))
            throw std::runtime_error("the program did not load");
        if (!rig.controller->Execute())
            throw std::runtime_error("the program did not start");
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const std::uintmax_t started = LogBytes();
        state.counters["start_bytes"] = static_cast<double>(started - before);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_until(start + kWindow);
        Report(state, LogBytes() - started, std::chrono::steady_clock::now() - start);
        state.counters["still_running"] = rig.controller->CurrentStateId() == MotionStates::Execute ? 1 : 0;
    }
    rig.controller->Stop();
}
BENCHMARK(BM_LinkLogCutting)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
