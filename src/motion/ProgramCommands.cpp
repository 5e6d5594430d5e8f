// The controller's workers for what the operator does with the loaded program
// (load, save, clear, rewind, run from the start or from a point, program
// jog, reprocess, estimate) and for the single board commands given outside a
// run (rapid move, stop, hold, resume, output pin, spindle, program data).
// The states call them under the controller's lock; none shows a message: the
// owner turns a false into its own.

#include <algorithm>
#include <future>
#include <mutex>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "motion/MotionController.h"
#include "motion/ZuInterface.h"
#include "params/MachineParameters.h"
#include "parts/CncProgramFile.h"
#include "parts/WorkOptions.h"

namespace {

constexpr GcLengthUnits kLoadLengthUnits = GcMillimetre;
constexpr GcDistanceMode kLoadDistanceMode = GcDistanceMode::Absolute;
// Saved programs carry arc centres relative to the arc's start.
constexpr GcDistanceMode kSaveArcCentreMode = GcDistanceMode::Incremental;

// A chosen run start this close to a segment starts on it.
constexpr float kStartPointRadius = 0.1f;
// A jog that starts this close to the end of the last cut starts over.
constexpr float kJogAtEndDistance = 0.01f;

// A rapid ending this close to the tool across (X, Y, rotary axes) is a move
// along Z alone.
constexpr float kRapidTravelMm = 0.01f;

// How often a stop the board refused is asked again before it is a fault.
constexpr int kStopAttempts = 3;

// The board takes program data in pieces of at most this many bytes.
constexpr uint32_t kProgramDataPiece = 256;

}  // namespace

// ---- Program file

bool MotionController::DoLoadProgram(const std::string& path, bool loaderFlag, ProgramLoadMessages& errors) {
  ProgramRead read;
  ReadProgram(path, loaderFlag, read, nullptr);
  errors.insert(errors.end(), read.errors.begin(), read.errors.end());
  if (read.loaded) {
    // Its parts take their types and directions as a load beside the window gives them.
    read.program.Reorder(false);
    program_->TakeLoaded(read.program);
    params_.ProgramFileName.Set(read.path);
    if (read.options.present != 0) read.options.ToParameters(params_);
    return true;
  }
  program_->Clear();
  params_.ProgramFileName.SetValue(std::string(), params_.ProgramFileName.modified.load());
  return false;
}

void MotionController::ReadProgram(const std::string& path, bool loaderFlag, ProgramRead& read,
                                   const std::atomic<bool>* cancel) {
  {
    auto hold = Lock();
    read.program.TakeLoadSettings(*program_);
  }
  read.path = path;
  CncProgramFile file(kLoadLengthUnits, kLoadDistanceMode,
                      loaderFlag ? GcDistanceMode::Incremental : GcDistanceMode::Absolute);
  // A file without a settings header is processed with the current ones.
  file.options.FromParameters(params_);
  file.options.present = 0;
  read.loaded = !path.empty() && file.Load(path, read.program, read.errors, cancel);
  read.cancelled = cancel != nullptr && cancel->load();
  read.options = file.options;
}

bool MotionController::WriteProgram(const std::string& path, const WorkOptions& options,
                                    SaveFailure* failure) {
  CncProgramFile file(kLoadLengthUnits, kLoadDistanceMode, kSaveArcCentreMode);
  file.options = options;
  std::string error;
  if (file.Save(path, *LoadedProgram(), &error)) return true;
  if (failure != nullptr) *failure = SaveFailure{false, error, WorkSaveFault::None};
  return false;
}

bool MotionController::DoClearProgram() {
  program_->Clear();
  return false;  // the interface has always answered false here
}

bool MotionController::DoRewind() {
  if (program_->document.empty()) return false;
  program_->Rewind();
  params_.StopPositionState.Set(StopPositionStates::None);
  return true;
}

bool MotionController::DoReprocessProgram() {
  // Reprocessing always applies the kerf value and the hole optimizer; a
  // program load honours their enable flags instead.
  (void)program_->SetKerf(params_.Kerf.Get(), false);
  (void)program_->SetHoleOptimizer(true, params_.HoleOptimizerMaxHoleSize.Get(),
                                  params_.HoleOptimizerSpeed.Get());
  return program_->Refresh();
}

void MotionController::UpdateTimeEstimate() {
  program_->EstimateRunTime(params_);
}

void MotionController::CopyPlanSpeeds(CncProgram::EstimatePlan& plan) const {
  auto hold = Lock();
  program_->CopyPlanSpeeds(plan);
}

