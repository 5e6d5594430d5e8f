// Whole runs against the simulated board, with simulated time stepped by the
// test: a program from Idle through Execute back to Idle, hold and resume,
// stop and a run from the stop position, an arc loss and the run that takes
// the job up again. Each checks that every part is cut exactly once.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ControllerFixture.h"
#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"
#include "support/ThreeSquares.h"

namespace controller_test {
namespace {

// Where the programs are placed on the table.
constexpr Position kOrigin(100, 100, 0, 0, 0, 0);

// A plasma table and a program on the test's board, run in simulated time.
class BoardProgramTest : public ControllerTest {
 protected:
  void UsePlasmaWithoutSensing() {
    params->MachineMode.Set(static_cast<uint32_t>(MachineModes::Vavere));
    params->TouchSensorEnabled.Set(false);
    params->PierceTime.Set(0.2f);
    params->SafeZ.Set(10.0f);
    params->CuttingFeedRate.Set(3000.0f);
    params->TraverseMaxFeedRate.Set(12000.0f);
  }

  // The program as the controller's, and its parts' profile ids in cutting
  // order.
  void SetProgram(const std::string& text) {
    GcInterpreter interpreter;
    GcDOM document;
    ASSERT_EQ(interpreter.LoadText(text, document), kGcProgramEnd);
    auto hold = controller->Lock();
    ASSERT_TRUE(controller->Program().SetDocument(document));
    for (const auto& segment : controller->Program().processed.cutPath) {
      if (segment->line > 0 && (partIds.empty() || partIds.back() != segment->line)) partIds.push_back(segment->line);
    }
  }

  // Steps simulated time stepMs at a time, letting the poll see each step,
  // until pred holds; false after limitMs of simulated time.
  bool RunBoardUntil(int stepMs, int limitMs, const std::function<bool()>& pred) {
    for (int step = 0; step < limitMs / stepMs; ++step) {
      if (pred()) return true;
      simulator->Advance(stepMs);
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

  std::vector<int> partIds;  // in cutting order
};

class BoardRunTest : public BoardProgramTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    UsePlasmaWithoutSensing();
    ConnectToIdle();
    OriginInsideTheTable(kOrigin);
    simulator->SetTimeScale(0);
    controller->AddLineListener([this](int32_t) { lineReports.fetch_add(1); });
    ASSERT_NO_FATAL_FAILURE(SetProgram(kThreeSquares));
    ASSERT_EQ(partIds.size(), 3u);
  }

