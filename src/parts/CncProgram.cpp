#include "parts/CncProgram.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include <utility>

#include "core/GeometryOps.h"
#include "core/Log.h"
#include "parts/ProfileGcDOM.h"
#include "parts/ProfileSegment.h"

namespace {

constexpr float kFarAway = 1e10f;
// How many segments a search over the whole path goes between two looks at
// its cancel flag: a few milliseconds' work at most.
constexpr std::size_t kCancelLook = 4096;

bool IsStraight(const ProfileSegment& s) { return s.kind == SegmentKind::RapidMove || s.kind == SegmentKind::LinearMove; }

QuadTreeBox Widened(const Rect& r, float fraction) {
  const float dx = (r.max.x - r.min.x) * fraction;
  const float dy = (r.max.y - r.min.y) * fraction;
  QuadTreeBox box;
  box.minX = r.min.x - dx;
  box.minY = r.min.y - dy;
  box.maxX = r.max.x + dx;
  box.maxY = r.max.y + dy;
  return box;
}

void LogLine(const char* text) { Logger::Instance()->Log(text); }

}  // namespace

CncProgram::CncProgram() = default;
CncProgram::~CncProgram() = default;

bool CncProgram::ProgramChanged() { return RebuildFrom(document); }

bool CncProgram::ProgramChangedFrom(const GcDOM& from) { return RebuildFrom(from); }

bool CncProgram::RebuildFrom(const GcDOM& from) {
  // The old plan points into the cut path about to be replaced.
  estimator.Plan(Profile());
  PublishEstimate();
  {
    std::lock_guard<std::mutex> hold(partTimesLock);
    partTimes.clear();
    UpdateTimeLeft();
  }
  if (from.empty()) {
    source.Clear();
    processed.Clear();
    segmentIndex = std::make_shared<const PickablePath>();
    kerfResult = KerfResult();
    return true;
  }
  LogLine("CncProgram::ProgramChanged");
  Profile program;
  ProfileFromGcDOM(from, program, transform);
  // The source keeps no cut path: only a save and the work file read it,
  // and they make it from the parts, which would otherwise be held twice.
  // Linking the program refreshed every segment's box. The contours' areas
  // the build works out serve the kerf again: the processed parts are
  // copies of the same contours, and the hole optimizer changes only feeds.
  // From here on the source parts are only read (saved, stored, drawn), so
  // they are held packed as the processed ones are copied from them.
  std::vector<KnownArea> areas;
  const LoadedParts::HoleOptimizer holes{holeOptimizerEnabled, holeOptimizerMaxHoleSize, holeOptimizerSpeed};
  if (!source.Build(std::move(program), holes, areas, processed)) return false;
  kerfResult = KerfResult();
  if (kerf != 0.0f) {  // a NaN too: the kerf step refuses it and says so
    kerfResult = processed.ApplyKerf(kerf, &areas, CutPathRebuild::Deferred);
    for (const KerfWarning& w : kerfResult.warnings) {
      Logger::Instance()->Logf("Kerf: %s at %s: %s %s", w.part.c_str(), w.position.ToText().c_str(),
                               KerfWarningText(w.kind), w.detail.c_str());
    }
  }
  // The areas served the kerf alone; the path is made without them.
  std::vector<KnownArea>().swap(areas);
  // The copied parts have ids of their own: the cut path must carry them, or
  // the controller could not switch the processed parts off as it cuts them.
  processed.BuildCutPath();

  UpdateBounds();
  segmentIndex->index.Dump();
  LogLine("CncProgram::ProgramChanged");
  return true;
}

bool CncProgram::SetDocument(GcDOM newDocument) {
  document = std::move(newDocument);
  return ProgramChanged();
}

void CncProgram::TakeLoadSettings(const CncProgram& live) {
  workFileValue = live.workFileValue;
  reverse = live.reverse;
  rotation = live.rotation;
  transform = live.transform;
}

void CncProgram::TakeLoaded(CncProgram& loaded) {
  std::swap(document, loaded.document);
  TakeRebuilt(loaded);
}