// ---- Runs

bool MotionController::StartAllowed(const PreparedStart& start) const {
  if (start.from) return ActionFor(McOp::ExecuteFromPosition) == McAction::RunFromPoint;
  return ActionFor(McOp::Execute) == McAction::Run;
}

bool MotionController::BeginStart(PreparedStart& start) {
  // Atomics and the asks' line only: the poll may hold the lock for a long
  // turn, and a start the state refuses is refused at once.
  if (!StartAllowed(start) || startsRefused_.load()) return Refused();
  if (RefusedUnreferenced()) return false;
  start.ticket = startTicket_.fetch_add(1) + 1;
  start.program = LoadedProgram();
  start.flagChanges = start.program->ProfileEnabledCalls();
  std::lock_guard<std::mutex> guard(askLock_);
  start.asksBefore = lastOrder_;
  return true;
}

void MotionController::PrepareStart(PreparedStart& start, const std::atomic<bool>& cancel) const {
  // Each step looks at the cancel flag every few thousand segments: a
  // program that is leaving does not wait for a large start to be made.
  CopyPlanSpeeds(start.plan);
  if (!start.program->processed.MakeCutPath(start.cutPath, &cancel)) {
    start.cancelled = true;
    return;
  }
  // The rest only reads the path (its copies' boxes are made already): the
  // index and the estimate are made beside the rest.
  auto indexed = std::async(std::launch::async,
                            [&] { (void)CncProgram::IndexCutPath(start.cutPath, start.index, &cancel); });
  auto planned = std::async(std::launch::async,
                            [&] { (void)CncProgram::PlanApart(start.cutPath, start.plan, &cancel); });
  if (!start.from) {
    start.box = PathBox(start.cutPath, SegmentBoxes::Current);
    start.cutLengths = Profile::CutLengths(start.cutPath);
  } else {
    // Only a cut the stopped run had not finished can be gone on with; a
    // point on no such cut starts at the first part left to cut, so no part
    // between the stop and a later cut through the point is passed over.
    Point nearest;
    start.segment = CncProgram::NearestSegment(start.cutPath, *start.from, nearest, kStartPointRadius, true, &cancel);
    start.startPoint = start.segment >= 0 ? nearest : *start.from;
    DebugTraceTimed("index = %d\n", start.segment);
    // The run takes its segments as it sends them: it gets a copy, the
    // program keeps its path.
    const size_t first = start.segment >= 0 ? static_cast<size_t>(start.segment) : 0;
    start.run.reserve(start.cutPath.size() - std::min(first, start.cutPath.size()));
    for (size_t i = first; i < start.cutPath.size() && !cancel.load(); ++i)
      start.run.push_back(start.cutPath[i]->CloneSegment());
    start.box = PathBox(start.run);
    start.cutLengths = start.run.CutLengths();
  }
  indexed.get();
  planned.get();
  AwaitAsksBefore(start, cancel);
  start.cancelled = cancel.load();
  start.prepared = !start.cancelled;
  if (start.cancelled) {
    // Of no use half made: freed here, not later on the thread that gives the
    // start up.
    start.run.clear();
    start.cutPath.clear();
  }
}

bool MotionController::FinishStart(PreparedStart& start) {
  auto hold = Lock();
  // Raised before the ticket is looked at and lowered once the run is in
  // Execute: a stop from another thread that finds it neither given up this
  // start nor found the controller idle (AskStop), so it is done after it.
  startFinishing_.store(true);
  struct Lower {
    std::atomic<bool>& flag;
    ~Lower() { flag.store(false); }
  } lower{startFinishing_};
  start.givenUp = start.cancelled || start.ticket != startTicket_.load() || startsRefused_.load();
  if (start.givenUp) {
    DebugTrace("FinishStart: the start was given up while it was prepared\n");
    return Refused();
  }
  if (!StartAllowed(start)) return Refused();
  if (RefusedUnreferenced()) return false;
  // Only this start's own limit is its reason. It stays noted too, for a
  // caller of Execute on its own thread.
  ForgetMoveRefusal();
  const bool started = start.from ? DoExecuteFrom(start) : DoExecute(start);
  if (!started) {
    std::lock_guard<std::mutex> guard(refusalLock_);
    start.limit = moveRefusal_;
  }
  return started;
}

