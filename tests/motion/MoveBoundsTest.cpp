// The bounds of what the controller sends: every move it starts stays on the
// table (1000 x 2000 mm here) and inside the soft limits, checked whole
// before its first command; the feed override stays between 10 and 120 %;
// a restored job whose origin the board did not take leaves it unset.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include "RunTestSupport.h"
#include "parts/ProgramArchive.h"

namespace controller_test {
namespace {

// Two 20 mm squares, the second from x 50 to 70.
const char kTwoSquares[] =
    "G21 G90\n"
    "G00 X-5 Y0\nM3\nG01 X0 Y0\nG01 X0 Y20\nG01 X20 Y20\nG01 X20 Y0\nG01 X0 Y0\nM5\n"
    "G00 X45 Y0\nM3\nG01 X50 Y0\nG01 X50 Y20\nG01 X70 Y20\nG01 X70 Y0\nG01 X50 Y0\nM5\n"
    "M30\n";

class MoveBoundsTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    params->TableSize.Set(Point{1000, 2000});
    const std::string path = scratch + "/job.nc";
    std::ofstream(path, std::ios::binary) << kTwoSquares;
    ProgramLoadMessages errors;
    ASSERT_TRUE(controller->LoadProgram(path, false, errors));
  }
};

void SoftLimits(MachineParameters& p, int axis, float low, float high) {
  p.SoftLimitsOn.Set(true);
  p.Axes[static_cast<size_t>(axis)].SoftMin.Set(low);
  p.Axes[static_cast<size_t>(axis)].SoftMax.Set(high);
}

// The origin is (100, 50, -10). Each refused move sends nothing, leaves the
// controller in Idle and names the axis and the limit it would pass.
TEST_F(MoveBoundsTest, EveryMoveOffTheTableOrPastASoftLimitIsRefusedWhole) {
  using Start = std::function<bool(MotionController&)>;
  struct Case {
    const char* name;
    std::function<void(MachineParameters&)> setUp;
    Start start;
    int32_t axis;
    float limit;
  };
  const auto none = [](MachineParameters&) {};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"rapid past the table's far X", none, [](MotionController& c) { return c.RapidTo(Position(3900, 0, 70, 0, 0, 0)); },
       0, 1000.0f},
      {"rapid below Y 0", none, [](MotionController& c) { return c.RapidTo(Position(0, -3050, 70, 0, 0, 0)); }, 1, 0.0f},
      {"rapid to no number", none, [nan](MotionController& c) { return c.RapidTo(Position(nan, 0, 70, 0, 0, 0)); }, 0,
       0.0f},
      {"rapid past a soft limit inside the table", [](MachineParameters& p) { SoftLimits(p, 0, 0, 500); },
       [](MotionController& c) { return c.RapidTo(Position(450, 0, 70, 0, 0, 0)); }, 0, 500.0f},
      {"rapid whose rise passes Z's soft limit", [](MachineParameters& p) { SoftLimits(p, 2, -50, 40); },
       [](MotionController& c) { return c.RapidTo(Position(10, 10, 0, 0, 0, 0)); }, 2, 40.0f},
      {"origin off the table", none,
       [](MotionController& c) { return c.SetProgramOffset(Position(-5000, 9000, 0, 0, 0, 0)); }, 0, 0.0f},
      {"manual cut past Y's end", none, [](MotionController& c) { return c.ManualCut(Position(0, 1990, 0, 0, 0, 0)); },
       1, 2000.0f},
      {"the program placed so that its second square leaves the table",
       [](MachineParameters& p) { p.ProgramOffset.Set(Position(950, 50, -10, 0, 0, 0)); },
       [](MotionController& c) { return c.Execute(); }, 0, 1000.0f},
      {"a run from a point of a program off the table",
       [](MachineParameters& p) { p.ProgramOffset.Set(Position(100, 1990, -10, 0, 0, 0)); },
       [](MotionController& c) { return c.ExecuteFromPosition(Position(0, 10, 0, 0, 0, 0)); }, 1, 2000.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params->SoftLimitsOn.Set(false);
    params->ProgramOffset.Set(Position(100, 50, -10, 0, 0, 0));
    c.setUp(*params);
    (void)controller->TakeMoveRefusal();
    const size_t before = Records().size();
    EXPECT_FALSE(c.start(*controller));
    EXPECT_EQ(State(), MotionStates::Idle);
    EXPECT_TRUE(Sent(before).empty());
    const auto refusal = controller->TakeMoveRefusal();
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->axis, c.axis);
    EXPECT_EQ(refusal->limit, c.limit);
  }
  // Within the bounds the same moves go out; the table's own corner is on it.
  params->SoftLimitsOn.Set(false);
  params->ProgramOffset.Set(Position(100, 50, -10, 0, 0, 0));
  EXPECT_TRUE(controller->SetProgramOffset(Position(0, 0, 0, 0, 0, 0)));
  ASSERT_TRUE(controller->RapidTo(Position(1000, 2000, 70, 0, 0, 0)));
  EXPECT_FALSE(controller->TakeMoveRefusal().has_value());
}

