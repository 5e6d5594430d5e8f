#pragma once
// Whether a lead stays on the scrap side of its part.
//
// A lead is built from the contour alone: a perpendicular lead-in longer than
// a hole or slot is wide pierces beyond the opposite wall, in the finished
// part, and any lead may run across another contour of the part (a hole next
// to the entry, a part lying in the hole). The test below looks at the lead's
// moves against the contours around it; the part list shortens or turns a
// lead that fails it.
//
// Thread-safety: pure functions; they share nothing.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "core/Geometry.h"
#include "parts/Profile.h"

struct LeadMoves;

// One contour as its polygon and box, built once per contour and not changed
// after. The polygon is the contour's own, but a counter-clockwise arc (a
// hole's round wall) is walked by its tangents rather than its chords, so
// that a lead running along it inside the hole stays inside the polygon.
// Its edges are also boxed in runs of kEdgeRun (edge i runs from point i - 1
// to point i, edge 0 from the last point): a test that needs only the edges
// near a point or a lead passes over a run whose box is far from it.
struct LeadObstacle {
  static constexpr std::size_t kEdgeRun = 16;

  std::vector<Point> polygon;
  Rect bounds;
  std::vector<Rect> runs;  // runs[k]: box of edges k * kEdgeRun .. (k + 1) * kEdgeRun - 1

  LeadObstacle() = default;  // no contour: stops no lead
  explicit LeadObstacle(const Profile& contour);
};

// A lead's moves as the test sees them: its polygon, its box and its length.
struct LeadPath {
  std::vector<Point> points;
  Rect bounds;
  float length = 0;

  LeadPath() = default;
  // from: where the lead's first move starts, when the lead does not hold it.
  // A lead is an open path, so its first move is stored as starting at its
  // own end; a lead-out leaves the contour at the contour's end point, and
  // without it the lead-out's first move (often the whole lead) is no path.
  explicit LeadPath(const Profile& lead, const Position* from = nullptr);
  // The same, into this path's room: every lead tried makes a path.
  void Assign(const Profile& lead, const Position* from = nullptr);
  // The path of the lead that PartProfile makes of these moves, point for
  // point, without making the lead's segments. measured false leaves length
  // 0: a lead whose end TestLeadEnd passed is long enough to be tested, and
  // the sum of its moves' lengths is much of the cost of its path.
  void Assign(const LeadMoves& moves, const Position* from = nullptr, bool measured = true);
};

// The contours lying side by side (the children of one node), filed by box.
// Only a contour whose box meets a lead's box can stop the lead, so a part
// among thousands of neighbours is tested against the few beside it; the
// answer is the one a test against all of them gives.
class LeadObstacleIndex {
 public:
  // obstacles must outlive the index.
  explicit LeadObstacleIndex(const std::vector<LeadObstacle>& obstacles);
  ~LeadObstacleIndex();
  LeadObstacleIndex(const LeadObstacleIndex&) = delete;
  LeadObstacleIndex& operator=(const LeadObstacleIndex&) = delete;

  // Appends every obstacle but obstacles[skip] whose box meets box (and each
  // whose box could not be filed), in no particular order.
  void Near(const Rect& box, std::size_t skip, std::vector<const LeadObstacle*>& out) const;

 private:
  struct Tree;
  const std::vector<LeadObstacle>& obstacles_;
  std::unique_ptr<Tree> tree_;
};

// lead: the lead-in or lead-out profile (torch switches and rapid moves are
// skipped; its first move starts at the pierce point of a lead-in). own: the
// contour the lead belongs to; scrapInside: true for a hole, whose scrap lies
// inside it. around: the contour that holds own (the part of a hole, the hole
// a part lies in), or null. others: every other contour near it (the part's
// other holes, parts in the hole, neighbouring parts), none of which the
// lead may cross or start in.
// leadIn: the lead's far end (its pierce point, or a lead-out's last point)
// is its first point rather than its last. A lead without length fits.
[[nodiscard]] bool LeadFits(const Profile& lead, bool leadIn, const LeadObstacle& own, bool scrapInside,
                            const LeadObstacle* around, const std::vector<const LeadObstacle*>& others);
// What the far end of the lead that PartProfile makes of these moves tells
// by itself, tested against own as LeadFits tests it first: a lead whose end
// fails need not be walked nor its neighbours looked up.
enum class LeadEnd {
  Fails,   // the lead does not fit
  Passes,  // the end's tests against own pass; the rest is to test
  Untold,  // the end alone cannot tell (a lead too short to be tested at all)
};
// from as for LeadPath.
[[nodiscard]] LeadEnd TestLeadEnd(const LeadMoves& moves, const Position* from, bool leadIn, const LeadObstacle& own,
                                  bool scrapInside);
// What TestLeadEnd gives for these moves when the lead's ends and own's box
// alone tell it (Untold, or a far end lying beyond the box), found without
// looking at own's edges; nothing when they do not. far, when given,
// receives the lead's far end whenever the answer is nothing.
[[nodiscard]] std::optional<LeadEnd> LeadEndByBox(const LeadMoves& moves, const Position* from, bool leadIn,
                                                  const LeadObstacle& own, bool scrapInside, Point* far = nullptr);
// What TestLeadEnd gives for a lead whose far end LeadEndByBox gave back
// with nothing told: the rest of the test, on that end, without working the
// lead's ends out again.
[[nodiscard]] LeadEnd TestLeadEndBeyondBox(const Point& far, const LeadObstacle& own, bool scrapInside);
// Whether the moves of that lead next to its contact (one run of them: the
// last of a lead-in, the first of a lead-out) cross own, found without
// making its path. A lead whose end TestLeadEnd tells (Fails or Passes) and
// whose contact moves cross own does not fit, whatever its far end: LeadFits
// turns it down too. An arc lead in a
// hole mostly does, where the arc leaves the contour's chord next to the
// contact. Of an arc only the steps up to those moves are taken, and only
// their points are made: much less than the path.
[[nodiscard]] bool LeadContactCrosses(const LeadMoves& moves, const Position* from, bool leadIn,
                                      const LeadObstacle& own);
// The same test for a lead already made into its path; an obstacle in others
// whose box does not meet path.bounds changes nothing.
[[nodiscard]] bool LeadFits(const LeadPath& path, bool leadIn, const LeadObstacle& own, bool scrapInside,
                            const LeadObstacle* around, const std::vector<const LeadObstacle*>& others);
// The same test against the neighbours the lead's box reaches (every
// obstacle of the index but neighbours' obstacles[self]) and every obstacle
// in inner, looked up only once the lead has passed own and around. end: what
// TestLeadEnd gave for the moves the path was made of (Passes: the end's
// tests against own are not made again, and the path's length is not
// looked at), or Untold.
[[nodiscard]] bool LeadFits(const LeadPath& path, bool leadIn, const LeadObstacle& own, bool scrapInside,
                            const LeadObstacle* around, const LeadObstacleIndex& neighbours, std::size_t self,
                            const std::vector<LeadObstacle>& inner, LeadEnd end = LeadEnd::Untold);
