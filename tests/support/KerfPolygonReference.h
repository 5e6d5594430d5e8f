#pragma once
// The kerf path of a program held to a polygon offset made here, apart from
// the program's own code: each drawn closed contour is walked into chords of
// at most a micrometre (an arc about the centre its ends lie on, where that
// is within the loader's rounding of the stored centre), offset by the polygon clipper (mitred corners, as the
// kerf path makes them), and compared with the contours the kerf step cut
// for it: as many loops, each of about the same area, and no stretch of the
// path or of its leads nearer the drawing than 0.99 of the kerf (a band of
// that width round the drawing, clipped against the path).

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "parts/CncProgram.h"
#include "parts/ProfileSegment.h"

namespace kerf_reference {

inline constexpr double kUnitsPerMm = 1.0e6;
inline constexpr double kChordMm = 0.001;
inline constexpr double kPi = 3.14159265358979323846;

// The x-y path of a contour: lines as they are, arcs walked in chords
// within kChordMm of them.
inline ClipperLib::Path FinePolygon(const Profile::SegmentList& contour) {
  ClipperLib::Path path;
  auto put = [&path](double x, double y) {
    const ClipperLib::IntPoint p(std::llround(x * kUnitsPerMm), std::llround(y * kUnitsPerMm));
    if (path.empty() || !(path.back() == p)) path.push_back(p);
  };
  for (const SegmentPtr& s : contour) {
    if (s->kind == SegmentKind::ArcMove) {
      const auto& arc = static_cast<const PSegmentArcMove&>(*s);
      double cx = arc.centre.x, cy = arc.centre.y;
      // The loader keeps a centre to 0.01 mm: an arc whose ends lie on one
      // circle about a centre that near the stored one was drawn about it.
      const double dx = s->end.x - s->start.x, dy = s->end.y - s->start.y;
      const double chord2 = dx * dx + dy * dy;
      if (chord2 > 1e-12) {
        const double t = ((cx - (s->start.x + s->end.x) / 2) * dx + (cy - (s->start.y + s->end.y) / 2) * dy) / chord2;
        if (std::sqrt(chord2) * std::fabs(t) <= 0.016) {
          cx -= t * dx;
          cy -= t * dy;
        }
      }
      const double r = std::hypot(s->end.x - cx, s->end.y - cy);
      const double a0 = std::atan2(s->start.y - cy, s->start.x - cx);
      const double a1 = std::atan2(s->end.y - cy, s->end.x - cx);
      double sweep = a1 - a0;
      const bool full = std::hypot(s->end.x - s->start.x, s->end.y - s->start.y) < 0.001;
      if (arc.IsClockwise()) {
        while (sweep >= 0) sweep -= 2 * kPi;
        if (full) sweep = -2 * kPi;
      } else {
        while (sweep <= 0) sweep += 2 * kPi;
        if (full) sweep = 2 * kPi;
      }
      const double step = r > kChordMm ? 2 * std::acos(1 - kChordMm / r) : kPi / 2;
      const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / step)));
      for (int i = 1; i < n; ++i) put(cx + r * std::cos(a0 + sweep * i / n), cy + r * std::sin(a0 + sweep * i / n));
    }
    put(s->end.x, s->end.y);
  }
  while (path.size() > 1 && path.front() == path.back()) path.pop_back();
  return path;
}

inline double AreaMm2(const ClipperLib::Path& p) { return ClipperLib::Area(p) / (kUnitsPerMm * kUnitsPerMm); }

// Whether the drawn polygon crosses or touches itself: no one inside to
// offset, and the kerf step may cut it without kerf.
inline bool CrossesItself(const ClipperLib::Path& polygon) {
  // A line drawn out and back on an edge encloses nothing: loops of no
  // area are not counted.
  ClipperLib::Paths simple;
  ClipperLib::SimplifyPolygon(polygon, simple, ClipperLib::pftNonZero);
  int loops = 0;
  double area = 0;
  for (const ClipperLib::Path& p : simple) {
    if (std::fabs(AreaMm2(p)) < 0.01) continue;
    ++loops;
    area += std::fabs(AreaMm2(p));
  }
  const double before = std::fabs(AreaMm2(polygon));
  return loops != 1 || std::fabs(area - before) > 1e-6 * before + 0.01;
}

// A drawn closed contour with its role and name.
struct Drawn {
  std::string name;
  bool outside = true;
  ClipperLib::Path polygon;
};

// The closed contours with something to cut, each told a part's outside or
// a hole by the nesting.
inline std::vector<Drawn> DrawnContours(CncProgram& program) {
  (void)program.processed.AllNodes();  // the parts unpacked
  std::vector<Drawn> drawn;
  const std::function<void(const PartTreeNode&, bool)> walk = [&](const PartTreeNode& node, bool outside) {
    if (!node.empty() && node.closed) drawn.push_back({node.name, outside, FinePolygon(node)});
    for (const PartTreeNode& child : node.children) walk(child, node.ChildrenAreOutside(outside));
  };
  walk(program.processed, true);
  return drawn;
}

// The cut contours of the drawn one of this name: its own and the loops split
// off it (named after it).
inline std::vector<const PartTreeNode*> CutFor(CncProgram& program, const std::string& name) {
  std::vector<const PartTreeNode*> cut;
  for (const PartTreeNode* node : program.processed.AllNodes()) {
    if (node->empty() || !node->closed) continue;
    if (node->name == name || node->name.rfind(name + ".", 0) == 0) cut.push_back(node);
  }
  return cut;
}

