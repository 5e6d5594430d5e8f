// The whole road of a program as the operator takes it, on the generated
// plasma nests of 1,000,000 and 10,000,000 lines (gen_nest.py beside the
// checkout): load with a 1.5 mm kerf and the hole optimizer, parts, cut order,
// run-time estimate and save. Counters: lines, peak heap bytes during the
// road and those bytes per line of the file, the figure the program's memory
// budget (kProgramPeakBytesPerLine) is checked against: it must stay at or
// below it; and what the segment index, the cut path, the processed and the
// source parts and the document each hold per line at the end (held_*), and
// what the segment pool keeps idle for reuse once all are gone (held_pool_idle). Each size runs once: a pass of the 10,000,000-line nest takes
// minutes and gigabytes. The source parts' segments packed (PackedSegments)
// are measured apart, after the road: their bytes per segment and per line,
// and the milliseconds to pack and to unpack them all (packed_*).
//
// The nest is made once per run into the temporary folder and removed at
// exit. ZU_GEN_NEST names another generator; ZU_NEST_LINES="1000000,..."
// other sizes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "params/MachineParameters.h"
#include "parts/CncProgram.h"
#include "parts/CncProgramFile.h"
#include "parts/PackedSegments.h"
#include "parts/SegmentPool.h"

#include "support/HeapCounter.h"
#include "support/NestFile.h"
#include "support/PlasmaTable.h"

namespace {

using nest_file::Generator;
using nest_file::NestFile;

void BM_NestRoad(benchmark::State& state) {
    const std::string& file = NestFile(state.range(0));
    if (!std::filesystem::exists(file)) {
        state.SkipWithError(("no nest: run " + Generator()).c_str());
        return;
    }
    const std::uint64_t lines = CountProgramLines(file).value_or(0);
    const std::string saved = file + ".saved.nc";
    long long start = 0;
    double loadMs = 0;
    // Where the peak falls: each step's own peak, and what stays after the load.
    std::vector<std::pair<const char*, long long>> steps;
    // Where the bytes are once the road is done, structure by structure.
    std::vector<std::pair<const char*, long long>> held;
    long long peak = 0;
    const auto step = [&](const char* name) {
        const long long p = heap_counter::Peak() - start;
        steps.emplace_back(name, p);
        peak = std::max(peak, p);
        heap_counter::ResetPeak();
    };
    for (auto _ : state) {
        CncProgram program;
        start = heap_counter::Live();
        heap_counter::ResetPeak();
        const auto began = std::chrono::steady_clock::now();
        CncProgramFile loader = nest_file::RoadLoader();
        ProgramLoadMessages messages;
        if (!loader.Load(file, program, messages)) {
            state.SkipWithError("load failed");
            break;
        }
        loadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
        step("load");
        steps.emplace_back("loaded", heap_counter::Live() - start);
        program.Reorder(true);
        step("order");
        program.EstimateRunTime(PlasmaTable());
        benchmark::DoNotOptimize(program.EstimatedTime());
        step("estimate");
        if (!loader.Save(saved, program)) state.SkipWithError("save failed");
        step("save");
        state.counters["segments"] = static_cast<double>(program.processed.cutPath.size());
        {
            // The source parts are held packed: what they take is read off
            // them, and each is unpacked and packed again to time both ways.
            std::size_t packedBytes = 0;
            std::size_t packedSegments = 0;
            double packMs = 0;
            double unpackMs = 0;
            PartProfile part;
            const auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
            for (const PackedPart& packed : program.source.Parts()) {
                const PackedSegments& own = packed.segments;
                if (own.empty()) continue;
                packedBytes += own.HeapBytes();
                packedSegments += own.SegmentCount();
                const auto t0 = std::chrono::steady_clock::now();
                UnpackPartSegments(own, part);
                const auto t1 = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(PackPartSegments(part));
                const auto t2 = std::chrono::steady_clock::now();
                unpackMs += ms(t0, t1);
                packMs += ms(t1, t2);
            }
            state.counters["packed_ms"] = packMs;
            state.counters["packed_unpack_ms"] = unpackMs;
            state.counters["packed_segments"] = static_cast<double>(packedSegments);
            state.counters["packed_B_per_segment"] =
                packedSegments > 0 ? static_cast<double>(packedBytes) / static_cast<double>(packedSegments) : 0.0;
            state.counters["packed_source_B_per_line"] =
                lines > 0 ? static_cast<double>(packedBytes) / static_cast<double>(lines) : 0.0;
        }
        // What each structure holds at the end of the road: freed one after
        // the other, each gives back its own bytes (the comment lines a
        // segment shares with its copies go with the last copy, the source).
        // Segments freed go back to their pool, not to the heap: what the
        // pool then holds idle is not held by the structure.
        const auto inUse = [] {
            return heap_counter::Live() - static_cast<long long>(segment_pool::IdleBytes());
        };
        const auto drop = [&](const char* name, auto&& free) {
            const long long before = inUse();
            free();
            held.emplace_back(name, before - inUse());
        };
        drop("index", [&] { program.segmentIndex = std::make_shared<const PickablePath>(); });
        drop("cut_path", [&] {
            Profile path;
            path.SwapWith(program.processed.cutPath);
        });
        drop("processed", [&] { program.processed.Clear(); });
        drop("source", [&] { program.source.Clear(); });
        drop("document", [&] { program.document = GcDOM(); });
        held.emplace_back("pool_idle", static_cast<long long>(segment_pool::IdleBytes()));
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["load_ms"] = loadMs;
    for (const auto& [name, bytes] : steps)
        state.counters[std::string(name) + "_B_per_line"] = lines > 0 ? static_cast<double>(bytes) / lines : 0.0;
    for (const auto& [name, bytes] : held)
        state.counters[std::string("held_") + name + "_B_per_line"] = lines > 0 ? static_cast<double>(bytes) / lines : 0.0;
    state.counters["peak_heap_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    state.counters["peak_bytes_per_line"] = lines > 0 ? static_cast<double>(peak) / static_cast<double>(lines) : 0.0;
    state.counters["budget_bytes_per_line"] = static_cast<double>(kProgramPeakBytesPerLine);
}

void NestSizes(benchmark::internal::Benchmark* b) {
    const char* sizes = std::getenv("ZU_NEST_LINES");
    if (sizes == nullptr || *sizes == '\0') {
        b->Arg(1'000'000)->Arg(10'000'000);
        return;
    }
    for (const char* at = sizes; *at != '\0';) {
        char* end = nullptr;
        const long long n = std::strtoll(at, &end, 10);
        if (end == at) break;
        if (n > 0) b->Arg(n);
        at = *end == ',' ? end + 1 : end;
        if (*end == '\0') break;
    }
}

BENCHMARK(BM_NestRoad)->Apply(NestSizes)->Iterations(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
