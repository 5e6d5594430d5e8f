#pragma once

// The layout of the generated plasma chart: which runs (torch, process,
// material, quality flag) it holds, in which order, how many rows each, and
// the plate thickness of every row.

#include <string>
#include <vector>

namespace chartgen {

inline constexpr int kAluminium = 3;
inline constexpr int kCarbonSteel = 1;
inline constexpr int kStainless = 2;
// Blocks of one power source come in this order.
inline constexpr int kBlockOrder[3] = {kAluminium, kCarbonSteel, kStainless};
// The sheet-gauge id of the "None" size, thickness 0.
inline constexpr int kNoneGauge = 0;

// Reports a broken rule on stderr and ends the tool with exit code 1.
[[noreturn]] void Fail(const std::string& what);
void Require(bool ok, const std::string& what);

// The thickness in mm of a sheet-gauge row.
double GaugeMm(int gauge);

enum class Family { Plain = 0, FineCut = 1, LsFineCut = 2 };

// The consecutive rows of one torch, process, material and quality flag.
struct Run {
    int torch = 0;
    int system = 0;  // the torch's power source
    int process = 0;
    double amps = 0;  // the process's current
    Family family = Family::Plain;
    int material = 0;
    int quality = 0;
    int length = 0;
    bool fixedLength = false;
    std::vector<int> gauges;        // thickness of each row as a sheet-gauge id, in row order
    bool fixedThickness = false;    // the sequence is given whole
    double minMm = -1;              // lower end of the range when set
    double maxMm = -1;              // upper end of the range when set
    bool noneFirst = false;         // the first row is the "None" size
};

// Every run of the chart in chart order, with its thicknesses. With report
// set, writes the run and combination counts to stderr.
std::vector<Run> PlanRuns(bool report);

}  // namespace chartgen
