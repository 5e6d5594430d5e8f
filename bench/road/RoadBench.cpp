// The operator's roads on the shared benchmark inputs, timed two ways: the
// whole zu_road process from start to exit (what the operator waits for,
// start-up, page faults and exit included), and the same road called in this
// process. Peak memory: the child's peak resident size, and the heap peak of
// the in-process road.
//
//   drawing/200, /1000, /10000  gen_dxf.py N, imported, written, loaded,
//                               ordered, estimated and saved
//   nest_parse/500000           gen_nest.py --lines 500000, read into its
//                               document only (the target's "load only")
//   nest_load/500000            the same nest through the whole program
//                               load (parts, cut path, segment index)
//   program/1000                gen_nest.py --parts 1000 behind a settings
//                               header (kerf 1.5 mm, hole optimizer on),
//                               loaded, ordered, estimated and saved
//
// The drawing's growth_exponent is that of its time from 1,000 to 10,000
// parts. Targets: 45 ms for 200 parts, 2 s and growth at most n^1.1 for
// 10,000, 0.13 s for the nest's parse, 0.15 s for the program, all whole process.
// The inputs are made once per run in the temporary folder (ZU_BENCH_GEN
// names another generator folder) and removed at exit.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Road.h"
#include "support/HeapCounter.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const kProgramHeader =
    "(*ZU mod:1 spv:120 pte:1 pph:3.8 ppd:0.4 pch:1.5 pto:2 ohd:0 ohh:0 opd:0 oph:0 och:0 hoe:1 hos:15 hof:60 "
    "te:0 to:0 td:0 ke:1 kw:1.5 fr:2000 )\n";

std::string Generators() {
  const char* named = std::getenv("ZU_BENCH_GEN");
  return named != nullptr && *named != '\0' ? named : ZU_BENCH_GEN_DEFAULT;
}

const fs::path& Folder() {
  static const fs::path folder = [] {
    const fs::path made = fs::temp_directory_path() / ("zu-road-bench-" + std::to_string(::getpid()));
    fs::create_directories(made);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(Folder(), ignored);
    });
    return made;
  }();
  return folder;
}

// The input of a road, made on first use; "" when its generator failed.
std::string Input(const std::string& road, long long n) {
  static std::map<std::string, std::string> made;
  const std::string key = road + "/" + std::to_string(n);
  if (const auto found = made.find(key); found != made.end()) return found->second;
  const std::string gen = Generators();
  std::string path;
  std::string command;
  if (road == "drawing") {
    path = (Folder() / ("drawing-" + std::to_string(n) + ".dxf")).string();
    command = "/usr/bin/python3 '" + gen + "/gen_dxf.py' " + std::to_string(n) + " '" + path + "' >/dev/null";
  } else if (road == "nest") {
    path = (Folder() / ("nest-" + std::to_string(n) + ".nc")).string();
    command = "python3 '" + gen + "/gen_nest.py' --lines " + std::to_string(n) + " -o '" + path + "' >/dev/null";
  } else {
    path = (Folder() / ("program-" + std::to_string(n) + ".nc")).string();
    const std::string body = path + ".body";
    command = "python3 '" + gen + "/gen_nest.py' --parts " + std::to_string(n) + " -o '" + body + "' >/dev/null";
    if (std::system(command.c_str()) == 0) {
      std::ofstream out(path, std::ios::binary);
      out << kProgramHeader << std::ifstream(body, std::ios::binary).rdbuf();
    }
    command.clear();
  }
  if (!command.empty() && std::system(command.c_str()) != 0) std::remove(path.c_str());
  if (!fs::exists(path)) path.clear();
  return made.emplace(key, path).first->second;
}

// Seconds of the drawing road of 1,000 parts, once it has run, for the growth.
std::map<std::string, double> meanSeconds;

void Growth(benchmark::State& state, const std::string& key, double seconds) {
  meanSeconds[key + "/" + std::to_string(state.range(0))] = seconds;
  if (state.range(0) != 10000) return;
  const auto small = meanSeconds.find(key + "/1000");
  if (small != meanSeconds.end() && small->second > 0)
    state.counters["growth_exponent"] = std::log(seconds / small->second) / std::log(10.0);
}