void CncProgram::TakeRebuilt(CncProgram& rebuilt) {
  estimator.Plan(Profile());
  PublishEstimate();
  source.SwapWith(rebuilt.source);
  processed.SwapWith(rebuilt.processed);
  std::swap(segmentIndex, rebuilt.segmentIndex);
  std::swap(kerfResult, rebuilt.kerfResult);
  std::swap(cursor, rebuilt.cursor);
  std::swap(kerf, rebuilt.kerf);
  std::swap(holeOptimizerEnabled, rebuilt.holeOptimizerEnabled);
  std::swap(holeOptimizerMaxHoleSize, rebuilt.holeOptimizerMaxHoleSize);
  std::swap(holeOptimizerSpeed, rebuilt.holeOptimizerSpeed);
}

bool CncProgram::Clear() {
  document.Clear();
  return ProgramChanged();
}

bool CncProgram::SetKerf(float newKerf, bool rebuild) {
  const bool same = newKerf == kerf;  // false whenever either is NaN
  if (same) return true;
  kerf = newKerf;
  return rebuild ? ProgramChanged() : true;
}

bool CncProgram::SetHoleOptimizer(bool enabled, float maxHoleSize, float speed) {
  if (enabled == holeOptimizerEnabled && maxHoleSize == holeOptimizerMaxHoleSize && speed == holeOptimizerSpeed) {
    return true;
  }
  holeOptimizerEnabled = enabled;
  holeOptimizerMaxHoleSize = maxHoleSize;
  holeOptimizerSpeed = speed;
  return ProgramChanged();
}

bool CncProgram::SetRotation(float angle) {
  // Turning the drawing changes where the parts lie, not which of them are
  // cut already.
  std::map<std::string, int> off = SwitchedOffByName();
  rotation = angle;
  transform.SetIdentity();
  transform.RotateZ(std::sin(angle), std::cos(angle));
  if (!ProgramChanged()) return false;
  if (off.empty()) return true;
  SwitchOffByName(std::move(off));
  Reorder(false);
  return true;
}

std::map<std::string, int> CncProgram::SwitchedOffByName() {
  std::map<std::string, int> off;
  for (PartTreeNode* node : processed.AllNodes()) {
    // The node's own flag, as ProfileFlags reads it.
    if (!node->Profile::IsEnabled()) ++off[node->name];
  }
  return off;
}

void CncProgram::SwitchOffByName(std::map<std::string, int> off) {
  for (PartTreeNode* node : processed.AllNodes()) {
    const auto it = off.find(node->name);
    if (it != off.end() && it->second > 0) {
      node->SetEnabled(false);
      --it->second;
    }
  }
}

void CncProgram::MakeCutPathApart(Profile::SegmentList& path, PickablePathPtr& index) const {
  processed.MakeCutPath(path);
  IndexCutPath(path, index);
}

void CncProgram::TakeCutPath(Profile::SegmentList& path, PickablePathPtr& index) {
  // The plan points into the path about to be replaced. The estimate shown
  // stays until the path's own is taken (TakePlan).
  estimator.Plan(Profile());
  static_cast<Profile::SegmentList&>(processed.cutPath).swap(path);
  processed.cutPath.closed = false;
  std::swap(segmentIndex, index);
}

void CncProgram::Reorder(bool optimise, const std::atomic<bool>* giveUp) {
  // The index points into the cut path about to be replaced: dropped first,
  // it is not held beside the old and the new path's lists while the path is
  // rebuilt, the highest point of an order.
  segmentIndex = std::make_shared<const PickablePath>();
  processed.Reorder(optimise, nullptr, CutPathRebuild::Deferred);
  if (!processed.BuildCutPath(giveUp) || (giveUp != nullptr && giveUp->load())) return;
  PlanEstimate();
  if (giveUp != nullptr && giveUp->load()) return;
  UpdateBounds();
}

void CncProgram::RemakeCutPath() {
  segmentIndex = std::make_shared<const PickablePath>();  // as in Reorder
  // Made of copies: a part's own segments are not marked again.
  (void)processed.MakeCutPath(processed.cutPath);
  processed.cutPath.closed = false;
  PlanEstimate();
  UpdateBounds();
}

void CncProgram::ResetParts() {
  processed.EnableAll();
  segmentIndex = std::make_shared<const PickablePath>();  // as in Reorder
  processed.Reorder(false);
  PlanEstimate();
  UpdateBounds();
}

