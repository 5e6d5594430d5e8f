/*
 * Pins down the parameter set as a whole: its registration list, ids, names, scopes and defaults,
 * then access by id, derived values and pin tests. The list and the id map refer to the member
 * objects themselves, so a change made through a member shows up in a lookup and the other way
 * round. The modified flag is the state most tests watch. SetValue and SetById store the flag they
 * are given, while UpdateDerived marks a recalculated feed rate just when it changes. The tests
 * build their own MachineParameters, so they do not disturb one another, apart from the one that
 * checks Instance.
 */
#include "params/MachineParameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// The list is built at run time from the member table: every row registered
// once, every id and every name naming one parameter.
TEST(MachineParameters, IdsAndNamesAreUnique) {
  MachineParameters params;
  const auto& list = params.ParameterList();
  ASSERT_EQ(list.size(), static_cast<size_t>(MachineParameters::kParameterCount));
  EXPECT_EQ(params.ParametersById().size(), list.size()) << "every id names exactly one parameter";

  // Compares addresses, so a parameter registered twice shrinks the set even if its two entries
  // were to look different by name.
  std::set<const ParameterBase*> distinct(list.begin(), list.end());
  EXPECT_EQ(distinct.size(), list.size());
  // The XML import matches a parameter by its name as well as its id: a name
  // given twice would load one parameter's value into another.
  std::set<std::string> names;
  for (const ParameterBase* p : list) EXPECT_TRUE(names.insert(p->name).second) << p->name << " twice";

  // Blocks of the list: application, board, then the axes.
  constexpr size_t kBoardStart = MachineParameters::kApplicationParameterCount;
  // The list is addressed by position from here on: application parameters end at kBoardStart,
  // board parameters at kAxesStart, and the rest is six runs of kPerAxis entries. Moving a row
  // between blocks breaks the scope and id checks below.
  constexpr size_t kAxesStart = kBoardStart + MachineParameters::kBoardParameterCount;
  constexpr int kPerAxis = MachineParameters::kAxisParameterCount;
  int persistent = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const ParameterBase& p = *list[i];
    SCOPED_TRACE(p.name);
    EXPECT_EQ(params.Find(p.id), &p);
    if (i < kBoardStart) {
      EXPECT_EQ(p.scope, ApplicationScope);
      EXPECT_TRUE((p.id >= 1000 && p.id <= 1007) || (p.id >= 10000 && p.id <= 10063));
    } else if (i < kAxesStart) {
      // IsConnected is the one board parameter with a scope of its own; the other rows of this
      // block must carry BoardScope.
      EXPECT_EQ(p.scope, p.name == "IsConnected" ? BoardStatusScope : BoardScope);
      EXPECT_TRUE((p.id >= 1 && p.id <= 99) || (p.id >= 2000 && p.id <= 2013));
    } else {
      // Position gives axis and row. The fifth entry of the third run has axis = 2 and k = 5, so
      // its id must be (2 + 1) * 100 + 5 = 305, which is Velocity2.
      const int axis = static_cast<int>(i - kAxesStart) / kPerAxis;
      const int k = static_cast<int>(i - kAxesStart) % kPerAxis + 1;
      EXPECT_EQ(p.id, (axis + 1) * 100 + k);
      EXPECT_EQ(p.scope, BoardScope);
      EXPECT_TRUE(p.IsPersistent());
      // One digit is enough for a suffix because the axis index runs from 0 to 5.
      EXPECT_EQ(p.name.back(), '0' + axis);
    }
    EXPECT_FALSE(p.modified);
    persistent += p.IsPersistent() ? 1 : 0;
  }
  // A new persistent parameter changes this total, and with it the row count after a full save and
  // the 314 lines of a default XML export.
  EXPECT_EQ(persistent, 312);
}

TEST(MachineParameters, BlockCounts) {
  MachineParameters params;
  const auto& list = params.ParameterList();
  int boardPersistent = 0;
  const size_t boardStart = MachineParameters::kApplicationParameterCount;
  const size_t axesStart = boardStart + MachineParameters::kBoardParameterCount;
  for (size_t i = boardStart; i < axesStart; ++i) boardPersistent += list[i]->IsPersistent() ? 1 : 0;
  EXPECT_EQ(boardPersistent, 87);
  // Ids 1 to 99 are all used.
  for (int id = 1; id <= 99; ++id) EXPECT_NE(params.Find(id), nullptr) << id;
}

