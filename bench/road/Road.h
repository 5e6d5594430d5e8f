#pragma once
// The road an operator's file takes through the program, as one call the
// road benchmark and the zu_road command share.
//
// A drawing (.dxf) is imported with an arc lead-in of 5 mm and a
// perpendicular lead-out of 2 mm and written as a program beside the output;
// that program, or a program given directly, is loaded (a drawing's with a
// 1.5 mm kerf and the hole optimizer at 15 mm and 60 %, a program's with what
// its own header says), its cuts ordered, its run time estimated for the
// plasma table of the benchmarks, and saved.

#include <string>

namespace road {

struct Options {
  // Stop after the load: no order, estimate or save.
  bool loadOnly = false;
  // Only read the program into its document (the interpreter's part of a
  // load): no parts, kerf or cut path.
  bool parseOnly = false;
  // Where the written and saved programs go: "" keeps them in memory only
  // as far as the road allows (the drawing's program still needs a file).
  std::string outputStem;
};

struct Result {
  bool ok = false;
  std::string error;
  // Milliseconds of each step; 0 for a step not taken.
  double importMs = 0, writeMs = 0, loadMs = 0, orderMs = 0, estimateMs = 0, saveMs = 0;
  std::size_t segments = 0;  // of the cut path; the document's nodes when parsing only
  float estimatedSeconds = 0;
};

// Takes input down the road. With an output stem the drawing's program is
// written to STEM.dxf.nc and the saved program to STEM.saved.nc; without one
// they go to the temporary folder and are removed.
Result Run(const std::string& input, const Options& options);

}  // namespace road
