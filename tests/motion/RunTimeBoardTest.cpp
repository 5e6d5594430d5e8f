// The run-time estimate against whole runs on the simulated board, which
// moves with the configured speeds and accelerations, blends path moves as
// the board does, senses the plate height and dwells for the pierce: real
// programs from the corpus are cut through the controller and the board's
// time is compared with the estimate; and the remaining time counts down
// while the parts are cut and reads 0 at the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "ControllerFixture.h"
#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"
#include "support/CiSkip.h"
#include "support/ThreeSquares.h"

namespace controller_test {
namespace {

namespace fs = std::filesystem;

class RunTimeBoardTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    params->MachineMode.Set(static_cast<uint32_t>(MachineModes::Vavere));
  }

  void Connect() {
    ConnectToIdle();
    // Corpus programs reach far on either side of their zero.
    OriginInsideTheTable(Position(50000, 50000, 0, 0, 0, 0));
    simulator->SetTimeScale(0);
  }

  // Runs the loaded program to its end in simulated time; the board's
  // seconds from its first command to its last.
  double RunToTheEnd(int64_t stepMs, const std::function<void()>& eachStep = {}) {
    const size_t before = Records().size();
    EXPECT_TRUE(controller->Execute());
    // Everything queued reaches the board before its time runs.
    EXPECT_TRUE(Eventually([&] { return controller->Link()->IsQueueEmpty(); }));
    for (int step = 0; step < 200000 && State() != MotionStates::Idle; ++step) {
      simulator->Advance(stepMs);
      PollTurns(1);
      if (eachStep) eachStep();
    }
    EXPECT_EQ(State(), MotionStates::Idle);
    int64_t first = INT64_MAX;
    int64_t last = 0;
    for (const BoardRecord& r : RecordsSince(before)) {
      if (!r.queuedOnBoard) continue;
      EXPECT_GE(r.finishedUs, 0) << static_cast<int>(r.code);
      first = std::min(first, r.startedUs);
      last = std::max(last, r.finishedUs);
    }
    return last > first ? static_cast<double>(last - first) / 1e6 : 0.0;
  }
};

// The estimate was two thirds of what the board spent: it left out the
// touch sequence at the touch feed, the approach to the first part and the
// axis velocities, and took the rapids' and cuts' own heights.
TEST_F(RunTimeBoardTest, EstimateIsWithinTenPercentOfTheBoardsTimeOnCorpusPrograms) {
  const fs::path corpus = fs::path(ZU_CORPUS_DIR) / "gcode";
  if (!fs::exists(corpus)) ZU_SKIP_OR_FAIL_UNDER_CI("no corpus at " << ZU_CORPUS_DIR);
  struct Case {
    const char* file;
    bool touchSensor;
    bool incrementalCentres;  // the loader's arc-centre mode the file is written in
  };
  // Plasma cuts with pierces, lead-in arcs and short moves; a classic sample
  // in inches of lines and arcs under one torch switch; a short program
  // with a dwell.
  const Case kCases[] = {
      {"plasmatest.ngc", true, true},
      {"plasmatest.ngc", false, true},
      {"cds.ngc", true, false},
      {"skeleton.ngc", true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    SCOPED_TRACE(c.touchSensor ? "touch sensor" : "no touch sensor");
    params->TouchSensorEnabled.Set(c.touchSensor);
    if (State() != MotionStates::Idle) Connect();
    {
      auto hold = controller->Lock();
      controller->Program().EstimateRunTime(*params);
    }
    ProgramLoadMessages errors;
    ASSERT_TRUE(controller->LoadProgram((corpus / c.file).string(), c.incrementalCentres, errors))
        << (errors.empty() ? 0 : errors[0].code) << " at line " << (errors.empty() ? 0 : errors[0].line);
    const double board = RunToTheEnd(5000);
    const double estimate = controller->EstimatedTime();
    RecordProperty(std::string(c.file) + (c.touchSensor ? "_touch" : ""),
                   std::to_string(estimate) + " s estimated, " + std::to_string(board) + " s on the board");
    std::printf("%s%s: estimate %.1f s, board %.1f s\n", c.file, c.touchSensor ? " (touch)" : "", estimate, board);
    EXPECT_GT(board, 1.0);
    EXPECT_NEAR(estimate, board, 0.10 * board);
  }
}

// The read-out showed "--:--:--" while cutting and the whole estimate after
// the end: the remaining time now falls as the parts are cut and is 0 once
// the program has run to its end.
TEST_F(RunTimeBoardTest, RemainingTimeCountsDownAndIsZeroAtTheEnd) {
  params->TouchSensorEnabled.Set(false);
  params->PierceTime.Set(0.5f);
  Connect();
  GcInterpreter interpreter;
  GcDOM document;
  ASSERT_EQ(interpreter.LoadText(kThreeSquares, document), kGcProgramEnd);
  {
    auto hold = controller->Lock();
    ASSERT_TRUE(controller->Program().SetDocument(document));
    controller->Program().Reorder(false);
  }
  const float estimate = controller->EstimatedTime();
  ASSERT_GT(estimate, 5.0f);
  EXPECT_FLOAT_EQ(controller->RemainingTime(), estimate);  // before the run: all of it

  std::vector<float> seen;
  RunToTheEnd(50, [&] { seen.push_back(controller->RemainingTime()); });
  ASSERT_GT(seen.size(), 10u);
  // Never up, never below 0, and down by at least the first two parts' worth
  // while the board still ran.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i], seen[i - 1] + 1e-3f) << i;
  for (float s : seen) EXPECT_GE(s, 0.0f);
  EXPECT_LT(seen[seen.size() / 2], estimate * 0.9f);
  EXPECT_EQ(controller->RemainingTime(), 0.0f);
  // The next run from the start plans the parts anew: the whole estimate again.
  {
    auto hold = controller->Lock();
    controller->Program().ResetParts();
  }
  EXPECT_FLOAT_EQ(controller->RemainingTime(), estimate);
}

}  // namespace
}  // namespace controller_test
