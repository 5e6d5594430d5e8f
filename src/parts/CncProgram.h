#pragma once
// The loaded cutting program. Holds the G-code document as read; two part
// lists, the loaded one (hole optimizer applied) and the processed one (kerf,
// cut order) that the machine executes; the estimated time for that
// execution; a segment index used for picking; and the processing settings. ProgramChanged is the single rebuild path: any
// edit to the document or to a processing setting reruns it, and it remakes
// both part lists in the same order each time, so no stale list survives.
//
// The cursor walks the processed cut path, forward from index 0 to the last
// index, or in reverse mode from the last index down to index 1 (the first
// segment, the rapid move to the first pierce point, is never run backwards).
//
// Thread-safety: no lock. Everything runs on the thread that issues the
// motion controller's commands, except SetProfileEnabled, which the
// controller's status thread calls while the views may read the enabled
// flags (they are atomic). The parallel kerf step returns before the rebuild
// goes on.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "gcode/GcDOM.h"
#include "parts/LoadedParts.h"
#include "parts/PartList.h"
#include "parts/Profile.h"
#include "parts/QuadTree.h"
#include "parts/RunTimeEstimator.h"

class MachineParameters;
class ProfileSegment;

// A cut path as picking reads it: a copy of its segments' geometry and their
// index. Made whole before anyone sees it and never changed after, so the
// window reads one while the thread that owns the program makes the next.
struct PickablePath {
  std::vector<PickSegment> segments;  // filed in index; never grown once filed
  QuadTree index{5};
  // The nearest point of the segments filed in the index leaf that holds the
  // point; true when one lies nearer than radius.
  bool PickNearestPoint(const Point& point, Point& foot, float radius) const;
  const std::vector<const PickSegment*>& Query(float x, float y) const { return index.Query(x, y); }
};
using PickablePathPtr = std::shared_ptr<const PickablePath>;

class CncProgram {
  // Estimated seconds of one planned part.
  struct PartTime {
    int32_t id;
    float seconds;
    bool finished;
  };

 public:
  CncProgram();
  ~CncProgram();
  CncProgram(const CncProgram&) = delete;
  CncProgram& operator=(const CncProgram&) = delete;

