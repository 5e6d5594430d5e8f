// The kerf step of a nest of 100, 1,000 and 10,000 parts, the kerf offset of one long
// contour with many slots narrower than the kerf beside the polygon
// clipper's offset of it, and the cut-order optimiser at the sizes the part
// tree uses it for. The kerf step should take well under a second for 1,000
// parts and grow in step with the parts, and the long contour's time should
// grow in step with its vertices, staying at least twice as fast per vertex
// as the clipper's offset. Counters: contours, vertices, peak heap.

#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <algorithm>
#include <memory>
#include <vector>

#include "parts/ClipperPath.h"
#include "parts/Lead.h"
#include "parts/PartProfile.h"
#include "parts/PartTree.h"
#include "parts/ProfileSegment.h"
#include "parts/TspSolver.h"
#include "support/HeapCounter.h"
#include "support/KerfTestShapes.h"

namespace {

using kerftest::ContourBuilder;

// Gives a closed contour its type and arc leads of 3 mm, as the part list does.
void AddLeads(PartProfile& p, int type) {
  p.type = type;
  const bool outside = type == PartOuter;
  p.AddLeadIn(LeadIn(LeadArc, 3, outside));
  p.AddLeadOut(LeadOut(LeadArc, 3, outside));
}

// One part at (x, y): a clockwise 100 x 60 outer contour with rounded corners
// (radius 5), two round holes and two square holes, all counter-clockwise,
// each with its lead-in and lead-out.
void AddPart(std::vector<PartProfile>& parts, float x, float y) {
  PartProfile outer;
  kerftest::RoundedRectangle(outer, x, y, x + 100, y + 60, 5, true);
  AddLeads(outer, PartOuter);
  parts.push_back(outer);
  for (float cx : {x + 20, x + 80}) {
    PartProfile hole;
    kerftest::Circle(hole, cx, y + 30, 6, false);
    AddLeads(hole, PartHole);
    parts.push_back(hole);
  }
  for (float hx : {x + 40, x + 52}) {
    PartProfile hole;
    ContourBuilder contour;
    contour.Line(hx + 8, y + 20).Line(hx + 8, y + 40).Line(hx, y + 40).Line(hx, y + 20);
    contour.Build(hole);
    AddLeads(hole, PartHole);
    parts.push_back(hole);
  }
}

std::vector<PartProfile> Nest(int count) {
  std::vector<PartProfile> parts;
  parts.reserve(static_cast<std::size_t>(count) * 5);
  for (int i = 0; i < count; ++i) AddPart(parts, static_cast<float>(i % 40) * 110.0f, static_cast<float>(i / 40) * 70.0f);
  return parts;
}

std::size_t Vertices(const std::vector<PartProfile>& parts) {
  std::size_t count = 0;
  for (const PartProfile& p : parts) count += p.Polygon().size();
  return count;
}

// The nest sizes, timed warm so the largest is no cold single pass.
void NestSizes(benchmark::internal::Benchmark* bench) {
  bench->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->UseRealTime();
}

void BM_KerfNest(benchmark::State& state) {
  const std::vector<PartProfile> nest = Nest(static_cast<int>(state.range(0)));
  long long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<PartProfile> parts = nest;
    std::vector<PartProfile*> list;
    for (PartProfile& p : parts) list.push_back(&p);
    const long long before = heap_counter::Live();
    heap_counter::ResetPeak();
    state.ResumeTiming();
    const KerfResult result = ApplyKerfToAll(list, 1.5f);
    if (!result.ok) state.SkipWithError(result.message.c_str());
    benchmark::DoNotOptimize(parts.data());
    peak = heap_counter::Peak() - before;
  }
  state.counters["contours"] = static_cast<double>(nest.size());
  state.counters["vertices"] = static_cast<double>(Vertices(nest));
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}
BENCHMARK(BM_KerfNest)->Apply(NestSizes);

// The same on one thread, for comparison.
void BM_KerfNestSerial(benchmark::State& state) {
  const std::vector<PartProfile> nest = Nest(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<PartProfile> parts = nest;
    state.ResumeTiming();
    for (PartProfile& p : parts) p.ApplyKerf(1.5f);
    benchmark::DoNotOptimize(parts.data());
  }
  state.counters["contours"] = static_cast<double>(nest.size());
}
BENCHMARK(BM_KerfNestSerial)->Apply(NestSizes);

