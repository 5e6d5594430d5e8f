// The controller's background poll against the board simulator: 1,000 turns
// of a connected controller in Idle, each a status poll and the two
// parameter exchanges of the status read, then the 10 ms sleep. Reports the
// period between turn starts and its jitter (distance from the median
// period), beside a bare loop of 10 ms sleeps on the same machine.
// Target: a period of 10 ms plus one turn's exchanges, p99 jitter under 1 ms
// on an idle machine.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "boardsim/BoardSimulator.h"
#include "motion/MotionController.h"
#include "params/MachineParameters.h"
#include "support/Loopback.h"

namespace {

constexpr int kTurns = 1000;
using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t i = std::min(values.size() - 1,
                              static_cast<size_t>(std::ceil(p * static_cast<double>(values.size())) - 1));
    return values[i];
}

// Periods in ms between successive instants; sets the counters.
void Report(benchmark::State& state, const std::vector<Clock::time_point>& starts) {
    std::vector<double> periods;
    for (size_t i = 1; i < starts.size(); ++i) {
        periods.push_back(std::chrono::duration<double, std::milli>(starts[i] - starts[i - 1]).count());
    }
    const double median = Percentile(periods, 0.5);
    std::vector<double> jitter;
    for (double p : periods)
        jitter.push_back(std::abs(p - median));
    state.counters["period_p50_ms"] = median;
    state.counters["period_p99_ms"] = Percentile(periods, 0.99);
    state.counters["period_max_ms"] = *std::max_element(periods.begin(), periods.end());
    state.counters["jitter_p50_ms"] = Percentile(jitter, 0.5);
    state.counters["jitter_p99_ms"] = Percentile(jitter, 0.99);
    state.counters["jitter_max_ms"] = *std::max_element(jitter.begin(), jitter.end());
}

void BM_PollTurn(benchmark::State& state) {
    const std::string folder = std::filesystem::temp_directory_path().string() + "/zu-bench-motion";
    std::filesystem::create_directories(folder + "/Logs");
    setenv("ZU_TEMP_DIR", folder.c_str(), 1);

    boardsim::BoardSimulator::Options options;
    options.host = UniqueLoopbackAddress();
    boardsim::BoardSimulator simulator(options);
    if (simulator.Start() != 0)
        throw std::runtime_error("the simulator cannot listen on " + options.host);
    MachineParameters params;
    params.DeviceName.Set(options.host);

    std::mutex lock;
    std::vector<Clock::time_point> starts;
    starts.reserve(kTurns + 1);
    std::atomic<bool> recording{false};
    ControllerTiming timing;  // the real 10 ms sleep
    timing.link.resetSettleMs = 5;
    timing.onTurn = [&] {
        if (!recording.load())
            return;
        std::lock_guard<std::mutex> guard(lock);
        if (starts.size() <= kTurns)
            starts.push_back(Clock::now());
    };
    MotionController controller(params, timing);
    if (!controller.Connect())
        throw std::runtime_error("connect failed");

    for (auto _ : state) {
        recording = true;
        while (true) {
            {
                std::lock_guard<std::mutex> guard(lock);
                if (starts.size() > kTurns)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        recording = false;
    }
    std::lock_guard<std::mutex> guard(lock);
    Report(state, starts);
}
BENCHMARK(BM_PollTurn)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same number of bare 10 ms sleeps: what the operating system's sleep
// itself adds.
void BM_SleepBaseline(benchmark::State& state) {
    std::vector<Clock::time_point> starts;
    starts.reserve(kTurns + 1);
    for (auto _ : state) {
        for (int i = 0; i <= kTurns; ++i) {
            starts.push_back(Clock::now());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    Report(state, starts);
}
BENCHMARK(BM_SleepBaseline)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
