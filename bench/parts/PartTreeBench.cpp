// Building the containment tree of a part list from a program, at 100, 1,000
// and 10,000 parts: a plate with that many round holes (holes cut first, then
// the plate's outline, and the other way round), and a nest of that many
// parts with three holes each (holes first, as nesting programs cut them).
// Target: each 10,000 case in well under a second, growing near n log n.
// Counters: contours, peak heap during the build.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "parts/PartList.h"
#include "parts/ProfileSegment.h"

#include "support/HeapCounter.h"

namespace {

Position At(float x, float y) { return Position(x, y, 0, 0, 0, 0); }

void Cut(Profile& program, float x, float y) { program.push_back(std::make_unique<PSegmentLinearMove>(1, At(x, y), 2000.0f)); }

void TorchOnAt(Profile& program, float x, float y) {
  program.push_back(std::make_unique<PSegmentRapidMove>(1, At(x, y), 0.0f));
  program.push_back(std::make_unique<PSegmentSpindle>(1, At(x, y), SpindleClockwise));
}

void TorchOff(Profile& program, float x, float y) {
  program.push_back(std::make_unique<PSegmentSpindle>(1, At(x, y), SpindleOff));
}

// A round hole of radius r about (cx, cy): one full counter-clockwise arc.
void Hole(Profile& program, float cx, float cy, float r) {
  TorchOnAt(program, cx + r, cy);
  program.push_back(std::make_unique<PSegmentArcMove>(1, At(cx + r, cy), Vector3(cx, cy, 0), Vector3(0, 0, 1), 2000.0f));
  TorchOff(program, cx + r, cy);
}

// A clockwise rectangle.
void Outline(Profile& program, float x0, float y0, float x1, float y1) {
  TorchOnAt(program, x0, y0);
  Cut(program, x0, y1);
  Cut(program, x1, y1);
  Cut(program, x1, y0);
  Cut(program, x0, y0);
  TorchOff(program, x0, y0);
}

Profile Linked(Profile program) {
  program.LinkSegments();
  program.UpdateBounds();
  return program;
}

// Holes of 8 mm on a 20 mm grid, 100 to a row, in a plate around them.
Profile Plate(int holes, bool holesFirst) {
  Profile program;
  const int columns = 100;
  const int rows = (holes + columns - 1) / columns;
  const float width = columns * 20.0f + 20;
  const float height = static_cast<float>(rows) * 20.0f + 20;
  if (!holesFirst) Outline(program, 0, 0, width, height);
  for (int i = 0; i < holes; ++i) Hole(program, 20.0f + static_cast<float>(i % columns) * 20, 20.0f + static_cast<float>(i / columns) * 20, 4);
  if (holesFirst) Outline(program, 0, 0, width, height);
  return Linked(std::move(program));
}

// Parts of 100 x 60 mm with two round holes and a square one, 40 to a row.
Profile Nest(int parts) {
  Profile program;
  for (int i = 0; i < parts; ++i) {
    const float x = static_cast<float>(i % 40) * 110;
    const float y = static_cast<float>(i / 40) * 70;
    Hole(program, x + 25, y + 30, 6);
    Hole(program, x + 75, y + 30, 6);
    TorchOnAt(program, x + 45, y + 20);
    Cut(program, x + 55, y + 20);
    Cut(program, x + 55, y + 40);
    Cut(program, x + 45, y + 40);
    Cut(program, x + 45, y + 20);
    TorchOff(program, x + 45, y + 20);
    Outline(program, x, y, x + 100, y + 60);
  }
  return Linked(std::move(program));
}

void BuildTree(benchmark::State& state, const Profile& program) {
  long long peak = 0;
  std::size_t contours = 0;
  for (auto _ : state) {
    const long long before = heap_counter::Live();
    heap_counter::ResetPeak();
    PartList list;
    if (!list.Build(program)) state.SkipWithError("build failed");
    peak = heap_counter::Peak() - before;
    state.PauseTiming();
    contours = list.AllNodes().size();
    list.Clear();
    state.ResumeTiming();
  }
  state.counters["contours"] = static_cast<double>(contours);
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

void BM_PlateHolesFirst(benchmark::State& state) { BuildTree(state, Plate(static_cast<int>(state.range(0)), true)); }
BENCHMARK(BM_PlateHolesFirst)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PlateOutlineFirst(benchmark::State& state) { BuildTree(state, Plate(static_cast<int>(state.range(0)), false)); }
BENCHMARK(BM_PlateOutlineFirst)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Nest(benchmark::State& state) { BuildTree(state, Nest(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_Nest)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
