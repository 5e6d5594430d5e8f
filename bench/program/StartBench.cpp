// A start of a loaded program as the operator presses it, on the generated
// plasma nests of 100,000 and 1,400,000 lines (gen_nest.py beside the
// checkout; ZU_START_LINES="100000,..." other sizes), loaded as the
// operator's road loads them, kerfed and aligned, against the board simulator on a table made
// large enough for the nest. Three starts each: the first after the load, the
// second after a run that was stopped once some parts were cut (the start
// then leaves out the parts cut), the third from a point on a cut half way
// along the path, as a stopped run is taken up again.
//
// Each start is made as the window makes it: BeginStart and FinishStart on
// the caller's thread, PrepareStart on a thread beside it.
// Counters, per start (first_, again_ and point_):
//   window_ms         what BeginStart and FinishStart hold their caller (the window)
//   lock_ms           what FinishStart holds the controller's lock
//   first_command_ms  from the press until the board has a command
//   poll_gap_ms       the longest pause between two poll turns from the
//                     press until FinishStart returned
//   peak_bytes_line   peak heap bytes during the start above those held
//                     before it, per line of the file
//   prepare_ms        what PrepareStart took
// and cancel_ms: from a cancel set half way through a start's preparation
// (as the program leaves) until PrepareStart returned, the half-made path
// freed;
// and lines, held_bytes_line (what the loaded program holds, per line), and
// road_peak_bytes_line: the heap's peak from the load through a kerf, an
// alignment and the first start, above what was held before the load.
// The simulator lives in the same process: what it holds of the commands
// it has been sent is in the peak too.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "boardsim/BoardSimulator.h"
#include "motion/MotionController.h"
#include "params/MachineParameters.h"
#include "parts/ProfileSegment.h"
#include "support/HeapCounter.h"
#include "support/Loopback.h"
#include "support/NestFile.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct StartFigures {
    double windowMs = 0;
    double lockMs = 0;
    double firstCommandMs = 0;
    double pollGapMs = 0;
    double prepareMs = 0;
    long long peakBytes = 0;
};