  // 20 ms steps for at most a simulated minute.
  bool RunBoardUntil(const std::function<bool()>& pred) { return BoardProgramTest::RunBoardUntil(20, 60000, pred); }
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
    return s.line == partIds[1] * 10 && s.arcOn && s.position.y > kOrigin.y + 5;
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
  EXPECT_FALSE(MotionControllerTestAccess::ProgramJog(*controller).load());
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

// A Resume whose answer was lost may have set the board running again: the
// controller follows it in Execute and ends the run with the board. One the
// board refused leaves the run held, to be resumed again.
using SilentBoardRunTest = WaitingOutSilence<BoardRunTest>;

TEST_F(SilentBoardRunTest, AResumeWhoseAnswerWasLostFollowsTheBoard) {
  struct Case {
    const char* name;
    std::function<void(BoardSimulator&)> fault;
    MotionStates after;
  };
  const Case cases[] = {
      {"answer lost", [](BoardSimulator& s) { s.LoseAnswersTo(CommandCode::Resume, 1); }, MotionStates::Execute},
      {"refused",
       [](BoardSimulator& s) {
         s.WithMachine([](boardsim::BoardMachine& m) {
           m.RefuseNext(CommandCode::Resume, boardsim::BoardStatus::Refused, 1);
         });
       },
       MotionStates::Hold},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    partIds.clear();
    ASSERT_NO_FATAL_FAILURE(SetProgram(kThreeSquares));
    ASSERT_TRUE(controller->Execute());
    ASSERT_TRUE(RunBoardUntil([&] { return InSecondContour(); }));
    ASSERT_TRUE(controller->Hold());
    c.fault(*simulator);
    EXPECT_FALSE(controller->Resume());
    EXPECT_EQ(State(), c.after);
    if (c.after == MotionStates::Hold) {
      ASSERT_TRUE(controller->Resume());
    }
    ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
    ExpectAllPartsCut();
  }
}

// A Stop of a held run of the program records the operator's stop where the
// run was held, as a Stop of a running one does; a held rapid leaves the
// last run's point alone. Either stays held until a reset, and a stopped
// run is not resumed (the board has nothing left of it). After the reset
// the run from the stop position cuts what is left.
TEST_F(BoardRunTest, AStopOfAHeldRunRecordsTheOperatorsStop) {
  struct Case {
    const char* name;
    bool programRun;
  };
  const Case cases[] = {{"a run of the program", true}, {"a rapid", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Position before(1, 2, 0, 0, 0, 0);
    params->StopPosition.Set(before);
    params->StopPositionState.Set(StopPositionStates::ArcLost);
    if (c.programRun) {
      ASSERT_TRUE(controller->Execute());
      ASSERT_TRUE(RunBoardUntil([&] { return InSecondContour(); }));
    } else {
      ASSERT_TRUE(controller->RapidTo(Position(300, 0, 0, 0, 0, 0)));
      ASSERT_TRUE(RunBoardUntil([&] { return simulator->Snapshot().position.x > kOrigin.x + 50; }));
    }
    ASSERT_TRUE(controller->Hold());
    simulator->Advance(500);
    PollTurns();
    const Position held = params->CurrentPosition.Get();
    ASSERT_TRUE(controller->Stop());
    EXPECT_EQ(State(), MotionStates::Hold);
    EXPECT_FALSE(controller->Resume());
    const Position stop = params->StopPosition.Get();
    if (c.programRun) {
      EXPECT_EQ(params->StopPositionState.Get(), static_cast<uint32_t>(StopPositionStates::UserStop));
      EXPECT_EQ(stop.x, held.x);
      EXPECT_EQ(stop.y, held.y);
    } else {
      EXPECT_EQ(params->StopPositionState.Get(), static_cast<uint32_t>(StopPositionStates::ArcLost));
      EXPECT_EQ(stop.x, before.x);
      EXPECT_EQ(stop.y, before.y);
    }
    ASSERT_TRUE(controller->Reset());
    ASSERT_EQ(State(), MotionStates::Idle);
    if (c.programRun) {
      EXPECT_EQ(params->StopPositionState.Get(), static_cast<uint32_t>(StopPositionStates::UserStop));
      ResumeFromTheStopPosition();
    }
  }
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

// The window's Stop reaches the board at once, ahead of the poll: when the
// poll is past its asks and reads the board at rest before it takes the stop
// up, the run was still stopped by the operator. It ends as any stop does,
// with the point the board rests at offered to start from, and the parts
// left are cut from there, none again.
TEST_F(BoardRunTest, AStopTheBoardTookBeforeThePollTookItUpLeavesTheOperatorsStopPoint) {
  ASSERT_TRUE(controller->Execute());
  ASSERT_TRUE(RunBoardUntil([&] { return InSecondContour(); }));
  uint32_t ticket = 0;
  {
    auto held = MotionControllerTestAccess::Lock(*controller);
    ticket = controller->AskStop();
    ASSERT_NE(ticket, 0u);
    ASSERT_TRUE(Eventually([&] { return simulator->Snapshot().idle; })) << "the board never took the Stop";
    MotionControllerTestAccess::PollTurnAfterAsks(*controller);
    EXPECT_EQ(State(), MotionStates::Execute) << "the run ended before its stop was taken up";
  }
  ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
  EXPECT_EQ(TakeOutcome(ticket), MotionController::AskOutcome::Done);
  ASSERT_EQ(params->StopPositionState.Get(), static_cast<uint32_t>(StopPositionStates::UserStop));
  const Position stop = params->StopPosition.Get();
  const Position rest = params->CurrentPosition.Get();
  EXPECT_EQ(stop.x, rest.x);
  EXPECT_EQ(stop.y, rest.y);
  EXPECT_FALSE(PartEnabled(0));
  ResumeFromTheStopPosition();
}

// A stop in a cut leaves the torch at cutting height, where the next jog
// drags it over parts that may have tipped: once the board rests with the
// torch out, it rises straight up to the safe height, and the run ends there.
// The rise is a move like any other: a stop ends it where it is, and a board
// that does not report the torch out, stops answering or started over is not
// moved. A rise that goes unanswered is sent again until the board is seen
// at the safe height or answers. A board that refuses the rise stays where it rested, and the
// controller goes on to Idle rather than offering the move again.
TEST_F(BoardRunTest, AStopInACutRaisesTheTorchToTheSafeHeightOnceTheBoardRests) {
  const OutputPin cutOutput(4, true);
  struct Case {
    const char* name;
    // Done right after the stop, before the board rests.
    std::function<void(MotionController&, BoardSimulator&)> meanwhile;
    bool raised;                                // ends at the safe height
    MotionController::RaiseSkip skipped;        // None: no rise skipped
  };
  using Skip = MotionController::RaiseSkip;
  const Case cases[] = {
      {"stop", [](MotionController&, BoardSimulator&) {}, true, Skip::None},
      {"a second stop while the board slows down", [](MotionController& c, BoardSimulator&) { EXPECT_TRUE(c.Stop()); },
       true, Skip::None},
      {"a cut output the board keeps on",
       [](MotionController&, BoardSimulator&) {}, false, Skip::TorchNotOut},
      {"the link lost", [](MotionController&, BoardSimulator& s) { s.SetLinkLost(true); }, false, Skip::NoLink},
      // Every attempt of the first rise lost before the board: it is sent
      // again once the board is seen still resting below the safe height.
      {"the rise lost on its way", [](MotionController&, BoardSimulator& s) { s.LoseRequestsOf(CommandCode::MoveTo, 25); },
       true, Skip::None},
      // Taken, its answers lost: sent again, the copy moves nowhere.
      {"the rise's answers lost", [](MotionController&, BoardSimulator& s) { s.LoseAnswersTo(CommandCode::MoveTo, 1); },
       true, Skip::None},
      {"the rise refused",
       [](MotionController&, BoardSimulator& s) {
         s.WithMachine([](boardsim::BoardMachine& m) {
           m.RefuseNext(CommandCode::MoveTo, boardsim::BoardStatus::Refused, 1);
         });
       },
       false, Skip::Refused},
      // Last: the restarted board is left unreferenced.
      {"the board restarted", [](MotionController&, BoardSimulator& s) { s.PowerCycle(); }, false, Skip::Restart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool keepsOutput = c.skipped == Skip::TorchNotOut;
    params->OxyCuttingOutput.Set(keepsOutput ? cutOutput : OutputPin());
    if (keepsOutput) {
      ASSERT_TRUE(controller->SetOutputPin(cutOutput, true, true));
    }
    const uint32_t skippedBefore = controller->RaisesSkipped();
    ASSERT_TRUE(controller->Execute());
    // In the first part's contour: no torch-off has switched the output off.
    ASSERT_TRUE(RunBoardUntil([&] {
      const boardsim::BoardSnapshot s = simulator->Snapshot();
      return s.line == partIds[0] * 10 && s.arcOn && s.position.y > kOrigin.y + 5;
    }));
    const float cutZ = simulator->Snapshot().position.z;
    ASSERT_LT(cutZ, params->SafeZ.Get());
    if (keepsOutput) {
      ASSERT_NE(simulator->Snapshot().outputs, 0u);
      simulator->WithMachine([](boardsim::BoardMachine& m) {
        m.RefuseNext(CommandCode::SetOutput, boardsim::BoardStatus::Refused, 1);
      });
    }
    {
      // No poll turn between the stop and what comes right after it: one
      // would find the board at rest and raise the torch first.
      auto hold = controller->Lock();
      ASSERT_TRUE(controller->Stop());
      c.meanwhile(*controller, *simulator);
    }
    const size_t afterStop = Records().size();
    const MotionStates end = c.skipped == Skip::NoLink ? MotionStates::Disconnected : MotionStates::Idle;
    ASSERT_TRUE(RunBoardUntil([&] { return State() == end; }));
    const boardsim::BoardSnapshot board = simulator->Snapshot();
    EXPECT_TRUE(board.idle);
    EXPECT_FALSE(board.torchOn);
    EXPECT_EQ(board.queued, 0u);
    if (c.skipped == Skip::Restart) {
      // Its position is the one it started over with: nothing went to it.
      EXPECT_TRUE(OfCode(RecordsSince(afterStop), CommandCode::MoveTo).empty()) << "a move reached the restarted board";
    } else {
      EXPECT_FLOAT_EQ(board.position.z, c.raised ? params->SafeZ.Get() : cutZ);
      // Straight up: the stop point is where the board came to rest.
      EXPECT_EQ(params->StopPositionState.Get(), static_cast<uint32_t>(StopPositionStates::UserStop));
    }
    if (c.skipped == Skip::None) {
      EXPECT_EQ(controller->RaisesSkipped(), skippedBefore);
    } else {
      EXPECT_EQ(controller->RaisesSkipped(), skippedBefore + 1);
      EXPECT_EQ(controller->LastRaiseSkip(), c.skipped);
    }
    if (c.skipped == Skip::Restart) break;
    // Back at rest for the next case, the program whole again.
    simulator->SetLinkLost(false);
    params->OxyCuttingOutput.Set(OutputPin());
    if (State() == MotionStates::Disconnected) {
      ASSERT_TRUE(Eventually([&] { return controller->LinkReturns() > 0; }));
      ASSERT_TRUE(controller->Reset());
    }
    ASSERT_TRUE(controller->SetOutputPin(cutOutput, false, true));
    ASSERT_TRUE(controller->RewindProgram());
    {
      auto hold = controller->Lock();
      for (int id : partIds) controller->Program().SetProfileEnabled(id, true);
    }
  }
}

// A board whose Stop leaves the torch lit is sent the torch-off again once it
// rests, and again while it refuses it, until it reports the torch out; this
// is told once a stop. A torch the operator lights afterwards stays lit.
TEST_F(BoardRunTest, ATorchTheBoardKeepsLitAfterAStopIsPutOut) {
  simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetStopLeavesTorchLit(true); });
  // Simulated time for the board, wall time for the poll's pace of resends.
  const auto runUntil = [&](const std::function<bool()>& pred) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!pred() && std::chrono::steady_clock::now() < until) {
      simulator->Advance(20);
      PollTurns(1);
    }
    return pred();
  };
  const auto toldLit = [&] {
    int told = 0;
    for (const MotionController::BoardEvent& e : controller->TakeBoardEvents())
      told += e.kind == MotionController::BoardEvent::Kind::TorchLeftLit ? 1 : 0;
    return told;
  };
  struct Case {
    const char* name;
    int offsRefused;  // torch-offs the board refuses first
  };
  const Case cases[] = {{"the first torch-off taken", 0}, {"two torch-offs refused", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)toldLit();
    ASSERT_TRUE(controller->Execute());
    ASSERT_TRUE(RunBoardUntil([&] { return InSecondContour() && simulator->Snapshot().arcOn; }));
    if (c.offsRefused > 0) {
      simulator->WithMachine([&](boardsim::BoardMachine& m) {
        m.RefuseNext(CommandCode::Spindle, boardsim::BoardStatus::Refused, c.offsRefused);
      });
    }
    const uint32_t resentBefore = controller->TorchOffsResent();
    ASSERT_TRUE(controller->Stop());
    ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
    ASSERT_TRUE(runUntil([&] { return !simulator->Snapshot().torchOn && !controller->BoardTorchLit(); }))
        << "the torch the stop left lit was not put out";
    EXPECT_GE(controller->TorchOffsResent(), resentBefore + 1 + static_cast<uint32_t>(c.offsRefused));
    EXPECT_EQ(toldLit(), 1);
    // Out for good: nothing more is sent or told.
    const uint32_t resent = controller->TorchOffsResent();
    simulator->Advance(300);
    PollTurns(5);
    EXPECT_EQ(controller->TorchOffsResent(), resent);
    EXPECT_EQ(toldLit(), 0);
    ASSERT_TRUE(controller->RewindProgram());
    {
      auto hold = controller->Lock();
      for (int id : partIds) controller->Program().SetProfileEnabled(id, true);
    }
  }
  // Lit by hand at rest: the stop's watch is over.
  const uint32_t resent = controller->TorchOffsResent();
  ASSERT_TRUE(controller->SetTorch(true));
  ASSERT_TRUE(runUntil([&] { return simulator->Snapshot().torchOn && controller->BoardTorchLit(); }));
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  while (std::chrono::steady_clock::now() < until) {
    simulator->Advance(20);
    PollTurns(1);
  }
  EXPECT_TRUE(simulator->Snapshot().torchOn);
  EXPECT_EQ(controller->TorchOffsResent(), resent);
  EXPECT_EQ(toldLit(), 0);
}

// A stop of the rise ends it where it is, and no rise follows.
TEST_F(BoardRunTest, AStopOfTheRiseAfterAStopLeavesTheTorchWhereItIs) {
  ASSERT_TRUE(controller->Execute());
  ASSERT_TRUE(RunBoardUntil([&] { return InSecondContour(); }));
  const float cutZ = simulator->Snapshot().position.z;
  ASSERT_TRUE(controller->Stop());
  ASSERT_TRUE(BoardProgramTest::RunBoardUntil(1, 2000, [&] { return simulator->Snapshot().position.z > cutZ + 0.1f; }));
  const size_t before = Records().size();
  ASSERT_TRUE(controller->Stop());
  ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
  const boardsim::BoardSnapshot board = simulator->Snapshot();
  EXPECT_TRUE(board.idle);
  EXPECT_LT(board.position.z, params->SafeZ.Get());
  EXPECT_TRUE(OfCode(RecordsSince(before), CommandCode::MoveTo).empty());
  EXPECT_EQ(controller->RaisesSkipped(), 0u);
}

// A start from the top after a stop runs the cut path of the parts left,
// made before the controller's lock is taken: the part the stopped run
// finished is not lit again.
TEST_F(BoardRunTest, StopThenStartAgainCutsOnlyThePartsLeft) {
  ASSERT_TRUE(controller->Execute());
  ASSERT_TRUE(RunBoardUntil([&] { return InSecondContour(); }));
  ASSERT_TRUE(controller->Stop());
  ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
  ASSERT_FALSE(PartEnabled(0));
  const size_t before = Records().size();
  ASSERT_TRUE(controller->Execute());
  ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
  ExpectAllPartsCut();
  EXPECT_EQ(TorchOnsSince(before), (std::multiset<int32_t>{partIds[1] * 10, partIds[2] * 10}));
}

// Once the program is leaving (a stop request), no start is made: the
// board is sent nothing that moves.
TEST_F(BoardRunTest, NoStartOnceStartsAreRefused) {
  controller->RefuseStarts();
  const size_t before = Records().size();
  EXPECT_FALSE(controller->Execute());
  EXPECT_FALSE(controller->ExecuteFromPosition(Position()));
  EXPECT_FALSE(controller->ProgramJogOn(false));
  PollTurns();
  EXPECT_EQ(State(), MotionStates::Idle);
  for (const BoardRecord& r : RecordsSince(before)) {
    EXPECT_TRUE(r.code != CommandCode::MoveTo && r.code != CommandCode::ArcTo && r.code != CommandCode::Spindle)
        << static_cast<int>(r.code);
  }
  EXPECT_TRUE(simulator->Snapshot().idle);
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

// Rapids, manual cuts, height sensing and the oxy-fuel torch-on keep the
// machine busy as a run does, but they are no run of the program: after a
// stopped run, each of them, finished or itself stopped, leaves the point
// and the reason the run stopped, and the resume still starts there.
TEST_F(BoardRunTest, SequencesThatAreNoRunKeepThePointToResumeFrom) {
  struct Sequence {
    const char* name;
    std::function<bool()> start;
    bool stopped;  // the operator stops it once it moves
  };
  const auto releaseOxyWaits = [this] {
    for (uint32_t wait : {1u, 2u}) {
      ASSERT_TRUE(RunBoardUntil([&] { return simulator->Snapshot().arcWait == wait; }));
      ASSERT_TRUE(controller->UpdateConfig(true));
    }
  };
  const auto rapid = [this] { return controller->RapidTo(Position(-50, 150, 10, 0, 0, 0)); };
  const auto manualCut = [this] {
    return controller->ManualCut(params->CurrentPosition.Get() + Position(20, 0, 0, 0, 0, 0));
  };
  const Sequence sequences[] = {
      {"rapid", rapid, false},
      {"rapid stopped", rapid, true},
      {"manual cut", manualCut, false},
      {"manual cut stopped", manualCut, true},
      {"height sensing", [this] { return controller->StartIHS(); }, false},
      {"height sensing stopped", [this] { return controller->StartIHS(); }, true},
      {"oxy-fuel torch on",
       [this] {
         params->MachineMode.Set(static_cast<uint32_t>(MachineModes::Oxycut));
         return controller->SetTorch(true);
       },
       false},
  };
  params->OxyPierceOutput.Set(OutputPin(5, true));
  params->OxyCuttingOutput.Set(OutputPin(6, true));
  for (const Sequence& q : sequences) {
    SCOPED_TRACE(q.name);
    partIds.clear();
    ASSERT_NO_FATAL_FAILURE(SetProgram(kThreeSquares));
    ASSERT_TRUE(controller->Execute());
    ASSERT_TRUE(RunBoardUntil([&] { return InSecondContour(); }));
    ASSERT_TRUE(controller->Stop());
    ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
    ASSERT_EQ(params->StopPositionState.Get(), static_cast<uint32_t>(StopPositionStates::UserStop));
    const Position stop = params->StopPosition.Get();

    ASSERT_TRUE(q.start());
    EXPECT_EQ(State(), MotionStates::Execute);
    if (q.stopped) {
      ASSERT_TRUE(RunBoardUntil([&] { return !simulator->Snapshot().idle; }));
      simulator->Advance(100);
      ASSERT_TRUE(controller->Stop());
    } else if (params->MachineMode.Get() == static_cast<uint32_t>(MachineModes::Oxycut)) {
      ASSERT_NO_FATAL_FAILURE(releaseOxyWaits());
    }
    ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
    ASSERT_TRUE(controller->SetTorch(false));
    params->MachineMode.Set(static_cast<uint32_t>(MachineModes::Vavere));
    ASSERT_TRUE(RunBoardUntil([&] { return controller->IsIdle(); }));

    EXPECT_EQ(params->StopPositionState.Get(), static_cast<uint32_t>(StopPositionStates::UserStop));
    for (int axis = 0; axis < 6; ++axis) EXPECT_EQ(params->StopPosition.Get()[axis], stop[axis]) << "axis " << axis;
    ResumeFromTheStopPosition();
  }
}

// A rapid asked for while a run goes on is queued behind it and belongs to
// the run: the run's stop still leaves its point to resume from.
TEST_F(BoardRunTest, ARapidAskedForDuringARunLeavesTheRunsStopPoint) {
  ASSERT_TRUE(controller->Execute());
  ASSERT_TRUE(RunBoardUntil([&] { return InSecondContour(); }));
  ASSERT_TRUE(controller->RapidTo(Position(-50, 150, 10, 0, 0, 0)));
  EXPECT_EQ(State(), MotionStates::Execute);
  ASSERT_TRUE(controller->Stop());
  ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
  EXPECT_EQ(params->StopPositionState.Get(), static_cast<uint32_t>(StopPositionStates::UserStop));
  ResumeFromTheStopPosition();
}

// The run reads the program's own cut path: it must leave every segment of
// it in place for what reads it after the run (the view, jogs, a start from
// a point).
TEST_F(BoardRunTest, ARunLeavesTheProgramsPathWhole) {
  const auto pathEnds = [&] {
    std::vector<std::pair<float, float>> ends;
    auto hold = controller->Lock();
    for (const SegmentPtr& s : controller->Program().processed.cutPath) {
      if (s == nullptr) return std::vector<std::pair<float, float>>();
      ends.emplace_back(s->end.x, s->end.y);
    }
    return ends;
  };
  ASSERT_TRUE(controller->Execute());
  const std::vector<std::pair<float, float>> ran = pathEnds();
  ASSERT_FALSE(ran.empty());
  ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
  ExpectAllPartsCut();
  EXPECT_EQ(pathEnds(), ran);
}

// A program jog that reaches the end of its path by itself must not leave
// the torch suppressed for the runs that follow.
TEST_F(BoardRunTest, ProgramJogThatEndsByItselfClearsTheJogFlag) {
  ASSERT_TRUE(controller->ProgramJogOn(false));
  EXPECT_TRUE(MotionControllerTestAccess::ProgramJog(*controller).load());
  ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
  EXPECT_FALSE(MotionControllerTestAccess::ProgramJog(*controller).load());
  const size_t before = Records().size();
  ASSERT_TRUE(controller->ManualCut(params->CurrentPosition.Get() + Position(5, 0, 0, 0, 0, 0)));
  ASSERT_TRUE(Eventually([&] { return controller->Link()->IsQueueEmpty(); }));
  EXPECT_EQ(TorchOnsSince(before).size(), 1u);
}

// Aligning the plate turns the drawing: the parts already cut stay cut, and
// the next run cuts only what is left.
TEST_F(BoardRunTest, AlignmentKeepsThePartsAlreadyCut) {
  ASSERT_TRUE(controller->Execute());
  ASSERT_TRUE(RunBoardUntil([&] { return !PartEnabled(1); }));
  ASSERT_TRUE(controller->Stop());
  ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
  ASSERT_TRUE(controller->SetRotation(0.02f));
  // The turned drawing's parts have ids of their own: the cut path holds
  // the one left to cut.
  std::vector<int> left;
  {
    auto hold = controller->Lock();
    for (const auto& segment : controller->Program().processed.cutPath) {
      if (segment->line > 0 && (left.empty() || left.back() != segment->line)) left.push_back(segment->line);
    }
  }
  ASSERT_EQ(left.size(), 1u) << "the alignment made a finished part one to cut again";
  const size_t before = Records().size();
  ASSERT_TRUE(controller->Execute());
  ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
  EXPECT_EQ(TorchOnsSince(before), std::multiset<int32_t>{left[0] * 10});
  EXPECT_FALSE(Flags().at(left[0]));
}

// Seven parts, cut over a network that loses, corrupts and duplicates
// datagrams, polled no more often than the board takes to put the torch out
// and lift it: a status read rarely sees a torch-off line. Stopped in the
// sixth part and started again, the board still cuts every part to its end
// exactly once.
class LossyBoardRunTest : public BoardProgramTest {
 protected:
  static constexpr int kParts = 7;

  void SetUp() override {
    ControllerTest::SetUp();
    UsePlasmaWithoutSensing();
    ConnectToIdle();
    OriginInsideTheTable(kOrigin);
    simulator->SetTimeScale(0);
    std::string program = "G21 G90\n";
    for (int i = 0; i < kParts; ++i) {
      const int x = 50 * i;
      program += "G00 X" + std::to_string(x - 5) + " Y0\nM3\nG01 X" + std::to_string(x) + " Y0\nG01 X" +
                 std::to_string(x) + " Y20\nG01 X" + std::to_string(x + 20) + " Y20\nG01 X" +
                 std::to_string(x + 20) + " Y0\nG01 X" + std::to_string(x) + " Y0\nM5\n";
    }
    program += "M30\n";
    ASSERT_NO_FATAL_FAILURE(SetProgram(program));
    ASSERT_EQ(partIds.size(), static_cast<size_t>(kParts));
    boardsim::NetworkFaults faults;
    faults.loss = 0.05;
    faults.corruption = 0.02;
    faults.duplication = 0.02;
    faults.seed = 2026;
    simulator->SetNetworkFaults(faults);
  }

  // Half a simulated second between two polls: longer than the torch-off
  // and lift take on this board.
  bool RunBoardUntil(const std::function<bool()>& pred) { return BoardProgramTest::RunBoardUntil(500, 300000, pred); }
};

TEST_F(LossyBoardRunTest, StopAndStartAgainCutsEachPartExactlyOnce) {
  ASSERT_TRUE(controller->Execute());
  ASSERT_TRUE(RunBoardUntil([&] {
    const boardsim::BoardSnapshot s = simulator->Snapshot();
    return s.line == partIds[5] * 10 && s.arcOn;
  }));
  ASSERT_TRUE(controller->Stop());
  ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
  std::map<int, bool> flags;
  {
    auto hold = controller->Lock();
    controller->Program().ProfileFlags(flags);
  }
  for (int i = 0; i < kParts; ++i) EXPECT_EQ(flags.at(partIds[static_cast<size_t>(i)]), i >= 5) << "part " << i;

  const size_t before = Records().size();
  ASSERT_TRUE(controller->Execute());
  ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
  // The second run lit the stopped part and the last one only.
  std::multiset<int32_t> lit;
  for (const BoardRecord& r : OfCode(RecordsSince(before), CommandCode::Spindle)) {
    if (PayloadAt<uint8_t>(r, 9) != 0) lit.insert(r.line);
  }
  EXPECT_EQ(lit, (std::multiset<int32_t>{partIds[5] * 10, partIds[6] * 10}));
  // Every part's torch went out at the end of its cut exactly once.
  std::map<int32_t, int> finishedCuts;
  for (const BoardRecord& r : OfCode(Records(), CommandCode::Spindle)) {
    if (PayloadAt<uint8_t>(r, 9) == 0 && r.finishedUs >= 0 && r.line % 10 == 1) ++finishedCuts[r.line / 10];
  }
  for (int i = 0; i < kParts; ++i) EXPECT_EQ(finishedCuts[partIds[static_cast<size_t>(i)]], 1) << "part " << i;
  // The network faults did happen.
  int fromCache = 0;
  for (const boardsim::PacketEvent& e : simulator->Packets()) {
    fromCache += e.answer == boardsim::PacketEvent::Answer::FromCache ? 1 : 0;
  }
  EXPECT_GT(fromCache, 0);
}

}  // namespace
}  // namespace controller_test

namespace controller_test {
namespace {

// The sample plate (four parts, each two holes and an outline, cut in the
// program's order), stopped at one place and taken up again from the stop
// position: across the two runs every hole and outline is cut to its end
// exactly once, and no cut finished before the stop is lit again.
struct StopPlace {
  const char* name;
  // Where the first run is stopped, from the board's snapshot and the
  // profile ids in cutting order.
  std::function<bool(const boardsim::BoardSnapshot&, const std::vector<int>&)> reached;
  bool lossy;
};

class ResumeStopPlaceTest : public BoardProgramTest, public ::testing::WithParamInterface<StopPlace> {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    UsePlasmaWithoutSensing();
    params->Kerf.Set(0.0f);
    ConnectToIdle();
    simulator->SetTimeScale(0);
    const std::filesystem::path sample =
        std::filesystem::path(ZU_TEST_DATA_DIR).parent_path().parent_path() / "data" / "samples" / "placa.nc";
    std::ifstream in(sample);
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_NO_FATAL_FAILURE(SetProgram(text.str()));
    ASSERT_EQ(partIds.size(), 12u);  // holes and outlines
    if (GetParam().lossy) {
      boardsim::NetworkFaults faults;
      faults.loss = 0.05;
      faults.seed = 50;
      simulator->SetNetworkFaults(faults);
    }
  }

