// What a run queues for the board: feeds, heights, line numbers, dwells and
// the torch sequences of each machine mode, read back from the simulated
// board's record as rows. Offset (100, 50, -10); the tool stands at the
// board's origin, program (-100, -50, 10); SafeZ 60 is the machine height 60
// (program 70) for rapids and lifts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunTestSupport.h"
#include "motion/MotionTrace.h"

namespace controller_test {
namespace {

using Rows = std::vector<std::string>;

// The rise from the tool straight up to the machine height SafeZ.
const std::string kRise = "move 0 0,0,60 f5000 p1";

// A part of profile 7: a 20 x 20 square from (10, 0) with feeds 3000, none,
// -0.5 and none, then a dwell and the torch-height M codes.
Profile Square() {
  return PathBuilder(7)
      .Rapid(10, 0)
      .On()
      .Line(10, 20, 3000)
      .Line(30, 20)
      .Line(30, 0, -0.5f)
      .Line(10, 0)
      .Off()
      .Dwell(1.9999f)
      .MCode(500)
      .MCode(501)
      .MCode(7)
      .Build();
}

TEST_F(RunTest, PlasmaRunOfOnePart) {
  bool ok = false;
  EXPECT_EQ(Run(Square(), std::nullopt, &ok),
            (Rows{kRise,
                  "move 0 110,50,60 f5000 p1",  // approach: the first segment's end at SafeZ
                  "move 70 110,50,60 f5000 p1",   // the rapid itself, at SafeZ whatever its z
                  // Torch on: pierce height, torch with the cut length, pierce delay, cutting height.
                  "move 70 110,50,-6.2 f5000 p0", "on 70 s80", "delay 70 500 k0", "move 70 110,50,-8.5 f5000 p0",
                  // The cut at CuttingHeight; the feed is modal, -0.5 is half of it.
                  "move 70 110,70,-8.5 f3000 p1", "move 70 130,70,-8.5 f3000 p1",
                  "move 70 130,50,-8.5 f1500 p1", "move 70 110,50,-8.5 f3000 p1",
                  // Torch off and up, both with the part's line + 1.
                  "off 71 s1e+06", "move 71 110,50,60 f5000 p0",
                  "delay 70 1999 k1", "thc 70 1", "thc 70 2"}));
  EXPECT_TRUE(ok);
  EXPECT_EQ(State(), MotionStates::Execute);
  EXPECT_TRUE(MotionTrace::Instance().IsOpen());
  EXPECT_FALSE(MotionControllerTestAccess::TorchOn(*controller).load());
}

TEST_F(RunTest, FeedRule) {
  struct Case {
    const char* name;
    bool useCuttingFeed;
    float feeds[4];  // sent for the square's four sides
  };
  const Case cases[] = {
      {"programmed feed is modal", false, {3000, 3000, 1500, 3000}},
      {"cutting feed for every segment", true, {2000, 2000, 1000, 2000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MotionControllerTestAccess::UseCuttingFeed(*controller) = c.useCuttingFeed;
    const Rows rows = Run(Square());
    ASSERT_EQ(rows.size(), 16u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NE(rows[7 + i].find(" f" + Num(c.feeds[i]) + " "), std::string::npos) << rows[7 + i];
    }
    ASSERT_TRUE(controller->Stop());
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
  }
}

TEST_F(RunTest, NoPositiveFeedBeforeRunsAtTheCuttingFeed) {
  const Rows rows = Run(PathBuilder(3).Rapid(0, 0).On().Line(5, 0).Line(5, 5, -0.25f).Off().Build());
  EXPECT_EQ(rows[7], "move 30 105,50,-8.5 f2000 p1");
  EXPECT_EQ(rows[8], "move 30 105,55,-8.5 f500 p1");
}

TEST_F(RunTest, TorchOnSequenceOfEachMachineMode) {
  params->PlateTopZ.Set(2.0f);
  params->OxyCutPreHeatHeight.Set(5.0f);
  params->OxyCutPierceHeight.Set(10.0f);
  params->OxyCutCuttingHeight.Set(8.0f);
  params->OxyPierceOutput.Set(OutputPin(5, true));
  params->OxyCuttingOutput.Set(OutputPin(6, true));
  struct Case {
    const char* name;
    MachineModes mode;
    bool simulation;
    Rows sequence;  // from the torch-on to the first cut move
  };
  const Case cases[] = {
      {"plasma", MachineModes::Vavere, false,
       {"move 20 100,50,-6.2 f5000 p0", "on 20 s10", "delay 20 500 k0", "move 20 100,50,-8.5 f5000 p0",
        "move 20 110,50,-8.5 f2000 p1"}},
      {"oxy-fuel", MachineModes::Oxycut, false,
       {"move 20 100,50,-3 f5000 p0", "on 20 s10", "delay 20 10000000 k1", "move 20 100,50,2 f5000 p0",
        "out 20 5 1", "delay 20 10000000 k2", "move 20 100,50,0 f5000 p0", "out 20 6 1", "delay 20 200 k0",
        "move 20 110,50,0 f2000 p1"}},
      {"oxy-fuel simulation", MachineModes::Oxycut, true,
       {"move 20 100,50,-3 f5000 p0", "on 20 s10", "move 20 110,50,0 f2000 p1"}},
      {"mill", MachineModes::Mill, false, {"on 20 s10", "move 20 110,50,-10 f2000 p1"}},
      {"laser", MachineModes::Laser, false, {"on 20 s10", "move 20 110,50,-10 f2000 p1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params->MachineMode.Set(static_cast<uint32_t>(c.mode));
    params->SimulationMode.Set(c.simulation);
    const Rows rows = Run(PathBuilder(2).Rapid(0, 0).On().Line(10, 0).Off().Build());
    ASSERT_EQ(rows.size(), c.sequence.size() + 7);
    EXPECT_EQ(Rows(rows.begin() + 3, rows.end() - 4), c.sequence);
    // Torch off is the same in every mode, the gas outputs with it.
    EXPECT_EQ(Rows(rows.end() - 4, rows.end()),
              (Rows{"off 21 s1e+06", "out 21 5 0", "out 21 6 0", "move 21 110,50,60 f5000 p0"}));
    ASSERT_TRUE(controller->Stop());
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
  }
}

TEST_F(RunTest, TouchSensingSetsTheProbeFlagNearThePreviousPierce) {
  params->TouchSensorEnabled.Set(true);
  params->TouchOptimizeEnable.Set(true);
  params->TouchMaximumDistance.Set(5.0f);
  // Pierces at x 0, 3, 8 and 13.1: 3, 5 and 5.1 mm from the one before.
  PathBuilder path(4);
  for (float x : {0.0f, 3.0f, 8.0f, 13.1f}) path.Rapid(x, 0).On().Line(x, 1).Off();
  Rows probes;
  for (const std::string& row : Run(path.Build())) {
    if (row.rfind("probe", 0) == 0) probes.push_back(row);
    // After a probe no move goes to the pierce height.
    EXPECT_EQ(row.find(",-6.2 "), std::string::npos) << row;
  }
  EXPECT_EQ(probes, (Rows{"probe 40 100,50,-10 flag0", "probe 40 103,50,-10 flag1", "probe 40 108,50,-10 flag1",
                          "probe 40 113.1,50,-10 flag0"}));
}

TEST_F(RunTest, PierceDelayIsTruncatedToMilliseconds) {
  struct Case {
    float seconds;
    const char* sent;
  };
  // The link sends a delay of 0 as 1 ms: the board takes 0 as no delay at all.
  for (const Case& c : {Case{0.0f, "delay 10 1 k0"}, Case{0.0015f, "delay 10 1 k0"}, Case{0.75f, "delay 10 750 k0"}}) {
    params->PierceTime.Set(c.seconds);
    EXPECT_EQ(Run(PathBuilder(1).Rapid(0, 0).On().Line(1, 0).Off().Build()).at(5), c.sent);
    ASSERT_TRUE(controller->Stop());
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
  }
}

TEST_F(RunTest, ArcsProbesAndRapids) {
  const Rows rows = Run(PathBuilder(5)
                            .Rapid(10, 0)
                            .Probe(10, 0, 400)
                            .On()
                            .Arc(0, 10, 0, 0, 1200)
                            .Off()
                            .Build());
  EXPECT_EQ(rows[3], "probe 50 110,50,-10 f400");  // probes keep their own z, machine
  // Centre at the torch height too; the normal as stored.
  EXPECT_EQ(rows[8], "arc 50 100,60,-8.5 c100,50,-8.5 n1 f1200 p1");
}

TEST_F(RunTest, StartInsideACutLightsTheTorchThere) {
  bool ok = false;
  const Rows rows = Run(PathBuilder(6).Line(10, 20, 3000).Line(30, 20).Off().Rapid(50, 50).Build(),
                        Point(10, 10), &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(rows, (Rows{kRise, "move 0 110,60,60 f5000 p1",
                        // The torch-on sequence at the start point, cut length up to the torch-off.
                        "move 0 110,60,-6.2 f5000 p0", "on 0 s20", "delay 0 500 k0", "move 0 110,60,-8.5 f5000 p0",
                        "move 60 110,70,-8.5 f3000 p1", "move 60 130,70,-8.5 f3000 p1", "off 61 s1e+06",
                        "move 61 130,70,60 f5000 p0", "move 60 150,100,60 f5000 p1"}));
}

TEST_F(RunTest, ProgramJogQueuesNoTorchActionAndRunsAtSafeZ) {
  MotionControllerTestAccess::ProgramJog(*controller) = true;
  const Rows rows = Run(PathBuilder(8).Rapid(0, 0).Probe(0, 0, 400).On().Line(10, 0).Dwell(0.5f).Off().Build());
  EXPECT_EQ(rows, (Rows{kRise, "move 0 100,50,60 f5000 p1", "move 80 100,50,60 f5000 p1",
                        "probe 80 100,50,-10 f400",
                        // The probe's feed is modal like any other.
                        "move 80 110,50,50 f400 p1", "delay 80 500 k1"}));
}

// A run that cannot be queued whole queues nothing: the controller must not
// report Idle with a rise or an approach waiting on the board.
TEST_F(RunTest, StartPointWithoutTorchSwitchQueuesNothing) {
  MotionTrace::Instance().Close();
  bool ok = true;
  EXPECT_TRUE(Run(PathBuilder(1).Rapid(0, 0).Line(5, 5).Build(), Point(1, 1), &ok).empty());
  EXPECT_FALSE(ok);
  EXPECT_EQ(State(), MotionStates::Idle);
  EXPECT_FALSE(MotionTrace::Instance().IsOpen());
}

TEST_F(RunTest, EmptyPathQueuesNothing) {
  bool ok = true;
  EXPECT_TRUE(Run(Profile(), std::nullopt, &ok).empty());
  EXPECT_FALSE(ok);
  EXPECT_EQ(State(), MotionStates::Idle);
}

// ---- Hand operations

TEST_F(RunTest, TorchSwitchByHand) {
  struct Case {
    const char* name;
    MachineModes mode;
    bool on;
    MotionStates state;  // the ignition keeps the controller busy until the board is done
    Rows sent;
  };
  const Case cases[] = {
      {"plasma on", MachineModes::Vavere, true, MotionStates::Idle, {"on -1 s1e+06"}},
      {"oxy-fuel off, no rise", MachineModes::Oxycut, false, MotionStates::Idle, {"off -1 s1e+06"}},
      {"oxy-fuel on runs the ignition at the tool", MachineModes::Oxycut, true, MotionStates::Execute,
       {"move -1 0,0,-8 f5000 p0", "on -1 s1e+06", "delay -1 10000000 k1", "move -1 0,0,-10 f5000 p0",
        "out -1 0 1", "delay -1 10000000 k2", "move -1 0,0,-10 f5000 p0", "out -1 0 1", "delay -1 200 k0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params->MachineMode.Set(static_cast<uint32_t>(c.mode));
    params->OxyCutPreHeatHeight.Set(2.0f);
    params->OxyCutPierceHeight.Set(0.0f);
    params->OxyCutCuttingHeight.Set(0.0f);
    const size_t before = Records().size();
    EXPECT_TRUE(controller->SetTorch(c.on));
    EXPECT_EQ(Sent(before), c.sent);
    EXPECT_EQ(MotionControllerTestAccess::TorchOn(*controller).load(), c.on);
    EXPECT_EQ(State(), c.state);
  }
}

TEST_F(RunTest, ManualCut) {
  struct Case {
    const char* name;
    float safeZ;
    Rows sent;
  };
  const Case cases[] = {
      {"rises first", 60,
       {kRise, "move 0 0,0,-6.2 f5000 p0", "on 0 s1e+06", "delay 0 500 k0", "move 0 0,0,-8.5 f5000 p0",
        "move -1 20,0,-8.5 f2000 p1", "off 1 s1e+06", "move 1 20,0,60 f5000 p0"}},
      {"above SafeZ: no rise", -5,
       {"move 0 0,0,-6.2 f5000 p0", "on 0 s1e+06", "delay 0 500 k0", "move 0 0,0,-8.5 f5000 p0",
        "move -1 20,0,-8.5 f2000 p1", "off 1 s1e+06", "move 1 20,0,-5 f5000 p0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params->SafeZ.Set(c.safeZ);
    const size_t before = Records().size();
    EXPECT_TRUE(controller->ManualCut(Position(-80, -50, 10, 0, 0, 0)));
    EXPECT_EQ(State(), MotionStates::Execute);
    EXPECT_EQ(Sent(before), c.sent);
    ASSERT_TRUE(controller->Stop());
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
  }
}

// The origin's Z is -10: a tool at machine 55 reads program 65, above
// SafeZ 60 as a program height, yet the torch is below the safe height.
// The rise before a run and a manual cut goes by the machine height.
TEST_F(RunTest, TheRiseComparesTheMachineHeightWithSafeZ) {
  struct Case {
    const char* name;
    float machineZ;
    const char* first;  // the first command queued
  };
  const Case cases[] = {
      {"below SafeZ: rises", 55, "move 0 0,0,60 f5000 p1"},
      {"above SafeZ: no rise", 65, "move 0 110,50,60 f5000 p1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(controller->SetPosition(Position(0, 0, c.machineZ, 0, 0, 0)));
    PollTurns();
    ASSERT_EQ(params->MachineCoordinate.Get().z, c.machineZ);
    const Rows run = Run(Square());
    ASSERT_FALSE(run.empty());
    EXPECT_EQ(run.front(), c.first);
    ASSERT_TRUE(controller->Stop());
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));

    const size_t before = Records().size();
    ASSERT_TRUE(controller->ManualCut(Position(-80, -50, 10, 0, 0, 0)));
    const Rows cut = Sent(before);
    ASSERT_FALSE(cut.empty());
    EXPECT_EQ(cut.front() == "move 0 0,0,60 f5000 p1", c.machineZ < 60) << cut.front();
    ASSERT_TRUE(controller->Stop());
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
  }
}

TEST_F(RunTest, InitialHeightSensingProbesStraightDown) {
  struct Case {
    float offsetZ;
    const char* sent;
  };
  for (const Case& c : {Case{-10, "probe 0 0,0,-10 flag1"}, Case{0, "probe 0 0,0,0 flag0"}}) {
    params->ProgramOffset.Set(Position(100, 50, c.offsetZ, 0, 0, 0));
    PollTurns();
    const size_t before = Records().size();
    EXPECT_TRUE(controller->StartIHS());
    EXPECT_EQ(Sent(before), Rows{c.sent});
    // Busy until the board has done the probe.
    EXPECT_EQ(State(), MotionStates::Execute);
    ASSERT_TRUE(controller->Stop());
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
  }
}

}  // namespace
}  // namespace controller_test
