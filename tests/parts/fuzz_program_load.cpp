// libFuzzer target: arbitrary bytes as a program file through the whole road
// of a load (header, part list, hole optimizer, kerf, cut path, segment
// index), then ordering, picking and a save that must load again. Any crash,
// sanitizer report or hang is a finding, and so is a saved file that does not
// load. The scratch files live in the system's temporary folder.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "parts/CncProgram.h"
#include "parts/CncProgramFile.h"

namespace {

std::filesystem::path ScratchFile(const char* suffix) {
  std::random_device random;
  return std::filesystem::temp_directory_path() /
         ("zu_fuzz_program_" + std::to_string(random()) + suffix);
}

struct Scratch {
  std::filesystem::path input = ScratchFile(".nc");
  std::filesystem::path saved = ScratchFile(".saved.nc");
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove(input, ignored);
    std::filesystem::remove(saved, ignored);
  }
};

// Looks at what the save writes: the preamble and the path the parts make
// (the source list keeps no cut path of its own).
bool HasArcOutsideThePlane(const LoadedParts& list) {
  Profile::SegmentList path;
  list.MakeCutPath(path);
  const auto outside = [](const SegmentPtr& s) {
    const auto* arc = dynamic_cast<const PSegmentArcMove*>(s.get());
    return arc != nullptr && arc->normal.z == 0;
  };
  return std::any_of(list.Preamble().begin(), list.Preamble().end(), outside) ||
         std::any_of(path.begin(), path.end(), outside);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  std::ofstream(scratch.input, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                         static_cast<std::streamsize>(size));
  CncProgramFile file(GcMillimetre, GcDistanceMode::Absolute,
                      size % 2 == 0 ? GcDistanceMode::Incremental : GcDistanceMode::Absolute);
  file.options.KerfEnable = true;
  file.options.Kerf = 0.5f;
  file.options.HoleOptimizerEnabled = true;
  file.options.HoleOptimizerMaxHoleSize = 20;
  file.options.HoleOptimizerSpeed = 60;
  CncProgram program;
  ProgramLoadMessages messages;
  if (!file.Load(scratch.input.string(), program, messages)) return 0;

  program.Reorder(true);
  Point foot;
  (void)program.FindNearestSegment(Point(10, 10), foot, 1000);
  (void)program.NoTorchOnAhead();
  (void)program.CurrentSegment();
  (void)program.PickNearestPoint(Point(10, 10), foot, 1000);
  (void)program.ExtractProfile(-1);

  if (!file.Save(scratch.saved.string(), program)) {
    std::fprintf(stderr, "a loaded program could not be saved\n");
    std::abort();
  }
  // Arcs outside the x-y plane are written without plane words; everything
  // else must load again.
  if (HasArcOutsideThePlane(program.source)) return 0;
  CncProgramFile reader(GcMillimetre, GcDistanceMode::Absolute, GcDistanceMode::Incremental);
  CncProgram again;
  // An arc whose two radii differ by almost the reader's tolerance may pass
  // it once and not again after its centre was cut to 0.01 mm: no finding.
  if (!reader.Load(scratch.saved.string(), again, messages) && messages.back().code != 152) {
    std::fprintf(stderr, "a saved program does not load: code %d at line %d\n", messages.back().code,
                 messages.back().line);
    std::abort();
  }
  return 0;
}