  // ---- Program and processing
  // Rebuilds source, processed and the segment index from the document.
  // False when the parts cannot be built (a torch-on inside a part); then
  // processed and the index keep what they held.
  [[nodiscard]] bool ProgramChanged();
  // The same from another program's document, read in place and not kept:
  // a program remade beside the one it will replace (a kerf, an alignment)
  // needs no copy of the document, which that one keeps. Put it in place
  // with TakeRebuilt. from must not change while this runs.
  [[nodiscard]] bool ProgramChangedFrom(const GcDOM& from);
  // Takes the document (a deep copy unless it is moved in), then ProgramChanged.
  [[nodiscard]] bool SetDocument(GcDOM newDocument);
  // Empties the document, then ProgramChanged.
  bool Clear();
  // A program read apart (off the thread that owns this one) takes this
  // one's place: the settings a load keeps (rotation, transform, direction,
  // work-file value) are copied to it first with TakeLoadSettings; TakeLoaded
  // then exchanges the document, both part lists, the segment index, the
  // kerf result, the kerf and hole-optimizer settings and the cursor, moving
  // no segment. This program's plan is emptied (it pointed into the old cut
  // path), as a load here would have left it; its machine speeds stay.
  void TakeLoadSettings(const CncProgram& live);
  void TakeLoaded(CncProgram& loaded);
  // As TakeLoaded for a program ProgramChangedFrom made of this one's
  // document: this one keeps its document, and rebuilt gets the rest.
  void TakeRebuilt(CncProgram& rebuilt);
  bool Refresh() { return ProgramChanged(); }
  // Stores a kerf that differs from the present one (NaN always differs)
  // and, when rebuild is set, rebuilds. True when nothing had to be rebuilt.
  [[nodiscard]] bool SetKerf(float newKerf, bool rebuild);
  // Stores the three values and rebuilds unless all three are unchanged.
  [[nodiscard]] bool SetHoleOptimizer(bool enabled, float maxHoleSize, float speed);
  // Rotation about z in radians applied when the document becomes a profile;
  // always rebuilds. Parts already cut stay cut.
  [[nodiscard]] bool SetRotation(float angle);
  // How many processed parts of each name are switched off, and switching
  // that many off again: a rebuild draws new ids and switches every part on,
  // but names the parts in program order, the same in every rebuild.
  std::map<std::string, int> SwitchedOffByName();
  void SwitchOffByName(std::map<std::string, int> off);
  // For a change of which parts are cut, made apart: the cut path of the
  // enabled parts, as Reorder(false) would make it from parts ordered
  // already, and its segment index; this program is only read (any thread,
  // while nobody changes its parts but their enabled flags).
  void MakeCutPathApart(Profile::SegmentList& path, PickablePathPtr& index) const;
  // Makes index anew from the path's segments (the first one left out): the
  // segment index of such a path. Only reads the path. A cancel flag found
  // set (it is looked at every few thousand segments) leaves an empty index
  // and returns false.
  static bool IndexCutPath(const Profile::SegmentList& path, PickablePathPtr& index,
                           const std::atomic<bool>* cancel = nullptr);
  // Puts such a path and index in place of the processed ones (they get the
  // old ones); the plan is emptied: PlanEstimate or TakePlan next, and
  // EstimatedTime stays the old path's until then.
  void TakeCutPath(Profile::SegmentList& path, PickablePathPtr& index);
  // The estimate of such a path, planned apart: CopyPlanSpeeds takes the
  // speeds the program plans with (while no EstimateRunTime can run),
  // PlanApart plans the path with them on any thread, and TakePlan, once
  // the path is in place, makes it the program's plan, as PlanEstimate would
  // have made it.
  class EstimatePlan {
    friend class CncProgram;
    RunTimeEstimator estimator;
    bool setUp = false;
    std::uint64_t setUps = 0;  // the program's EstimateRunTime calls when copied
    bool planned = false;
    std::deque<PartTime> times;
  };
  void CopyPlanSpeeds(EstimatePlan& plan) const;
  // The speeds from planned with (as EstimateRunTime took them), for a
  // program made apart that takes from's place; nothing is planned.
  void TakeMachineSpeeds(const CncProgram& from);
  // A cancel flag found set ends the plan unmade (TakePlan then plans in
  // place), and false is returned.
  static bool PlanApart(const Profile::SegmentList& path, EstimatePlan& plan,
                        const std::atomic<bool>* cancel = nullptr);
  // Plans the path in place (PlanEstimate) when the speeds have changed
  // since they were copied or the plan was not made. The program's old part
  // times go to plan.
  void TakePlan(EstimatePlan& plan);
  // Orders the processed parts (optimise) or keeps their order, gives them
  // their types and directions by their nesting, rebuilds the cut path,
  // plans the estimate anew and refreshes the segment index: the last step
  // of making a program, before anyone else reads it. A give-up flag (may be
  // null) found set between parts or steps ends it early, for a program that
  // is then thrown away.
  void Reorder(bool optimise, const std::atomic<bool>* giveUp = nullptr);
  // The cut path of the enabled parts made again, planned and indexed, as
  // Reorder(false) would make it of a program made already, with the parts
  // only read: their types, directions and segments stay as they are, for
  // the window that walks and draws them meanwhile.
  void RemakeCutPath();
  // Enables every processed part, then Reorder(false).
  void ResetParts();
  // The processed part with the id gets the enabled flag; the cut path is not
  // rebuilt. Nothing for an unknown id.
  void SetProfileEnabled(int id, bool enabled);
  // How often SetProfileEnabled was called: a cut path made apart while it
  // stayed the same was made from the flags that are set now.
  std::uint64_t ProfileEnabledCalls() const { return profileEnabledCalls.load(); }
  void ProfileFlags(std::map<int, bool>& flags) const;
  // Takes the machine's speeds and times and plans the processed cut path.
  void EstimateRunTime(const MachineParameters& parameters);
  // Plans the processed cut path as it stands with the speeds taken last:
  // for a program read and ordered apart that TakeLoaded put in place.
  void PlanEstimate();
  // How often this program planned its cut path itself (PlanEstimate, also
  // through EstimateRunTime, Reorder and TakePlan's fallback): on a large
  // program each is seconds of the calling thread. Any thread.
  std::uint64_t PlansInPlace() const { return plansInPlace.load(); }
  // Seconds; 0 until the processed cut path has been planned. Any thread:
  // only a finished plan's total is ever read.
  float EstimatedTime() const { return estimatedTime.load(); }
  // What is left of the estimate while the planned parts are cut: the
  // estimate less the parts the machine has finished since the plan (see
  // SetProfileEnabled), in seconds. Safe to read on any thread.
  float EstimatedTimeLeft() const { return timeLeft.load(); }
  // The estimate of the first planned part not yet finished; 0 when none is left.
  float EstimatedCurrentPart() const { return currentPartTime.load(); }
  // The steady clock (ns since its epoch) when the last part was finished or
  // MarkProgress was called; a countdown through the current part starts there.
  int64_t LastProgressNs() const { return lastProgressNs.load(); }
  void MarkProgress();
  // Refiles the processed cut-path segments (the first one left out) in the
  // segment index.
  void UpdateBounds();
  // The result of the last kerf step: the places narrower than the kerf
  // (left out of the cut path), and the parts that could not be offset and
  // why (those run without kerf; the others keep theirs).
  const KerfResult& LastKerfResult() const { return kerfResult; }

  // ---- Cursor and direction, on the processed cut path
  int SetReverse(int flag);
  void Rewind();
  // Null when the cursor lies outside the cut path.
  const ProfileSegment* CurrentSegment() const;
  bool IsAtEnd() const;
  bool IsAtFirst() const;
  int StepForward();
  int StepBackward();
  int CursorToLast();
  int Cursor() const { return cursor; }