// A clockwise comb: a bar whose top edge carries teeth 3 mm wide, with gaps
// of 2 mm (narrower than twice the kerf: each is a slot the kerf path must
// leave out) and, every fourth gap, 6 mm (cut as drawn). About four
// vertices per tooth.
PartProfile Comb(int vertices) {
  ContourBuilder contour;
  const int teeth = std::max(1, vertices / 4);
  contour.Line(0, 20);
  float x = 0;
  for (int i = 0; i < teeth; ++i) {
    contour.Line(x, 30).Line(x + 3, 30).Line(x + 3, 20);
    x += 3 + (i % 4 == 3 ? 6.0f : 2.0f);
    contour.Line(x, 20);
  }
  contour.Line(x, 0).Line(0, 0);
  PartProfile comb;
  contour.Build(comb);
  comb.type = PartOuter;
  return comb;
}

// The kerf offset of one long contour with many narrow places, loop removal
// included; items are the contour's vertices. Against the polygon clipper's
// mitred offset of the same polygon below, per vertex.
void BM_KerfCombWithNarrowSlots(benchmark::State& state) {
  const PartProfile comb = Comb(static_cast<int>(state.range(0)));
  std::size_t warnings = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PartProfile part = comb;
    state.ResumeTiming();
    warnings = part.ApplyKerf(1.5f).size();
    benchmark::DoNotOptimize(part.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(comb.size()));
  state.counters["vertices"] = static_cast<double>(comb.size());
  state.counters["slots_left_out"] = static_cast<double>(warnings);
}
BENCHMARK(BM_KerfCombWithNarrowSlots)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

void BM_ClipperOffsetComb(benchmark::State& state) {
  const PartProfile comb = Comb(static_cast<int>(state.range(0)));
  const ClipperLib::Path path = ClipperPath(comb);
  for (auto _ : state) {
    ClipperLib::ClipperOffset offset(2.0, 0.001 * kClipperUnitsPerMm);
    offset.AddPath(path, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
    ClipperLib::Paths out;
    offset.Execute(out, 1.5 * kClipperUnitsPerMm);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(path.size()));
  state.counters["vertices"] = static_cast<double>(path.size());
}
BENCHMARK(BM_ClipperOffsetComb)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

std::vector<TspNode> Points(int n) {
  std::vector<TspNode> nodes;
  unsigned s = 2024;
  for (int i = 0; i < n; ++i) {
    s = s * 1664525u + 1013904223u;
    const float x = static_cast<float>((s >> 8) % 3000);
    s = s * 1664525u + 1013904223u;
    nodes.emplace_back(i, x, static_cast<float>((s >> 8) % 1500), i, false);
  }
  return nodes;
}

void BM_OrderExhaustive8(benchmark::State& state) {
  const std::vector<TspNode> nodes = Points(8);
  for (auto _ : state) {
    TspSolver solver;
    for (const TspNode& n : nodes) solver.AddNode(n);
    benchmark::DoNotOptimize(solver.SolveExhaustive());
  }
}
BENCHMARK(BM_OrderExhaustive8)->Unit(benchmark::kMicrosecond);

void BM_OrderHeuristic20(benchmark::State& state) {
  const std::vector<TspNode> nodes = Points(20);
  for (auto _ : state) {
    TspSolver solver;
    for (const TspNode& n : nodes) solver.AddNode(n);
    benchmark::DoNotOptimize(solver.SolveHeuristic(0, 0));
  }
}
BENCHMARK(BM_OrderHeuristic20)->Unit(benchmark::kMicrosecond);

// The part tree's ordering of 20 children (the largest it orders), with the
// copies of the reordered children.
void BM_OrderChildren20(benchmark::State& state) {
  const std::vector<PartProfile> nest = Nest(20);
  PartTreeNode node;
  for (const PartProfile& p : nest) {
    if (p.type == PartOuter) node.AddChild(p);
  }
  for (auto _ : state) {
    if (!node.OrderChildren()) state.SkipWithError("ordering failed");
  }
}
BENCHMARK(BM_OrderChildren20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
