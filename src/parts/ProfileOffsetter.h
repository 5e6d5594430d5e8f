#pragma once
// Kerf offsetting: moves a closed cut contour sideways so that the torch runs
// beside the drawn contour instead of on it.
//
// A positive distance moves the path to the left of its travel: a line along
// its unit left normal, a clockwise arc outward, a counter-clockwise arc
// inward. Outer contours run clockwise and holes counter-clockwise, so a
// positive kerf widens outer contours and narrows holes.
//
// Use: construct from the profile, run exactly one variant, then ToProfile.
// The offset contour keeps each source segment's line number, feed and z.
//
// Lines shorter than the coordinate rounding and arcs whose start or end lies
// on their centre are left out: they have no direction to offset along. A
// line that goes straight on from the one before it, at the same feed and z,
// is offset as one line with it (keeping the first one's line number); so is
// a line shorter than 0.01 mm after a line, or one running straight back over
// part of the line before it (that line then ends where it ends).
//
// Failure: an arc outside the XY plane, a non-finite coordinate or distance
// (std::invalid_argument), and a contour that has nothing left to cut
// (std::runtime_error "No segments left.") throw before ToProfile, so the
// caller's profile stays as it was.
// Thread-safety: an offsetter shares nothing; one per part per thread.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Geometry.h"

class Profile;

// One working record per feed move or arc of the source contour.
struct OffsetSegment {
  bool isLine = true;
  Point start;           // of the source segment
  Point end;             // of the source segment
  Point centre;          // arc centre; (0, 0) for a line
  bool clockwise = false;  // arc runs clockwise; false for a line
  bool roundBefore = false;  // joined to the record before by a round about its drawn start
  int32_t line = -1;     // line number of the source segment
  Point offsetStart;     // working start: the offset start, moved by the joint repair
  Point offsetEnd;       // working end
  float feed = 0.0f;     // feed of the source segment (see ProfileSegment::feed)
  float z = 0.0f;        // z of the source segment's end, mm

  static OffsetSegment Line(int32_t line, const Point& start, const Point& end);
  static OffsetSegment Arc(int32_t line, const Point& start, const Point& end, const Point& centre,
                           bool clockwise);
};

// The loader keeps an arc's centre to 0.01 mm and its ends to 0.001 mm, so
// an arc drawn about a centre off that grid comes in with its ends up to a
// few hundredths off one circle. Offset about the stored centre such an arc
// runs nearer the part at one end than at the other. The centre that puts
// both ends on one circle, nearest the stored one, is the arc as drawn: it is
// returned where it lies within that rounding of the stored centre (and is
// not the stored centre itself); otherwise the stored centre is.
inline constexpr float kLoaderArcCentreRounding = 0.016f;  // mm: 0.01 and 0.001 per axis, diagonally
Point ArcCentreThroughEnds(const Point& start, const Point& end, const Point& centre);

class ProfileOffsetter {
 public:
  // Copies the profile's feed moves and arcs; other kinds and degenerate
  // moves are dropped, their end points still starting the next kept record.
  // Throws std::invalid_argument for a record it cannot offset (see above).
  explicit ProfileOffsetter(const Profile& profile);
  // An offsetter with nothing to offset, for Reset.
  ProfileOffsetter() = default;
  // Starts over as if constructed from profile, keeping the lists' storage
  // (an offsetter reused for part after part allocates only for a larger one).
  void Reset(const Profile& profile);
  // Bytes the lists hold, used or not.
  std::size_t Capacity() const { return (source.capacity() + result.capacity()) * sizeof(OffsetSegment); }

  // Offsets every record, collapses arcs the distance turns inside out and
  // joins neighbouring lines at their intersection; other joints are left to
  // the path linking.
  void OffsetTrimmed(float distance);
  // OffsetTrimmed plus line-arc joints: the line and the arc are cut or
  // extended to where the line meets the arc's offset circle; where they
  // part at a corner turning against the offset a round of the distance
  // joins them; a record that a joint uses up is removed, and so is one the
  // line cannot reach at a corner turning with the offset, unless their
  // offset ends meet (a tangent joint).
  void OffsetCollapsing(float distance);
  // A new profile from the result: every segment starts where the previous
  // one ends.
  Profile ToProfile() const;

  // A profile of the records as they stand (start and end as the offset
  // points), linked so that every segment starts where the one before ends.
  static Profile ToProfile(const std::vector<OffsetSegment>& records, bool closed);

  const std::vector<OffsetSegment>& Source() const { return source; }
  const std::vector<OffsetSegment>& Result() const { return result; }
  bool Closed() const { return closed; }

 private:
  void OffsetPass(float distance);
  void JoinLines(OffsetSegment& prev, OffsetSegment& cur);
  void FillResult();

  std::vector<OffsetSegment> source;
  std::vector<OffsetSegment> result;
  bool closed = false;
};

// Writes the source records as text, one per line; false when the file
// cannot be created. A debugging aid.
bool DumpOffsetSegments(const ProfileOffsetter& offsetter, const std::string& fileName);
