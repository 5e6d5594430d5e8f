// Frame time of the table scene with a program of about 100,000 cut-path
// segments, against the same frame with no program, in a 1300 x 768 window
// (run under xvfb-run; without a display the benchmarks report an error).
// The display lists are built once before the timed frames, as the view
// does between program changes: a frame replays them and draws the markers.
// Counters: segments, empty_frame_ms (the baseline measured in the same
// run) and ratio (frame time over the baseline). The rebuild benchmark shows
// what a program change costs.

#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>
#include <string>

#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"
#include "parts/CncProgram.h"
#include "render/Camera.h"
#include "render/GLCncScene.h"
#include "support/SceneStage.h"

namespace {

using scene_stage::kHeight;
using scene_stage::kWidth;
constexpr int kParts = 1960;
constexpr int kColumns = 49;
constexpr int kTeeth = 24;  // saw-tooth steps on the top edge

// A 30 x 20 part with a saw-tooth top edge: 51 cut segments with its rapid
// and torch switches.
void AppendPart(std::ostringstream& out, double x, double y) {
  out << "G00 X" << x << " Y" << y << "\nM3\nG01 X" << x << " Y" << y + 20 << "\n";
  for (int i = 1; i <= 2 * kTeeth; ++i) {
    out << "G01 X" << x + 30.0 * i / (2 * kTeeth) << " Y" << (i % 2 != 0 ? y + 19 : y + 20) << "\n";
  }
  out << "G01 X" << x + 30 << " Y" << y << "\nG01 X" << x << " Y" << y << "\nM5\n";
}

std::string MakeProgram() {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(3);
  out << "G21 G90\n";
  for (int p = 0; p < kParts; ++p) {
    AppendPart(out, 10 + 40.0 * (p % kColumns), 10 + 30.0 * (p / kColumns));
  }
  out << "M30\n";
  return out.str();
}

// One hidden window, the program and the camera, shared by the benchmarks.
struct Stage {
  GLFWwindow* window = nullptr;
  CncProgram program;
  scene_stage::Sources sources{&program};
  CameraPersp camera;
  size_t segments = 0;

  bool Open() {
    if (window != nullptr) {
      return true;
    }
    window = scene_stage::Window("render bench");
    if (window == nullptr) {
      return false;
    }
    // An idle tool beside a stop position, both in the program's area.
    sources.tool = {500, 500, 0, 0, 0, 0};
    sources.stopState = 1;
    sources.stop = {480, 520, 0, 0, 0, 0};
    GcInterpreter interpreter;
    GcDOM document;
    (void)interpreter.LoadText(MakeProgram(), document);
    if (!program.SetDocument(document)) {
      return false;
    }
    sources.list.Regenerate(false);
    segments = program.processed.cutPath.size();
    ZoomToFit(camera, sources.list.Contours().bounds, static_cast<float>(kWidth) / kHeight);
    return true;
  }

  // A scene drawing the stage's program (or nothing, while not loaded).
  void Attach(GLCncScene& scene) { sources.Attach(scene); }

  // One frame as the view draws it, finished by the GL.
  void Frame(GLCncScene& scene) { scene_stage::Frame(scene, sources, camera); }
};

Stage& TheStage() {
  static Stage stage;
  return stage;
}

// Mean milliseconds of n frames of the scene.
double MeanFrameMs(Stage& stage, GLCncScene& scene, int n) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    stage.Frame(scene);
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / n;
}

void BM_EmptySceneFrame(benchmark::State& state) {
  Stage& stage = TheStage();
  if (!stage.Open()) {
    state.SkipWithError("no display for a GL context");
    return;
  }
  stage.sources.loaded = false;
  GLCncScene scene;
  stage.Attach(scene);
  scene.RequestRebuild(0);
  stage.Frame(scene);
  for (auto _ : state) {
    stage.Frame(scene);
  }
}
BENCHMARK(BM_EmptySceneFrame)->Unit(benchmark::kMillisecond);

void BM_ProgramSceneFrame(benchmark::State& state) {
  Stage& stage = TheStage();
  if (!stage.Open()) {
    state.SkipWithError("no display for a GL context");
    return;
  }
  GLCncScene empty;
  stage.Attach(empty);
  stage.sources.loaded = false;
  empty.RequestRebuild(0);
  stage.Frame(empty);
  const double emptyMs = MeanFrameMs(stage, empty, 50);

  stage.sources.loaded = true;
  GLCncScene scene;
  stage.Attach(scene);
  scene.RequestRebuild(0);
  stage.Frame(scene);  // builds the lists once
  double totalMs = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    stage.Frame(scene);
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++frames;
  }
  state.counters["segments"] = static_cast<double>(stage.segments);
  state.counters["empty_frame_ms"] = emptyMs;
  state.counters["ratio"] = frames > 0 ? totalMs / static_cast<double>(frames) / emptyMs : 0;
}
BENCHMARK(BM_ProgramSceneFrame)->Unit(benchmark::kMillisecond);

void BM_ProgramFullRebuild(benchmark::State& state) {
  Stage& stage = TheStage();
  if (!stage.Open()) {
    state.SkipWithError("no display for a GL context");
    return;
  }
  stage.sources.loaded = true;
  GLCncScene scene;
  stage.Attach(scene);
  for (auto _ : state) {
    scene.RequestRebuild(0);
    stage.Frame(scene);
  }
  state.counters["segments"] = static_cast<double>(stage.segments);
}
BENCHMARK(BM_ProgramFullRebuild)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
