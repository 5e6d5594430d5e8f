#pragma once
// The dialogs' rules that need no GUI: which files the program dialogs list,
// which names may be saved, the step-rate limit of an axis, the manual-cut
// target, the axes a referencing run takes, and when an edited cut-chart row
// must be stored as a new row. The dialogs call these; tests check them alone.

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/GeometryTypes.h"
#include "cutcharts/CutChartTypes.h"

// Extensions in lower case; the presenter lower-cases a file's extension
// before it looks it up, so files match in any letter case.
const std::set<std::string>& ProgramExtensions();  // load dialog, programs
const std::set<std::string>& DxfExtensions();      // load dialog, drawings to import
const std::set<std::string>& SaveExtensions();     // save dialog: exactly the names it can write

// Saved names: only ASCII letters and digits, "_", "." and "-", ending in one
// of the save extensions written in lower case. The rule keeps folder
// separators and blanks out of names the operator types.
bool IsValidSaveName(const std::string& name);

// The board steps at most this many pulses per second on one axis.
inline constexpr float kMaxStepRate = 250000.0f;  // pulses/s
// Pulses per mm typed for an axis moving at `velocity` (mm/s), held so the
// step rate stays within 1 .. kMaxStepRate.
float LimitPulsesPerMm(float pulsesPerMm, float velocity);
// Velocity typed in mm/min for an axis of `pulsesPerMm`; gives mm/s, held so
// the step rate stays within 1 .. kMaxStepRate.
float LimitVelocity(float velocityMmPerMin, float pulsesPerMm);

// The tool position moved by dx, dy (mm); the other axes stay.
Position ManualCutTarget(const Position& tool, float dx, float dy);

// Axis ticks of the reference dialog, by axis number 0 X .. 5 C; only Z is
// ticked at first.
struct ReferenceTicks {
    std::array<bool, 6> ticked{false, false, true, false, false, false};

    // The ticked axes in the machine's homing order; numbers outside 0 .. 5
    // in the order are skipped.
    std::vector<int32_t> Chosen(const std::vector<int32_t>& order) const;
};
inline constexpr const char* kAxisLetters[6] = {"X", "Y", "Z", "A", "B", "C"};

// A cut-chart row is identified by its rowid only within the list it was read
// from (process, material and quality for plasma, nozzle for oxy-fuel). Once
// the edited row's list key differs from the row it was read as, saving it
// would move that other row to another list: the rowid to save under is then
// 0, which inserts a new row.
int32_t RowIdToSave(const RirovoParameter& edited, const RirovoParameter& readAs);
int32_t RowIdToSave(const OxycutParameter& edited, const OxycutParameter& readAs);

// Fixed option lists, shown untranslated; the stored value is the index.
const std::vector<std::string>& DebounceOptions();
const std::vector<std::string>& PulseTypeOptions();
const std::vector<std::string>& ImportUnitOptions();
// The lead types' names, translated at first use; the index is the LeadType.
const std::vector<std::string>& LeadTypeOptions();
