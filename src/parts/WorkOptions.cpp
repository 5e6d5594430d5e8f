/*
 * Carries the cut settings between three forms: the WorkOptions fields, the machine parameters and
 * the header text of a program file. Two tables of member pointers drive the copying, one pairing
 * fields with header keys and one pairing them with parameters, and the functions walk a table
 * instead of naming each field. A new setting therefore needs a row in both tables and a new row
 * count. MachineMode has a header key but is copied to and from the parameters by hand, outside
 * the second table.
 */
#include "parts/WorkOptions.h"

#include <cmath>
#include <map>
#include <utility>
#include <variant>

#include "core/MotionTypes.h"
#include "core/NumberText.h"
#include "core/StringUtils.h"
#include "params/MachineParameters.h"

namespace {

using Field = std::variant<int32_t WorkOptions::*, bool WorkOptions::*, float WorkOptions::*>;

// One row serves both writing and parsing, so a key cannot be written under one name and looked up
// under another. The variant keeps the field's type, which the parser needs to convert the number.
struct HeaderKey {
    const char* key;
    Field field;
};

// Header order; it differs from the field order (spv before pte).
const HeaderKey kHeaderKeys[] = {
    {"mod", &WorkOptions::MachineMode},
    {"spv", &WorkOptions::SetPointVoltage},
    {"pte", &WorkOptions::ThcEnabled},
    {"pph", &WorkOptions::PierceHeight},
    {"ppd", &WorkOptions::PierceTime},
    {"pch", &WorkOptions::CuttingHeight},
    {"pto", &WorkOptions::TorchOffDistance},
    {"ohd", &WorkOptions::OxyCutPreHeatTime},
    {"ohh", &WorkOptions::OxyCutPreHeatHeight},
    {"opd", &WorkOptions::OxyCutPierceTime},
    {"oph", &WorkOptions::OxyCutPierceHeight},
    {"och", &WorkOptions::OxyCutCuttingHeight},
    {"hoe", &WorkOptions::HoleOptimizerEnabled},
    {"hos", &WorkOptions::HoleOptimizerMaxHoleSize},
    {"hof", &WorkOptions::HoleOptimizerSpeed},
    {"te", &WorkOptions::TouchSensorEnabled},
    {"to", &WorkOptions::TouchOptimizeEnable},
    {"td", &WorkOptions::TouchMaximumDistance},
    {"ke", &WorkOptions::KerfEnable},
    {"kw", &WorkOptions::Kerf},
    {"fr", &WorkOptions::CuttingFeedRate},
};
// Catches a row added or lost, but not two rows whose fields were swapped.
static_assert(std::size(kHeaderKeys) == 21);

std::string FormatFloat(float v) { return FormatShortest(v); }

std::string FormatPair(const WorkOptions& o, const HeaderKey& k) {
    std::string value = std::visit(
        [&o](auto member) -> std::string {
            using T = std::remove_reference_t<decltype(o.*member)>;
            if constexpr (std::is_same_v<T, bool>) {
                return (o.*member) ? "1" : "0";
            } else if constexpr (std::is_same_v<T, int32_t>) {
                return std::to_string(o.*member);
            } else {
                return FormatFloat(o.*member);
            }
        },
        k.field);
    // The trailing space separates this pair from the next, so callers can join pairs without
    // adding anything: a pierce height of 1.5 gives "pph:1.5 ".
    return std::string(k.key) + ":" + value + " ";
}

// The 20 settings after MachineMode, in field order, each with the parameter
// it mirrors.
using Link = std::variant<std::pair<bool WorkOptions::*, ParameterBool MachineParameters::*>,
                          std::pair<float WorkOptions::*, ParameterFloat MachineParameters::*>>;

// The variant admits only bool with ParameterBool and float with ParameterFloat, so a row mixing
// the two does not compile. Two float rows with their parameters exchanged would compile, so check
// the names on both sides.
const Link kParameterLinks[] = {
    std::pair{&WorkOptions::ThcEnabled, &MachineParameters::ThcEnabled},
    std::pair{&WorkOptions::SetPointVoltage, &MachineParameters::SetPointVoltage},
    std::pair{&WorkOptions::PierceHeight, &MachineParameters::PierceHeight},
    std::pair{&WorkOptions::PierceTime, &MachineParameters::PierceTime},
    std::pair{&WorkOptions::CuttingHeight, &MachineParameters::CuttingHeight},
    std::pair{&WorkOptions::TorchOffDistance, &MachineParameters::TorchOffDistance},
    std::pair{&WorkOptions::OxyCutPreHeatTime, &MachineParameters::OxyCutPreHeatTime},
    std::pair{&WorkOptions::OxyCutPreHeatHeight, &MachineParameters::OxyCutPreHeatHeight},
    std::pair{&WorkOptions::OxyCutPierceTime, &MachineParameters::OxyCutPierceTime},
    std::pair{&WorkOptions::OxyCutPierceHeight, &MachineParameters::OxyCutPierceHeight},
    std::pair{&WorkOptions::OxyCutCuttingHeight, &MachineParameters::OxyCutCuttingHeight},
    std::pair{&WorkOptions::HoleOptimizerEnabled, &MachineParameters::HoleOptimizerEnabled},
    std::pair{&WorkOptions::HoleOptimizerMaxHoleSize, &MachineParameters::HoleOptimizerMaxHoleSize},
    std::pair{&WorkOptions::HoleOptimizerSpeed, &MachineParameters::HoleOptimizerSpeed},
    std::pair{&WorkOptions::TouchSensorEnabled, &MachineParameters::TouchSensorEnabled},
    std::pair{&WorkOptions::TouchOptimizeEnable, &MachineParameters::TouchOptimizeEnable},
    std::pair{&WorkOptions::TouchMaximumDistance, &MachineParameters::TouchMaximumDistance},
    std::pair{&WorkOptions::KerfEnable, &MachineParameters::KerfEnable},
    std::pair{&WorkOptions::Kerf, &MachineParameters::Kerf},
    std::pair{&WorkOptions::CuttingFeedRate, &MachineParameters::CuttingFeedRate},
};
// MachineMode is the one header key without a link: 20 rows here against 21 there. A setting added
// to just one table stops the build.
static_assert(std::size(kParameterLinks) == std::size(kHeaderKeys) - 1);

}  // namespace

