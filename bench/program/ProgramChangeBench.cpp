// What a change of a loaded program costs the window, on the generated plasma
// nests of 100,000 and 1,400,000 lines (gen_nest.py beside the checkout;
// ZU_CHANGE_LINES="100000,..." other sizes), loaded as the operator's road
// loads them (1.5 mm kerf, hole optimizer). The changes: a part unticked in
// the parts list (a reset is the same work), a new kerf, an alignment.
//
// Counters, per change:
//   <change>_in_place_ms   the program changed where it is, on the window:
//                          what the window was held before the change was
//                          made beside it
//   <change>_beside_ms     what the rebuild's thread now does: the cut path
//                          (or the program from its document), its index
//                          and the contours
//   <change>_window_ms     what the window still does: the changed program
//                          put in place under the lock, the estimate
//                          planned and the contours taken over (what was
//                          replaced is freed beside the window)
//   close_in_place_ms      the program closed where it is, on the window
//                          (its parts, cut path and drawing freed there)
//   close_window_ms        what a close now does on the window: the parts
//                          taken out under the lock, the empty program and
//                          its drawing made
//   close_beside_ms        freeing what the close took out, beside it
//   restore_in_place_ms    saved work restored where it is, on the window:
//                          the work file read and adopted, the program
//                          drawn again, the one it replaced freed
//   restore_beside_ms      what the restore's thread now does: the work
//                          file read, the program ordered and drawn
//   restore_window_ms      what the window still does: the read program
//                          put in place, its estimate planned and its
//                          contours taken over (what it replaced is freed
//                          beside the window)
//   (a job the work file is too large for is not measured)
// The scene's own drawing of the new contours (its GL buffers) is not
// counted here.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "params/MachineParameters.h"
#include "motion/WorkFile.h"
#include "parts/CncProgram.h"
#include "parts/ProgramArchive.h"
#include "parts/CncProgramFile.h"
#include "parts/ProgramDisplayList.h"
#include "parts/QuadTree.h"
#include "support/InstalledNest.h"
#include "support/NestFile.h"

