/*
 * Turns an input path into one timed pass through import, load, ordering, estimate and save. A
 * drawing is first converted to a program on disk, and from there both kinds of input take the
 * same path. A single start time is handed from step to step, so each figure covers the work since
 * the previous reading. A failing step returns at once with ok still false, its error text set and
 * the times measured so far kept.
 */
#include "Road.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"
#include "parts/CncProgram.h"
#include "parts/CncProgramFile.h"
#include "parts/DxfImport.h"
#include "parts/Lead.h"

#include "support/PlasmaTable.h"

namespace road {
namespace {

using Clock = std::chrono::steady_clock;

// Works as a lap timer: readings 12 ms and 20 ms after the start return 12 and 8, because began
// moves up to now.
double MsSince(Clock::time_point& began) {
  const auto now = Clock::now();
  const double ms = std::chrono::duration<double, std::milli>(now - began).count();
  began = now;
  return ms;
}

// Goes by the name alone, ignoring case, so "PART.DXF" counts as a drawing.
bool IsDrawing(const std::string& input) {
  std::string ext = std::filesystem::path(input).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".dxf";
}

}  // namespace

Result Run(const std::string& input, const Options& options) {
  Result result;
  const bool keep = !options.outputStem.empty();
  // The process id keeps concurrent processes apart; calls within one process reuse the same
  // names, so they must not overlap.
  const std::string stem =
      keep ? options.outputStem
           : (std::filesystem::temp_directory_path() / ("zu-road-" + std::to_string(::getpid()))).string();
  const std::string written = stem + ".dxf.nc";
  const std::string saved = stem + ".saved.nc";
  std::string program = input;
  auto began = Clock::now();

  CncProgramFile loader(GcMillimetre, GcDistanceMode::Absolute, GcDistanceMode::Incremental);
  if (IsDrawing(input)) {
    std::string error;
    const Profile path = ImportDxfFile(input, 1.0f, LeadArc, LeadPerpendicular, 5.0f, 2.0f, &error);
    if (path.empty()) {
      result.error = "import: " + error;
      return result;
    }
    result.importMs = MsSince(began);
    GcDOM document;
    path.ToGcDOM(document);
    if (GcDOM::SaveGcode(written, document) != 0) {
      result.error = "cannot write " + written;
      return result;
    }
    result.writeMs = MsSince(began);
    program = written;
    loader.options.KerfEnable = true;
    loader.options.Kerf = 1.5f;
    loader.options.HoleOptimizerEnabled = true;
    loader.options.HoleOptimizerMaxHoleSize = 15;
    loader.options.HoleOptimizerSpeed = 60;
  }

  // Takes only the units and modes from the loader; the kerf and hole settings above have no
  // effect here.
  if (options.parseOnly) {
    GcDOM document;
    GcInterpreter interpreter;
    interpreter.lengthUnit = loader.lengthUnits;
    interpreter.distanceMode = loader.distanceMode;
    interpreter.arcCentreMode = loader.arcCentreMode;
    const int32_t parsed = interpreter.LoadFile(program, document);
    result.loadMs = MsSince(began);
    if (!keep && program == written) std::remove(written.c_str());
    if (parsed != 1) {
      result.error = "load refused: code " + std::to_string(parsed);
      return result;
    }
    result.segments = document.size();
    result.ok = true;
    return result;
  }

  CncProgram loaded;
  ProgramLoadMessages messages;
  const bool load = loader.Load(program, loaded, messages);
  result.loadMs = MsSince(began);
  // Removed after the reading, so loadMs excludes it, and before the check, so a refused load
  // leaves no converted file behind.
  if (!keep && program == written) std::remove(written.c_str());
  if (!load) {
    result.error = "load refused";
    for (const auto& m : messages) result.error += ": code " + std::to_string(m.code) + " line " + std::to_string(m.line);
    return result;
  }
  result.segments = loaded.processed.cutPath.size();
  if (!options.loadOnly) {
    loaded.Reorder(true);
    result.orderMs = MsSince(began);
    loaded.EstimateRunTime(PlasmaTable());
    result.estimatedSeconds = loaded.EstimatedTime();
    result.estimateMs = MsSince(began);
    const bool save = loader.Save(saved, loaded);
    result.saveMs = MsSince(began);
    if (!keep) std::remove(saved.c_str());
    if (!save) {
      result.error = "cannot write " + saved;
      return result;
    }
    // Replaces the count taken before ordering.
    result.segments = loaded.processed.cutPath.size();
  }
  result.ok = true;
  return result;
}

}  // namespace road
