#include "parts/WorkOptions.h"

#include <charconv>
#include <map>
#include <variant>

#include "core/StringUtils.h"

namespace {

using Field = std::variant<int32_t WorkOptions::*, bool WorkOptions::*, float WorkOptions::*>;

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
static_assert(std::size(kHeaderKeys) == 21);

std::string FormatFloat(float v) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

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
    return std::string(k.key) + ":" + value + " ";
}

}  // namespace

std::string FormatWorkOptions(const WorkOptions& options) {
    std::string text;
    for (const HeaderKey& k : kHeaderKeys) {
        text += FormatPair(options, k);
    }
    return text;
}

void ParseWorkOptions(const std::string& text, WorkOptions& options) {
    const std::map<std::string, float> values = ParseKeyValues(text);
    for (const HeaderKey& k : kHeaderKeys) {
        const auto found = values.find(k.key);
        const float v = found == values.end() ? 0.0f : found->second;
        std::visit(
            [&options, v](auto member) {
                using T = std::remove_reference_t<decltype(options.*member)>;
                if constexpr (std::is_same_v<T, bool>) {
                    options.*member = v != 0;
                } else if constexpr (std::is_same_v<T, int32_t>) {
                    // Truncated toward zero; a number no int can hold reads as 0.
                    const bool fits = v > -2147483648.0f && v < 2147483648.0f;
                    options.*member = fits ? static_cast<int32_t>(v) : 0;
                } else {
                    options.*member = v;
                }
            },
            k.field);
    }
}

std::vector<std::string> WorkOptionsHeaderLines(const WorkOptions& options) {
    const std::string open = std::string("(") + kWorkOptionsTag;
    std::vector<std::string> lines;
    std::string line = open;
    for (const HeaderKey& k : kHeaderKeys) {
        const std::string pair = FormatPair(options, k);
        if (line.size() + pair.size() + 1 > kMaxProgramLineLength && line.size() > open.size()) {
            lines.push_back(line + ")");
            line = open;
        }
        line += pair;
    }
    lines.push_back(line + ")");
    return lines;
}