// Presses start (from the point, when given) and measures it.
StartFigures MeasureStart(MotionController& controller, boardsim::BoardSimulator& simulator,
                          std::vector<Clock::time_point>& turns, std::mutex& turnLock,
                          std::optional<Point> from = std::nullopt) {
    StartFigures figures;
    std::atomic<bool> watching{true};
    const auto pressed = Clock::now();
    std::thread watch([&] {
        while (watching.load()) {
            const boardsim::BoardSnapshot s = simulator.Snapshot();
            if (!s.idle || s.queued > 0) {
                figures.firstCommandMs = MsSince(pressed);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    {
        std::lock_guard<std::mutex> guard(turnLock);
        turns.clear();
    }
    const long long before = heap_counter::Live();
    heap_counter::ResetPeak();
    // As the window starts a run: the press's checks, the path prepared on
    // a thread beside it, then put in place on the window's thread.
    const auto pressedAt = Clock::now();
    bool started = false;
    {
        MotionController::PreparedStart start;
        start.from = from;
        const bool begun = controller.BeginStart(start);
        figures.windowMs = MsSince(pressedAt);
        if (begun) {
            const std::atomic<bool> notCancelled{false};
            const auto preparing = Clock::now();
            std::thread beside([&] { controller.PrepareStart(start, notCancelled); });
            beside.join();
            figures.prepareMs = MsSince(preparing);
            const auto finishing = Clock::now();
            started = controller.FinishStart(start);
            figures.lockMs = MsSince(finishing);
            figures.windowMs += figures.lockMs;
        }
    }
    figures.peakBytes = heap_counter::Peak() - before;
    const auto returned = Clock::now();
    {
        std::lock_guard<std::mutex> guard(turnLock);
        Clock::time_point previous = pressedAt;
        for (const Clock::time_point t : turns) {
            if (t > returned) break;
            figures.pollGapMs = std::max(figures.pollGapMs, std::chrono::duration<double, std::milli>(t - previous).count());
            previous = t;
        }
        figures.pollGapMs = std::max(figures.pollGapMs, std::chrono::duration<double, std::milli>(returned - previous).count());
    }
    if (!started) throw std::runtime_error("the start was refused");
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (figures.firstCommandMs == 0 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    watching = false;
    watch.join();
    return figures;
}

// A start prepared and cancelled after afterMs: the time from the cancel
// until PrepareStart returned.
double MeasureCancel(MotionController& controller, double afterMs) {
    MotionController::PreparedStart start;
    if (!controller.BeginStart(start)) throw std::runtime_error("the start was refused");
    std::atomic<bool> cancel{false};
    Clock::time_point cancelled;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(afterMs));
        cancelled = Clock::now();
        cancel.store(true);
    });
    controller.PrepareStart(start, cancel);
    const auto returned = Clock::now();
    canceller.join();
    return std::chrono::duration<double, std::milli>(returned - cancelled).count();
}

// The middle of the first straight cut from half way along the program's path.
Point HalfWayOnACut(MotionController& controller) {
    auto hold = controller.Lock();
    const Profile& path = controller.Program().processed.cutPath;
    bool lit = false;
    for (size_t i = 0; i < path.size(); ++i) {
        const ProfileSegment& s = *path[i];
        if (s.kind == SegmentKind::Spindle) lit = s.IsSpindleOn();
        if (i >= path.size() / 2 && lit && s.kind == SegmentKind::LinearMove)
            return Point((s.start.x + s.end.x) / 2, (s.start.y + s.end.y) / 2);
    }
    throw std::runtime_error("no cut half way along the path");
}

void BM_Start(benchmark::State& state) {
    const std::string& file = nest_file::NestFile(state.range(0));
    if (!std::filesystem::exists(file)) {
        state.SkipWithError(("no nest: run " + nest_file::Generator()).c_str());
        return;
    }
    const std::string folder = std::filesystem::temp_directory_path().string() + "/zu-bench-start";
    std::filesystem::create_directories(folder + "/Logs");
    setenv("ZU_TEMP_DIR", folder.c_str(), 1);
    const std::uint64_t lines = CountProgramLines(file).value_or(0);

    boardsim::BoardSimulator::Options options;
    options.host = UniqueLoopbackAddress();
    boardsim::BoardSimulator simulator(options);
    if (simulator.Start() != 0) throw std::runtime_error("the simulator cannot listen on " + options.host);
    MachineParameters params;
    params.DeviceName.Set(options.host);

    std::mutex turnLock;
    std::vector<Clock::time_point> turns;
    ControllerTiming timing;
    timing.link.resetSettleMs = 5;
    timing.onTurn = [&] {
        std::lock_guard<std::mutex> guard(turnLock);
        turns.push_back(Clock::now());
    };
    MotionController controller(params, timing);
    if (!controller.Connect()) throw std::runtime_error("connect failed");

    for (auto _ : state) {
        const long long empty = heap_counter::Live();
        heap_counter::ResetPeak();
        MotionController::ProgramRead read;
        {
            CncProgramFile loader = nest_file::RoadLoader();
            read.path = file;
            read.loaded = loader.Load(file, read.program, read.errors);
            read.options = loader.options;
        }
        read.program.Reorder(false);
        // Put in place by the poll, as the window's load is.
        auto swap = std::make_shared<ProgramSwap>();
        swap->program = std::make_shared<CncProgram>();
        swap->program->TakeLoaded(read.program);
        swap->path = read.path;
        swap->options = read.options;
        // Its outcome taken once recorded, as a frame takes it.
        const uint32_t ticket = read.loaded ? controller.Ask(asks::TakeProgram{swap}) : 0;
        while (ticket != 0 && !controller.TakeAskOutcome(ticket)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (ticket == 0 || !swap->adopted) {
            state.SkipWithError("load failed");
            break;
        }
        // A kerf and an alignment, as the operator makes them before a start.
        (void)controller.SetKerf(1.2f);
        (void)controller.SetRotation(0.1f);
        const long long roadPeak = heap_counter::Peak() - empty;
        // The nest lies about its own zero: the origin and the table leave
        // room around it.
        Profile& path = controller.Program().processed.cutPath;
        path.UpdateBounds();
        const Rect box = path.bounds;
        const Position origin(1000.0f - box.min.x, 1000.0f - box.min.y, 0, 0, 0, 0);
        params.TableSize.Set(Point{box.max.x - box.min.x + 2000.0f, box.max.y - box.min.y + 2000.0f});
        params.ProgramOffset.Set(origin);
        if (!controller.SetPosition(origin)) throw std::runtime_error("the position was not set");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long long held = heap_counter::Live();

        const StartFigures first = MeasureStart(controller, simulator, turns, turnLock);
        // Some parts cut, then the run stopped: the next start leaves them out.
        {
            auto hold = controller.Lock();
            std::vector<int> ids;
            for (const SegmentPtr& s : controller.Program().processed.cutPath) {
                if (ids.size() >= 10) break;
                if (s->line > 0 && std::find(ids.begin(), ids.end(), s->line) == ids.end()) ids.push_back(s->line);
            }
            for (const int id : ids) controller.Program().SetProfileEnabled(id, false);
        }
        (void)controller.Stop();
        if (!controller.WaitIdle(30.0f)) throw std::runtime_error("the board did not stop");
        const StartFigures again = MeasureStart(controller, simulator, turns, turnLock);
        (void)controller.Stop();
        if (!controller.WaitIdle(30.0f)) throw std::runtime_error("the board did not stop");
        const StartFigures point = MeasureStart(controller, simulator, turns, turnLock, HalfWayOnACut(controller));
        (void)controller.Stop();
        (void)controller.WaitIdle(30.0f);
        const double cancelMs = MeasureCancel(controller, first.prepareMs / 2);

        const double perLine = 1.0 / static_cast<double>(std::max<std::uint64_t>(lines, 1));
        state.counters["lines"] = static_cast<double>(lines);
        state.counters["cancel_ms"] = cancelMs;
        state.counters["held_bytes_line"] = static_cast<double>(held) * perLine;
        state.counters["road_peak_bytes_line"] =
            static_cast<double>(std::max(roadPeak, held - empty + first.peakBytes)) * perLine;
        const std::pair<const char*, const StartFigures*> starts[] = {
            {"first_", &first}, {"again_", &again}, {"point_", &point}};
        for (const auto& [name, f] : starts) {
            const std::string prefix = name;
            state.counters[prefix + "window_ms"] = f->windowMs;
            state.counters[prefix + "lock_ms"] = f->lockMs;
            state.counters[prefix + "first_command_ms"] = f->firstCommandMs;
            state.counters[prefix + "poll_gap_ms"] = f->pollGapMs;
            state.counters[prefix + "prepare_ms"] = f->prepareMs;
            state.counters[prefix + "peak_bytes_line"] = static_cast<double>(f->peakBytes) * perLine;
        }
    }
}

void Sizes(benchmark::internal::Benchmark* b) {
    const char* named = std::getenv("ZU_START_LINES");
    std::stringstream sizes(named != nullptr && *named != '\0' ? named : "100000,1400000");
    for (std::string size; std::getline(sizes, size, ',');) b->Arg(std::stoll(size));
}
BENCHMARK(BM_Start)->Apply(Sizes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
