// The drawing of a large program in the table scene, on the generated plasma
// nests of 100,000 and 1,400,000 lines (gen_nest.py beside the checkout;
// ZU_DRAWING_LINES="100000,..." other sizes), loaded as the operator loads
// them (1.5 mm kerf, hole optimizer). Run under xvfb-run: the scene draws in
// a hidden 1300 x 768 window (on Mesa's software renderer there).
//
// Counters, per size:
//   prepare_ms                    a program read beside the window: its cut
//                                 order and contours made on the load's
//                                 thread
//   install_ms                    what the window then does to put it in
//                                 place: the exchange, the estimate's plan
//                                 and the contours taken over
//   list_bytes_per_line           what the cut order and the contours add
//   list_ms                       the program display list the scene draws
//                                 from, regenerated on the window as a kerf,
//                                 an align or the parts list still do: cut
//                                 order, then contours; list_contours_ms the
//                                 contours alone
//   build_ms                      the scene's drawing made at once (the
//                                 window makes it a stretch per frame)
//   build_peak_bytes_per_line     the heap's peak while it is made
//   drawing_bytes_per_line        what the drawing holds once made (its GL
//                                 buffers, its lists and the picture kept
//                                 of it)
//   frame_whole_ms                a frame with the whole nest in view, the
//                                 view still: the picture kept from the
//                                 frame before is copied
//   frame_whole_drawn_ms          the same frame drawn anew, exact, as in the
//                                 first frame after the view came to rest
//   frame_moved_ms                a frame with the whole nest in view whose
//                                 matrices changed since the frame before
//                                 (the view panned by a few pixels each
//                                 frame): the drawing's moving level
//   frame_part_cut_ms             the same frame after a part of the middle
//                                 of the nest was cut: the picture drawn
//                                 again around it
//   frame_close_ms                a frame with one corner of it in view
//   frame_*_cpu_ms                the same frames' processor time on this
//                                 thread: what a frame costs whatever else
//                                 the machine runs, with LP_NUM_THREADS=0
//                                 (Mesa's software renderer on this thread)
//   build_frames, slice_frame_max_ms  frames the window takes to make the
//                                 drawing with its time per frame, up to the
//                                 one that first draws it, and the longest
//                                 of them
//   first_whole_frame_ms          the frame that first draws the whole nest
//                                 (the last of build_frames)
//   slice_heap_peak_bytes_per_line  the heap's peak while the window makes
//                                 it: the lists and the blocks of vertices
//                                 not yet in a GL buffer (the buffers, which
//                                 the GL holds, are counted in
//                                 drawing_bytes_per_line)

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "params/MachineParameters.h"
#include "parts/CncProgram.h"
#include "parts/CncProgramFile.h"
#include "render/Camera.h"
#include "render/GLCncScene.h"
#include "support/HeapCounter.h"
#include "support/NestFile.h"
#include "support/SceneStage.h"

namespace {

using scene_stage::Frame;
using scene_stage::kHeight;
using scene_stage::kWidth;
using scene_stage::Sources;

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Milliseconds of processor time this thread has used.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Milliseconds of processor time the whole process has used: with the
// software renderer's own threads, which draw most of a frame.
double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Mean wall and processor milliseconds of a frame.
std::pair<double, double> MeanFrameMs(GLCncScene& scene, Sources& sources, CameraPersp& camera, int frames) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu = ThreadCpuMs();
  for (int i = 0; i < frames; ++i) Frame(scene, sources, camera);
  return {MsSince(start) / frames, (ThreadCpuMs() - cpu) / frames};
}

// Mean wall and whole-process processor milliseconds of a frame.
std::pair<double, double> MeanFrameProcessMs(GLCncScene& scene, Sources& sources, CameraPersp& camera, int frames) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu = ProcessCpuMs();
  for (int i = 0; i < frames; ++i) Frame(scene, sources, camera);
  return {MsSince(start) / frames, (ProcessCpuMs() - cpu) / frames};
}

