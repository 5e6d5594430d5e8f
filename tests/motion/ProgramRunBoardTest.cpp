// Whole runs against the simulated board, with simulated time stepped by the
// test: a program from Idle through Execute back to Idle, hold and resume,
// stop and a run from the stop position, an arc loss and the run that takes
// the job up again. Each checks that every part is cut exactly once.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ControllerFixture.h"
#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"
#include "support/ThreeSquares.h"

namespace controller_test {
namespace {

class BoardRunTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    params->MachineMode.Set(static_cast<uint32_t>(MachineModes::Vavere));
    params->TouchSensorEnabled.Set(false);
    params->PierceTime.Set(0.2f);
    params->SafeZ.Set(10.0f);
    params->CuttingFeedRate.Set(3000.0f);
    params->TraverseMaxFeedRate.Set(12000.0f);
    ConnectToIdle();
    simulator->SetTimeScale(0);
    controller->AddLineListener([this](int32_t) { lineReports.fetch_add(1); });
    GcInterpreter interpreter;
    GcDOM document;
    ASSERT_EQ(interpreter.LoadText(kThreeSquares, document), kGcProgramEnd);
    auto hold = controller->Lock();
    ASSERT_TRUE(controller->Program().SetDocument(document));
    for (const auto& segment : controller->Program().processed.cutPath) {
      if (segment->line > 0 && (partIds.empty() || partIds.back() != segment->line)) {
        partIds.push_back(segment->line);
      }
    }
    ASSERT_EQ(partIds.size(), 3u);
  }

  // Steps simulated time in 20 ms steps, letting the poll see each step,
  // until pred holds; false after a simulated minute.
  bool RunBoardUntil(const std::function<bool()>& pred) {
    for (int step = 0; step < 3000; ++step) {
      if (pred()) return true;
      simulator->Advance(20);
      PollTurns(1);
    }
    return pred();
  }

  std::map<int, bool> Flags() {
    std::map<int, bool> flags;
    auto hold = controller->Lock();
    controller->Program().ProfileFlags(flags);
    return flags;
  }
  bool PartEnabled(int index) { return Flags().at(partIds[static_cast<size_t>(index)]); }
  void ExpectAllPartsCut() {
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(PartEnabled(i)) << "part " << i;
  }
  int32_t BoardLine() { return simulator->Snapshot().line; }
  // Torch-on commands the board took since `before`, by the line they carry.
  std::multiset<int32_t> TorchOnsSince(size_t before) {
    std::multiset<int32_t> lines;
    for (const BoardRecord& r : OfCode(RecordsSince(before), CommandCode::Spindle)) {
      if (PayloadAt<uint8_t>(r, 9) != 0) lines.insert(r.line);
    }
    return lines;
  }

  // The board cuts the second part's contour, half way up its first side.
  bool InSecondContour() {
    const boardsim::BoardSnapshot s = simulator->Snapshot();
    return s.line == partIds[1] * 10 && s.arcOn && s.position.y > 5;
  }

  // After a stop inside the second part: a run from the stop position lights
  // the torch there (line 0), then cuts the third part, and leaves every
  // part cut exactly once.
  void ResumeFromTheStopPosition() {
    EXPECT_TRUE(PartEnabled(1));
    const size_t before = Records().size();
    ASSERT_TRUE(controller->ExecuteFromPosition(params->StopPosition.Get()));
    ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
    ExpectAllPartsCut();
    EXPECT_EQ(TorchOnsSince(before), (std::multiset<int32_t>{0, partIds[2] * 10}));
  }

  std::vector<int> partIds;  // profile ids of the three parts, in cutting order
  std::atomic<int> lineReports{0};
};

TEST_F(BoardRunTest, WholeProgramFromIdleThroughExecuteBackToIdle) {
  const size_t before = Records().size();
  ASSERT_TRUE(controller->Execute());
  EXPECT_EQ(State(), MotionStates::Execute);
  // Parts are disabled one by one, as the board reports their torch-offs.
  ASSERT_TRUE(RunBoardUntil([&] { return !PartEnabled(0); }));
  EXPECT_TRUE(PartEnabled(1));
  EXPECT_TRUE(PartEnabled(2));
  ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
  ExpectAllPartsCut();
  EXPECT_EQ(lineReports.load(), 3);
  EXPECT_EQ(TorchOnsSince(before), (std::multiset<int32_t>{partIds[0] * 10, partIds[1] * 10, partIds[2] * 10}));
  for (const BoardRecord& r : RecordsSince(before)) {
    if (r.queuedOnBoard) {
      EXPECT_GE(r.finishedUs, 0) << static_cast<int>(r.code);
    }
  }
  EXPECT_FALSE(controller->programJog.load());
}

TEST_F(BoardRunTest, HoldAndResume) {
  ASSERT_TRUE(controller->Execute());
  ASSERT_TRUE(RunBoardUntil([&] { return BoardLine() == partIds[1] * 10 && simulator->Snapshot().arcOn; }));
  ASSERT_TRUE(controller->Hold());
  EXPECT_EQ(State(), MotionStates::Hold);
  const Position held = simulator->Snapshot().position;
  simulator->Advance(1000);
  PollTurns();
  EXPECT_EQ(State(), MotionStates::Hold);  // a held board is not a finished run
  EXPECT_EQ(simulator->Snapshot().position.x, held.x);
  EXPECT_EQ(simulator->Snapshot().position.y, held.y);
  EXPECT_FALSE(controller->Hold());  // held once is enough
  ASSERT_TRUE(controller->Resume());
  EXPECT_EQ(State(), MotionStates::Execute);
  EXPECT_FALSE(controller->Resume());  // running again: nothing to resume
  ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
  ExpectAllPartsCut();
}

TEST_F(BoardRunTest, StopThenExecuteFromTheStopPosition) {
  ASSERT_TRUE(controller->Execute());
  ASSERT_TRUE(RunBoardUntil([&] { return InSecondContour(); }));
  ASSERT_TRUE(controller->Stop());
  ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
  EXPECT_EQ(params->StopPositionState.Get(), static_cast<uint32_t>(StopPositionStates::UserStop));
  EXPECT_FALSE(PartEnabled(0));
  ResumeFromTheStopPosition();
}

TEST_F(BoardRunTest, ArcLossThenResumeFromWhereTheArcWasLost) {
  ASSERT_TRUE(controller->Execute());
  ASSERT_TRUE(RunBoardUntil([&] { return InSecondContour(); }));
  simulator->WithMachine([](boardsim::BoardMachine& m) {
    m.InjectStopFault(static_cast<uint32_t>(StopFaults::sfArcLost), 0);
    return 0;
  });
  // The poll records where the arc was lost and resets the board.
  ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
  EXPECT_EQ(params->StopPositionState.Get(), static_cast<uint32_t>(StopPositionStates::ArcLost));
  ResumeFromTheStopPosition();
}

// A program jog that reaches the end of its path by itself must not leave
// the torch suppressed for the runs that follow.
TEST_F(BoardRunTest, ProgramJogThatEndsByItselfClearsTheJogFlag) {
  ASSERT_TRUE(controller->ProgramJogOn(false));
  EXPECT_TRUE(controller->programJog.load());
  ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
  EXPECT_FALSE(controller->programJog.load());
  const size_t before = Records().size();
  ASSERT_TRUE(controller->ManualCut(params->CurrentPosition.Get() + Position(5, 0, 0, 0, 0, 0)));
  ASSERT_TRUE(Eventually([&] { return controller->Link()->IsQueueEmpty(); }));
  EXPECT_EQ(TorchOnsSince(before).size(), 1u);
}

}  // namespace
}  // namespace controller_test