void WorkOptions::FromParameters() { FromParameters(MachineParameters::Instance()); }

void WorkOptions::FromParameters(const MachineParameters& parameters) {
    MachineMode = static_cast<int32_t>(parameters.MachineMode.Get());
    for (const Link& link : kParameterLinks) {
        // Member selection binds tighter than the pointer-to-member operators, so pair.first needs
        // no brackets, while the parameter must be bracketed before Get is called on it.
        std::visit([&](auto pair) { this->*pair.first = (parameters.*pair.second).Get(); }, link);
    }
}

void WorkOptions::ToParameters() const { ToParameters(MachineParameters::Instance()); }

void WorkOptions::ToParameters(MachineParameters& parameters) const {
    parameters.MachineMode.Set(MachineMode);
    // The bool and float parameters store and mark a value only when it
    // differs from theirs (NaN always differs).
    for (const Link& link : kParameterLinks) {
        // This also stores the set point as it was read. The clamped value below replaces it, so
        // that step has to stay after the loop.
        std::visit([&](auto pair) { (parameters.*pair.second).Set(this->*pair.first); }, link);
    }
    // A file may hold a set point the torch-height control does not take.
    // A NaN is kept as read, as every other option is.
    if (!std::isnan(SetPointVoltage))
        parameters.SetPointVoltage.Set(ClampSetPointVoltage(SetPointVoltage));
}

std::string FormatWorkOptions(const WorkOptions& options) {
    std::string text;
    for (const HeaderKey& k : kHeaderKeys) {
        text += FormatPair(options, k);
    }
    return text;
}

// Walks the key table rather than the parsed values, so each listed field is assigned and nothing
// from earlier use of options survives. Text with only "ke:1 kw:1.5" sets KerfEnable and Kerf and
// clears the other 19.
void ParseWorkOptions(const std::string& text, WorkOptions& options) {
    const std::map<std::string, float> values = ParseKeyValues(text);
    for (const HeaderKey& k : kHeaderKeys) {
        const auto found = values.find(k.key);
        const float v = found == values.end() ? 0.0f : found->second;
        std::visit(
            [&options, v](auto member) {
                using T = std::remove_reference_t<decltype(options.*member)>;
                if constexpr (std::is_same_v<T, bool>) {
                    // Any non-zero number switches the flag on, 0.5 and NaN included.
                    options.*member = v != 0;
                } else if constexpr (std::is_same_v<T, int32_t>) {
                    // Truncated toward zero; a number no int can hold reads as 0.
                    const bool fits = v > -2147483648.0f && v < 2147483648.0f;
                    // The range is tested first because casting a float that does not fit is
                    // undefined in C++. NaN fails both comparisons and gives 0; 2.9 becomes 2 and
                    // -2.9 becomes -2.
                    options.*member = fits ? static_cast<int32_t>(v) : 0;
                } else {
                    options.*member = v;
                }
            },
            k.field);
    }
}

std::vector<std::string> WorkOptionsHeaderLines(const WorkOptions& options) {
    // Continuation lines start with the same opening, so each line is a complete header comment.
    const std::string open = std::string("(") + kWorkOptionsTag;
    std::vector<std::string> lines;
    std::string line = open;
    for (const HeaderKey& k : kHeaderKeys) {
        const std::string pair = FormatPair(options, k);
        // The extra 1 is the closing bracket: a line of 245 characters takes a pair of 7, ending
        // at 253, but a pair of 8 starts a new line. The second test keeps a line without pairs
        // from being emitted; a pair is never split.
        if (line.size() + pair.size() + 1 > kMaxProgramLineLength && line.size() > open.size()) {
            lines.push_back(line + ")");
            line = open;
        }
        line += pair;
    }
    // The loop pushes a line only when the next pair does not fit, so the last one is still open
    // here. The result thus holds at least one line.
    lines.push_back(line + ")");
    return lines;
}