void CncProgram::SetProfileEnabled(int id, bool enabled) {
  profileEnabledCalls.fetch_add(1);
  if (PartTreeNode* node = processed.FindById(id, nullptr)) node->SetEnabled(enabled);
  // A part switched off is one the machine has cut (or the operator left
  // out): its share of the estimate is no longer ahead.
  std::lock_guard<std::mutex> hold(partTimesLock);
  bool changed = false;
  for (PartTime& part : partTimes) {
    if (part.id == id && part.finished == enabled) {
      part.finished = !enabled;
      changed = true;
    }
  }
  if (changed) {
    UpdateTimeLeft();
    MarkProgress();
  }
}

void CncProgram::MarkProgress() {
  lastProgressNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
}

void CncProgram::UpdateTimeLeft() {
  float left = 0;
  float current = 0;
  bool currentFound = false;
  for (const PartTime& part : partTimes) {
    if (part.finished) continue;
    left += part.seconds;
    if (!currentFound) {
      current = part.seconds;
      currentFound = true;
    }
  }
  timeLeft = left;
  currentPartTime = current;
}

void CncProgram::ProfileFlags(std::map<int, bool>& flags) const { processed.CollectEnabledFlags(flags); }

void CncProgram::EstimateRunTime(const MachineParameters& parameters) {
  estimator.SetUp(parameters);
  estimatorSetUp = true;
  ++estimatorSetUps;
  PlanEstimate();
}

void CncProgram::PlanEstimate() {
  plansInPlace.fetch_add(1);
  std::deque<PartTime> times = PlanPartTimes(estimator, estimatorSetUp, processed.cutPath);
  PublishEstimate();
  TakePartTimes(times);
}

std::deque<CncProgram::PartTime> CncProgram::PlanPartTimes(RunTimeEstimator& estimator, bool setUp,
                                                           const Profile::SegmentList& path,
                                                           const std::atomic<bool>* cancel) {
  // The part times and the total are all that is read of the plan: it is
  // taken a stretch at a time, never held whole (an entry per cut-path
  // segment). Every segment of the cut path carries its part's id as its line.
  std::deque<PartTime> times;
  const auto add = [&times](const PlanEntry& e) {
    const int32_t id = e.segment->line;
    if (times.empty() || times.back().id != id) times.push_back({id, 0.0f, false});
    times.back().seconds += e.time;
  };
  // Without the machine's speeds there is nothing to plan with.
  if (setUp) {
    (void)estimator.PlanEach(path, add, cancel);
  } else {
    estimator.PlanEach(Profile(), add);
  }
  return times;
}

void CncProgram::TakePartTimes(std::deque<PartTime>& times) {
  std::lock_guard<std::mutex> hold(partTimesLock);
  partTimes.swap(times);
  UpdateTimeLeft();
}

void CncProgram::CopyPlanSpeeds(EstimatePlan& plan) const {
  plan.estimator = estimator;
  plan.setUp = estimatorSetUp;
  plan.setUps = estimatorSetUps;
  plan.planned = false;
}

void CncProgram::TakeMachineSpeeds(const CncProgram& from) {
  estimator = from.estimator;
  estimatorSetUp = from.estimatorSetUp;
  estimatorSetUps = from.estimatorSetUps;
}

bool CncProgram::PlanApart(const Profile::SegmentList& path, EstimatePlan& plan, const std::atomic<bool>* cancel) {
  plan.times = PlanPartTimes(plan.estimator, plan.setUp, path, cancel);
  plan.planned = cancel == nullptr || !cancel->load();
  return plan.planned;
}

void CncProgram::TakePlan(EstimatePlan& plan) {
  if (!plan.planned || plan.setUps != estimatorSetUps) {
    PlanEstimate();
    return;
  }
  // The estimator that made the plan keeps its total, as this one would
  // after PlanEstimate.
  estimator = std::move(plan.estimator);
  PublishEstimate();
  TakePartTimes(plan.times);
}

void CncProgram::UpdateBounds() { IndexCutPath(processed.cutPath, segmentIndex); }