  // Steps of simulated time shorter than any stop place lasts (a lossy
  // network makes each poll slow: fewer, longer steps there); false after two
  // simulated minutes.
  bool RunBoardUntil(const std::function<bool()>& pred) {
    return BoardProgramTest::RunBoardUntil(GetParam().lossy ? 200 : 20, 120000, pred);
  }
};

TEST_P(ResumeStopPlaceTest, EveryCutIsCutOnceAcrossTheStopAndTheResume) {
  ASSERT_TRUE(controller->Execute());
  ASSERT_TRUE(RunBoardUntil([&] { return GetParam().reached(simulator->Snapshot(), partIds); }));
  ASSERT_TRUE(controller->Stop());
  ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
  std::set<int32_t> finishedBefore;
  for (const BoardRecord& r : OfCode(Records(), CommandCode::Spindle)) {
    if (PayloadAt<uint8_t>(r, 9) == 0 && r.finishedUs >= 0 && r.line % 10 == 1) finishedBefore.insert(r.line / 10);
  }
  ASSERT_FALSE(finishedBefore.empty());
  ASSERT_LT(finishedBefore.size(), partIds.size());

  const size_t before = Records().size();
  ASSERT_TRUE(controller->ExecuteFromPosition(params->StopPosition.Get()));
  ASSERT_TRUE(RunBoardUntil([&] { return State() == MotionStates::Idle; }));
  for (const BoardRecord& r : OfCode(RecordsSince(before), CommandCode::Spindle)) {
    if (PayloadAt<uint8_t>(r, 9) != 0) {
      EXPECT_EQ(finishedBefore.count(r.line / 10), 0u) << "lit again: " << r.line;
    }
  }
  std::map<int32_t, int> finishedCuts;
  for (const BoardRecord& r : OfCode(Records(), CommandCode::Spindle)) {
    if (PayloadAt<uint8_t>(r, 9) == 0 && r.finishedUs >= 0 && r.line % 10 == 1) ++finishedCuts[r.line / 10];
  }
  const std::map<int, bool> flags = Flags();
  for (size_t i = 0; i < partIds.size(); ++i) {
    EXPECT_EQ(finishedCuts[partIds[i]], 1) << "cut " << i;
    EXPECT_FALSE(flags.at(partIds[i])) << "cut " << i << " still to cut";
  }
}

// Cutting order: 0, 1 holes and 2 outline of the first part; 3, 4 holes and
// 5 outline of the second; and so on.
bool CuttingOutlineOf2(const boardsim::BoardSnapshot& s, const std::vector<int>& ids) {
  return s.line == ids[5] * 10 && s.arcOn && s.position.y < 38;
}
// The torch out at the end of the first hole, not yet lit for the second.
bool FirstHoleOf2Done(const boardsim::BoardSnapshot& s, const std::vector<int>& ids) {
  return (s.line == ids[3] * 10 + 1 || s.line == ids[4] * 10) && !s.torchOn;
}
bool Part1Done(const boardsim::BoardSnapshot& s, const std::vector<int>& ids) {
  return s.line == ids[2] * 10 + 1 && !s.torchOn;
}
bool RapidToPart3(const boardsim::BoardSnapshot& s, const std::vector<int>& ids) {
  return s.line == ids[6] * 10 && !s.torchOn && s.position.x < 100 && s.position.y > 50 && s.position.y < 110;
}

INSTANTIATE_TEST_SUITE_P(
    Placa, ResumeStopPlaceTest,
    ::testing::Values(StopPlace{"InsideACut", CuttingOutlineOf2, false},
                      StopPlace{"AtTheEndOfAHole", FirstHoleOf2Done, false},
                      StopPlace{"BetweenParts", Part1Done, false},
                      StopPlace{"DuringARapid", RapidToPart3, false},
                      StopPlace{"InsideACutLossy", CuttingOutlineOf2, true},
                      StopPlace{"AtTheEndOfAHoleLossy", FirstHoleOf2Done, true}),
    [](const ::testing::TestParamInfo<StopPlace>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace controller_test
