#pragma once
// A Profile is an ordered cut path that owns its segments: a program as read
// from G-code, a chained drawing, a part's contour or lead, a kerf-offset
// contour, or the cut path the machine runs. It is itself the sequence of its
// segments (every std::vector operation applies), with a closed flag, an x-y
// box, an enabled flag and a unique id.
//
// Thread rule: a profile is built and changed by one thread at a time. Two
// things are safe across threads: constructing profiles concurrently (the id
// counter is atomic; the kerf step builds profiles on worker threads), and
// writing the enabled flag on one thread while another reads it (the motion
// controller marks cut parts while the GUI draws).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "parts/ArcWalk.h"
#include "parts/ProfileSegment.h"

class GcDOM;

// Whether every segment's box is already that of its points (as UpdateBounds
// leaves it), so that a step which changes a few segments refreshes only
// theirs: an arc's box costs much more than a look at it.
enum class SegmentBoxes { Stale, Current };

class Profile : public std::vector<SegmentPtr> {
 public:
  using SegmentList = std::vector<SegmentPtr>;

  Profile();
  // Clones every segment; takes a new id.
  Profile(const Profile& other);
  // Clones the other's segments; keeps this profile's id.
  Profile& operator=(const Profile& other);
  // What operator= does, with other's segments taken instead of cloned:
  // other is left without segments (its flags, bounds and id stay).
  void TakeContents(Profile& other);
  virtual ~Profile();

  virtual void SetEnabled(bool on) { enabled.store(on); }
  virtual bool IsEnabled() const { return enabled.load(); }
  int32_t Id() const { return id; }
  // Draws a new id, as a copy would: a profile moved where a copy used to
  // be made takes the id the copy would have taken.
  void RenewId();
  // Exchanges segments, flags, bounds and ids with other: a restored job is
  // decoded aside and swapped in whole.
  void SwapWith(Profile& other) noexcept;