bool CncProgram::IndexCutPath(const Profile::SegmentList& path, PickablePathPtr& index,
                              const std::atomic<bool>* cancel) {
  index = std::make_shared<const PickablePath>();
  if (path.size() < 2) return true;
  constexpr std::size_t kBatch = 8192;
  // Looked at once a batch.
  const auto cancelled = [&] { return cancel != nullptr && cancel->load(std::memory_order_relaxed); };
  // Torch switches and dwells have no extent and cannot be picked.
  const auto pickable = [](const ProfileSegment& s) {
    return !s.bounds.IsEmpty() && !(s.bounds.min.x == s.bounds.max.x && s.bounds.min.y == s.bounds.max.y);
  };
  // Each segment is fetched a few places ahead of its turn: they lie all
  // over the heap.
  constexpr std::size_t kAhead = 8;
  // The index's bounds and the number of copies are known before anything
  // is filed: the copies never move once filed. The items are then filed a
  // batch at a time: a list of them all would be a second copy of the index
  // at the load's peak.
  auto made = std::make_shared<PickablePath>();
  Rect all;
  std::size_t count = 0;
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (i % kBatch == 0 && cancelled()) return false;
    if (i + kAhead < path.size()) __builtin_prefetch(path[i + kAhead].get());
    all.Grow(path[i]->bounds);
    if (pickable(*path[i])) ++count;
  }
  made->index.SetBounds(Widened(all, 0.25f));
  made->segments.reserve(count);
  std::vector<QuadTreeItem> items;
  items.reserve(std::min(kBatch, path.size()));
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (i + kAhead < path.size()) __builtin_prefetch(path[i + kAhead].get());
    const ProfileSegment& s = *path[i];
    if (!pickable(s)) continue;
    PickSegment& copy = made->segments.emplace_back();
    copy.start = s.start.XY();
    copy.end = s.end.XY();
    copy.kind = s.kind;
    copy.line = s.line;
    if (s.kind == SegmentKind::ArcMove) {
      const auto& arc = static_cast<const PSegmentArcMove&>(s);
      copy.centre = arc.centre.XY();
      copy.clockwise = arc.normal.z < 0;
    }
    QuadTreeItem item;
    item.object = &copy;
    item.box = Widened(s.bounds, 0.1f);
    items.push_back(item);
    if (items.size() == kBatch) {
      if (cancelled()) return false;
      made->index.AddAll(items);
      items.clear();
    }
  }
  if (cancelled()) return false;
  made->index.AddAll(items);
  made->index.Prepare();
  index = std::move(made);
  return true;
}

// ---------------------------------------------------------------- cursor

int CncProgram::SetReverse(int flag) {
  const int previous = reverse;
  reverse = flag;
  return previous;
}

void CncProgram::Rewind() { cursor = reverse != 0 ? Count() - 1 : 0; }

const ProfileSegment* CncProgram::CurrentSegment() const {
  if (cursor < 0 || cursor >= Count()) return nullptr;
  return processed.cutPath[static_cast<std::size_t>(cursor)].get();
}

bool CncProgram::IsAtEnd() const { return cursor >= Count() || cursor < (reverse != 0 ? 1 : 0); }

bool CncProgram::IsAtFirst() const { return cursor == FirstIndex(); }

int CncProgram::StepForward() {
  cursor += Direction();
  return Direction();
}

int CncProgram::StepBackward() {
  cursor -= Direction();
  return -Direction();
}

int CncProgram::CursorToLast() {
  cursor = Count() - 1;
  return cursor;
}

// ---------------------------------------------------------------- searches

int CncProgram::FindNearestSegment(const Point& point, Point& foot, float maxDistance, bool cutsOnly) {
  const int found = NearestSegment(processed.cutPath, point, foot, maxDistance, cutsOnly);
  cursor = found >= 0 ? found : 0;
  return found;
}

int CncProgram::NearestSegment(const Profile::SegmentList& path, const Point& point, Point& foot, float maxDistance,
                               bool cutsOnly, const std::atomic<bool>* cancel) {
  if (path.empty()) return -1;
  float best = kFarAway;
  int result = -1;
  Point bestFoot;
  Point prev = path[0]->end.XY();
  bool lit = path[0]->IsSpindleOn();
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (i % kCancelLook == 0 && cancel != nullptr && cancel->load(std::memory_order_relaxed)) return -1;
    const ProfileSegment& s = *path[i];
    if (s.kind == SegmentKind::Spindle) lit = s.IsSpindleOn();
    float distance = 0;
    Point candidate;
    bool ok = false;
    if (cutsOnly && !lit) {
      // A rapid or an unlit move cuts nothing: one that crosses the point is
      // no place to go on from.
    } else if (IsStraight(s)) {
      ok = ProjectPointOnSegment(s.start.XY(), s.end.XY(), point, distance, candidate) &&
           (point - s.end.XY()).Length() > 0.01f;
    } else if (s.kind == SegmentKind::ArcMove) {
      const auto& arc = static_cast<const PSegmentArcMove&>(s);
      ok = NearestPointOnArc(prev, s.end.XY(), arc.centre.XY(), arc.normal.z < 0, point, distance, candidate);
    }
    if (ok && distance < best) {
      best = distance;
      result = static_cast<int>(i);
      bestFoot = candidate;
    }
    prev = s.end.XY();
  }
  if (!(best < maxDistance && result >= 0)) return -1;
  foot = bestFoot;
  return result;
}

