// The whole road of a program load on a generated nest of 100, 1,000 and
// 10,000 parts (about 52 cut-path segments a part, three holes in each):
// file load with its settings header, part list, hole optimizer, kerf, cut
// path, segment index, cut order and run-time estimate.
// Target: under 0.25 s for the whole road of 1,000 parts, growing in step
// with the parts. Counters: segments, parts, peak heap bytes during the
// step. The step benchmarks (at 1,000 parts) show where the time goes.
//
// Every size of the whole road is timed warm: the first pass of a size runs
// on fresh heap, and at 10,000 parts its page faults on some 300 MB cost
// about as much as the road itself, so a cold large size against warm small
// ones would show growth that is not there. That first pass is reported
// apart, as first_run_ms, since it is what the operator waits for.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <unistd.h>

#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"
#include "params/MachineParameters.h"
#include "parts/CncProgram.h"
#include "parts/CncProgramFile.h"
#include "parts/PartList.h"
#include "parts/ProfileGcDOM.h"

#include "support/HeapCounter.h"
#include "support/PlasmaTable.h"

namespace {

constexpr int kParts = 1000;
constexpr int kColumns = 40;

// One part at (x, y), holes first as nesting programs cut them: two round
// holes of 12 mm (slowed by the hole optimizer), a slot, then a 100 x 60
// outer contour with a saw-tooth top edge, each with its lead-in and lead-out.
void AppendPart(std::ostringstream& out, double x, double y) {
  for (double cx : {x + 25, x + 75}) {
    out << "G00 X" << cx << " Y" << y + 30 << "\nM3\nG01 X" << cx + 6 << " Y" << y + 30 << "\nG03 X" << cx + 6
        << " Y" << y + 30 << " I-6 J0\nM5\n";
  }
  out << "G00 X" << x + 50 << " Y" << y + 30 << "\nM3\nG01 X" << x + 55 << " Y" << y + 30 << "\n"
      << "G01 X" << x + 55 << " Y" << y + 40 << "\nG01 X" << x + 45 << " Y" << y + 40 << "\n"
      << "G01 X" << x + 45 << " Y" << y + 20 << "\nG01 X" << x + 55 << " Y" << y + 20 << "\n"
      << "G01 X" << x + 55 << " Y" << y + 30 << "\nG01 X" << x + 52 << " Y" << y + 30 << "\nM5\n";
  out << "G00 X" << x - 3 << " Y" << y << "\nM3\nG01 X" << x << " Y" << y << "\nG01 X" << x << " Y" << y + 60
      << "\n";
  for (int i = 1; i <= 24; ++i) {
    out << "G01 X" << x + 100.0 * i / 24 << " Y" << (i % 2 != 0 ? y + 58 : y + 60) << "\n";
  }
  out << "G01 X" << x + 100 << " Y" << y << "\nG01 X" << x << " Y" << y << "\nG01 X" << x - 2 << " Y" << y - 2
      << "\nM5\n";
}

std::string MakeProgram(int parts) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(3);
  out << "(*ZU mod:1 spv:120 pte:1 pph:3.8 ppd:0.4 pch:1.5 pto:2 ohd:0 ohh:0 opd:0 oph:0 och:0 "
         "hoe:1 hos:15 hof:60 te:0 to:0 td:0 ke:1 kw:1.5 fr:2000 )\n";
  out << "G21 G90\nG00 Z5\n";
  for (int i = 0; i < parts; ++i) AppendPart(out, (i % kColumns) * 110.0, (i / kColumns) * 70.0);
  out << "G00 X0 Y0\nM30\n";
  return out.str();
}

// The program file of that many parts, written once per run, removed at exit.
const std::string& ProgramFile(int parts = kParts) {
  static std::map<int, std::string> files;
  const auto found = files.find(parts);
  if (found != files.end()) return found->second;
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("zu-program-bench-" + std::to_string(parts) + "-" + std::to_string(::getpid()) + ".nc"))
                               .string();
  std::ofstream(file, std::ios::binary) << MakeProgram(parts);
  if (files.empty()) {
    std::atexit([] {
      for (const auto& [count, path] : files) std::remove(path.c_str());
    });
  }
  return files.emplace(parts, file).first->second;
}

void Report(benchmark::State& state, long long startBytes, std::size_t segments) {
  state.counters["segments"] = static_cast<double>(segments);
  state.counters["peak_heap_MB"] = static_cast<double>(heap_counter::Peak() - startBytes) / (1024.0 * 1024.0);
}

// The whole road, as the controller drives it: load, order, estimate.
void BM_WholeRoad(benchmark::State& state) {
  const int parts = static_cast<int>(state.range(0));
  const std::string& file = ProgramFile(parts);
  // Wall time of the first pass of each size; the warm-up makes that pass,
  // the timed run reports it.
  static std::map<int, double> firstRunMs;
  std::size_t segments = 0;
  long long start = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      CncProgram program;
      start = heap_counter::Live();
      heap_counter::ResetPeak();
      const auto began = std::chrono::steady_clock::now();
      state.ResumeTiming();
      CncProgramFile loader(GcMillimetre, GcDistanceMode::Absolute, GcDistanceMode::Incremental);
      ProgramLoadMessages messages;
      if (!loader.Load(file, program, messages)) state.SkipWithError("load failed");
      program.Reorder(true);
      program.EstimateRunTime(PlasmaTable());
      benchmark::DoNotOptimize(program.EstimatedTime());
      segments = program.processed.cutPath.size();
      if (!program.LastKerfResult().ok) state.SkipWithError(program.LastKerfResult().message.c_str());
      state.PauseTiming();
      if (firstRunMs.find(parts) == firstRunMs.end()) {
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - began;
        firstRunMs[parts] = took.count();
      }
    }
    state.ResumeTiming();
  }
  Report(state, start, segments);
  state.counters["parts"] = parts;
  state.counters["first_run_ms"] = firstRunMs[parts];
}
// The warm-up takes the cold first pass out of the timing; two seconds give
// the 10,000-part size more than one warm pass to average.
BENCHMARK(BM_WholeRoad)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(0.5)
    ->MinTime(2.0)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// ---- the steps, each on the output of the step before it