TEST(MachineParameters, DefaultsFromEachTable) {
  MachineParameters params;
  struct Case {
    int id;
    const char* name;
    const char* text;
    bool persistent;
  };
  // The text is the full ToString form, so floats need six decimals and a pin is written as
  // number, comma, polarity. Rows marked false are state that is not saved.
  const Case cases[] = {
      {1000, "MotionState", "0", false},
      {1001, "DeviceName", "", true},
      {1005, "CurrentPosition", "0.000000,0.000000,0.000000,0.000000,0.000000,0.000000", false},
      {1006, "ThcFeedMinPercent", "80.000000", true},
      {10000, "TableSize", "1000.000000,2000.000000", true},
      {10002, "FeedRateOverride", "50", true},
      {10006, "ProgramFileName", "", false},
      {10008, "CuttingFeedRate", "2000.000000", true},
      {10034, "HoleOptimizerMaxHoleSize", "20.000000", true},
      {10035, "HoleOptimizerSpeed", "60.000000", true},
      {10062, "HoleOptimizerEnabled", "1", true},
      {10063, "ProgramJogBackwards", "0,0", true},
      {10056, "SoftwareName", "Zu", true},
      {10057, "SoftwareNameColor", "0.000000,122.000000,225.000000,1.000000,0.000000,0.000000", true},
      {10059, "RirovoTorchId", "1", true},
      {1, "MachineMode", "0", true},
      {8, "ThcMinimumFeedRate", "1500.000000", true},
      {21, "CvModeOn", "1", true},
      {34, "ThcMinOffset", "-1000.000000", true},
      {35, "ThcMaxOffset", "1000.000000", true},
      {43, "OxyCutState", "0", false},
      {49, "CuttingHeight", "1.500000", true},
      {68, "IsConnected", "0", false},
      {78, "AdcOffset", "0.330000", true},
      {2013, "BusyIndicatorOutput", "0,0", true},
      {101, "Enabled0", "0", true},
      {305, "Velocity2", "60.000000", true},
      {413, "HomeNegative3", "1", true},
      {508, "Units4", "1000.000000", true},
      {628, "OutputPort5", "0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParameterBase* p = params.Find(c.id);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, c.name);
    EXPECT_EQ(p->ToString(), c.text);
    EXPECT_EQ(p->IsPersistent(), c.persistent);
  }
  // 1004 and 10040 lie inside the application id ranges but are unassigned, so a lookup has to
  // report a gap with null and may not assume that the ranges are dense.
  EXPECT_EQ(params.Find(1004), nullptr);
  EXPECT_EQ(params.Find(10040), nullptr);
  EXPECT_EQ(params.Find(0), nullptr);
  // Runs after the three misses on purpose: a lookup that inserted an empty entry for an unknown
  // id, as a map's operator[] does, would make the map larger than the list.
  EXPECT_EQ(params.ParametersById().size(), params.ParameterList().size()) << "a lookup adds nothing";
}

TEST(MachineParameters, MembersAreTheRegisteredParameters) {
  MachineParameters params;
  EXPECT_EQ(params.Find(10009), &params.Kerf);
  EXPECT_EQ(params.Find(208), &params.Axes[1].Units);
  params.Axes[1].Units.Set(2500.0f);
  // Walks the whole list to show that setting Units of axis 1 marks id 208 and leaves the flags of
  // its neighbours and of the same field on other axes alone.
  for (const ParameterBase* p : params.ParameterList()) {
    EXPECT_EQ(p->modified.load(), p->id == 208) << p->name;
  }
}

TEST(MachineParameters, GetByIdAndSetById) {
  MachineParameters params;
  params.Kerf.Set(1.25f);
  // The 0xEE filler makes stray writes visible. A float takes 4 bytes, so a capacity of 3 must
  // leave the buffer as it was, and with 4 the byte at index 4 must still be 0xEE.
  unsigned char buffer[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  size_t capacity = 3;
  EXPECT_FALSE(params.GetById(10009, buffer, &capacity));
  EXPECT_EQ(buffer[0], 0xEE) << "a buffer too small stays untouched";
  capacity = 4;
  ASSERT_TRUE(params.GetById(10009, buffer, &capacity));
  float kerf = 0;
  std::memcpy(&kerf, buffer, 4);
  EXPECT_EQ(kerf, 1.25f);
  EXPECT_EQ(buffer[4], 0xEE);
  EXPECT_FALSE(params.GetById(9999, buffer, &capacity));

  const float voltage = 121.5f;
  // The last argument becomes the modified flag, so a value can be stored without being marked as
  // a change.
  ASSERT_TRUE(params.SetById(10, &voltage, false));
  EXPECT_EQ(params.CurrentVoltage.Get(), 121.5f);
  EXPECT_FALSE(params.CurrentVoltage.modified);
  ASSERT_TRUE(params.SetById(10, &voltage, true));
  EXPECT_TRUE(params.CurrentVoltage.modified);
  EXPECT_FALSE(params.SetById(9999, &voltage, true));

  // A text parameter's raw form goes out and comes back unchanged.
  params.DeviceName.Set(std::string("board-7"));
  char text[32];
  capacity = sizeof text;
  ASSERT_TRUE(params.GetById(1001, text, &capacity));
  MachineParameters other;
  // SetById receives no length, so the raw form of a text has to carry its own end.
  ASSERT_TRUE(other.SetById(1001, text, false));
  EXPECT_EQ(other.DeviceName.Get(), "board-7");
}

TEST(MachineParameters, UpdateDerived) {
  MachineParameters params;
  params.MachineCoordinate.SetValue(Position{10, 20, 5, 0, 0, 0}, false);
  params.ProgramOffset.SetValue(Position{2, 3, 0, 0, 0, 0}, false);
  params.CurrentThcOffset.SetValue(1.5f, false);
  params.UpdateDerived();
  // Position is machine coordinate minus program offset, and the THC offset is added to the third
  // component: 10 - 2 = 8, 20 - 3 = 17 and 5 - 0 + 1.5 = 6.5.
  EXPECT_EQ(params.CurrentPosition.ToString(), "8.000000,17.000000,6.500000,0.000000,0.000000,0.000000");
  EXPECT_TRUE(params.CurrentPosition.modified);

  // 2000 * 80 / 100 replaces the table's 1500 once.
  EXPECT_EQ(params.ThcMinimumFeedRate.Get(), 1600.0f);
  EXPECT_TRUE(params.ThcMinimumFeedRate.modified);
  // Both flags are cleared so that the second call shows the difference: same inputs, yet the
  // position is marked again and the feed rate is not.
  params.ThcMinimumFeedRate.modified = false;
  params.CurrentPosition.modified = false;
  params.UpdateDerived();
  EXPECT_FALSE(params.ThcMinimumFeedRate.modified) << "an unchanged value is not marked again";
  EXPECT_TRUE(params.CurrentPosition.modified) << "the position is marked every time";

  params.CuttingFeedRate.Set(3000.0f);
  params.ThcFeedMinPercent.Set(33.0f);
  params.UpdateDerived();
  // 3000 * 33 / 100 = 990, so a change to either input reaches the derived rate at the next
  // UpdateDerived.
  EXPECT_EQ(params.ThcMinimumFeedRate.Get(), 990.0f);
}

TEST(MachineParameters, PinTests) {
  MachineParameters params;
  // Pins count from 1, so pin n is bit n - 1. The input word has bits 0 and 63 set, which are pins
  // 1 and 64; the output word has bits 1 and 31 set, which are pins 2 and 32.
  params.InputsState.SetValue(0x8000000000000001ull, false);
  params.OutputsState.SetValue(0x80000002u, false);
  EXPECT_FALSE(params.IsInputActive(InputPin{0, true})) << "pin 0 is not used";
  EXPECT_TRUE(params.IsInputActive(InputPin{1, false}));
  EXPECT_FALSE(params.IsInputActive(InputPin{2, false}));
  EXPECT_TRUE(params.IsInputActive(InputPin{64, false}));
  // Pin 65 would need bit 64 of a 64-bit word. Shifting by the full width is undefined in C++, so
  // the pin range has to be tested before the shift; output pin 33 is the same case for 32 bits.
  EXPECT_FALSE(params.IsInputActive(InputPin{65, false}));
  EXPECT_TRUE(params.IsOutputActive(OutputPin{2, false}));
  EXPECT_TRUE(params.IsOutputActive(OutputPin{32, false}));
  EXPECT_FALSE(params.IsOutputActive(OutputPin{33, false}));
  EXPECT_FALSE(params.IsOutputActive(OutputPin{0, false}));
  EXPECT_TRUE(params.InputLevel(1, false));
  // A true second argument inverts the level: pin 1 is set and reads false, pin 2 is clear and
  // reads true.
  EXPECT_FALSE(params.InputLevel(1, true));
  EXPECT_TRUE(params.InputLevel(2, true));
}

TEST(AxisParameters, CopyKeepsNamesIdsAndFlags) {
  MachineParameters params;
  params.Axes[2].Velocity.Set(75.0f);
  // The copy keeps the identity of axis 2, name and id included, and does not become a parameter
  // of its own in the list.
  const AxisParameters copy = params.Axes[2];
  EXPECT_EQ(copy.Velocity.name, "Velocity2");
  EXPECT_EQ(copy.Velocity.id, 305);
  EXPECT_TRUE(copy.Velocity.modified);
  EXPECT_EQ(copy.Velocity.Get(), 75.0f);
  EXPECT_FALSE(copy.Jerk.modified);
  // The same default on the six axes shows that a table row applies to each of them, whatever the
  // index.
  for (int a = 0; a < 6; ++a) EXPECT_EQ(params.Axes[static_cast<size_t>(a)].Acceleration.Get(), 300.0f);
}

TEST(MachineParameters, InstanceIsOneSet) {
  EXPECT_EQ(&MachineParameters::Instance(), &MachineParameters::Instance());
}

}  // namespace

namespace {

TEST(MachineParameters, EnumerationParametersHoldTheirEnumerators) {
  MachineParameters params;
  params.MotionState.Set(MotionStates::Hold);
  // Set accepts the enumerator but Get returns the plain number, which is why the ToString call
  // below needs a cast back to MotionStates.
  EXPECT_EQ(params.MotionState.Get(), 6u);
  params.StopFault.SetValue(StopFaults::sfCommError, false);
  EXPECT_EQ(params.StopFault.ToString(), "8");
  EXPECT_EQ(ToString(static_cast<MotionStates>(params.MotionState.Get())), "Hold");
  EXPECT_EQ(ToString(StopPositionStates::Colission), "Colission");
  EXPECT_EQ(ToString(MachineModes::Vavere), "Vavere");
  EXPECT_EQ(ToString(static_cast<StopFaults>(42)), "") << "a code the program does not know";
}

}  // namespace