bool PickablePath::PickNearestPoint(const Point& point, Point& foot, float radius) const {
  float best = kFarAway;
  bool found = false;
  Point bestFoot;
  for (const PickSegment* object : index.Query(point.x, point.y)) {
    const PickSegment& s = *object;
    float distance = 0;
    Point candidate;
    bool ok = false;
    if (s.kind == SegmentKind::RapidMove || s.kind == SegmentKind::LinearMove) {
      ok = ProjectPointOnSegment(s.start, s.end, point, distance, candidate);
    } else if (s.kind == SegmentKind::ArcMove) {
      ok = NearestPointOnArc(s.start, s.end, s.centre, s.clockwise, point, distance, candidate);
    }
    if (ok && distance < best) {
      best = distance;
      bestFoot = candidate;
      found = true;
    }
  }
  if (!found || !(best < radius)) return false;
  foot = bestFoot;
  return true;
}

Profile CncProgram::ExtractProfile(int index) const {
  Profile out;
  const Profile& path = processed.cutPath;
  if (path.empty()) return out;
  int i = index < 0 ? FirstIndex() : index;
  for (; i >= 0 && i < Count() && InDirection(i); i += Direction()) {
    SegmentPtr clone = path[static_cast<std::size_t>(i)]->CloneSegment();
    if (reverse != 0) clone->Reverse();
    out.push_back(std::move(clone));
  }
  return out;
}

bool CncProgram::NoTorchOnAhead() const {
  const Profile& path = processed.cutPath;
  for (int i = cursor; i >= 0 && i < Count() && InDirection(i); i += Direction()) {
    const ProfileSegment& s = *path[static_cast<std::size_t>(i)];
    if (s.kind != SegmentKind::Spindle) continue;
    if (reverse != 0 ? s.IsSpindleOff() : s.IsSpindleOn()) return false;
  }
  return true;
}

Point CncProgram::CurrentCutEnd() const {
  const ProfileSegment* current = CurrentSegment();
  if (current == nullptr) return Point();
  const Profile& path = processed.cutPath;
  for (int i = cursor; i >= 0 && i < Count() && InDirection(i); i += Direction()) {
    const ProfileSegment& s = *path[static_cast<std::size_t>(i)];
    if (reverse == 0 && s.IsSpindleOff()) return s.end.XY();
    if (reverse != 0 && s.IsSpindleOn()) return s.start.XY();
  }
  return reverse != 0 ? current->start.XY() : current->end.XY();
}

const ProfileSegment* CncProgram::FindTorchOnBefore(int index) const {
  const int at = index < 0 ? cursor : index;
  if (at < 0 || at >= Count()) return nullptr;
  const Profile& path = processed.cutPath;
  const ProfileSegment& self = *path[static_cast<std::size_t>(at)];
  if (self.kind == SegmentKind::Spindle && (reverse != 0 ? self.IsSpindleOff() : self.IsSpindleOn())) return &self;
  const int first = FirstIndex();
  for (int i = at - Direction(); i >= 0 && i < Count() && i != first; i -= Direction()) {
    const ProfileSegment& s = *path[static_cast<std::size_t>(i)];
    if (s.kind == SegmentKind::Spindle) return s.IsSpindleOff() ? nullptr : &s;
  }
  return nullptr;
}

bool CncProgram::HasSingleCut() const {
  const Profile& path = processed.cutPath;
  int count = 0;
  for (int i = std::min(cursor, Count() - 1); i >= 1; --i) {
    const ProfileSegment& s = *path[static_cast<std::size_t>(i)];
    if (s.kind == SegmentKind::Spindle && !s.IsSpindleOff()) ++count;
  }
  return count == 1;
}