bool MotionController::DoExecute(PreparedStart& start) {
  // Parts already cut were disabled while the board reported their lines: the
  // prepared path holds only what is left. It serves while no flag has
  // changed since it was read; otherwise the path is made here. The run cuts
  // the program's path as it is put in place, the one shown.
  if (start.prepared && start.program == program_ && start.flagChanges == program_->ProfileEnabledCalls()) {
    program_->TakeCutPath(start.cutPath, start.index);
    program_->TakePlan(start.plan);
  } else {
    program_->RemakeCutPath();
    start.box = PathBox(program_->processed.cutPath);
    start.cutLengths = Profile::CutLengths(program_->processed.cutPath);
  }
  program_->SetReverse(0);
  program_->Rewind();
  programJog = false;
  return MotionStartProgram(start.box, std::move(start.cutLengths));
}

bool MotionController::DoExecuteFrom(PreparedStart& start) {
  // As DoExecute: the prepared path serves while no flag has changed.
  if (!start.prepared || start.program != program_ || start.flagChanges != program_->ProfileEnabledCalls())
    return DoExecuteFromPosition(*start.from);
  program_->TakeCutPath(start.cutPath, start.index);
  program_->TakePlan(start.plan);
  // Where the search in place would leave the cursor.
  program_->cursor = start.segment >= 0 ? start.segment : 0;
  program_->SetReverse(0);
  return MotionStart(start.run, start.startPoint, start.box, std::move(start.cutLengths));
}

bool MotionController::DoExecuteFromPosition(const Point& p) {
  Point start = p;
  program_->RemakeCutPath();
  Point nearest;
  // Only cuts left to finish, as PrepareStart searches.
  const int index = program_->FindNearestSegment(p, nearest, kStartPointRadius, true);
  if (index >= 0) start = nearest;
  program_->SetReverse(0);
  DebugTraceTimed("index = %d\n", index);
  Profile run = program_->ExtractProfile(index);
  return MotionStart(run, start);
}

bool MotionController::MotionProgramJogOn(bool backwards) {
  const Position machine = params_.MachineCoordinate.Get();
  const Position offset = params_.ProgramOffset.Get();
  const Point tool(machine.x - offset.x, machine.y - offset.y);
  DebugTrace("MotionProgramJogOn\n");
  if (program_->document.empty()) return false;
  program_->SetReverse(backwards ? 1 : 0);
  program_->RemakeCutPath();
  Point nearest;
  int index = program_->FindNearestSegment(tool, nearest, params_.NearestPointThreshold.Get());
  if (index >= 0) {
    program_->cursor = index;
    // In or past the last cut of the jog direction, at its end: start over.
    if (program_->NoTorchOnAhead() && (program_->CurrentCutEnd() - tool).Length() < kJogAtEndDistance) {
      program_->Rewind();
      index = -1;
    }
  }
  programJog = true;
  std::optional<Point> start;
  if (index >= 0) start = nearest;
  Profile run = program_->ExtractProfile(index);
  if (MotionStart(run, start)) return true;
  // A jog that did not start must not keep the torch off in later runs.
  programJog = false;
  return false;
}

bool MotionController::DoRapidTo(const Position& target) {
  ZuInterface* link = Link();
  if (link == nullptr) return false;
  // A torch lit by hand would cut its way across the table.
  if (TorchLitByHand()) return false;
  const float traverse = params_.TraverseMaxFeedRate.Get();
  // A machine height, as in RiseToSafeZ.
  const float safeZ = params_.SafeZ.Get();
  // A rapid that travels never drags the torch over the plate: it rises to
  // the safe height first, travels there and only then goes down to a target
  // below it. A move along Z alone goes straight.
  Position from = params_.MachineCoordinate.Get();
  const Position to = target + params_.ProgramOffset.Get();
  Position travel = to;
  travel.z = from.z;
  const bool travels = (travel - from).Length() > kRapidTravelMm;
  std::vector<Position> legs;
  if (!travels || (from.z >= safeZ && to.z >= safeZ)) {
    legs.push_back(to);
  } else {
    if (from.z < safeZ) {
      from.z = safeZ;
      legs.push_back(from);
    }
    travel.z = std::max(to.z, safeZ);
    legs.push_back(travel);
    if (to.z < safeZ) legs.push_back(to);
  }
  // The whole move is checked before its first leg goes out.
  for (const Position& leg : legs) {
    if (!WithinBounds(leg)) return false;
  }
  if (!EnterExecute(false)) return false;
  for (const Position& leg : legs) {
    if (!link->MoveTo(-1, leg, traverse, false, true)) return false;
  }
  return true;
}

// ---- Stop, hold, resume