// Runs zu_road on input; the wall time of the child from spawn to reaped,
// and its peak resident size in kB.
bool RunChild(const std::string& input, const std::string& mode, double& seconds, long& peakKb) {
  std::string exe = ZU_ROAD_EXE;
  std::string flag = mode;
  std::string file = input;
  const bool flagged = !mode.empty();
  char* argv[] = {exe.data(), flagged ? flag.data() : file.data(), flagged ? file.data() : nullptr, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto began = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned = posix_spawn(&child, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return false;
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  peakKb = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void WholeProcess(benchmark::State& state, const std::string& road, const std::string& mode) {
  const std::string input = Input(road, state.range(0));
  if (input.empty()) {
    state.SkipWithError("no input: the generators in ../shared/bench (and python3-ezdxf) are needed");
    return;
  }
  double total = 0;
  long peakKb = 0;
  for (auto _ : state) {
    double seconds = 0;
    long kb = 0;
    if (!RunChild(input, mode, seconds, kb)) {
      state.SkipWithError("zu_road failed");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
    peakKb = std::max(peakKb, kb);
  }
  state.counters["peak_rss_MB"] = static_cast<double>(peakKb) / 1024.0;
  Growth(state, "whole/" + road + mode, total / static_cast<double>(state.iterations()));
}

void InProcess(benchmark::State& state, const std::string& road, const std::string& mode) {
  const std::string input = Input(road, state.range(0));
  if (input.empty()) {
    state.SkipWithError("no input: the generators in ../shared/bench (and python3-ezdxf) are needed");
    return;
  }
  road::Options options;
  options.loadOnly = mode == "--load-only";
  options.parseOnly = mode == "--parse-only";
  road::Result result;
  long long peak = 0;
  double total = 0;
  for (auto _ : state) {
    const long long before = heap_counter::Live();
    heap_counter::ResetPeak();
    const auto began = std::chrono::steady_clock::now();
    result = road::Run(input, options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    state.SetIterationTime(seconds);
    total += seconds;
    peak = std::max(peak, heap_counter::Peak() - before);
    if (!result.ok) {
      state.SkipWithError(result.error.c_str());
      return;
    }
  }
  state.counters["segments"] = static_cast<double>(result.segments);
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  state.counters["import_ms"] = result.importMs;
  state.counters["load_ms"] = result.loadMs;
  state.counters["order_ms"] = result.orderMs;
  Growth(state, "in/" + road + mode, total / static_cast<double>(state.iterations()));
}

void BM_WholeProcess_Drawing(benchmark::State& state) { WholeProcess(state, "drawing", ""); }
void BM_WholeProcess_NestParse(benchmark::State& state) { WholeProcess(state, "nest", "--parse-only"); }
void BM_WholeProcess_NestLoad(benchmark::State& state) { WholeProcess(state, "nest", "--load-only"); }
void BM_WholeProcess_Program(benchmark::State& state) { WholeProcess(state, "program", ""); }
void BM_InProcess_Drawing(benchmark::State& state) { InProcess(state, "drawing", ""); }
void BM_InProcess_NestParse(benchmark::State& state) { InProcess(state, "nest", "--parse-only"); }
void BM_InProcess_NestLoad(benchmark::State& state) { InProcess(state, "nest", "--load-only"); }
void BM_InProcess_Program(benchmark::State& state) { InProcess(state, "program", ""); }

// Several runs of each, reported as mean, median and spread.
void Runs(benchmark::internal::Benchmark* b) {
  b->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(7)->DisplayAggregatesOnly(true);
}

BENCHMARK(BM_WholeProcess_Drawing)->Arg(200)->Arg(1000)->Arg(10000)->Apply(Runs)->MinTime(0.5);
BENCHMARK(BM_WholeProcess_NestParse)->Arg(500000)->Apply(Runs)->MinTime(0.5);
BENCHMARK(BM_WholeProcess_NestLoad)->Arg(500000)->Apply(Runs)->MinTime(0.5);
BENCHMARK(BM_WholeProcess_Program)->Arg(1000)->Apply(Runs)->MinTime(0.5);
BENCHMARK(BM_InProcess_Drawing)->Arg(200)->Arg(1000)->Arg(10000)->Apply(Runs)->MinTime(0.5);
BENCHMARK(BM_InProcess_NestParse)->Arg(500000)->Apply(Runs)->MinTime(0.5);
BENCHMARK(BM_InProcess_NestLoad)->Arg(500000)->Apply(Runs)->MinTime(0.5);
BENCHMARK(BM_InProcess_Program)->Arg(1000)->Apply(Runs)->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
