// The kerf step of a nest of 1,000 parts and the cut-order optimiser at the
// sizes the part tree uses it for. The kerf step should take well under a
// second for 1,000 parts.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "parts/Lead.h"
#include "parts/PartProfile.h"
#include "parts/PartTree.h"
#include "parts/ProfileSegment.h"
#include "parts/TspSolver.h"

namespace {

void AddLine(Profile& p, float x, float y) {
  p.push_back(std::make_unique<PSegmentLinearMove>(1, Position(x, y, 0, 0, 0, 0), 0.0f));
}

void AddArc(Profile& p, float x, float y, float cx, float cy, bool clockwise) {
  p.push_back(std::make_unique<PSegmentArcMove>(1, Position(x, y, 0, 0, 0, 0), Vector3(cx, cy, 0),
                                                Vector3(0, 0, clockwise ? -1.0f : 1.0f), 0.0f));
}

// Closes the contour and gives it arc leads of 3 mm, as the part list does.
void Finish(PartProfile& p, int type) {
  p.closed = true;
  p.type = type;
  p.LinkSegments();
  p.UpdateBounds();
  const bool outside = type == PartOuter;
  p.AddLeadIn(LeadIn(LeadArc, 3, outside));
  p.AddLeadOut(LeadOut(LeadArc, 3, outside));
}

// One part at (x, y): a clockwise 100 x 60 outer contour with rounded corners
// (radius 5), two round holes and two square holes, all counter-clockwise,
// each with its lead-in and lead-out.
void AddPart(std::vector<PartProfile>& parts, float x, float y) {
  PartProfile outer;
  AddLine(outer, x, y + 55);
  AddArc(outer, x + 5, y + 60, x + 5, y + 55, true);
  AddLine(outer, x + 95, y + 60);
  AddArc(outer, x + 100, y + 55, x + 95, y + 55, true);
  AddLine(outer, x + 100, y + 5);
  AddArc(outer, x + 95, y, x + 95, y + 5, true);
  AddLine(outer, x + 5, y);
  AddArc(outer, x, y + 5, x + 5, y + 5, true);
  Finish(outer, PartOuter);
  parts.push_back(outer);
  for (float cx : {x + 20, x + 80}) {
    PartProfile hole;
    AddArc(hole, cx + 6, y + 30, cx, y + 30, false);
    Finish(hole, PartHole);
    parts.push_back(hole);
  }
  for (float hx : {x + 40, x + 52}) {
    PartProfile hole;
    AddLine(hole, hx + 8, y + 20);
    AddLine(hole, hx + 8, y + 40);
    AddLine(hole, hx, y + 40);
    AddLine(hole, hx, y + 20);
    Finish(hole, PartHole);
    parts.push_back(hole);
  }
}

std::vector<PartProfile> Nest(int count) {
  std::vector<PartProfile> parts;
  parts.reserve(static_cast<std::size_t>(count) * 5);
  for (int i = 0; i < count; ++i) AddPart(parts, static_cast<float>(i % 40) * 110.0f, static_cast<float>(i / 40) * 70.0f);
  return parts;
}

void BM_KerfNest1000(benchmark::State& state) {
  const std::vector<PartProfile> nest = Nest(1000);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<PartProfile> parts = nest;
    std::vector<PartProfile*> list;
    for (PartProfile& p : parts) list.push_back(&p);
    state.ResumeTiming();
    const KerfResult result = ApplyKerfToAll(list, 1.5f);
    if (!result.ok) state.SkipWithError(result.message.c_str());
    benchmark::DoNotOptimize(parts.data());
  }
  state.counters["contours"] = static_cast<double>(nest.size());
}
BENCHMARK(BM_KerfNest1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on one thread, for comparison.
void BM_KerfNest1000Serial(benchmark::State& state) {
  const std::vector<PartProfile> nest = Nest(1000);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<PartProfile> parts = nest;
    state.ResumeTiming();
    for (PartProfile& p : parts) p.ApplyKerf(1.5f);
    benchmark::DoNotOptimize(parts.data());
  }
}
BENCHMARK(BM_KerfNest1000Serial)->Unit(benchmark::kMillisecond)->UseRealTime();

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