void BM_InterpreterLoad(benchmark::State& state) {
  std::size_t nodes = 0;
  long long start = 0;
  for (auto _ : state) {
    GcDOM document;
    start = heap_counter::Live();
    heap_counter::ResetPeak();
    GcInterpreter interpreter;
    if (interpreter.LoadFile(ProgramFile(), document) != kGcProgramEnd) state.SkipWithError("load failed");
    nodes = document.size();
  }
  Report(state, start, nodes);
}
BENCHMARK(BM_InterpreterLoad)->Unit(benchmark::kMillisecond);

GcDOM& Document() {
  static GcDOM document = [] {
    GcDOM d;
    GcInterpreter interpreter;
    interpreter.LoadFile(ProgramFile(), d);
    return d;
  }();
  return document;
}

void BM_DocumentToProfile(benchmark::State& state) {
  std::size_t segments = 0;
  for (auto _ : state) {
    Profile program;
    ProfileFromGcDOM(Document(), program, Matrix4());
    segments = program.size();
  }
  state.counters["segments"] = static_cast<double>(segments);
}
BENCHMARK(BM_DocumentToProfile)->Unit(benchmark::kMillisecond);

const Profile& ProgramProfile() {
  static const Profile program = [] {
    Profile p;
    ProfileFromGcDOM(Document(), p, Matrix4());
    return p;
  }();
  return program;
}

void BM_BuildPartList(benchmark::State& state) {
  std::size_t segments = 0;
  for (auto _ : state) {
    PartList list;
    if (!list.Build(ProgramProfile())) state.SkipWithError("build failed");
    segments = list.cutPath.size();
  }
  state.counters["segments"] = static_cast<double>(segments);
}
BENCHMARK(BM_BuildPartList)->Unit(benchmark::kMillisecond);

const PartList& Source() {
  static const PartList source = [] {
    PartList list;
    (void)list.Build(ProgramProfile());
    list.ApplyHoleOptimizer(15, 60);
    return list;
  }();
  return source;
}

void BM_CopyPartList(benchmark::State& state) {
  for (auto _ : state) {
    PartList processed;
    processed = Source();
    benchmark::DoNotOptimize(processed.cutPath.size());
  }
}
BENCHMARK(BM_CopyPartList)->Unit(benchmark::kMillisecond);

void BM_KerfAndCutPath(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    PartList processed;
    processed = Source();
    state.ResumeTiming();
    const KerfResult result = processed.ApplyKerf(1.5f);
    if (!result.ok) state.SkipWithError(result.message.c_str());
    state.PauseTiming();
    processed.Clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_KerfAndCutPath)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_SegmentIndex(benchmark::State& state) {
  CncProgram program;
  program.processed = Source();
  program.processed.BuildCutPath();
  for (auto _ : state) program.UpdateBounds();
}
BENCHMARK(BM_SegmentIndex)->Unit(benchmark::kMillisecond);

void BM_SegmentIndexWithDump(benchmark::State& state) {
  CncProgram program;
  program.processed = Source();
  program.processed.BuildCutPath();
  for (auto _ : state) {
    program.UpdateBounds();
    benchmark::DoNotOptimize(program.segmentIndex->index.DumpText());
  }
}
BENCHMARK(BM_SegmentIndexWithDump)->Unit(benchmark::kMillisecond);

void BM_OrderAndCutPath(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    PartList processed;
    processed = Source();
    state.ResumeTiming();
    processed.Reorder(true);
    state.PauseTiming();
    processed.Clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OrderAndCutPath)->Unit(benchmark::kMillisecond);

void BM_Estimate(benchmark::State& state) {
  CncProgram program;
  program.processed = Source();
  program.processed.BuildCutPath();
  for (auto _ : state) {
    program.EstimateRunTime(PlasmaTable());
    benchmark::DoNotOptimize(program.EstimatedTime());
  }
  state.counters["estimate_s"] = program.EstimatedTime();
}
BENCHMARK(BM_Estimate)->Unit(benchmark::kMillisecond);

void BM_SaveProgram(benchmark::State& state) {
  CncProgram program;
  CncProgramFile loader(GcMillimetre, GcDistanceMode::Absolute, GcDistanceMode::Incremental);
  ProgramLoadMessages messages;
  if (!loader.Load(ProgramFile(), program, messages)) state.SkipWithError("load failed");
  const std::string saved = ProgramFile() + ".saved.nc";
  for (auto _ : state) {
    if (!loader.Save(saved, program)) state.SkipWithError("save failed");
  }
  std::remove(saved.c_str());
}
BENCHMARK(BM_SaveProgram)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
