/*
 * Checks how work options travel between a program's header text, the WorkOptions struct and the
 * machine parameters. The first tests write the options as key:value pairs wrapped in (*ZU ...)
 * lines and parse them back into an equal struct. The others copy values out of a
 * MachineParameters with FromParameters and back with ToParameters, then look at which parameters
 * carry the modified flag. Where the exact set of marks matters, the flags are cleared before the
 * copy back, so that marks left by the setup do not count.
 */
#include "parts/WorkOptions.h"

#include "params/MachineParameters.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <map>

namespace {

// Gives each number a different value and turns each switch on, so a key tied to the wrong numeric
// field changes the result. The field present keeps its default.
WorkOptions Sample() {
    WorkOptions o;
    o.MachineMode = 1;
    o.ThcEnabled = true;
    o.SetPointVoltage = 120.5f;
    o.PierceHeight = 3.8f;
    o.PierceTime = 0.4f;
    o.CuttingHeight = 1.5f;
    o.TorchOffDistance = 2;
    o.OxyCutPreHeatTime = 30;
    o.OxyCutPreHeatHeight = 6;
    o.OxyCutPierceTime = 1.2f;
    o.OxyCutPierceHeight = 9;
    o.OxyCutCuttingHeight = 7;
    o.HoleOptimizerEnabled = true;
    o.HoleOptimizerMaxHoleSize = 25;
    o.HoleOptimizerSpeed = 60;
    o.TouchSensorEnabled = true;
    o.TouchOptimizeEnable = true;
    o.TouchMaximumDistance = 150;
    o.KerfEnable = true;
    o.Kerf = 1.7f;
    o.CuttingFeedRate = 2250;
    return o;
}

TEST(WorkOptionsTest, FormatsTheTwentyOneKeysInHeaderOrder) {
    EXPECT_EQ(FormatWorkOptions(Sample()),
              "mod:1 spv:120.5 pte:1 pph:3.8 ppd:0.4 pch:1.5 pto:2 ohd:30 ohh:6 opd:1.2 oph:9 och:7 "
              "hoe:1 hos:25 hof:60 te:1 to:1 td:150 ke:1 kw:1.7 fr:2250 ");
    EXPECT_EQ(WorkOptionsHeaderLines(Sample()),
              std::vector<std::string>{"(*ZU " + FormatWorkOptions(Sample()) + ")"});
}

TEST(WorkOptionsTest, ParseReadsBackWhatFormatWrote) {
    WorkOptions read;
    ParseWorkOptions(FormatWorkOptions(Sample()), read);
    EXPECT_EQ(read, Sample());  // present stays 0: the loader sets it
}

TEST(WorkOptionsTest, MissingKeysReadAsZeroUnknownOnesAreIgnored) {
    // Starting from a filled struct shows that parsing also resets what the text does not name:
    // with only mod:2 known, the voltage must drop from 120.5 to that of a fresh WorkOptions.
    WorkOptions read = Sample();
    ParseWorkOptions("mod:2 xyz:5 ", read);
    WorkOptions expected;
    expected.MachineMode = 2;
    EXPECT_EQ(read, expected);

    ParseWorkOptions("mod:3.9 kw:abc ke", read);  // truncated mode, a non-number, a key without value
    EXPECT_EQ(read.MachineMode, 3);
    EXPECT_EQ(read.Kerf, 0.0f);
    EXPECT_FALSE(read.KerfEnable);

    // 1e30 does not fit an int32_t: the mode becomes 0, not the largest integer, and the 3 from
    // the parse before does not survive.
    ParseWorkOptions("mod:1e30", read);
    EXPECT_EQ(read.MachineMode, 0);
}

TEST(WorkOptionsTest, ExtremeValuesStayWithinTheReaderLineLimitAndReadBack) {
    WorkOptions extreme = Sample();
    for (float* f : {&extreme.SetPointVoltage, &extreme.PierceHeight, &extreme.PierceTime,
                     &extreme.CuttingHeight, &extreme.TorchOffDistance, &extreme.OxyCutPreHeatTime,
                     &extreme.OxyCutPreHeatHeight, &extreme.OxyCutPierceTime, &extreme.OxyCutPierceHeight,
                     &extreme.OxyCutCuttingHeight, &extreme.HoleOptimizerMaxHoleSize,
                     &extreme.HoleOptimizerSpeed, &extreme.TouchMaximumDistance, &extreme.Kerf,
                     &extreme.CuttingFeedRate}) {
        *f = -std::numeric_limits<float>::max() / 3;
    }
    extreme.MachineMode = std::numeric_limits<int32_t>::min();
    const auto lines = WorkOptionsHeaderLines(extreme);
    // Makes sure the values are long enough to force a split; a single line would leave the
    // rejoining below untested.
    ASSERT_GT(lines.size(), 1u);
    WorkOptions read;
    std::string all;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), kMaxProgramLineLength);
        ASSERT_EQ(line.rfind("(*ZU ", 0), 0u);
        // Cuts the five characters of the opening mark and the closing bracket, so a line of 20
        // characters gives 14. The pieces are joined with nothing between them, so each must end
        // with the space after its last pair, or two keys would run together.
        all += line.substr(5, line.size() - 6);
    }
    ParseWorkOptions(all, read);
    extreme.MachineMode = 0;  // beyond what a float keeps exactly: mode reads as the nearest float
    read.MachineMode = 0;
    EXPECT_EQ(read, extreme);
}

