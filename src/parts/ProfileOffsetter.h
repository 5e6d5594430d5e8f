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
// Failure: a line of zero length, an arc whose start or end lies on its
// centre or that lies outside the XY plane, a non-finite coordinate or
// distance (std::invalid_argument), and a
// contour that has nothing left to cut (std::runtime_error "No segments
// left.") throw before ToProfile, so the caller's profile stays as it was.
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
  int32_t line = -1;     // line number of the source segment
  Point offsetStart;     // working start: the offset start, moved by the joint repair
  Point offsetEnd;       // working end
  float feed = 0.0f;     // feed of the source segment (see ProfileSegment::feed)
  float z = 0.0f;        // z of the source segment's end, mm

  static OffsetSegment Line(int32_t line, const Point& start, const Point& end);
  static OffsetSegment Arc(int32_t line, const Point& start, const Point& end, const Point& centre,
                           bool clockwise);
};

class ProfileOffsetter {
 public:
  // Copies the profile's feed moves and arcs; other kinds are dropped, their
  // end points still starting the next kept record. Throws
  // std::invalid_argument for a degenerate record (see above).
  explicit ProfileOffsetter(const Profile& profile);

  // Offsets every record, collapses arcs the distance turns inside out and
  // joins neighbouring lines at their intersection; other joints are left to
  // the path linking.
  void OffsetTrimmed(float distance);
  // As OffsetTrimmed, and also joins lines and arcs at the intersection of
  // the line with the arc's offset circle, removing a segment that no longer
  // meets its predecessor.
  void OffsetCollapsing(float distance);
  // A new profile from the result: every segment starts where the previous
  // one ends.
  Profile ToProfile() const;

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