bool MotionController::MotionStop() {
  DebugTrace("MotionStop\n");
  programJog = false;
  // The board's stop puts the torch out.
  torchLitByHand = false;
  if (CurrentStateId() == MotionStates::Home) home_.stopped = true;
  // The state follows the board: it becomes Idle when the board reports idle,
  // never on the word of a stop the board did not take. A board that takes
  // none is a fault, with the torch put out.
  if (SendStop()) {
    // The board's stop ends every jog (the jog state may then end), not the
    // outputs.
    ClearJogDirections();
    (void)CutOutputsOff();
    return true;
  }
  ZuInterface* link = Link();
  if (link == nullptr || !link->IsConnected()) return OnCommandFailed();
  EnterEmergency();
  return false;
}

bool MotionController::SendStop() {
  // Whether taken or not, the torch is watched until the board reports it out.
  torchOutOwed_ = true;
  ZuInterface* link = Link();
  bool refused = false;
  for (int attempt = 0; attempt < kStopAttempts; ++attempt) {
    if (link != nullptr && link->Stop(&refused)) {
      stopOwed_ = false;
      return true;
    }
    DebugTrace("Stop %d not taken\n", attempt + 1);
    if (link == nullptr || !link->IsConnected()) return false;
  }
  // The board may still move: the poll goes on asking (AskOwedStop).
  stopOwed_ = true;
  // A board that answers and still refuses is made safe by every other means;
  // one that does not answer is left to the poll, which stops it when it
  // answers again (many exchanges to a silent board would hold the window for
  // seconds each).
  if (refused) EndWhatAStopLeft();
  return false;
}

void MotionController::EndWhatAStopLeft() {
  ZuInterface* link = Link();
  if (link == nullptr) return;
  DebugTrace("Stop refused: torch and gases off, every jog off, board reset\n");
  (void)TorchOffNow();
  for (int32_t axis = 0; axis < MachineParameters::kAxisCount; ++axis) (void)link->JogOff(axis);
  // The board's reset stops it as well (it keeps its configuration).
  if (link->Reset()) {
    stopOwed_ = false;
    ClearJogDirections();
  }
}

void MotionController::AskOwedStop() {
  ZuInterface* link = Link();
  if (!stopOwed_ || CurrentStateId() != MotionStates::EmergencyStop || link == nullptr || !link->IsLinkOk())
    return;
  if (!SendStop()) return;
  DebugTrace("A stop the board had not taken is taken now\n");
  ClearJogDirections();
  (void)CutOutputsOff();
}

bool MotionController::DoHold() {
  ZuInterface* link = Link();
  if (link == nullptr || !link->Hold()) return OnCommandFailed();
  return EnterHold();
}

bool MotionController::DoResume() {
  // A held run the operator stopped has nothing left on the board: resuming
  // it would end it at once and wipe the point it offers to resume from.
  if (execute_.userStop) return false;
  ZuInterface* link = Link();
  if (link == nullptr) return OnCommandFailed();
  bool refused = false;
  if (!link->Resume(&refused)) {
    // Refused, the board stays held. Unanswered, it may run again: the
    // controller follows it in Execute, whose end is the board's rest, and
    // refuses there whatever would start another motion.
    if (!refused) (void)EnterExecute(execute_.programRun);
    return OnCommandFailed();
  }
  // A held run goes on as the run it was.
  return EnterExecute(execute_.programRun);
}

// ---- Single board commands

bool MotionController::DoSetOutputPin(const OutputPin& pin, bool on, bool immediate) {
  ZuInterface* link = Link();
  // Queued, the send thread checks the board first.
  if (link != nullptr && on && immediate && !BoardKeptItsConfiguration()) return OnCommandFailed();
  return link != nullptr && link->SetOutput(-1, pin.pin, pin.polarity, on, !immediate);
}

bool MotionController::DoSpindle(int32_t line, int32_t state, float speed) {
  ZuInterface* link = Link();
  if (link != nullptr && state != 0 && !BoardKeptItsConfiguration()) return OnCommandFailed();
  return link != nullptr && link->Spindle(line, state != 0, speed, false);
}

bool MotionController::DoLoadProgramData(uint32_t target, const void* data, uint32_t size) {
  ZuInterface* link = Link();
  if (size > 0 && (link == nullptr || data == nullptr)) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (uint32_t offset = 0; offset < size;) {
    const uint32_t n = std::min(size - offset, kProgramDataPiece);
    if (!link->LoadProgramSegment(target, offset, bytes + offset, n)) return false;
    offset += n;
  }
  return true;
}
