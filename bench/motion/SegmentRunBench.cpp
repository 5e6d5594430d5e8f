// How many commands a program run gets to the board simulator per second:
// a connected controller cuts a staircase of 0.5 mm lines (the run queues
// every segment at once), and the time until the send threads have sent the
// whole queue is measured. The board's time stands still, so it only stores
// what it is sent and the poll, the send runs and their checks are all that
// is timed. Reports commands a second; a nest of small parts at high feed
// needs several hundred.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "boardsim/BoardSimulator.h"
#include "motion/MotionController.h"
#include "motion/ZuInterface.h"
#include "params/MachineParameters.h"
#include "support/Loopback.h"

namespace {

// Within the board's motion queue, so that no send waits for room.
constexpr int kSegments = 3000;
constexpr float kSegmentMm = 0.5f;

void BM_SegmentRun(benchmark::State& state) {
    const std::string folder = std::filesystem::temp_directory_path().string() + "/zu-bench-segment-run";
    std::filesystem::create_directories(folder + "/Logs");
    setenv("ZU_TEMP_DIR", folder.c_str(), 1);
    const std::string program = folder + "/staircase.nc";
    {
        std::ofstream out(program);
        out << "G21 G90\nG00 X0 Y0\nM3\n";
        for (int i = 1; i <= kSegments; ++i)
            out << "G01 X" << static_cast<float>((i + 1) / 2) * kSegmentMm << " Y"
                << static_cast<float>(i / 2) * kSegmentMm << " F6000\n";
        out << "M5\nM30\n";
    }
    boardsim::BoardSimulator::Options options;
    options.host = UniqueLoopbackAddress();
    options.timeScale = 0.0;
    boardsim::BoardSimulator simulator(options);
    if (simulator.Start() != 0) {
        state.SkipWithError("the simulator cannot listen");
        return;
    }
    MachineParameters params;
    params.DeviceName.Set(options.host);
    params.TouchSensorEnabled.Set(false);
    ControllerTiming timing;  // the real 10 ms poll
    MotionController controller(params, timing);
    if (!controller.Connect()) {
        state.SkipWithError("connect failed");
        return;
    }
    double sent = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        ProgramLoadMessages errors;
        if (!controller.LoadProgram(program, false, errors)) {
            state.SkipWithError("the program did not load");
            return;
        }
        const size_t before = simulator.Records().size();
        state.ResumeTiming();
        if (!controller.Execute()) {
            state.SkipWithError("the run did not start");
            return;
        }
        ZuInterface* link = controller.Link();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!(link->IsQueueEmpty() && !link->IsSendRunning()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.PauseTiming();
        const std::vector<boardsim::BoardRecord> records = simulator.Records();
        for (size_t i = before; i < records.size(); ++i)
            sent += records[i].queuedOnBoard ? 1.0 : 0.0;
        (void)controller.Stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        (void)controller.Reset();
        state.ResumeTiming();
    }
    state.counters["commands/s"] = benchmark::Counter(sent, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SegmentRun)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
