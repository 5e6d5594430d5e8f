// A generated DXF nest at 100, 200, 1,000 and 10,000 parts: the import alone
// (read, chain, parts, order, leads), and the whole road an operator's
// "open drawing" takes (import, program written beside the drawing, that
// program loaded with its kerf and hole optimizer, cut order, run-time
// estimate). Each part is a 100 x 60 mm plate with rounded corners (a closed
// LWPOLYLINE with bulges), two round holes (CIRCLE) and a slot drawn as four
// loose LINEs, 40 parts to a row.
// Targets: time growing no faster than n^1.2 from 1,000 to 10,000 parts,
// 10,000 parts through the whole road in under 3 s, and 200 parts imported
// and through the road in under 60 ms. Counters: parts,
// cut-path segments, peak heap during the step.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <unistd.h>

#include "gcode/GcDOM.h"
#include "parts/CncProgram.h"
#include "parts/CncProgramFile.h"
#include "parts/DxfImport.h"
#include "parts/Lead.h"

#include "support/HeapCounter.h"
#include "support/PlasmaTable.h"

namespace {

void Line(std::string& out, double x0, double y0, double x1, double y1) {
  char text[200];
  std::snprintf(text, sizeof text, "0\nLINE\n8\n0\n10\n%.4f\n20\n%.4f\n11\n%.4f\n21\n%.4f\n", x0, y0, x1, y1);
  out += text;
}

void Part(std::string& out, double x, double y) {
  // Corners rounded with radius 5: a quarter-circle bulge is tan(90/4).
  const double b = 0.41421356;
  const double v[8][3] = {{x + 5, y, 0},      {x + 95, y, b},     {x + 100, y + 5, 0}, {x + 100, y + 55, b},
                          {x + 95, y + 60, 0}, {x + 5, y + 60, b}, {x, y + 55, 0},      {x, y + 5, b}};
  char text[200];
  out += "0\nLWPOLYLINE\n8\n0\n90\n8\n70\n1\n";
  for (const auto& p : v) {
    std::snprintf(text, sizeof text, "10\n%.4f\n20\n%.4f\n42\n%.8f\n", p[0], p[1], p[2]);
    out += text;
  }
  for (double cx : {x + 25, x + 75}) {
    std::snprintf(text, sizeof text, "0\nCIRCLE\n8\n0\n10\n%.4f\n20\n%.4f\n40\n6\n", cx, y + 30);
    out += text;
  }
  Line(out, x + 45, y + 20, x + 55, y + 20);
  Line(out, x + 55, y + 20, x + 55, y + 40);
  Line(out, x + 55, y + 40, x + 45, y + 40);
  Line(out, x + 45, y + 40, x + 45, y + 20);
}

// The drawing of that many parts, written once per run, removed at exit.
const std::string& DrawingFile(int parts) {
  static std::map<int, std::string> files;
  auto found = files.find(parts);
  if (found != files.end()) return found->second;
  std::string text = "0\nSECTION\n2\nENTITIES\n";
  for (int i = 0; i < parts; ++i) Part(text, (i % 40) * 110.0, (i / 40) * 70.0);
  text += "0\nENDSEC\n0\nEOF\n";
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("zu-dxf-bench-" + std::to_string(parts) + "-" + std::to_string(::getpid()) + ".dxf"))
                               .string();
  std::ofstream(path, std::ios::binary) << text;
  if (files.empty()) {
    std::atexit([] {
      for (const auto& [count, file] : files) {
        std::remove(file.c_str());
        std::remove((file + ".nc").c_str());
      }
    });
  }
  return files.emplace(parts, path).first->second;
}

Profile Import(benchmark::State& state, const std::string& file) {
  std::string error;
  Profile path = ImportDxfFile(file, 1.0f, LeadArc, LeadArc, 3.0f, 3.0f, &error);
  if (path.empty()) state.SkipWithError(error.c_str());
  return path;
}

// Sizes and timing shared by both: warm passes only, each at least 2 s, so the
// largest size is no cold single pass against warm smaller ones.
void PartCounts(benchmark::internal::Benchmark* bench) {
  bench->Arg(100)->Arg(200)->Arg(1000)->Arg(10000);
  bench->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(2.0)->UseRealTime();
}

void BM_DxfImport(benchmark::State& state) {
  const int parts = static_cast<int>(state.range(0));
  const std::string& file = DrawingFile(parts);
  std::size_t segments = 0;
  long long peak = 0;
  for (auto _ : state) {
    const long long before = heap_counter::Live();
    heap_counter::ResetPeak();
    const Profile path = Import(state, file);
    segments = path.size();
    peak = heap_counter::Peak() - before;
  }
  state.counters["parts"] = parts;
  state.counters["segments"] = static_cast<double>(segments);
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}
BENCHMARK(BM_DxfImport)->Apply(PartCounts);

void BM_DxfWholeRoad(benchmark::State& state) {
  const int parts = static_cast<int>(state.range(0));
  const std::string& file = DrawingFile(parts);
  const std::string program = file + ".nc";
  std::size_t segments = 0;
  long long peak = 0;
  for (auto _ : state) {
    const long long before = heap_counter::Live();
    heap_counter::ResetPeak();
    {
      const Profile path = Import(state, file);
      GcDOM document;
      path.ToGcDOM(document);
      if (GcDOM::SaveGcode(program, document) != 0) state.SkipWithError("save failed");
    }
    CncProgram loaded;
    CncProgramFile loader(GcMillimetre, GcDistanceMode::Absolute, GcDistanceMode::Incremental);
    loader.options.KerfEnable = true;
    loader.options.Kerf = 1.5f;
    ProgramLoadMessages messages;
    if (!loader.Load(program, loaded, messages)) state.SkipWithError("load failed");
    loaded.Reorder(true);
    loaded.EstimateRunTime(PlasmaTable());
    benchmark::DoNotOptimize(loaded.EstimatedTime());
    segments = loaded.processed.cutPath.size();
    peak = heap_counter::Peak() - before;
  }
  state.counters["parts"] = parts;
  state.counters["segments"] = static_cast<double>(segments);
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}
BENCHMARK(BM_DxfWholeRoad)->Apply(PartCounts);

}  // namespace

BENCHMARK_MAIN();
