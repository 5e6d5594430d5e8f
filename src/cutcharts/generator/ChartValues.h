#pragma once

// The values of the generated plasma chart: voltage, feed rate, heights,
// pierce time and kerf of every row, from physical trends scaled to the rows
// known exactly, within the chart's bounds and zero counts.

#include <array>
#include <vector>

#include "cutcharts/generator/ChartPlan.h"

namespace chartgen {

enum Field { kVoltage = 0, kFeed, kCutHeight, kPierceHeight, kPierceTime, kKerf, kFieldCount };
// +1: the value rises with the plate thickness; -1: it falls.
constexpr int kTrend[kFieldCount] = {+1, -1, +1, +1, +1, +1};

struct Row {
    int run = 0;
    int torch = 0, process = 0, material = 0, quality = 0;
    double amps = 0;  // the process's current
    Family family = Family::Plain;
    int gauge = 0;
    double mm = 0;
    // voltage V, feed mm/min, cut height mm, pierce height mm, pierce time s, kerf mm
    std::array<double, 6> v{};
    bool pinned = false;
    bool blank = false;  // the one row keyed without any values
};

// One row per thickness of every run, in chart order, with its values.
std::vector<Row> FillValues(const std::vector<Run>& runs);

}  // namespace chartgen
