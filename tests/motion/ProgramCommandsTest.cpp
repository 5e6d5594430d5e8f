// The program workers: load, save, clear, rewind, runs from a point, program
// jog, rapid move, stop, output pin and program data, checked on what the
// parameter set, the program and the simulated board show afterwards.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ContourRoles.h"
#include "RunTestSupport.h"
#include "parts/CncProgramFile.h"

namespace controller_test {
namespace {

using Rows = std::vector<std::string>;

// Two 20 mm squares with leads, the first at (0, 0), the second at (50, 0).
const char kTwoSquares[] =
    "G21 G90\n"
    "G00 X-5 Y0\nM3\nG01 X0 Y0\nG01 X0 Y20\nG01 X20 Y20\nG01 X20 Y0\nG01 X0 Y0\nG01 X-3 Y-3\nM5\n"
    "G00 X45 Y0\nM3\nG01 X50 Y0\nG01 X50 Y20\nG01 X70 Y20\nG01 X70 Y0\nG01 X50 Y0\nG01 X47 Y-3\nM5\n"
    "M30\n";

class ProgramCommandsTest : public RunTest {
 protected:
  std::string WriteProgram(const std::string& name, const std::string& text) {
    const std::string path = scratch + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  void Load(const std::string& text = kTwoSquares) {
    ProgramLoadMessages errors;
    ASSERT_TRUE(controller->LoadProgram(WriteProgram("job.nc", text), false, errors));
  }
  void StopRun() {
    ASSERT_TRUE(controller->Stop());
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
  }
};

TEST_F(ProgramCommandsTest, LoadKeepsTheParametersOfAFileWithoutHeader) {
  params->Kerf.Set(1.0f);
  params->KerfEnable.Set(true);
  params->CuttingFeedRate.Set(1234.0f);
  Load();
  EXPECT_EQ(params->ProgramFileName.Get(), scratch + "/job.nc");
  EXPECT_TRUE(params->ProgramFileName.modified.load());
  EXPECT_EQ(params->CuttingFeedRate.Get(), 1234.0f);
  EXPECT_EQ(controller->Program().kerf, 1.0f);  // the current kerf, enabled
}

TEST_F(ProgramCommandsTest, LoadTakesTheSettingsOfTheHeader) {
  params->Kerf.Set(1.0f);
  params->KerfEnable.Set(true);
  Load(std::string("(*ZU mod:2 ke:0 kw:1.5 fr:2400 )\n") + kTwoSquares);
  EXPECT_EQ(controller->Program().kerf, 0.0f);
  EXPECT_FALSE(params->KerfEnable.Get());
  EXPECT_EQ(params->CuttingFeedRate.Get(), 2400.0f);
  EXPECT_EQ(params->MachineMode.Get(), 2u);
}

TEST_F(ProgramCommandsTest, FailedLoadEmptiesTheProgramAndTheFileName) {
  Load();
  params->ProgramFileName.modified = false;
  struct Case {
    const char* name;
    std::string path;
    size_t errors;  // records the loader appends
  };
  const Case cases[] = {
      {"empty path", "", 0},
      {"missing file", scratch + "/missing.nc", 1},
      {"torch switched on twice", WriteProgram("bad.nc", "G21\nM3\nG01 X1\nM3\nG01 X2\nM5\nM30\n"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramLoadMessages errors;
    EXPECT_FALSE(controller->LoadProgram(c.path, false, errors));
    EXPECT_EQ(errors.size(), c.errors);
    EXPECT_TRUE(controller->Program().document.empty());
    EXPECT_EQ(params->ProgramFileName.Get(), "");
    EXPECT_FALSE(params->ProgramFileName.modified.load());
  }
}

TEST_F(ProgramCommandsTest, SaveWritesTheHeaderAndTheProgram) {
  Load();
  const std::string saved = scratch + "/saved.nc";
  ASSERT_TRUE(controller->SaveProgram(saved));
  std::ifstream in(saved);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first.rfind("(*ZU ", 0), 0u) << first;
  ProgramLoadMessages errors;
  ASSERT_TRUE(controller->LoadProgram(saved, false, errors));
  EXPECT_FALSE(controller->SaveProgram(scratch + "/no-folder/saved.nc"));
}

TEST_F(ProgramCommandsTest, ClearAndRewind) {
  params->StopPositionState.Set(StopPositionStates::UserStop);
  EXPECT_FALSE(controller->RewindProgram());  // nothing loaded
  EXPECT_EQ(params->StopPositionState.Get(), static_cast<uint32_t>(StopPositionStates::UserStop));
  Load();
  params->StopPositionState.modified = false;
  EXPECT_TRUE(controller->RewindProgram());
  EXPECT_EQ(params->StopPositionState.Get(), static_cast<uint32_t>(StopPositionStates::None));
  EXPECT_TRUE(params->StopPositionState.modified.load());
  EXPECT_FALSE(controller->ClearProgram());  // answers false, yet empties the program
  EXPECT_TRUE(controller->Program().document.empty());
}

TEST_F(ProgramCommandsTest, ExecuteFromAPointNearNoSegmentMovesThereAndRunsTheWholePath) {
  Load();
  const Rows rows = [&] {
    const size_t before = Records().size();
    EXPECT_TRUE(controller->ExecuteFromPosition(Position(30, 40, 0, 0, 0, 0)));
    return Sent(before);
  }();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[1], "move 0 130,90,60 f5000 p1");  // the approach to the chosen point
  size_t torchOns = 0;
  for (const std::string& row : rows) torchOns += row.rfind("on ", 0) == 0;
  EXPECT_EQ(torchOns, 2u);
}

TEST_F(ProgramCommandsTest, ExecuteFromAPointOnAContourLightsTheTorchThere) {
  Load();
  const size_t before = Records().size();
  ASSERT_TRUE(controller->ExecuteFromPosition(Position(60, 20.05f, 0, 0, 0, 0)));
  const Rows rows = Sent(before);
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[1], "move 0 160,70,60 f5000 p1");  // onto the second square's top side
  EXPECT_EQ(rows[3].rfind("on 0 s", 0), 0u) << rows[3];
  size_t torchOns = 0;
  for (const std::string& row : rows) torchOns += row.rfind("on ", 0) == 0;
  EXPECT_EQ(torchOns, 1u);  // the first square is not cut again
}

TEST_F(ProgramCommandsTest, ProgramJogMovesOverThePartsWithoutTheTorch) {
  Load();
  const size_t before = Records().size();
  ASSERT_TRUE(controller->ProgramJogOn(false));
  EXPECT_TRUE(MotionControllerTestAccess::ProgramJog(*controller).load());
  for (const std::string& row : Sent(before)) {
    EXPECT_EQ(row.rfind("on ", 0), std::string::npos) << row;
    EXPECT_EQ(row.rfind("delay", 0), std::string::npos) << row;
  }
  ASSERT_TRUE(controller->ProgramJogOff());
  EXPECT_FALSE(MotionControllerTestAccess::ProgramJog(*controller).load());
  ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
}

TEST_F(ProgramCommandsTest, ProgramJogThatCannotStartLeavesNoJogFlag) {
  EXPECT_FALSE(controller->ProgramJogOn(false));  // nothing loaded
  EXPECT_FALSE(MotionControllerTestAccess::ProgramJog(*controller).load());
  Load("G21\nG00 X10 Y0\nG00 X20 Y5\nM30\n");  // no part: nothing to run
  const size_t before = Records().size();
  EXPECT_FALSE(controller->ProgramJogOn(false));
  EXPECT_FALSE(MotionControllerTestAccess::ProgramJog(*controller).load());
  EXPECT_EQ(State(), MotionStates::Idle);
  EXPECT_TRUE(Sent(before).empty());
}

// What makes the cut path again on the controller's side (a program jog
// either way, a start or a start from a point whose prepared path a flag the
// board reported made stale) leaves the parts with the types and directions
// the load gave them: the window walks and draws them meanwhile.
TEST_F(ProgramCommandsTest, PathMadeAgainLeavesThePartsAsLoaded) {
  const std::atomic<bool> notCancelled{false};
  const auto staleStart = [&](std::optional<Point> from) {
    MotionController::PreparedStart start;
    start.from = from;
    ASSERT_TRUE(controller->BeginStart(start));
    controller->PrepareStart(start, notCancelled);
    CncProgram& program = controller->Program();
    program.SetProfileEnabled(program.processed.AllNodes().front()->Id(), true);
    ASSERT_TRUE(controller->FinishStart(start));
    (void)controller->Stop();
  };
  const auto jog = [&](bool backwards) {
    ASSERT_TRUE(controller->ProgramJogOn(backwards));
    (void)controller->ProgramJogOff();
  };
  struct Case {
    const char* what;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"program jog", [&] { jog(false); }},
      {"program jog backwards", [&] { jog(true); }},
      {"start", [&] { staleStart(std::nullopt); }},
      {"start from a point", [&] { staleStart(Point(60, 160)); }},
  };
  Load(std::string("G21 G90\n") + ContourRolesText() + "M30\n");
  ExpectRolesAsBuilt(controller->Program().processed);
  const std::vector<PartShape> loaded = RoleShapes(controller->Program().processed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.run();
    ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
    const std::vector<PartShape> now = RoleShapes(controller->Program().processed);
    for (size_t i = 0; i < now.size(); ++i) EXPECT_TRUE(now[i] == loaded[i]) << ContourRoles()[i].what;
  }
}

// A rapid goes to the target plus the offset. One that travels across the
// table never drags the torch over the plate: from below the safe height (a
// machine height, 60) it rises first, travels there and then goes down. The
// origin's Z is -10, so a program height of 65 is 55 on the machine: below.
TEST_F(ProgramCommandsTest, RapidMoveTravelsAtTheSafeHeight) {
  struct Case {
    const char* name;
    float machineZ;  // where the board stands, at machine x 0, y 0
    Position target;
    Rows sent;
  };
  const Case cases[] = {
      {"travel from the plate", 0.0f, Position(1, 2, 3, 4, 5, 6),
       Rows{"move -1 0,0,60 f5000 p0", "move -1 101,52,60 f5000 p0", "move -1 101,52,-7 f5000 p0"}},
      {"travel to above the safe height", 0.0f, Position(1, 2, 80, 0, 0, 0),
       Rows{"move -1 0,0,60 f5000 p0", "move -1 101,52,70 f5000 p0"}},
      {"travel above the safe height", 70.0f, Position(1, 2, 75, 0, 0, 0), Rows{"move -1 101,52,65 f5000 p0"}},
      {"program height above it, machine height below", 70.0f, Position(1, 2, 65, 0, 0, 0),
       Rows{"move -1 101,52,60 f5000 p0", "move -1 101,52,55 f5000 p0"}},
      {"along Z alone", 0.0f, Position(-100, -50, 3, 0, 0, 0), Rows{"move -1 0,0,-7 f5000 p0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(controller->SetPosition(Position(0, 0, c.machineZ, 0, 0, 0)));
    PollTurns();
    const size_t before = Records().size();
    ASSERT_TRUE(controller->RapidTo(c.target));
    EXPECT_EQ(State(), MotionStates::Execute);
    EXPECT_EQ(Sent(before), c.sent);
    StopRun();
  }
}

// A stop the board refuses is asked again; the controller follows the board
// and reports Idle only once the board is idle. A board that takes no stop
// at all is a fault: never Idle while it may still move.
TEST_F(ProgramCommandsTest, AStopTheBoardRefusesIsRetriedAndNeverClaimsIdle) {
  simulator->SetTimeScale(1.0);
  ASSERT_TRUE(controller->RapidTo(Position(400, 0, 70, 0, 0, 0)));
  ASSERT_TRUE(Eventually([&] { return !simulator->Snapshot().idle; }));
  simulator->WithMachine([](boardsim::BoardMachine& m) {
    m.RefuseNext(CommandCode::Stop, boardsim::BoardStatus::Refused, 1);
    return 0;
  });
  EXPECT_TRUE(controller->Stop());
  EXPECT_TRUE(simulator->Snapshot().idle);
  ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));

  // Far from where the first stop left the board, so that it still moves when
  // the stop is refused.
  ASSERT_TRUE(controller->RapidTo(Position(900, 0, 80, 0, 0, 0)));
  ASSERT_TRUE(Eventually([&] { return !simulator->Snapshot().idle; }));
  simulator->WithMachine([](boardsim::BoardMachine& m) {
    m.RefuseNext(CommandCode::Stop, boardsim::BoardStatus::Refused, 100);
    return 0;
  });
  EXPECT_FALSE(controller->Stop());
  EXPECT_EQ(State(), MotionStates::EmergencyStop);
  EXPECT_FALSE(controller->SetTorch(true));
  EXPECT_FALSE(controller->Jog(0, JogDirection::Plus, 50.0f));
}

// A stop the board did not take leaves the controller in the emergency state
// over a board that still moves (a rapid, or a jog whose stop was refused).
// From there the operator's Stop still goes to the board, and without it the
// poll asks the board again by itself until it takes one. Either way the
// controller stays in the emergency state until the operator resets.
TEST_F(ProgramCommandsTest, AStopTheBoardDidNotTakeIsAskedAgainUntilItIs) {
  struct Case {
    const char* name;
    std::function<bool(MotionController&)> start;
    std::function<bool(MotionController&)> stop;  // refused whole by the board
    bool operatorStopsAgain;  // else the poll alone must stop the board
    int jogOffsRefused;       // the release's own, and every one sent after the refused Stop
  };
  const auto rapid = [](MotionController& c) { return c.RapidTo(Position(400, 0, 70, 0, 0, 0)); };
  const auto jog = [](MotionController& c) { return c.Jog(1, JogDirection::Plus, 20); };
  const auto stop = [](MotionController& c) { return c.Stop(); };
  const auto release = [](MotionController& c) { return c.JogOff(1); };
  const Case cases[] = {
      {"a rapid, Stop pressed again", rapid, stop, true, 6},
      {"a rapid, left alone", rapid, stop, false, 6},
      {"a jog, Stop pressed", jog, release, true, 7},
      {"a jog, left alone", jog, release, false, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.start(*controller));
    ASSERT_TRUE(Eventually([&] { return !simulator->Snapshot().idle; }));
    {
      // The poll waits while the operator acts.
      auto hold = controller->Lock();
      simulator->WithMachine([&](boardsim::BoardMachine& m) {
        m.RefuseNext(CommandCode::JogOff, boardsim::BoardStatus::Refused, c.jogOffsRefused);
        m.RefuseNext(CommandCode::Stop, boardsim::BoardStatus::Refused, 3);
        m.RefuseNext(CommandCode::Reset, boardsim::BoardStatus::Refused, 1);
      });
      EXPECT_FALSE(c.stop(*controller));
      ASSERT_EQ(State(), MotionStates::EmergencyStop);
      ASSERT_FALSE(simulator->Snapshot().idle) << "the board took a stop it was to refuse";
      if (c.operatorStopsAgain) {
        EXPECT_TRUE(controller->Stop());
        EXPECT_TRUE(simulator->Snapshot().idle);
      }
    }
    EXPECT_TRUE(Eventually([&] { return simulator->Snapshot().idle; })) << "the board was left moving";
    PollTurns();
    EXPECT_EQ(State(), MotionStates::EmergencyStop);
    ASSERT_TRUE(controller->Reset());
    ASSERT_EQ(State(), MotionStates::Idle);
  }
}

TEST_F(ProgramCommandsTest, OutputPinAndSpindle) {
  const size_t before = Records().size();
  EXPECT_TRUE(controller->SetOutputPin(OutputPin(), true, true));  // unassigned: pin 0 as it is
  EXPECT_TRUE(controller->SetOutputPin(OutputPin(4, false), true, false));
  ASSERT_TRUE(Eventually([&] { return controller->Link()->IsQueueEmpty(); }));
  PollTurns();
  const std::vector<BoardRecord> sent = OfCode(RecordsSince(before), CommandCode::SetOutput);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(PayloadAt<int32_t>(sent[0], 8), 0);
  EXPECT_EQ(PayloadAt<uint32_t>(sent[0], 4), 1u);  // immediate
  EXPECT_EQ(PayloadAt<int32_t>(sent[1], 8), 4);
  EXPECT_EQ(PayloadAt<uint32_t>(sent[1], 4), 0u);  // queued
}

TEST_F(ProgramCommandsTest, ProgramDataGoesInPiecesOf256Bytes) {
  std::vector<uint8_t> data(600);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  size_t before = Records().size();
  ASSERT_TRUE(controller->LoadProgramData(3, data.data(), 600));
  std::vector<BoardRecord> pieces = OfCode(RecordsSince(before), CommandCode::LoadProgramSegment);
  ASSERT_EQ(pieces.size(), 3u);
  const uint32_t offsets[] = {0, 256, 512};
  const uint32_t sizes[] = {256, 256, 88};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(PayloadAt<uint32_t>(pieces[i], 0), 3u);
    EXPECT_EQ(PayloadAt<uint32_t>(pieces[i], 4), offsets[i]);
    EXPECT_EQ(PayloadAt<uint32_t>(pieces[i], 8), sizes[i]);
    EXPECT_EQ(std::vector<uint8_t>(pieces[i].payload.begin() + 12, pieces[i].payload.begin() + 12 + sizes[i]),
              std::vector<uint8_t>(data.begin() + offsets[i], data.begin() + offsets[i] + sizes[i]));
  }
  before = Records().size();
  EXPECT_TRUE(controller->LoadProgramData(3, nullptr, 0));
  EXPECT_TRUE(OfCode(RecordsSince(before), CommandCode::LoadProgramSegment).empty());
  simulator->WithMachine([](boardsim::BoardMachine& m) {
    m.RefuseNext(CommandCode::LoadProgramSegment, boardsim::BoardStatus::Refused, 1);
    return 0;
  });
  const size_t packets = PacketCount(CommandCode::LoadProgramSegment);
  EXPECT_FALSE(controller->LoadProgramData(3, data.data(), 600));
  EXPECT_EQ(PacketCount(CommandCode::LoadProgramSegment), packets + 1);  // no piece after the refused one
}

TEST_F(ProgramCommandsTest, ReprocessAppliesKerfAndHoleOptimizerWhateverTheirFlags) {
  Load();
  params->Kerf.Set(0.8f);
  params->KerfEnable.Set(false);
  params->HoleOptimizerEnabled.Set(false);
  ASSERT_TRUE(controller->ReprocessProgram());
  EXPECT_EQ(controller->Program().kerf, 0.8f);
  EXPECT_TRUE(controller->Program().holeOptimizerEnabled);
}

}  // namespace
}  // namespace controller_test
