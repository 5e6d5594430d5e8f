// Loading a generated program of 500,000 lines (a CAM-like mix of rapids,
// feeds and arcs with comments and feed words) into a document.
// Target: at least 1,000,000 lines per second on one core, memory
// proportional to the nodes. Counters: lines/s, heap bytes per node.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"

#include "support/HeapCounter.h"

namespace {

constexpr int kLines = 500000;

// A part outline repeated over the sheet: every fourth line a comment, feeds
// on feed moves, arcs with I/J and with R.
std::string MakeProgram() {
  std::string text;
  text.reserve(kLines * 32);
  text += "G21 G90 G17\n";
  int lines = 1;
  double x = 0, y = 0;
  char buffer[128];
  while (lines < kLines - 1) {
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

const std::filesystem::path& ProgramFile() {
  static const std::filesystem::path path = [] {
    const std::filesystem::path p = std::filesystem::temp_directory_path() / "zu_gcode_bench_500k.nc";
    std::ofstream(p, std::ios::binary) << MakeProgram();
    return p;
  }();
  return path;
}

void BM_LoadFile500k(benchmark::State& state) {
  const std::string path = ProgramFile().string();
  std::size_t nodes = 0;
  long long bytes = 0;
  for (auto _ : state) {
    const long long before = heap_counter::Live();
    GcDOM document;
    GcInterpreter interpreter;
    interpreter.lengthUnit = GcMillimetre;
    const int32_t result = interpreter.LoadFile(path, document);
    if (result != 1) state.SkipWithError("load failed");
    nodes = document.size();
    bytes = heap_counter::Live() - before;
    benchmark::DoNotOptimize(document);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kLines, benchmark::Counter::kIsRate);
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["bytes_per_node"] = nodes ? static_cast<double>(bytes) / static_cast<double>(nodes) : 0;
}
BENCHMARK(BM_LoadFile500k)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_LoadText500k(benchmark::State& state) {
  static const std::string program = MakeProgram();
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