  // ---- Searches
  // Index of the rapid, feed or arc segment nearest to the point (not the
  // first one), with the foot point on it; -1 when none lies nearer than
  // maxDistance. The cursor is left on the found segment (on 0 when none is
  // found), so the torch scans below start from it. With cutsOnly, only the
  // segments run with the torch lit are candidates.
  int FindNearestSegment(const Point& point, Point& foot, float maxDistance, bool cutsOnly = false);
  // The same search over a cut path made apart (MakeCutPathApart), which
  // leaves every program alone: any thread. A cancel flag found set ends it
  // with -1.
  static int NearestSegment(const Profile::SegmentList& path, const Point& point, Point& foot, float maxDistance,
                            bool cutsOnly, const std::atomic<bool>* cancel = nullptr);
  // As PickablePath::PickNearestPoint on the segment index.
  bool PickNearestPoint(const Point& point, Point& foot, float radius) const {
    return segmentIndex->PickNearestPoint(point, foot, radius);
  }
  // The segment index as it stands: it stays as it is while the caller
  // keeps it, whatever this program does meanwhile.
  PickablePathPtr Pickable() const { return segmentIndex; }
  // Clones of the segments from index (-1: the direction's first) to the end
  // of the direction; in reverse mode every clone runs backwards. Not linked.
  Profile ExtractProfile(int index) const;
  // False when a torch switch that turns the torch on in the current
  // direction lies at or after the cursor.
  bool NoTorchOnAhead() const;
  // Where the torch next goes off, scanning from the cursor in the current
  // direction; the current segment's end (start in reverse) when it never
  // does. The origin when the cursor lies outside the cut path.
  Point CurrentCutEnd() const;
  // The torch-on of the cut the segment at index (-1: the cursor) belongs
  // to, looking against the direction; null between cuts.
  const ProfileSegment* FindTorchOnBefore(int index) const;
  // Exactly one torch-on from the cursor back to index 1.
  bool HasSingleCut() const;

  // ---- State; the work file keeps these fields in this order.
  GcDOM document;
  // Parts as loaded, hole optimizer applied; only read once the processed
  // parts are copied from them.
  LoadedParts source;
  PartList processed;  // source with kerf and order; its cut path runs
  RunTimeEstimator estimator;
  // The processed cut path's segments by their boxes; replaced, never
  // changed, when the path is.
  PickablePathPtr segmentIndex = std::make_shared<const PickablePath>();
  int32_t workFileValue = 0;
  int32_t reverse = 0;
  int32_t cursor = 0;
  float kerf = 0;      // mm; 0 no offset
  float rotation = 0;  // radians about z
  bool holeOptimizerEnabled = false;
  float holeOptimizerMaxHoleSize = 0;  // mm
  float holeOptimizerSpeed = 0;        // percent of the cutting feed
  Matrix4 transform;

 private:
  int Count() const { return static_cast<int>(processed.cutPath.size()); }
  int Direction() const { return reverse != 0 ? -1 : 1; }
  // The first and the last index the current direction visits.
  int FirstIndex() const { return reverse != 0 ? Count() - 1 : 0; }
  int LastIndex() const { return reverse != 0 ? 1 : Count() - 1; }
  bool InDirection(int index) const { return reverse != 0 ? index >= 1 : index < Count(); }
  void UpdateTimeLeft();
  // The estimator's total, once its plan is made, for EstimatedTime.
  void PublishEstimate() { estimatedTime.store(estimator.TotalTime()); }
  // ProgramChanged's work on the document given.
  [[nodiscard]] bool RebuildFrom(const GcDOM& from);
  // The part times of the path, planned with estimator (with an empty path
  // when it has no speeds); those of its start only when a cancel flag was
  // found set.
  static std::deque<PartTime> PlanPartTimes(RunTimeEstimator& estimator, bool setUp,
                                            const Profile::SegmentList& path,
                                            const std::atomic<bool>* cancel = nullptr);
  // times become the part times (they get the old ones).
  void TakePartTimes(std::deque<PartTime>& times);

  // Estimated seconds of each planned part, in cut order. A plan (the GUI
  // thread's redraw reorders and plans again) and the poll's part reports
  // meet here, so both take partTimesLock.
  // A large program has a part time per part, hundreds of thousands: in
  // blocks, the list is not grown through copies of itself while planned.
  std::deque<PartTime> partTimes;
  std::mutex partTimesLock;
  std::atomic<float> timeLeft{0};
  std::atomic<float> estimatedTime{0};
  std::atomic<std::uint64_t> profileEnabledCalls{0};
  std::atomic<std::uint64_t> plansInPlace{0};
  std::atomic<float> currentPartTime{0};
  std::atomic<int64_t> lastProgressNs{0};

  bool estimatorSetUp = false;
  std::uint64_t estimatorSetUps = 0;  // EstimateRunTime calls
  KerfResult kerfResult;
};
