#pragma once

#include <cstdint>
#include <string>
#include <vector>

class MachineParameters;

// The cut settings a program file carries in its "(*ZU " header comment and
// the work file keeps: each field has the unit of the machine parameter of
// the same name (mm, s, V, mm/min; HoleOptimizerSpeed is a percentage of the
// cutting feed rate).
struct WorkOptions {
    int32_t present = 0;  // 1 when read from a file header
    int32_t MachineMode = 0;
    bool ThcEnabled = false;
    float SetPointVoltage = 0;
    float PierceHeight = 0;
    float PierceTime = 0;
    float CuttingHeight = 0;
    float TorchOffDistance = 0;
    float OxyCutPreHeatTime = 0;
    float OxyCutPreHeatHeight = 0;
    float OxyCutPierceTime = 0;
    float OxyCutPierceHeight = 0;
    float OxyCutCuttingHeight = 0;
    bool HoleOptimizerEnabled = false;
    float HoleOptimizerMaxHoleSize = 0;
    float HoleOptimizerSpeed = 0;
    bool TouchSensorEnabled = false;
    bool TouchOptimizeEnable = false;
    float TouchMaximumDistance = 0;
    bool KerfEnable = false;
    float Kerf = 0;
    float CuttingFeedRate = 0;

    bool operator==(const WorkOptions&) const = default;

    // Copies the 21 settings from the parameters of the same names; present
    // and the modified flags are left alone. The first form reads the
    // process-wide set.
    void FromParameters();
    void FromParameters(const MachineParameters& parameters);
    // Writes the settings back. MachineMode is always stored and marked
    // modified; every other parameter only when it differs (a NaN always
    // does), so an unchanged one keeps its value and its flag.
    void ToParameters() const;
    void ToParameters(MachineParameters& parameters) const;
};

// The opening of a header comment as the reader gives its text: "*ZU ".
inline constexpr char kWorkOptionsTag[] = "*ZU ";

// The 21 "key:value " pairs in header order. Flags are 0 or 1, the machine
// mode an integer, every other value the shortest text that reads back as the
// same float.
std::string FormatWorkOptions(const WorkOptions& options);

// Fills every field but present from header text (the comment text after
// "*ZU "): a missing key reads as 0, unknown keys are ignored. Never fails.
void ParseWorkOptions(const std::string& text, WorkOptions& options);

// The header as comment lines, each "(*ZU " + pairs + ")". One line normally;
// values so long that one line would pass the reader's line limit continue on
// further header lines, so a saved file always loads again.
std::vector<std::string> WorkOptionsHeaderLines(const WorkOptions& options);

// The longest line, line end excluded, that the G-code reader accepts.
inline constexpr size_t kMaxProgramLineLength = 253;
