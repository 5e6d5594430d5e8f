// What a save and a restore of the work cost on the generated plasma nests
// of 400,000 and 1,400,000 lines (gen_nest.py beside the checkout;
// ZU_WORK_LINES="400000,..." other sizes), loaded as the operator's road
// loads them (1.5 mm kerf, hole optimizer).
//
// Counters:
//   file_mb                the work file's size
//   save_ms                the job encoded and written, synced and renamed
//   save_heap_mb           the heap the save needed above the job
//   restore_ms             the work file read and decoded into a new program
//   restore_heap_mb        the heap the restore needed above the program it
//                          read
//   restored_mb            the program it read, on the heap
// A save or restore that fails is reported as an error, not measured.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "motion/WorkFile.h"
#include "parts/CncProgram.h"
#include "parts/CncProgramFile.h"
#include "support/HeapCounter.h"
#include "support/NestFile.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_WorkFile(benchmark::State& state) {
  const std::string& nest = nest_file::NestFile(state.range(0));
  if (!std::filesystem::exists(nest)) {
    state.SkipWithError("cannot run the nest generator");
    return;
  }
  const std::string work = nest + ".zuwf";
  for (auto _ : state) {
    auto program = std::make_unique<CncProgram>();
    CncProgramFile loader = nest_file::RoadLoader();
    ProgramLoadMessages messages;
    if (!loader.Load(nest, *program, messages)) {
      state.SkipWithError("load failed");
      break;
    }
    WorkJob job;
    job.programFileName = nest;
    std::string error;

    heap_counter::ResetPeak();
    long long before = heap_counter::Live();
    auto began = std::chrono::steady_clock::now();
    const bool saved = SaveWorkFile(work, job, *program, &error);
    state.counters["save_ms"] = MsSince(began);
    state.counters["save_heap_mb"] = static_cast<double>(heap_counter::Peak() - before) / kMiB;
    if (!saved) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(work)) / kMiB;
    program.reset();

    WorkJob read;
    auto decoded = std::make_unique<CncProgram>();
    heap_counter::ResetPeak();
    before = heap_counter::Live();
    began = std::chrono::steady_clock::now();
    const bool restored = LoadWorkFile(work, read, *decoded, &error);
    state.counters["restore_ms"] = MsSince(began);
    const long long kept = heap_counter::Live() - before;
    state.counters["restore_heap_mb"] = static_cast<double>(heap_counter::Peak() - before - kept) / kMiB;
    state.counters["restored_mb"] = static_cast<double>(kept) / kMiB;
    std::filesystem::remove(work);
    if (!restored) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
}

void Sizes(benchmark::internal::Benchmark* bench) {
  const char* named = std::getenv("ZU_WORK_LINES");
  std::istringstream sizes(named != nullptr && *named != '\0' ? named : "400000,1400000");
  std::string size;
  while (std::getline(sizes, size, ',')) bench->Arg(std::stoll(size));
}

BENCHMARK(BM_WorkFile)->Apply(Sizes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