  // Sets every start point from the path (end points never change): a closed
  // profile's first segment starts at the last one's end, an open profile's
  // first segment starts at its own end. Refreshes each segment's bounds, not
  // the profile's.
  void LinkSegments();
  // bounds := the union of every segment's refreshed bounds.
  void UpdateBounds();
  // bounds := the union of every segment's bounds as they stand.
  void UniteSegmentBounds();
  void Translate(const Point& offset);
  // First torch-on / torch-off segment, or null.
  ProfileSegment* FirstSpindleOn() const;
  ProfileSegment* FirstSpindleOff() const;
  // Length from segment (included) to the next torch-off (excluded) or the
  // end; 0 when segment is not in the profile or is itself a torch-off.
  float LengthToSpindleOff(const ProfileSegment* segment) const;
  // LengthToSpindleOff of every torch-on, in path order, found in one pass
  // (a run asks it of every cut: one search each made a start quadratic).
  std::vector<float> CutLengths() const { return CutLengths(*this); }
  static std::vector<float> CutLengths(const SegmentList& path);
  // Runs the path the other way: order reversed, every segment reversed.
  // Bounds, closed and enabled unchanged.
  void Reverse();
  // Joins runs of feed moves that continue one another in one direction,
  // then refreshes the bounds (with boxes Current, only those of the joined
  // moves are made again).
  void MergeCollinearMoves(SegmentBoxes boxes = SegmentBoxes::Stale);
  // Rotates the path to begin with its longest feed move (first one on a tie).
  void StartAtLongestLine();
  // Every segment's Points in order (the first segment's start excluded).
  std::vector<Position> Polygon() const;
  // Hands every point of Polygon, in order, to visit(const Position&)
  // without building the polygon: the points are made a segment at a time in
  // a buffer of the calling thread, so no allocation is needed once that
  // buffer has held an arc. visit must not walk a polygon itself.
  template <class Visit>
  void VisitPolygon(Visit&& visit) const {
    std::vector<Position>& points = SegmentPoints();
    for (const SegmentPtr& s : *this) {
      if (s->kind == SegmentKind::ArcMove) {
        // The arc's AppendPoints, visited as they are walked.
        const auto& arc = static_cast<const PSegmentArcMove&>(*s);
        WalkArcInterior(arc.start.XYZ(), arc.end.XYZ(), arc.centre, arc.normal,
                        [&visit](const Vector3& w) { visit(Position(w)); });
        visit(arc.end);
        continue;
      }
      points.clear();
      s->AppendPoints(points);
      for (const Position& p : points) visit(p);
    }
  }
  // How many points Polygon gives at the most (an arc gives kArcWalkSteps
  // or fewer): room to reserve for a copy of them.
  std::size_t PolygonCapacity() const;
  // Twice the signed x-y area of Polygon: positive counter-clockwise,
  // negative clockwise; 0 without segments.
  float SignedArea() const;
  // SignedArea() < 0, mostly without the walk: each arc is taken at the
  // points exact arithmetic would walk, and only when the sum comes within
  // reach of what the walk's rounding (each point cut to 0.001 mm, float
  // steps) could add or take away is the polygon walked after all.
  bool SignedAreaIsNegative() const;
  // Bounds on SignedArea from the same estimate: low <= SignedArea() <= high.
  // False, with low and high untouched, when only the walk can tell (no
  // segments, an arc out of the x-y plane or of almost no sweep or almost a
  // full turn, a sum beyond the float range).
  bool SignedAreaRange(double& low, double& high) const;
  // SignedArea, handing each point of the polygon to visit on the way: a
  // caller that needs the points too walks the arcs once.
  template <class Visit>
  float SignedAreaVisiting(Visit&& visit) const {
    // Summed in the order of the polygon's points, without building it.
    bool any = false;
    Position first;
    Position previous;
    double sum = 0;
    VisitPolygon([&](const Position& p) {
      visit(p);
      if (any) {
        sum += static_cast<double>(previous.x) * p.y - static_cast<double>(previous.y) * p.x;
      } else {
        first = p;
        any = true;
      }
      previous = p;
    });
    if (!any) {
      return 0;
    }
    sum += static_cast<double>(previous.x) * first.y - static_cast<double>(first.x) * previous.y;
    return static_cast<float>(sum);
  }
  // Every segment's comments and block, each block ended by a line end. A
  // "G91.1" line goes before the first arc, so the relative I/J words load
  // the same whatever arc-centre mode the reader defaults to.
  std::ostream& WriteGCode(std::ostream& out) const;
  // Replaces the document's nodes by one node per segment (comments, start
  // points and bounds are not carried).
  void ToGcDOM(GcDOM& document) const;

  // Index of segment by identity, -1 when absent.
  int IndexOf(const ProfileSegment* segment) const;
  // Sum of every segment's Length.
  float Length() const;
  // Segments after the first whose end lies within 1e-5 of the first one's
  // end; 0 for an empty profile.
  int CountCoincidentEnds() const;
  // Creates or truncates the file and writes nothing; false when it cannot
  // be created.
  bool SaveXml(const std::string& fileName) const;
  // Replaces corners of very short feed moves (under 0.1 mm) with arcs through
  // them, absorbing following feed moves that end on the same circle.
  void FitArcs();
  // Splits the segments at positions first and second of list at point p:
  // each segment ends at p (z, a, b, c from its end) and a clone starting at p
  // is inserted before it. Afterwards first still names its segment and
  // second names the inserted clone.
  static void SplitPairAt(SegmentList& list, std::size_t& first, std::size_t& second,
                          const Point& p);

  // The box first: after it the flags and the id share one word (a loaded
  // program has three profiles in each of its parts, twice over).
  Rect bounds;  // valid after UpdateBounds
  bool closed = false;

 private:
  // A stored job keeps its ids: its cut path names its parts by them.
  friend void Load(InputArchive& archive, Profile& profile);
  // A part packed for reading and made again keeps the ids it had.
  friend class PackedPartList;

  // The buffer of VisitPolygon, one per thread (kerf offsets run on workers).
  static std::vector<Position>& SegmentPoints();
  // Twice the area as the exact walk would sum it (estimate) and how far the
  // real walk's rounding may take SignedArea's double sum from it (error);
  // false when that cannot be bounded without the walk.
  bool SignedAreaEstimate(double& estimate, double& error) const;

  std::atomic<bool> enabled{true};
  int32_t id;
};
