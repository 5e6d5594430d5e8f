// Loading a generated program (a CAM-like mix of rapids, feeds and arcs with
// comments and feed words) into a document, at 50,000, 500,000 and 5,000,000
// lines.
// Target: at least 1,000,000 lines per second on one core, memory
// proportional to the nodes, at most 100 heap bytes per node. Counters:
// lines/s, heap bytes per node kept, peak heap during the load.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"

#include "support/HeapCounter.h"

namespace {

// A part outline repeated over the sheet: every fourth line a comment, feeds
// on feed moves, arcs with I/J and with R.
std::string MakeProgram(int total) {
  std::string text;
  text.reserve(static_cast<std::size_t>(total) * 32);
  text += "G21 G90 G17\n";
  int lines = 1;
  double x = 0, y = 0;
  char buffer[128];
  while (lines < total - 1) {
    const int k = lines % 8;
    switch (k) {
      case 0: std::snprintf(buffer, sizeof buffer, "G00 X%.3f Y%.3f\n", x, y); break;
      case 1: std::snprintf(buffer, sizeof buffer, "(part %d contour)\n", lines / 8); break;
      case 2: std::snprintf(buffer, sizeof buffer, "G01 X%.3f Y%.3f F2500\n", x + 40.125, y); break;
      case 3: std::snprintf(buffer, sizeof buffer, "G03 X%.3f Y%.3f I0 J10.\n", x + 40.125, y + 20); break;
      case 4: std::snprintf(buffer, sizeof buffer, "G01 X%.3f Y%.3f\n", x, y + 20); break;
      case 5: std::snprintf(buffer, sizeof buffer, "G02 X%.3f Y%.3f R10 F1800 (corner)\n", x - 10, y + 10); break;
      case 6: std::snprintf(buffer, sizeof buffer, "G01 X%.3f Y%.3f\n", x - 10, y); break;
      default:
        std::snprintf(buffer, sizeof buffer, "G01 X%.3f Y%.3f\n", x, y);
        x += 60.5;
        if (x > 3000) {
          x = 0;
          y += 35.25;
        }
        break;
    }
    text += buffer;
    ++lines;
  }
  text += "M30\n";
  return text;
}

// The program of that many lines, written once per run and removed at exit.
std::string ProgramFile(int lines) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("zu_gcode_bench_" + std::to_string(lines) + "_" + std::to_string(::getpid()) + ".nc"))
                               .string();
  static std::vector<std::string> written;
  if (std::find(written.begin(), written.end(), path) == written.end()) {
    std::ofstream(path, std::ios::binary) << MakeProgram(lines);
    if (written.empty()) {
      std::atexit([] {
        for (const std::string& file : written) std::remove(file.c_str());
      });
    }
    written.push_back(path);
  }
  return path;
}

void BM_LoadFile(benchmark::State& state) {
  const int lineCount = static_cast<int>(state.range(0));
  const std::string path = ProgramFile(lineCount);
  std::size_t nodes = 0;
  long long bytes = 0;
  long long peak = 0;
  for (auto _ : state) {
    const long long before = heap_counter::Live();
    heap_counter::ResetPeak();
    GcDOM document;
    GcInterpreter interpreter;
    interpreter.lengthUnit = GcMillimetre;
    const int32_t result = interpreter.LoadFile(path, document);
    if (result != 1) state.SkipWithError("load failed");
    nodes = document.size();
    bytes = heap_counter::Live() - before;
    peak = heap_counter::Peak() - before;
    benchmark::DoNotOptimize(document);
  }
  state.SetItemsProcessed(state.iterations() * lineCount);
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * lineCount, benchmark::Counter::kIsRate);
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["bytes_per_node"] = nodes ? static_cast<double>(bytes) / static_cast<double>(nodes) : 0;
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LoadFile)
    ->Arg(50000)
    ->Arg(500000)
    ->Arg(5000000)
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(0.5)
    ->MinTime(3.0);

void BM_LoadText500k(benchmark::State& state) {
  constexpr int kLines = 500000;
  static const std::string program = MakeProgram(kLines);
  for (auto _ : state) {
    GcDOM document;
    GcInterpreter interpreter;
    interpreter.lengthUnit = GcMillimetre;
    if (interpreter.LoadText(program, document) != 1) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(document);
  }
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kLines, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadText500k)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
