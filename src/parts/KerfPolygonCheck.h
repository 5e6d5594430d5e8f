#pragma once
// The kerf path of one closed contour checked against a polygon offset of the
// same contour, and that polygon offset as a cut path where the two disagree.
//
// The arc-keeping offset (ProfileOffsetter, RemoveInvalidLoops) gives the
// operator clean arcs, but a drawing it was never tried on can still make it
// drop a hole that has room, cut an outline without kerf, cut a shape that is
// not the drawn one or run into the part. The polygon clipper's offset of the
// contour walked into short chords has none of those faults, only more
// points: it is the measure the arc-keeping path is held to (as many loops,
// each of about the same area, no point nearer the drawing than the kerf),
// and what is cut instead when the path fails it.
//
// Most contours lose nothing to the kerf: their offset's area follows from
// the drawing alone (lengths, corners, sweeps), and a single loop of that
// area that keeps its distance agrees without the polygon being made. The
// clipper runs for the rest; on a contour of many narrow places (a comb) its
// sweep costs more than the arc-keeping offset itself.
//
// For the parts library's own sources and tests: it shows the clipper's types.
// Thread-safety: a value object; one per thread at a time, which may take
// up contour after contour (Reset).

#include <cstddef>
#include <cstdint>
#include <vector>

#include <clipper.hpp>

#include "core/Geometry.h"
#include "parts/LineArc.h"
#include "parts/Profile.h"

// A line or an arc in x-y, in double precision, with what a cut segment made
// along it carries over from the drawing.
// An arc's start and end lie on its circle (s, e, c, r and sweep as
// line_arc::Shape gives them).
struct KerfPrimitive : line_arc::Shape {
  double startRadius = 0;  // of an arc whose start lies off its circle: the start's distance from the centre
  bool bridge = false;     // the line that takes the path onto the arc after it
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  int32_t line = -1;
  float feed = 0.0f;
  float z = 0.0f;
};

// The lines and arcs of one segment of a path (a line or an arc; nothing for
// another kind) from start, the whole moved by offset, appended to out: an
// arc whose start lies off its circle is preceded by the short line that
// takes the path onto it.
void AppendKerfPrimitives(const ProfileSegment& s, const Point& start, const Point& offset,
                          std::vector<KerfPrimitive>& out);
// The primitive drawn in towards about (or out from it) by scale, above 0.
KerfPrimitive ScaledKerfPrimitive(const KerfPrimitive& p, const Point& about, double scale);
// The signed area a closed path of primitives encloses (mm², counter-clockwise
// positive), its arcs taken exactly.
double KerfPrimitiveArea(const std::vector<KerfPrimitive>& path);

// How near the kerf path may come to the drawing, as a share of the kerf.
inline constexpr double kKerfNearestShare = 0.99;

// Whether no point of path comes nearer than kKerfNearestShare of the kerf
// to the whole circle about centre of the radius given: what a check of a
// drawing that is that one circle tells (KeepsClear), without the check
// being made. A round hole's leads are held to its circle so.
bool KeepsClearOfCircle(const std::vector<KerfPrimitive>& path, const line_arc::Vec& centre, double radius,
                        double kerf);
// How far apart the area of a loop and of its polygon offset may be: this
// share of it, or kKerfAreaSlackMm2, whichever is more.
inline constexpr double kKerfAreaShare = 0.01;
inline constexpr double kKerfAreaSlackMm2 = 1.0;
// How far the chords of a walked arc may stray from it (mm), at most.
inline constexpr double kKerfChordError = 0.005;

class KerfPolygonCheck {
 public:
  // contour: the drawn closed contour (its lines and arcs are read in x-y);
  // kerf: the offset distance (mm, above 0); grow: whether the kerf takes the
  // contour outward (a part's outside) or inward (a hole).
  KerfPolygonCheck(const Profile& contour, float kerf, bool grow);
  // A check of nothing (not judged) until Reset.
  KerfPolygonCheck() = default;
  // Takes up another contour as the constructor does, keeping the room of
  // its lists: a check kept per thread serves contour after contour without
  // allocating for each.
  void Reset(const Profile& contour, float kerf, bool grow);
  // The room its lists hold (bytes).
  [[nodiscard]] std::size_t Bytes() const;

  // Whether the kerf path's loops agree with the polygon offset: as many
  // loops, each of about its counterpart's area, and no point nearer the
  // drawing than kKerfNearestShare of the kerf, except within twice the kerf
  // of a place the operator is told is too narrow (warnedAt).
  [[nodiscard]] bool Agrees(const std::vector<const Profile::SegmentList*>& loops,
                            const std::vector<Point>& warnedAt) const;
  // Whether no point of an open or closed path (a lead, a loop) comes nearer
  // the drawing than kKerfNearestShare of the kerf. A contour that is not
  // judged keeps every path clear.
  [[nodiscard]] bool KeepsClear(const std::vector<KerfPrimitive>& path) const;
  // No loop at all: the contour has no room for the kerf path anywhere.
  bool Empty() const;
  // The drawn contour crosses or touches itself: a polygon offset of it is
  // no measure of what the operator meant.
  bool CrossesItself() const;
  // The polygon offset's loops as closed cut paths, each running the way
  // the drawn contour runs (holes of the offset the other way), linked and
  // with their bounds. The loop passing nearest to start comes first and
  // starts (and ends) at its point nearest to it. Where a loop follows an
  // offset arc of the drawing it is cut as that arc (followArcs); elsewhere,
  // or everywhere without followArcs, as the clipper's straight pieces.
  struct Loop {
    Profile::SegmentList segments;  // closed and linked
    Rect bounds;
  };
  std::vector<Loop> Loops(const Point& start, bool followArcs = true) const;

 private:
  void BuildGrid();
  // The polygon and its offset, made at the first need of them: most
  // contours are told agreeing without.
  void MakeOffset() const;
  // The area of a mitred offset of the drawing that neither crosses itself
  // nor loses a part (mm²); false where a turn is too sharp to tell.
  bool MitredOffsetArea(double& area) const;
  // Calls visit(index) once for each drawn primitive whose box, grown by
  // margin, reaches the box given.
  // Whether p comes nearer the drawing than nearest (mm).
  bool TooNear(const KerfPrimitive& p, double nearest) const;
  template <class Visit>
  void NearDrawn(double minX, double minY, double maxX, double maxY, double margin, Visit&& visit) const;

  // Up to this many drawn primitives are searched whole rather than by grid.
  static constexpr std::size_t kSearchedWhole = 16;
  std::vector<KerfPrimitive> drawn;
  bool usable = false;  // false: not judged (Agrees, CrossesItself true; Empty false; no loops)
  double kerf = 0;
  bool grow = true;
  double drawnArea = 0;
  mutable bool made = false;
  mutable ClipperLib::Path polygon;  // the drawn contour walked into chords
  mutable ClipperLib::Paths offset;  // its polygon offset
  // A uniform grid of cells over the drawn primitives' boxes: cellStart[i]
  // .. cellStart[i + 1] index cellItems for cell i. Empty for a contour
  // searched whole.
  double gridX = 0, gridY = 0, cell = 1;
  int columns = 1, rows = 1;
  std::vector<std::uint32_t> cellStart;
  std::vector<std::uint32_t> cellItems;
  mutable std::vector<std::uint32_t> seen;  // per primitive: the query that last visited it
  mutable std::uint32_t query = 0;
  // Agrees' working lists: a loop's primitives and the loops' areas.
  mutable std::vector<KerfPrimitive> path;
  mutable std::vector<double> cut;
};