// The x-y path a lead cuts: its feed moves and arcs (arcs walked as in
// FinePolygon) from where the torch comes on, or for a lead-out from from,
// the point where the contour ends.
inline ClipperLib::Path LeadPolygon(const Profile& lead, const Position* from) {
  Profile::SegmentList cut;
  Position at = from != nullptr ? *from : Position();
  bool started = from != nullptr;
  for (const SegmentPtr& s : lead) {
    const bool moves = s->kind == SegmentKind::LinearMove || s->kind == SegmentKind::ArcMove;
    if (moves && started) {
      SegmentPtr copy = s->CloneSegment();
      copy->start = at;
      cut.push_back(std::move(copy));
    }
    if (s->kind == SegmentKind::Spindle) started = true;  // the torch comes on (a lead-in)
    at = s->end;
  }
  ClipperLib::Path path;
  if (cut.empty()) return path;
  path.push_back(ClipperLib::IntPoint(std::llround(cut.front()->start.x * kUnitsPerMm),
                                      std::llround(cut.front()->start.y * kUnitsPerMm)));
  ClipperLib::Path rest = FinePolygon(cut);
  path.insert(path.end(), rest.begin(), rest.end());
  return path;
}

// Length (mm) of the path that runs nearer the drawn polygon than distance;
// a closed path includes its closing edge.
inline double LengthNearer(const ClipperLib::Path& drawn, const ClipperLib::Path& path, double distance,
                           bool closed = true) {
  ClipperLib::ClipperOffset band(2.0, kChordMm * kUnitsPerMm);
  band.AddPath(drawn, ClipperLib::jtRound, ClipperLib::etClosedLine);
  ClipperLib::Paths zone;
  band.Execute(zone, distance * kUnitsPerMm);
  ClipperLib::Path open = path;
  if (closed && !open.empty()) open.push_back(open.front());
  ClipperLib::Clipper clipper;
  clipper.AddPath(open, ClipperLib::ptSubject, false);
  clipper.AddPaths(zone, ClipperLib::ptClip, true);
  ClipperLib::PolyTree tree;
  clipper.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  ClipperLib::Paths inside;
  ClipperLib::OpenPathsFromPolyTree(tree, inside);
  double length = 0;
  for (const ClipperLib::Path& p : inside) {
    for (std::size_t i = 1; i < p.size(); ++i)
      length += std::hypot(static_cast<double>(p[i].X - p[i - 1].X), static_cast<double>(p[i].Y - p[i - 1].Y));
  }
  return length / kUnitsPerMm;
}

// Every closed contour of the drawing (bare, loaded without kerf) held to the
// same program loaded with the kerf (kerfed). A contour that crosses itself
// is passed over; outsides grow by the kerf, holes shrink by it.
inline void ExpectCutAtTheKerf(CncProgram& bare, CncProgram& kerfed, float kerf) {
  for (const Drawn& d : DrawnContours(bare)) {
    if (d.polygon.size() < 3 || CrossesItself(d.polygon)) continue;
    SCOPED_TRACE(d.name + (d.outside ? " (outside)" : " (hole)"));
    constexpr double kSpeck = 0.01;  // mm²: too small for a torch to cut
    const auto loops = [&](double distance) {
      ClipperLib::ClipperOffset offset(100.0, kChordMm * kUnitsPerMm);
      offset.AddPath(d.polygon, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
      ClipperLib::Paths expected;
      offset.Execute(expected, (d.outside ? distance : -distance) * kUnitsPerMm);
      std::vector<double> areas;
      for (const ClipperLib::Path& p : expected) {
        if (std::fabs(AreaMm2(p)) >= kSpeck) areas.push_back(std::fabs(AreaMm2(p)));
      }
      return areas;
    };
    std::vector<double> want = loops(kerf);
    std::vector<double> got;
    for (const PartTreeNode* node : CutFor(kerfed, d.name)) {
      const ClipperLib::Path path = FinePolygon(*node);
      if (std::fabs(AreaMm2(path)) >= kSpeck) got.push_back(std::fabs(AreaMm2(path)));
      EXPECT_LT(LengthNearer(d.polygon, path, 0.99 * kerf), 0.001) << node->name << " runs into the part";
      // Cut whole: a loop ends where it began, or the slug stays attached.
      if (!node->empty()) {
        EXPECT_LT((node->back()->end.XY() - node->front()->start.XY()).Length(), 0.001f)
            << node->name << " is cut as an open piece";
      }
      // The leads moved with it keep the same distance: a lead that runs
      // into the part marks it as the path would.
      const Position exit = node->empty() ? Position() : node->back()->end;
      EXPECT_LT(LengthNearer(d.polygon, LeadPolygon(node->leadIn, nullptr), 0.99 * kerf, false), 0.001)
          << node->name << ": its lead-in runs into the part";
      EXPECT_LT(LengthNearer(d.polygon, LeadPolygon(node->leadOut, &exit), 0.99 * kerf, false), 0.001)
          << node->name << ": its lead-out runs into the part";
    }
    // A neck within the path's own slack of twice the kerf (the path may
    // come to 0.99 of the kerf) may be passed through as one loop.
    if (got.size() != want.size()) {
      std::vector<double> slack = loops(0.99 * kerf);
      if (slack.size() == got.size()) want.swap(slack);
    }
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), want.size()) << "loops cut";
    for (std::size_t i = 0; i < want.size(); ++i)
      EXPECT_NEAR(got[i], want[i], std::max(0.01 * want[i], 1.0)) << "area of loop " << i;
  }
}

}  // namespace kerf_reference