void BM_ProgramDrawing(benchmark::State& state) {
  const std::string& file = nest_file::NestFile(state.range(0));
  if (!std::filesystem::exists(file)) {
    state.SkipWithError(("no nest: run " + nest_file::Generator()).c_str());
    return;
  }
  if (scene_stage::Window("drawing bench") == nullptr) {
    state.SkipWithError("no display for a GL context");
    return;
  }
  const double lines = static_cast<double>(CountProgramLines(file).value_or(1));
  for (auto _ : state) {
    CncProgram program;
    MachineParameters parameters;
    program.EstimateRunTime(parameters);  // with speeds, as the controller's program
    Sources sources(&program);
    {
      // As a load hands the program over.
      CncProgram read;
      read.TakeLoadSettings(program);
      CncProgramFile loader = nest_file::RoadLoader();
      ProgramLoadMessages messages;
      if (!loader.Load(file, read, messages)) {
        state.SkipWithError("load failed");
        break;
      }
      const long long start = heap_counter::Live();
      auto began = std::chrono::steady_clock::now();
      ContourList made = sources.list.PrepareContoursOf(read, false);
      state.counters["prepare_ms"] = MsSince(began);
      state.counters["list_bytes_per_line"] = static_cast<double>(heap_counter::Live() - start) / lines;
      began = std::chrono::steady_clock::now();
      program.TakeLoaded(read);
      program.PlanEstimate();
      sources.list.TakeContours(std::move(made));
      state.counters["install_ms"] = MsSince(began);
    }
    auto began = std::chrono::steady_clock::now();
    sources.list.Regenerate(false);
    state.counters["list_ms"] = MsSince(began);
    // Of which the contours alone, without the cut order.
    began = std::chrono::steady_clock::now();
    sources.list.GenerateDisplayList();
    state.counters["list_contours_ms"] = MsSince(began);

    CameraPersp camera;
    const Box3 whole = sources.list.Contours().bounds;
    ZoomToFit(camera, whole, static_cast<float>(kWidth) / kHeight);
    {
      // Made at once, to time the making itself.
      GLCncScene scene;
      sources.Attach(scene);
      scene.buildSlice = std::chrono::hours(1);
      // A view is at rest from the first frame that has not changed it; the
      // view is noted in a frame before the drawing, as the window's have.
      scene.restTime = std::chrono::milliseconds(0);
      Frame(scene, sources, camera);
      const long long start = heap_counter::Live();
      heap_counter::ResetPeak();
      began = std::chrono::steady_clock::now();
      scene.RequestRebuild(0);
      Frame(scene, sources, camera);
      state.counters["build_ms"] = MsSince(began);
      state.counters["build_peak_bytes_per_line"] = static_cast<double>(heap_counter::Peak() - start) / lines;
      if (!scene.HasProgramDrawing()) {
        state.SkipWithError("the drawing was not made in one frame");
        break;
      }
      // One frame more: the picture kept from now on is drawn with the GL
      // state a frame leaves (the building frame began with the GL's own).
      Frame(scene, sources, camera);
      state.counters["drawing_bytes_per_line"] = static_cast<double>(scene.DrawingBytes()) / lines;
      const auto [wholeMs, wholeCpuMs] = MeanFrameMs(scene, sources, camera, 5);
      state.counters["frame_whole_ms"] = wholeMs;
      state.counters["frame_whole_cpu_ms"] = wholeCpuMs;
      {
        // A still view costs about what a frame of no program costs: the
        // kept picture is shown, nothing of the program drawn. Measured
        // over the whole process, the renderer's threads with it.
        constexpr int kStill = 30;
        const auto [stillMs, stillCpuMs] = MeanFrameProcessMs(scene, sources, camera, kStill);
        GLCncScene empty;
        Sources none(&program);
        none.loaded = false;
        none.Attach(empty);
        Frame(empty, none, camera);
        const auto [emptyMs, emptyCpuMs] = MeanFrameProcessMs(empty, none, camera, kStill);
        state.counters["frame_still_ms"] = stillMs;
        state.counters["frame_still_process_cpu_ms"] = stillCpuMs;
        state.counters["frame_empty_ms"] = emptyMs;
        state.counters["frame_empty_process_cpu_ms"] = emptyCpuMs;
      }
      {
        // Every frame drawn anew: no picture kept.
        const std::size_t kept = scene.layerVertices;
        scene.layerVertices = std::numeric_limits<std::size_t>::max();
        const auto [drawnMs, drawnCpuMs] = MeanFrameMs(scene, sources, camera, 3);
        state.counters["frame_whole_drawn_ms"] = drawnMs;
        state.counters["frame_whole_drawn_cpu_ms"] = drawnCpuMs;
        scene.layerVertices = kept;
        Frame(scene, sources, camera);
      }
      {
        // The view panned back and forth: every frame's matrices differ
        // from the frame before's.
        CameraPersp panned;
        const Vector3 by(3 * sources.pixelSize, 0, 0);
        ZoomToFit(panned, Box3(whole.min + by, whole.max + by), static_cast<float>(kWidth) / kHeight);
        const auto start = std::chrono::steady_clock::now();
        const double cpu = ThreadCpuMs();
        constexpr int kMoves = 6;
        for (int i = 0; i < kMoves; ++i) Frame(scene, sources, i % 2 == 0 ? panned : camera);
        state.counters["frame_moved_ms"] = MsSince(start) / kMoves;
        state.counters["frame_moved_cpu_ms"] = (ThreadCpuMs() - cpu) / kMoves;
        // At rest again: the picture of the view before is copied.
        Frame(scene, sources, camera);
      }
      {
        // As the run reports a part cut.
        auto& parts = program.processed.children;
        if (!parts.empty()) {
          std::next(parts.begin(), static_cast<std::ptrdiff_t>(parts.size() / 2))->partEnabled.store(false);
        }
        scene.RequestRebuild(1);
        const auto [cutMs, cutCpuMs] = MeanFrameMs(scene, sources, camera, 1);
        state.counters["frame_part_cut_ms"] = cutMs;
        state.counters["frame_part_cut_cpu_ms"] = cutCpuMs;
      }
      CameraPersp close;
      ZoomToFit(close, Box3(whole.min, whole.min + Vector3(300, 180, 0)), static_cast<float>(kWidth) / kHeight);
      const auto [closeMs, closeCpuMs] = MeanFrameMs(scene, sources, close, 5);
      state.counters["frame_close_ms"] = closeMs;
      state.counters["frame_close_cpu_ms"] = closeCpuMs;
    }
    {
      // As the window makes it: a stretch per frame.
      GLCncScene scene;
      sources.Attach(scene);
      scene.restTime = std::chrono::milliseconds(0);
      scene.RequestRebuild(0);
      const long long start = heap_counter::Live();
      heap_counter::ResetPeak();
      int frames = 0;
      double longest = 0;
      double last = 0;
      while (!scene.HasProgramDrawing() && frames < 100000) {
        const auto frame = std::chrono::steady_clock::now();
        Frame(scene, sources, camera);
        last = MsSince(frame);
        longest = std::max(longest, last);
        ++frames;
      }
      state.counters["build_frames"] = frames;
      state.counters["slice_frame_max_ms"] = longest;
      state.counters["first_whole_frame_ms"] = last;
      const double slicePeak = static_cast<double>(heap_counter::Peak() - start);
      state.counters["slice_heap_peak_bytes_per_line"] = slicePeak / lines;
    }
  }
  state.counters["lines"] = lines;
}

void Sizes(benchmark::internal::Benchmark* b) {
  const char* named = std::getenv("ZU_DRAWING_LINES");
  std::stringstream list(named != nullptr && *named != '\0' ? named : "100000,1400000");
  for (std::string item; std::getline(list, item, ',');) b->Arg(std::stoll(item));
}
BENCHMARK(BM_ProgramDrawing)->Apply(Sizes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