// The modified flag of every parameter of the set, by id.
std::map<int, bool> ModifiedFlags(const MachineParameters& parameters) {
    std::map<int, bool> flags;
    for (const ParameterBase* p : parameters.ParameterList()) flags[p->id] = p->modified.load();
    return flags;
}

void ClearModifiedFlags(MachineParameters& parameters) {
    for (ParameterBase* p : parameters.ParameterList()) p->modified = false;
}

TEST(WorkOptionsParametersTest, FromThenToMarksOnlyTheMachineMode) {
    MachineParameters parameters;
    parameters.MachineMode.Set(MachineModes::Oxycut);
    parameters.Kerf.Set(1.25f);
    parameters.HoleOptimizerEnabled.Set(false);
    ClearModifiedFlags(parameters);

    WorkOptions options;
    // Set beforehand to show that FromParameters leaves this field alone.
    options.present = 1;
    options.FromParameters(parameters);
    EXPECT_EQ(options.present, 1);
    EXPECT_EQ(options.MachineMode, 2);
    EXPECT_EQ(options.Kerf, 1.25f);
    EXPECT_FALSE(options.HoleOptimizerEnabled);
    EXPECT_EQ(options.CuttingFeedRate, parameters.CuttingFeedRate.Get());

    options.ToParameters(parameters);
    // The fresh set only supplies the ids, as each flag is overwritten below. MachineMode is
    // expected to be marked even though 2 is stored over 2.
    std::map<int, bool> expected = ModifiedFlags(MachineParameters());
    for (auto& [id, flag] : expected) flag = id == parameters.MachineMode.id;
    EXPECT_EQ(ModifiedFlags(parameters), expected);
}

TEST(WorkOptionsParametersTest, ToParametersStoresAndMarksOnlyWhatDiffers) {
    MachineParameters parameters;
    parameters.PierceTime.modified = true;  // an earlier change stays marked
    WorkOptions options;
    options.FromParameters(parameters);
    options.Kerf = 2.5f;
    // Negating the current value makes it differ whatever the default is.
    options.ThcEnabled = !parameters.ThcEnabled.Get();
    ClearModifiedFlags(parameters);
    // The clearing above wiped this mark too, so it is set again. PierceTime is equal on both
    // sides, which shows that ToParameters does not unmark a parameter it has no need to store.
    parameters.PierceTime.modified = true;

    options.ToParameters(parameters);
    EXPECT_EQ(parameters.Kerf.Get(), 2.5f);
    EXPECT_EQ(parameters.ThcEnabled.Get(), options.ThcEnabled);
    std::map<int, bool> flags = ModifiedFlags(parameters);
    for (const auto& [id, flag] : flags) {
        const bool expected = id == parameters.Kerf.id || id == parameters.ThcEnabled.id ||
                              id == parameters.MachineMode.id || id == parameters.PierceTime.id;
        EXPECT_EQ(flag, expected) << "parameter " << id;
    }
}

// NaN compares unequal even to itself, so a parameter holding NaN counts as different although the
// options were just read from it. For the same reason the checks use isnan instead of EXPECT_EQ.
TEST(WorkOptionsParametersTest, NanIsAlwaysStoredAndMarked) {
    MachineParameters parameters;
    parameters.SetPointVoltage.SetValue(std::numeric_limits<float>::quiet_NaN(), false);
    WorkOptions options;
    options.FromParameters(parameters);
    EXPECT_TRUE(std::isnan(options.SetPointVoltage));
    options.ToParameters(parameters);
    EXPECT_TRUE(std::isnan(parameters.SetPointVoltage.Get()));
    EXPECT_TRUE(parameters.SetPointVoltage.modified);
}

}  // namespace
