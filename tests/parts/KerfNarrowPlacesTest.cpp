// Kerf where a contour is narrower than twice the kerf: each drawing in
// tests/data/parts/kerf is offset by the part list and compared with a
// polygon offset of the polygon clipper (mitred joins, which the kerf path
// makes at corners). They must agree within a fraction of a tenth of a
// millimetre, have the same number of loops, and the places left out must be
// reported. The first line of a drawing says "(kerf K loops N warned W: ...)".

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "parts/ClipperPath.h"
#include "parts/OffsetLoops.h"
#include "parts/PartList.h"
#include "support/ProgramTestSupport.h"

namespace fs = std::filesystem;
using program_test::ReadProgram;

namespace {

// How far the kerf path may lie from the polygon offset on average (mm): the
// arcs' polygons of 64 steps and the rounding of single precision.
constexpr double kAgreement = 0.02;

double Perimeter(const ClipperLib::Paths& paths) {
  double length = 0;
  for (const ClipperLib::Path& p : paths) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      const ClipperLib::IntPoint& a = p[i];
      const ClipperLib::IntPoint& b = p[(i + 1) % p.size()];
      length += std::hypot(static_cast<double>(b.X - a.X), static_cast<double>(b.Y - a.Y));
    }
  }
  return length / kClipperUnitsPerMm;
}

double XorArea(const ClipperLib::Paths& a, const ClipperLib::Paths& b) {
  ClipperLib::Clipper clipper;
  clipper.AddPaths(a, ClipperLib::ptSubject, true);
  clipper.AddPaths(b, ClipperLib::ptClip, true);
  ClipperLib::Paths x;
  clipper.Execute(ClipperLib::ctXor, x, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  // The clipper's outer results turn one way and its holes the other.
  double area = 0;
  for (const ClipperLib::Path& p : x) area += ClipperLib::Area(p);
  return area / (static_cast<double>(kClipperUnitsPerMm) * kClipperUnitsPerMm);
}

// Distance from p to the closed polygon's edges.
float DistanceToPolygon(const Position& p, const std::vector<Position>& polygon) {
  float best = 1e30f;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Point a = polygon[i].XY();
    const Point b = polygon[(i + 1) % polygon.size()].XY();
    const Point ab = b - a;
    const float len2 = ab.x * ab.x + ab.y * ab.y;
    float t = len2 > 0 ? ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / len2 : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    best = std::min(best, (p.XY() - (a + ab * t)).Length());
  }
  return best;
}

struct Drawing {
  std::string name;
  std::string text;
  float kerf = 0;
  int loops = 0;
  int warned = 0;
};

std::vector<Drawing> Drawings() {
  std::vector<Drawing> drawings;
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(ZU_TEST_DATA_DIR) / "parts" / "kerf")) {
    if (entry.path().extension() != ".nc") continue;
    Drawing d;
    d.name = entry.path().filename().string();
    std::ifstream in(entry.path());
    std::ostringstream text;
    text << in.rdbuf();
    d.text = text.str();
    if (std::sscanf(d.text.c_str(), "(kerf %f loops %d warned %d", &d.kerf, &d.loops, &d.warned) != 3) {
      ADD_FAILURE() << d.name << ": no first line";
      continue;
    }
    drawings.push_back(d);
  }
  std::sort(drawings.begin(), drawings.end(), [](const Drawing& a, const Drawing& b) { return a.name < b.name; });
  return drawings;
}