namespace {

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

template <class Step>
double TimeMs(Step&& step) {
  const auto began = std::chrono::steady_clock::now();
  step();
  return MsSince(began);
}

// The nest installed, with a part switched off as the operator unticks it.
struct Loaded : nest_file::InstalledNest {
  void Untick(std::size_t part) {
    std::vector<PartTreeNode*> parts = program.processed.SortedChildren();
    if (parts.empty()) return;
    PartTreeNode* node = parts[part % parts.size()];
    node->partEnabled.store(false);
    node->SetEnabled(false);
    for (PartTreeNode* child : node->SortedChildren()) child->SetEnabled(false);
  }
};

// A program made again from the loaded one's document with a kerf or a
// rotation, as the rebuild's thread makes it.
std::unique_ptr<CncProgram> Remade(CncProgram& live, float kerf, float rotation) {
  auto made = std::make_unique<CncProgram>();
  made->TakeLoadSettings(live);
  made->kerf = kerf;
  made->holeOptimizerEnabled = live.holeOptimizerEnabled;
  made->holeOptimizerMaxHoleSize = live.holeOptimizerMaxHoleSize;
  made->holeOptimizerSpeed = live.holeOptimizerSpeed;
  made->rotation = rotation;
  made->transform.SetIdentity();
  made->transform.RotateZ(std::sin(rotation), std::cos(rotation));
  return made;
}

void BM_ProgramChange(benchmark::State& state) {
  const std::string& file = nest_file::NestFile(state.range(0));
  if (!std::filesystem::exists(file)) {
    state.SkipWithError(("no nest: run " + nest_file::Generator()).c_str());
    return;
  }
  for (auto _ : state) {
    Loaded loaded;
    if (!loaded.Load(file)) {
      state.SkipWithError("load failed");
      break;
    }
    CncProgram& program = loaded.program;
    ProgramDisplayList& list = loaded.list;

    // A part unticked.
    loaded.Untick(1);
    state.counters["parts_in_place_ms"] = TimeMs([&] { list.Regenerate(false); });
    loaded.Untick(3);
    {
      Profile::SegmentList path;
      PickablePathPtr index;
      ContourList contours;
      state.counters["parts_beside_ms"] = TimeMs([&] {
        program.MakeCutPathApart(path, index);
        contours = list.ContoursWithCutPath(program, path);
      });
      state.counters["parts_window_ms"] = TimeMs([&] {
        program.TakeCutPath(path, index);
        program.PlanEstimate();
        contours = list.TakeContours(std::move(contours));
      });
    }

    // A new kerf, then an alignment: in place, then beside.
    state.counters["kerf_in_place_ms"] = TimeMs([&] {
      (void)program.SetKerf(1.2f, true);
      list.Regenerate(false);
    });
    state.counters["align_in_place_ms"] = TimeMs([&] {
      (void)program.SetRotation(0.1f);
      list.Regenerate(false);
    });
    const std::pair<const char*, std::pair<float, float>> changes[] = {{"kerf", {1.5f, 0.1f}},
                                                                        {"align", {1.5f, 0.0f}}};
    for (const auto& [name, setting] : changes) {
      std::unique_ptr<CncProgram> made;
      std::map<std::string, int> off;
      ContourList contours;
      const std::string key(name);
      state.counters[key + "_beside_ms"] = TimeMs([&] {
        made = Remade(program, setting.first, setting.second);
        off = program.SwitchedOffByName();
        if (!made->ProgramChangedFrom(program.document)) return;
        made->SwitchOffByName(off);
        contours = list.PrepareContoursOf(*made, false);
      });
      state.counters[key + "_window_ms"] = TimeMs([&] {
        const std::map<std::string, int> now = program.SwitchedOffByName();
        program.TakeRebuilt(*made);
        program.rotation = made->rotation;
        program.transform = made->transform;
        program.PlanEstimate();
        contours = list.TakeContours(std::move(contours));
        benchmark::DoNotOptimize(now == off);
      });
    }

    // Saved work restored over the loaded program.
    {
      const std::string work = file + ".work";
      WorkJob job;
      // A job past the work file's size limit is never saved, so never
      // restored: no counter.
      MachineParameters parameters;
      if (SaveWorkFile(work, job, program, nullptr)) {
        state.counters["restore_in_place_ms"] = TimeMs([&] {
          WorkJob read;
          CncProgram decoded;
          if (!LoadWorkFile(work, read, decoded, nullptr)) return;
          decoded.UpdateBounds();
          AdoptProgram(program, decoded);
          program.EstimateRunTime(parameters);
          list.Regenerate(false);
        });
        WorkJob read;
        auto decoded = std::make_unique<CncProgram>();
        ContourList contours;
        CncProgram::EstimatePlan plan;
        state.counters["restore_beside_ms"] = TimeMs([&] {
          if (!LoadWorkFile(work, read, *decoded, nullptr)) return;
          contours = list.PrepareContoursOf(*decoded, false);
          program.CopyPlanSpeeds(plan);
          (void)CncProgram::PlanApart(decoded->processed.cutPath, plan);
        });
        state.counters["restore_window_ms"] = TimeMs([&] {
          AdoptProgram(program, *decoded);
          program.TakePlan(plan);
          contours = list.TakeContours(std::move(contours));
        });
      }
      std::filesystem::remove(work);
    }

    // A close: beside the window, then, on the nest loaded again, in place.
    {
      auto closed = std::make_unique<CncProgram>();
      ContourList contours;
      state.counters["close_window_ms"] = TimeMs([&] {
        closed->kerf = program.kerf;
        closed->TakeLoaded(program);
        (void)program.Clear();
        contours = list.TakeContours({});
        list.Regenerate(false);
      });
      state.counters["close_beside_ms"] = TimeMs([&] {
        closed.reset();
        contours = ContourList();
      });
    }
    Loaded again;
    if (!again.Load(file)) {
      state.SkipWithError("load failed");
      break;
    }
    state.counters["close_in_place_ms"] = TimeMs([&] {
      (void)again.program.Clear();
      again.list.Regenerate(false);
    });
  }
}

void Sizes(benchmark::internal::Benchmark* bench) {
  const char* named = std::getenv("ZU_CHANGE_LINES");
  std::istringstream sizes(named != nullptr && *named != '\0' ? named : "100000,1400000");
  std::string size;
  while (std::getline(sizes, size, ',')) bench->Arg(std::stoll(size));
}

BENCHMARK(BM_ProgramChange)->Apply(Sizes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
