/*
 * Checks the copying of a parameter set into a plain record and back, and which parameters the way
 * back marks as modified. ToConfig fills a MachineConfig, the tests edit that record, and
 * FromConfig is expected to flag just the fields whose values differ. The flags stay on the
 * parameter set between calls, so a test that needs a fresh mark has to clear the old one first.
 */
#include "params/MachineConfig.h"

#include <gtest/gtest.h>

#include <limits>

#include "params/MachineParameters.h"

namespace {

// Names come out in registration order, so an expected list must follow that order and not the
// order in which a test edits the fields.
std::vector<std::string> ModifiedNames(const MachineParameters& params) {
  std::vector<std::string> names;
  for (const ParameterBase* p : params.ParameterList()) {
    if (p->modified) names.push_back(p->name);
  }
  return names;
}

TEST(MachineConfig, NewRecordIsZero) {
  const MachineConfig config;
  EXPECT_EQ(config.DeviceName, "");
  EXPECT_EQ(config.CuttingFeedRate, 0.0f);
  EXPECT_FALSE(config.HoleOptimizerEnabled);
  EXPECT_EQ(config.TableSize.x, 0.0f);
  EXPECT_EQ(config.Axes[5].HomeInput.pin, 0);
  EXPECT_EQ(config.MachineMode, 0u);
}

TEST(MachineConfig, ToConfigCopiesValues) {
  MachineParameters params;
  params.Axes[3].Velocity.Set(42.0f);
  MachineConfig config;
  params.ToConfig(config);
  EXPECT_EQ(config.SoftwareName, "Zu");
  EXPECT_EQ(config.CuttingFeedRate, 2000.0f);
  EXPECT_EQ(config.TableSize.y, 2000.0f);
  EXPECT_EQ(config.SoftwareNameColor.y, 122.0f);
  EXPECT_TRUE(config.HoleOptimizerEnabled);
  EXPECT_EQ(config.ThcMinOffset, -1000.0f);
  EXPECT_EQ(config.Axes[3].Velocity, 42.0f);
  EXPECT_EQ(config.Axes[0].Units, 1000.0f);
}

TEST(MachineConfig, RoundTripMarksOnlyChangedFields) {
  MachineParameters params;
  MachineConfig config;
  params.ToConfig(config);
  params.FromConfig(config);
  EXPECT_TRUE(ModifiedNames(params).empty()) << "an unchanged record marks nothing";

  config.Kerf = 1.8f;
  config.StopPosition.x = 12.0f;
  config.CycleStartInput.polarity = true;  // only the polarity changes
  config.ProfileName = "steel";
  config.Axes[4].SoftMax = 3000.0f;
  config.MachineMode = 2;
  params.FromConfig(config);
  // SoftMax4 comes last although it was edited before MachineMode, because the axis parameters
  // follow the board parameters in the list. The trailing 4 is the axis index.
  EXPECT_EQ(ModifiedNames(params),
            (std::vector<std::string>{"StopPosition", "Kerf", "CycleStartInput", "ProfileName", "MachineMode",
                                      "SoftMax4"}));
  EXPECT_EQ(params.Kerf.Get(), 1.8f);
  EXPECT_EQ(params.StopPosition.ToString(), "12.000000,0.000000,0.000000,0.000000,0.000000,0.000000");
  EXPECT_EQ(params.CycleStartInput.ToString(), "0,1");
  EXPECT_EQ(params.ProfileName.Get(), "steel");
  EXPECT_EQ(params.Axes[4].SoftMax.Get(), 3000.0f);
  EXPECT_EQ(params.MachineMode.Get(), 2u);

  // A record filled from the changed set gives the same record back.
  MachineConfig again;
  params.ToConfig(again);
  EXPECT_EQ(again.Kerf, config.Kerf);
  EXPECT_EQ(again.ProfileName, config.ProfileName);
  EXPECT_EQ(again.Axes[4].SoftMax, config.Axes[4].SoftMax);
}

TEST(MachineConfig, NaNIsAlwaysAChange) {
  MachineParameters params;
  MachineConfig config;
  params.ToConfig(config);
  config.PierceTime = std::numeric_limits<float>::quiet_NaN();
  params.FromConfig(config);
  EXPECT_TRUE(params.PierceTime.modified);
  // Cleared by hand so that the second pass must set it again: by now both sides hold NaN, and NaN
  // still compares unequal to itself.
  params.PierceTime.modified = false;
  params.FromConfig(config);
  EXPECT_TRUE(params.PierceTime.modified);
}

}  // namespace