TEST(KerfNarrowPlaces, AgreesWithAPolygonOffsetAndReportsWhatItLeavesOut) {
  const std::vector<Drawing> drawings = Drawings();
  ASSERT_GE(drawings.size(), 6u);
  for (const Drawing& d : drawings) {
    SCOPED_TRACE(d.name);
    PartList list;
    ASSERT_TRUE(list.Build(ReadProgram(d.text)));
    list.Reorder(false);  // outer contours clockwise, holes counter-clockwise

    // The reference: each drawn contour offset on its own, outward for a
    // part, inward for a hole, by the polygon clipper.
    ClipperLib::Paths expected;
    Rect drawnBounds;
    for (PartTreeNode* node : list.AllNodes()) {
      drawnBounds.Grow(node->bounds);
      ClipperLib::ClipperOffset offset(100.0, 0.001 * kClipperUnitsPerMm);
      offset.AddPath(ClipperPath(*node), ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
      ClipperLib::Paths out;
      offset.Execute(out, (node->type == PartHole ? -d.kerf : d.kerf) * kClipperUnitsPerMm);
      expected.insert(expected.end(), out.begin(), out.end());
    }

    struct Drawn {
      int id;
      Rect bounds;
      std::vector<Position> polygon;
    };
    std::vector<Drawn> drawn;
    for (PartTreeNode* node : list.AllNodes()) drawn.push_back({node->Id(), node->bounds, node->Polygon()});

    const KerfResult result = list.ApplyKerf(d.kerf);
    // No point of the path comes nearer to its own drawn contour than the
    // kerf: it never enters the part. A loop split off a contour is checked
    // against the contour around it.
    for (PartTreeNode* node : list.AllNodes()) {
      const Drawn* own = nullptr;
      for (const Drawn& c : drawn) {
        if (c.id == node->Id()) own = &c;
      }
      for (const Drawn& c : drawn) {
        if (own == nullptr && c.bounds.min.x <= node->bounds.min.x && c.bounds.max.x >= node->bounds.max.x &&
            c.bounds.min.y <= node->bounds.min.y && c.bounds.max.y >= node->bounds.max.y)
          own = &c;
      }
      ASSERT_NE(own, nullptr);
      float nearest = 1e30f;
      for (const Position& p : node->Polygon()) nearest = std::min(nearest, DistanceToPolygon(p, own->polygon));
      EXPECT_GT(nearest, d.kerf - 0.01f) << node->name;
    }
    EXPECT_TRUE(result.ok) << result.message;
    ClipperLib::Paths actual;
    for (PartTreeNode* node : list.AllNodes()) {
      ASSERT_TRUE(node->closed);
      actual.push_back(ClipperPath(*node));
    }
    EXPECT_EQ(static_cast<int>(actual.size()), d.loops);
    EXPECT_EQ(expected.size(), actual.size());
    const double deviation = XorArea(expected, actual) / std::max(Perimeter(expected), 1.0);
    EXPECT_LT(deviation, kAgreement);

    EXPECT_EQ(!result.warnings.empty(), d.warned != 0);
    for (const KerfWarning& w : result.warnings) {
      EXPECT_FALSE(w.part.empty());
      EXPECT_NE(w.kind, KerfWarningKind::OffsetFailed) << w.detail;
      // On the path where it was taken out: at most the kerf off the drawing.
      EXPECT_TRUE(w.position.x >= drawnBounds.min.x - d.kerf && w.position.x <= drawnBounds.max.x + d.kerf &&
                  w.position.y >= drawnBounds.min.y - d.kerf && w.position.y <= drawnBounds.max.y + d.kerf)
          << w.position.ToText();
    }
    // Every segment of the cut path belongs to a part, and the path is whole.
    for (std::size_t i = 1; i < list.cutPath.size(); ++i) {
      EXPECT_TRUE(list.cutPath[i]->start.NearlyEqual(list.cutPath[i - 1]->end)) << i;
      EXPECT_NE(list.FindById(list.cutPath[i]->line, nullptr), nullptr) << i;
    }
  }
}

// A raw offset that overflowed single precision, or one point of it thrown
// far out by a near-reversing joint, must come back unchanged (for the kerf
// step to refuse) or be cleaned, never reach the cell grid as a number no
// integer holds (the sanitizers stop the test then).
TEST(KerfNarrowPlaces, OverflowedOrFarOffsetPointsAreHandedBackOrCleaned) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto square = [](float far) {
    return std::vector<OffsetSegment>{OffsetSegment::Line(1, {0, 0}, {far, 0}), OffsetSegment::Line(2, {far, 0}, {10, 10}),
                                      OffsetSegment::Line(3, {10, 10}, {0, 10}), OffsetSegment::Line(4, {0, 10}, {0, 0})};
  };
  const std::vector<OffsetSegment> drawn = square(10);
  struct Case {
    const char* name;
    float far;
    bool unchanged;
  } cases[] = {{"not a number", nan, true}, {"infinite", inf, true}, {"far but finite", 3.0e38f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CleanOffset clean = RemoveInvalidLoops(drawn, square(c.far), 0.5f);
    if (c.unchanged) {
      EXPECT_FALSE(clean.changed);
      EXPECT_TRUE(clean.loops.empty());
    }
  }
}

}  // namespace

// A round hole offset as one whole circle: kept as it is only where it is
// the same way round about the same centre and keeps the distance all round
// with room inside; anything else goes through the full test, which takes
// out what comes too near or turns inside out.
TEST(KerfNarrowPlaces, AWholeCircleIsKeptOnlyWhereItKeepsTheDistanceAllRound) {
  const Point centre(40.25f, -12.5f);
  const float radius = 6.0f;
  const float kerf = 1.5f;
  const auto circle = [](Point c, float r, bool clockwise) {
    const Point at(c.x + r, c.y);
    return std::vector<OffsetSegment>{OffsetSegment::Arc(7, at, at, c, clockwise)};
  };
  struct Case {
    const char* name;
    float drawnRadius;
    Point centre;
    float radius;
    bool clockwise;
    bool kept;
  } cases[] = {
      {"the kerf in, about its centre", radius, centre, radius - kerf, false, true},
      {"the kerf out, about its centre", radius, centre, radius + kerf, false, true},
      {"half the kerf in", radius, centre, radius - kerf / 2, false, false},
      {"the kerf in, about a centre moved by the kerf", radius, Point(centre.x - kerf, centre.y), radius - kerf, false,
       false},
      {"the kerf in, the other way round", radius, centre, radius - kerf, true, false},
      {"a speck left inside", kerf + 0.004f, centre, 0.004f, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CleanOffset clean =
        RemoveInvalidLoops(circle(centre, c.drawnRadius, false), circle(c.centre, c.radius, c.clockwise), -kerf);
    EXPECT_EQ(clean.changed, !c.kept);
    if (!c.kept) {
      EXPECT_TRUE(clean.loops.empty());
    }
  }
}