// The window takes a refusal to show it while the poll may hold the
// controller's lock through a slow exchange with the board: taking it never
// waits for that lock.
TEST_F(MoveBoundsTest, ARefusalIsTakenWhileThePollHoldsTheControllersLock) {
  EXPECT_FALSE(controller->RapidTo(Position(3900, 0, 70, 0, 0, 0)));
  std::promise<void> held;
  std::promise<void> release;
  std::thread poll([&] {
    auto hold = controller->Lock();
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  auto taken = std::async(std::launch::async, [this] { return controller->TakeMoveRefusal(); });
  const bool tookIt = taken.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  release.set_value();
  poll.join();
  EXPECT_TRUE(tookIt);
  const auto refusal = taken.get();
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->axis, 0);
}

// The board is never sent a feed override outside 10 to 120 %.
TEST_F(MoveBoundsTest, TheFeedOverrideSentStaysBetweenTenAndOneHundredTwentyPercent) {
  struct Case {
    float percent;
    float sent;  // the board's factor
  };
  const Case cases[] = {{-50.0f, 0.1f}, {0.0f, 0.1f}, {5.0f, 0.1f}, {1000.0f, 1.2f},
                        {std::numeric_limits<float>::quiet_NaN(), 0.1f}, {80.0f, 0.8f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    ASSERT_TRUE(controller->SetFeedOverride(c.percent));
    EXPECT_FLOAT_EQ(simulator->Snapshot().feedOverride, c.sent);
  }
}

// A restored job whose origin the board did not take is reported, and the
// origin stays the one the board has; one whose origin lies off the table
// is refused whole.
TEST_F(MoveBoundsTest, ARestoredJobKeepsItsOriginOnlyWhenTheBoardTookIt) {
  const std::string work = scratch + "/work.zuwf";
  params->ProgramOffset.Set(Position(200, 300, 0, 0, 0, 0));
  ASSERT_TRUE(controller->SaveWork(work));
  params->ProgramOffset.Set(Position(10, 20, 0, 0, 0, 0));

  simulator->WithMachine([](boardsim::BoardMachine& m) {
    m.RefuseNext(CommandCode::SetParameters, boardsim::BoardStatus::Refused, 1);
    return 0;
  });
  EXPECT_FALSE(controller->RestoreWork(work));
  EXPECT_EQ(params->ProgramOffset.Get().x, 10.0f);
  EXPECT_EQ(params->ProgramOffset.Get().y, 20.0f);

  params->TableSize.Set(Point{150, 2000});  // the table is smaller than the job's origin
  EXPECT_FALSE(controller->RestoreWork(work));
  EXPECT_EQ(params->ProgramOffset.Get().x, 10.0f);
  const auto refusal = controller->TakeMoveRefusal();
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->axis, 0);
  EXPECT_EQ(refusal->limit, 150.0f);

  params->TableSize.Set(Point{1000, 2000});
  ASSERT_TRUE(controller->RestoreWork(work));
  EXPECT_EQ(params->ProgramOffset.Get().x, 200.0f);
}

// The window's restore puts the job in place at once and leaves its upload
// to the poll thread, behind an upload already waiting and never folded into
// it: the origin from before comes back only when the board refused the
// restored one.
TEST_F(MoveBoundsTest, AnAskedRestoreIsUploadedApartAndKeepsItsOriginOnlyWhenTheBoardTookIt) {
  using Outcome = MotionController::AskOutcome;
  const std::string work = scratch + "/work.zuwf";
  params->ProgramOffset.Set(Position(200, 300, 0, 0, 0, 0));
  ASSERT_TRUE(controller->SaveWork(work));
  struct Case {
    const char* name;
    int refusals;  // of the settings uploads, the first first
    Outcome outcome;
    float x;  // the origin after it
  };
  const Case cases[] = {{"taken", 0, Outcome::Done, 200.0f},
                        {"refused", 2, Outcome::Refused, 10.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params->ProgramOffset.Set(Position(10, 20, 0, 0, 0, 0));
    if (c.refusals > 0) {
      simulator->WithMachine([&](boardsim::BoardMachine& m) {
        m.RefuseNext(CommandCode::SetParameters, boardsim::BoardStatus::Refused, c.refusals);
        return 0;
      });
    }
    WorkRead read;
    ASSERT_TRUE(MotionController::ReadWork(work, read));
    read.program.UpdateBounds();
    // Made beside the poll, put in place by it behind the upload asked
    // first, never folded into it.
    auto swap = std::make_shared<ProgramSwap>();
    swap->kind = ProgramSwap::Kind::Restore;
    swap->program = std::make_shared<CncProgram>();
    AdoptProgram(*swap->program, read.program);
    swap->job = read.job;
    const uint32_t before = controller->Ask(asks::UpdateParameters{});
    const uint32_t restore = controller->Ask(asks::TakeProgram{swap});
    ASSERT_NE(restore, 0u);
    EXPECT_NE(restore, before) << "folded into the upload waiting before it";
    std::optional<Outcome> outcome;
    ASSERT_TRUE(Eventually([&] { return (outcome = TakeOutcome(restore)).has_value(); }));
    EXPECT_EQ(*outcome, c.outcome);
    EXPECT_TRUE(swap->adopted) << "the job was not put in place";
    EXPECT_EQ(params->ProgramOffset.Get().x, c.x);
    ASSERT_TRUE(Eventually([&] { return TakeOutcome(before).has_value(); }));
  }
}

}  // namespace
}  // namespace controller_test
