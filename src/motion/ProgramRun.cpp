// The run of a cut path: every segment becomes one or more queued board
// commands (moves, arcs, probes, dwells, torch-height control and the torch
// sequences). The start queues the first piece of them and enters Execute;
// the poll queues the rest a piece each turn as the board takes them, so a
// large program neither holds the window or the poll nor keeps a command of
// every segment at once. Nothing here waits for the board: the send thread
// sends, the poll follows the lines the board reports and the Execute state
// ends the run.
//
// Line numbers: each command of a segment carries the segment's line times
// ten (in the processed cut path, the id of the part profile it belongs to);
// the torch-off of a part carries that plus one, so the poll can tell when a
// part is finished; what a run adds of its own carries 0.

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "motion/MotionController.h"
#include "motion/MotionTrace.h"
#include "motion/ZuInterface.h"
#include "params/MachineParameters.h"

namespace {

// The M codes that switch the torch-height control on the board.
constexpr int32_t kThcMCodeOn = 500;
constexpr int32_t kThcMCodeOff = 501;

}  // namespace

uint32_t MotionController::Milliseconds(float seconds) {
  // A negative or unreadable time is no dwell, not a wait of 49 days.
  const double ms = std::trunc(static_cast<double>(seconds) * 1000.0);
  if (!(ms > 0.0)) return 0;
  if (ms >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(ms);
}

bool MotionController::MoveTo(int32_t line, const Position& point, float feed, bool pathFlag) {
  // No trace of its own: the link log has every move, and a line each on the
  // debug output made a large program's start take seconds longer.
  ZuInterface* link = Link();
  return link != nullptr && link->MoveTo(line, point + params_.ProgramOffset.Get(), feed, pathFlag, true);
}

void MotionController::ApplyTorchHeight(Position& point) const {
  if (programJog.load()) {
    point.z = params_.SafeZ.Get();
    return;
  }
  if (!torchOn.load()) return;
  switch (static_cast<MachineModes>(params_.MachineMode.Get())) {
    case MachineModes::Vavere:
      point.z = params_.CuttingHeight.Get();
      break;
    case MachineModes::Oxycut:
      point.z = params_.PlateTopZ.Get() + params_.OxyCutCuttingHeight.Get();
      break;
    default:
      point.z = 0.0f;
      break;
  }
}

bool MotionController::MotionStart(Profile& path, std::optional<Point> start, std::optional<Rect> pathBox,
                                   std::optional<std::vector<float>> cutLengths) {
  return StartRun(path, false, start, pathBox, std::move(cutLengths));
}

bool MotionController::MotionStartProgram(const Rect& pathBox, std::vector<float> cutLengths) {
  return StartRun(program_->processed.cutPath, true, std::nullopt, pathBox, std::move(cutLengths));
}

bool MotionController::StartRun(Profile& path, bool programPath, std::optional<Point> start,
                                std::optional<Rect> pathBox, std::optional<std::vector<float>> cutLengths) {
  if (runGuard_) return false;
  runGuard_ = true;
  struct Release {
    bool& guard;
    ~Release() { guard = false; }
  } release{runGuard_};

  ZuInterface* link = Link();
  if (path.empty() || startsRefused_.load()) return false;
  if (link == nullptr) {
    DebugTrace("MotionStart: no link to the board\n");
    return false;
  }
  if (!WithinBounds(MachineExtent(pathBox ? *pathBox : PathBox(path), start))) return false;
  // The run's first rapid would travel with the torch lit by hand.
  if (TorchLitByHand()) return false;
  const ProfileSegment* firstSwitch = nullptr;
  float lengthToFirstSwitch = 0.0f;  // mm of path before the first torch switch
  for (const SegmentPtr& segment : path) {
    if (segment->kind == SegmentKind::Spindle) {
      firstSwitch = segment.get();
      break;
    }
    lengthToFirstSwitch += segment->Length();
  }
  if (start && firstSwitch == nullptr) {
    DebugTrace("MotionStart: no torch switch after the start point\n");
    return false;
  }

  MotionTrace::Instance().Open(TempFileName("vcd"));
  DebugTrace("MotionController::MotionStart\n");
  const bool queued = QueueRun(path, programPath, start, firstSwitch, lengthToFirstSwitch, std::move(cutLengths));
  // The remaining time counts down from here, for a run that cuts.
  timedRun_ = !programJog.load();
  program_->MarkProgress();
  if (queued && EnterExecute(true)) {
    execute_.cuts = execute_.cuts || !programJog.load();
    return true;
  }
  // Whatever went out must not run while the controller reports Idle.
  DebugTrace("MotionStart: the run could not be queued; queue dropped\n");
  runFeed_.reset();
  if (!link->Stop()) OnCommandFailed();
  torchOn = false;
  CloseTrace();
  return false;
}

Rect MotionController::PathBox(Profile::SegmentList& path, SegmentBoxes boxes) {
  Rect box;
  for (const SegmentPtr& segment : path) {
    if (boxes == SegmentBoxes::Stale) segment->UpdateBounds();
    box.Grow(segment->bounds);
    box.Grow(segment->end.XY());
  }
  return box;
}

Rect MotionController::MachineExtent(Rect box, const std::optional<Point>& start) const {
  const Position offset = params_.ProgramOffset.Get();
  if (start) box.Grow(*start);
  if (box.IsEmpty()) return box;
  const Point shift(offset.x, offset.y);
  return Rect(box.min + shift, box.max + shift);
}

bool MotionController::QueueRun(Profile& path, bool programPath, const std::optional<Point>& start,
                                const ProfileSegment* firstSwitch, float lengthToFirstSwitch,
                                std::optional<std::vector<float>> cutLengths) {
  const Position offset = params_.ProgramOffset.Get();
  const float safeZ = params_.SafeZ.Get();
  const float traverse = params_.TraverseMaxFeedRate.Get();
  torchOn = false;
  torchLitByHand = false;
  probedValid = false;
  runLines_.clear();
  runLinesReached_ = 0;
  runFeed_.reset();
  // A purge from here on (a stop, a fault, a board restart) drops the run.
  const uint64_t purges = Link()->QueuePurges();

  if (!RiseToSafeZ()) return false;
  // Approach at the machine height SafeZ.
  Position approach = start ? Position(*start) : path.front()->end;
  if (start) approach.a = approach.b = approach.c = 0.0f;
  approach.z = safeZ - offset.z;
  if (!MoveTo(0, approach, traverse, true)) return false;
  // A start inside a cut lights the torch where the run begins.
  if (start && firstSwitch->IsSpindleOff() &&
      !MoveZSafe(0, Position(start->x, start->y, safeZ - offset.z, 0, 0, 0), true, lengthToFirstSwitch)) {
    return false;
  }

  auto feed = std::make_unique<RunFeed>();
  feed->cutLengths = cutLengths ? std::move(*cutLengths) : path.CutLengths();
  if (programPath) {
    feed->path = &path;
  } else {
    feed->owned.TakeContents(path);
    feed->path = &feed->owned;
  }
  feed->pathSize = feed->path->size();
  feed->offset = offset;
  feed->safeZ = safeZ;
  feed->traverse = traverse;
  feed->referenceFeed = params_.CuttingFeedRate.Get();
  feed->cuttingFeedOnly = useCuttingFeed.load();
  feed->purges = purges;
  runFeed_ = std::move(feed);
  return FeedRun();
}

bool MotionController::FeedRun() {
  ZuInterface& link = *Link();
  RunFeed& feed = *runFeed_;
  const Position offset = feed.offset;
  // The program's path is not changed during its run; were it replaced all
  // the same, one of another length gives the run up rather than be read past
  // its end.
  if (feed.path->size() != feed.pathSize) return false;
  while (feed.next < feed.pathSize && link.QueueSize() < kRunQueueDepth) {
    // Given up, the program leaving: what went out is dropped and the board stopped.
    if (startsRefused_.load()) return false;
    const size_t at = feed.next++;
    const ProfileSegment& s = *(*feed.path)[at];
    // A programmed feed is modal; a negative one scales the reference; none
    // is the reference.
    float feedRate = feed.referenceFeed;
    if (s.feed > 0.0f && !feed.cuttingFeedOnly) {
      feed.referenceFeed = feedRate = s.feed;
    } else if (s.feed < 0.0f) {
      feedRate = -s.feed * feed.referenceFeed;
    }
    const int32_t line = s.line * 10;
    NoteRunLine(line);
    bool ok = true;
    switch (s.kind) {
      case SegmentKind::RapidMove: {
        Position target = s.end;
        target.z = feed.safeZ - offset.z;
        ok = MoveTo(line, target, feed.traverse, true);
        break;
      }
      case SegmentKind::LinearMove: {
        Position target = s.end;
        ApplyTorchHeight(target);
        ok = MoveTo(line, target, feedRate, true);
        break;
      }
      case SegmentKind::LinearProbe:
        ok = link.ProbeTo(line, s.end + offset, feedRate, true);
        break;
      case SegmentKind::ArcMove: {
        const auto& arc = static_cast<const PSegmentArcMove&>(s);
        Position end = s.end;
        ApplyTorchHeight(end);
        Position centre(arc.centre);
        ApplyTorchHeight(centre);
        ok = link.ArcTo(line, end + offset, (centre + offset).XYZ(), arc.normal, feedRate, true, true);
        break;
      }
      case SegmentKind::Spindle: {
        const bool on = s.IsSpindleOn();
        torchOn = on;
        ok = MoveZSafe(line, s.end, on, on ? feed.cutLengths[feed.nextCut++] : 0.0f);
        // A program jog never lights the torch, so it finishes no part.
        if (!on && !programJog.load()) NoteRunLine(line + 1);
        break;
      }
      case SegmentKind::Delay:
        ok = link.Delay(line, Milliseconds(static_cast<const PSegmentDelay&>(s).seconds), 1, true);
        break;
      case SegmentKind::MCode: {
        const int32_t code = static_cast<const PSegmentMCode&>(s).code;
        if (code == kThcMCodeOn) ok = link.ThcControl(line, 1);
        if (code == kThcMCodeOff) ok = link.ThcControl(line, 2);
        break;
      }
    }
    if (!ok) return false;
    if (!feed.owned.empty()) feed.owned[at].reset();
  }
  if (feed.next == feed.pathSize) runFeed_.reset();
  return true;
}

bool MotionController::RunBeingFed() const {
  const ZuInterface* link = Link();
  return runFeed_ != nullptr && link != nullptr && link->QueuePurges() == runFeed_->purges;
}

void MotionController::TopUpRun() {
  if (!runFeed_) return;
  const MotionStates state = CurrentStateId();
  // A stop (or a fault, a lost link, a board restart) purged the queue, or
  // the run is over: what is left of it is never sent.
  if (!RunBeingFed() || (state != MotionStates::Execute && state != MotionStates::Hold)) {
    runFeed_.reset();
    return;
  }
  if (FeedRun()) return;
  runFeed_.reset();
  DebugTrace("TopUpRun: the run was given up; the board is stopped\n");
  torchOn = false;
  (void)Stop();
}

bool MotionController::RiseToSafeZ() {
  // The safe height is a machine height: with an origin whose Z is not 0 the
  // tool's program Z says nothing about the torch's clearance.
  const float safeZ = params_.SafeZ.Get();
  if (!(safeZ > params_.MachineCoordinate.Get().z)) return true;
  Position tool = params_.CurrentPosition.Get();
  tool.z = safeZ - params_.ProgramOffset.Get().z;
  return MoveTo(0, tool, params_.TraverseMaxFeedRate.Get(), true);
}

bool MotionController::RaiseAfterStop() {
  using Raise = McStateExecute::Raise;
  McStateExecute& execute = execute_;
  if (execute.raise == Raise::Rising) {
    // An answered rise is over at this rest, wherever a stop of it left the
    // torch. One that went out unanswered may have been lost on the way: the
    // board rests where it was, and the rise is owed again (the checks below
    // find a board that made it at the safe height, and leave it).
    if (execute.riseAnswered) {
      execute.raise = Raise::None;  // the rise is over: the run ends
      return false;
    }
    if (execute.riseSends >= McStateExecute::kRiseSends) {
      SkipRaise(RaiseSkip::NoLink);
      return false;
    }
    execute.raise = Raise::Owed;
  } else if (execute.raise == Raise::Owed) {
    execute.riseSends = 0;
  } else {
    return false;
  }
  // A board that started over during the run has lost its references (and
  // its counts, the torch starts among them): it is not moved.
  if (boardRestarts_.load() != execute.restartsAtEntry || UnreferencedAxes() != 0) {
    SkipRaise(RaiseSkip::Restart);
    return false;
  }
  // A run stopped before the board lit its torch cut nothing: it stays.
  if (params_.RirovoStartCount.Get() == execute.torchStartsAtEntry) {
    execute.raise = Raise::None;
    return false;
  }
  // Only a board at rest (this turn's report) with the torch out is moved.
  if (BoardTorchLit()) {
    SkipRaise(RaiseSkip::TorchNotOut);
    return false;
  }
  ZuInterface* link = Link();
  if (link == nullptr || !link->IsLinkOk()) {
    SkipRaise(RaiseSkip::NoLink);
    return false;
  }
  // A hundredth below counts as there: the board's report of a rise it made
  // need not match the height asked to the last bit.
  const float safeZ = params_.SafeZ.Get();
  if (!(safeZ - 0.01f > params_.MachineCoordinate.Get().z)) {
    execute.raise = Raise::None;
    return false;
  }
  // Straight up from where the board rests. Sent at once rather than queued:
  // the board's answer says here whether it took the move, and a move it
  // refused is not sent again behind the operator's back.
  Position to = params_.MachineCoordinate.Get();
  to.z = safeZ;
  const bool answered = link->MoveTo(0, to, params_.TraverseMaxFeedRate.Get(), true, false);
  if (!answered && link->LastResult() > 0) {
    // Refused (or held off as busy): the board stays where it rested, stopped
    // and unlit.
    SkipRaise(RaiseSkip::Refused);
    return false;
  }
  // Taken, or unanswered and perhaps taken: the run lasts until the board
  // rests again, at the safe height or where a stop of the rise left it, or
  // until the link is found lost. The move is absolute: a copy the board
  // takes after the first moves it nowhere.
  DebugTrace(execute.riseSends == 0 ? "The stop ended a cut: the torch rises to the safe height\n"
                                    : "The rise went unanswered: sent again\n");
  ++execute.riseSends;
  execute.riseAnswered = answered;
  risesStarted_.fetch_add(1);
  execute.raise = Raise::Rising;
  execute.cuts = false;  // a stop of the rise owes no other
  execute.idleEventCountAtEntry = link->IdleEventCount();
  previousIdleBit_ = false;
  return true;
}

void MotionController::NoteRunLine(int32_t line) {
  if (runLines_.empty() || runLines_.back() != line) runLines_.push_back(line);
}

void MotionController::TraceStatus() { MotionTrace::Instance().RecordStatus(params_); }

void MotionController::CloseTrace() { MotionTrace::Instance().Close(); }
