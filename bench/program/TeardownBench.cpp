// What the program's memory costs to give back as it leaves, piece by piece,
// on the generated plasma nests of 400,000 and 1,400,000 lines (gen_nest.py
// beside the checkout; ZU_TEARDOWN_LINES="400000,..." other sizes), loaded as
// the operator's road loads them (1.5 mm kerf, hole optimizer) and drawn as
// the window draws them.
//
// Counters, per piece (the time the thread spends freeing it, its own CPU
// time, which a machine busy with other work leaves as it is, and the heap
// blocks freed with it, in thousands; a piece's pooled segments and items and
// its document nodes go back to their pools and are not heap blocks):
//   contours_ms / contours_kblocks     the drawing's contours and their items
//   index_ms / index_kblocks           the cut path's segment index
//   cut_path_ms / cut_path_kblocks     the cut path's segments
//   parts_ms / parts_kblocks           the processed parts and their tree
//   source_ms / source_kblocks         the parts as loaded
//   document_ms / document_kblocks     the G-code document
//   rest_ms                            the rest of the program (its plan)
//   pieces_ms                          the sum of the above
// and, on the nest loaded again:
//   whole_ms      the program and its drawing freed on one thread, as a
//                 destructor frees them (whole_cpu_ms: the thread's CPU time)
//   side_by_side_ms  the same with the drawing and the program freed on
//                 two threads at once
// Those two are times on the clock: on a busy machine they are far longer
// than the CPU times.
// The GL buffers of the drawing and the window are not part of this: the
// program's log gives what its exit took in the window (see the README).

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "params/MachineParameters.h"
#include "parts/CncProgram.h"
#include "parts/CncProgramFile.h"
#include "parts/ProgramDisplayList.h"
#include "parts/QuadTree.h"
#include "support/InstalledNest.h"
#include "support/NestFile.h"

namespace {

// Heap blocks freed on this thread; counting them costs no more than a
// thread's own increment, so the times stay those of the plain heap.
thread_local long long blocksFreed = 0;

}  // namespace

// Both sides replaced, so that every block the counted delete frees came
// from malloc. (The compiler cannot tell that the new it sees inlined is
// this one, which takes its blocks from malloc too.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// The nothrow forms too: the standard library's temporary buffers take them.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete(void* p) noexcept {
  if (p != nullptr) ++blocksFreed;
  std::free(p);
}
void operator delete[](void* p) noexcept {
  if (p != nullptr) ++blocksFreed;
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete[](p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { ::operator delete[](p); }

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The calling thread's CPU time, in ms.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

using Loaded = nest_file::InstalledNest;

// Frees what take moves out, timed, with the heap blocks it frees.
template <class Take>
void Measure(benchmark::State& state, const std::string& name, double& sum, Take&& take) {
  auto piece = take();
  const long long before = blocksFreed;
  const double began = ThreadCpuMs();
  { auto gone = std::move(piece); }
  const double ms = ThreadCpuMs() - began;
  sum += ms;
  state.counters[name + "_ms"] = ms;
  state.counters[name + "_kblocks"] = static_cast<double>(blocksFreed - before) / 1000.0;
}

void BM_Teardown(benchmark::State& state) {
  const std::string& file = nest_file::NestFile(state.range(0));
  if (!std::filesystem::exists(file)) {
    state.SkipWithError(("no nest: run " + nest_file::Generator()).c_str());
    return;
  }
  for (auto _ : state) {
    {
      auto loaded = std::make_unique<Loaded>();
      if (!loaded->Load(file)) {
        state.SkipWithError("load failed");
        break;
      }
      CncProgram& program = loaded->program;
      double sum = 0;
      Measure(state, "contours", sum, [&] { return std::make_unique<ContourList>(loaded->list.TakeContours({})); });
      Measure(state, "index", sum, [&] {
        return std::make_unique<PickablePathPtr>(std::exchange(program.segmentIndex, nullptr));
      });
      Measure(state, "cut_path", sum,
              [&] { return std::make_unique<Profile::SegmentList>(std::move(program.processed.cutPath)); });
      Measure(state, "parts", sum, [&] {
        auto parts = std::make_unique<PartList>();
        parts->SwapWith(program.processed);
        return parts;
      });
      Measure(state, "source", sum, [&] {
        auto source = std::make_unique<LoadedParts>();
        source->SwapWith(program.source);
        return source;
      });
      Measure(state, "document", sum, [&] { return std::make_unique<GcDOM>(std::move(program.document)); });
      Measure(state, "rest", sum, [&] { return std::move(loaded); });
      state.counters["pieces_ms"] = sum;
    }
    {
      auto loaded = std::make_unique<Loaded>();
      if (!loaded->Load(file)) {
        state.SkipWithError("load failed");
        break;
      }
      const auto began = Clock::now();
      const double cpu = ThreadCpuMs();
      loaded.reset();
      state.counters["whole_cpu_ms"] = ThreadCpuMs() - cpu;
      state.counters["whole_ms"] = MsSince(began);
    }
    {
      auto loaded = std::make_unique<Loaded>();
      if (!loaded->Load(file)) {
        state.SkipWithError("load failed");
        break;
      }
      const auto began = Clock::now();
      std::thread drawing([contours = loaded->list.TakeContours({})]() mutable { ContourList gone = std::move(contours); });
      loaded.reset();
      drawing.join();
      state.counters["side_by_side_ms"] = MsSince(began);
    }
  }
}

void Sizes(benchmark::internal::Benchmark* bench) {
  const char* named = std::getenv("ZU_TEARDOWN_LINES");
  std::istringstream sizes(named != nullptr && *named != '\0' ? named : "400000,1400000");
  std::string size;
  while (std::getline(sizes, size, ',')) bench->Arg(std::stoll(size));
}

BENCHMARK(BM_Teardown)->Apply(Sizes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
