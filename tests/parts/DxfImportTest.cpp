#include "parts/DxfImport.h"

#include <gtest/gtest.h>

#include "support/CiSkip.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "parts/DrawingChain.h"
#include "parts/DxfDrawing.h"
#include "parts/DxfWriter.h"
#include "parts/Lead.h"
#include "parts/ProfileSegment.h"

namespace {

namespace fs = std::filesystem;

// A drawing of only an ENTITIES section holding the given group-code lines.
std::string Drawing(const std::string& entities) {
  return "0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}

std::string WriteTemp(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + "dxf_" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string Describe(const Profile& p) {
  std::string out;
  char buf[160];
  for (const SegmentPtr& s : p) {
    if (s->kind == SegmentKind::ArcMove) {
      const auto& a = static_cast<const PSegmentArcMove&>(*s);
      std::snprintf(buf, sizeof buf, "%s(%g,%g)-(%g,%g)@(%g,%g) ", a.IsClockwise() ? "CW" : "CCW", a.start.x,
                    a.start.y, a.end.x, a.end.y, a.centre.x, a.centre.y);
    } else if (s->kind == SegmentKind::LinearMove) {
      std::snprintf(buf, sizeof buf, "L(%g,%g)-(%g,%g) ", s->start.x, s->start.y, s->end.x, s->end.y);
    } else {
      std::snprintf(buf, sizeof buf, "?%d ", static_cast<int>(s->kind));
    }
    out += buf;
  }
  return out;
}

Profile Read(const std::string& name, const std::string& entities, float scale = 1) {
  return ReadDxfEntities(WriteTemp(name, Drawing(entities)), scale);
}

const std::string kLine = "0\nLINE\n8\n0\n10\n1.23456\n20\n2\n11\n3\n21\n4\n";
const std::string kCircle = "0\nCIRCLE\n8\n0\n10\n5\n20\n5\n40\n2\n";
const std::string kArc = "0\nARC\n8\n0\n10\n0\n20\n0\n40\n10\n50\n0\n51\n90\n";

std::string LwPolyline(const std::vector<std::array<double, 3>>& v, bool closed) {
  std::string s = "0\nLWPOLYLINE\n8\n0\n90\n" + std::to_string(v.size()) + "\n70\n" + (closed ? "1" : "0") + "\n";
  for (const auto& p : v) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "10\n%.9g\n20\n%.9g\n", p[0], p[1]);
    s += buf;
    if (p[2] != 0) {
      std::snprintf(buf, sizeof buf, "42\n%.9g\n", p[2]);
      s += buf;
    }
  }
  return s;
}

std::string Spline(int degree, const std::vector<std::array<double, 2>>& points, const std::vector<double>& knots) {
  std::string s = "0\nSPLINE\n8\n0\n70\n8\n71\n" + std::to_string(degree) + "\n72\n" +
                  std::to_string(knots.size()) + "\n73\n" + std::to_string(points.size()) + "\n74\n0\n";
  char buf[128];
  for (double k : knots) {
    std::snprintf(buf, sizeof buf, "40\n%.9g\n", k);
    s += buf;
  }
  for (const auto& p : points) {
    std::snprintf(buf, sizeof buf, "10\n%.9g\n20\n%.9g\n30\n0\n", p[0], p[1]);
    s += buf;
  }
  return s;
}

struct EntityCase {
  const char* name;
  std::string entities;
  float scale;
  const char* expected;
};

TEST(DxfImport, EachEntityKindBecomesItsSegments) {
  const EntityCase cases[] = {
      {"line rounded to 0.0001", kLine, 1, "L(1.2346,2)-(3,4) "},
      {"line scaled after rounding", kLine, 25.4f, "L(31.3588,50.8)-(76.2,101.6) "},
      // Rounded to nearest both sides of zero: -10 stays -10.
      {"negative rounds to nearest", "0\nLINE\n8\n0\n10\n-1.23456\n20\n-10\n11\n-1.23454\n21\n0\n", 1,
       "L(-1.2346,-10)-(-1.2345,0) "},
      {"circle: clockwise from its leftmost point", kCircle, 1, "CW(3,5)-(3,5)@(5,5) "},
      {"arc: counter-clockwise", kArc, 1, "CCW(10,0)-(0,10)@(0,0) "},
      {"arc from 0 to 360 degrees is a full circle", "0\nARC\n8\n0\n10\n0\n20\n0\n40\n10\n50\n0\n51\n360\n", 1,
       "CCW(10,0)-(10,0)@(0,0) "},
      {"arc from -90 to 270 degrees is a full circle", "0\nARC\n8\n0\n10\n0\n20\n0\n40\n10\n50\n-90\n51\n270\n",
       1, "CCW(0,-10)-(0,-10)@(0,0) "},
      {"open lwpolyline drops a vertex that rounds onto the last",
       LwPolyline({{0, 0, 0}, {10, 0, 0}, {10, 0.00004, 0}, {10, 10, 0}}, false), 1,
       "L(0,0)-(10,0) L(10,0)-(10,10) "},
      {"closed lwpolyline repeating its first vertex keeps the closing move",
       LwPolyline({{0, 0, 0}, {10, 0, 0}, {0, 0, 0}}, true), 1, "L(0,0)-(10,0) L(10,0)-(0,0) L(0,0)-(0,0) "},
      {"bulge 1 is a counter-clockwise half circle", LwPolyline({{0, 0, 1}, {10, 0, 0}}, false), 1,
       "CCW(0,0)-(10,0)@(5,0) "},
      {"bulge -1 is a clockwise half circle", LwPolyline({{0, 0, -1}, {10, 0, 0}}, false), 1,
       "CW(0,0)-(10,0)@(5,0) "},
      {"bulge tan(22.5 deg) is a quarter circle", LwPolyline({{10, 0, 0.414213562}, {0, 10, 0}}, false), 1,
       "CCW(10,0)-(0,10)@(0,0) "},
      // Bowing 0.000005 from its chord: a centre 250 km away if taken as an arc.
      {"bulge of round-off size is a straight edge", LwPolyline({{0, 0, 1e-7}, {100, 0, 0}}, false), 1,
       "L(0,0)-(100,0) "},
      {"closing edge takes the last vertex's bulge",
       LwPolyline({{0, 0, 0}, {10, 0, 1}}, true), 1, "L(0,0)-(10,0) CCW(10,0)-(0,0)@(5,0) "},
      {"polyline with a bulged vertex",
       "0\nPOLYLINE\n8\n0\n66\n1\n70\n0\n0\nVERTEX\n8\n0\n10\n0\n20\n0\n42\n-1\n0\nVERTEX\n8\n0\n10\n10\n20\n0\n"
       "0\nVERTEX\n8\n0\n10\n10\n20\n10\n0\nSEQEND\n8\n0\n",
       1, "CW(0,0)-(10,0)@(5,0) L(10,0)-(10,10) "},
      {"arc of a mirrored plane runs clockwise", "0\nARC\n8\n0\n10\n5\n20\n0\n40\n5\n50\n0\n51\n90\n210\n0\n220\n0\n230\n-1\n",
       1, "CW(-10,0)-(-5,5)@(-5,0) "},
      // An arc too short to tell from a circle once rounded is a move.
      {"arc shorter than the rounding", "0\nARC\n8\n0\n10\n0\n20\n0\n40\n10\n50\n10\n51\n10.000001\n", 1,
       "L(9.8481,1.7365)-(9.8481,1.7365) "},
      {"unknown entities are skipped", "0\nTEXT\n8\n0\n10\n0\n20\n0\n40\n1\n1\nhello\n" + kLine, 1,
       "L(1.2346,2)-(3,4) "},
      {"zero-radius circle has nothing to cut", "0\nCIRCLE\n8\n0\n10\n5\n20\n5\n40\n0\n", 1, ""},
  };
  for (const EntityCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Describe(Read("entity.dxf", c.entities, c.scale)), c.expected);
  }
  // Angles of any size give one arc, and in no time.
  const Profile huge = Read("angles.dxf", "0\nARC\n8\n0\n10\n0\n20\n0\n40\n10\n50\n1e30\n51\n-1e30\n");
  ASSERT_EQ(huge.size(), 1u);
  EXPECT_EQ(huge[0]->kind, SegmentKind::ArcMove);
}

// The largest distance from points of the curve to the moves that replace it.
template <typename Curve>
double LargestStray(const Profile& moves, Curve curve) {
  double largest = 0;
  for (int i = 0; i <= 2000; ++i) {
    const auto [x, y] = curve(i / 2000.0);
    double nearest = 1e300;
    for (const SegmentPtr& s : moves) {
      const double ax = s->start.x, ay = s->start.y, bx = s->end.x, by = s->end.y;
      const double dx = bx - ax, dy = by - ay;
      const double len2 = dx * dx + dy * dy;
      const double t = len2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / len2, 0.0, 1.0) : 0.0;
      nearest = std::min(nearest, std::hypot(x - (ax + t * dx), y - (ay + t * dy)));
    }
    largest = std::max(largest, nearest);
  }
  return largest;
}

std::array<double, 2> Bezier(const std::array<std::array<double, 2>, 4>& p, double t) {
  const double u = 1 - t;
  const double w[] = {u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t};
  return {w[0] * p[0][0] + w[1] * p[1][0] + w[2] * p[2][0] + w[3] * p[3][0],
          w[0] * p[0][1] + w[1] * p[1][1] + w[2] * p[2][1] + w[3] * p[3][1]};
}

// Splines become moves that never stray further than the tolerance from the
// curve, however large the curve is; the ends and the knots are on the path.
TEST(DxfImport, SplinesAreSampledToTheChordTolerance) {
  // Rounding to 0.0001 adds at most half a step in x and in y.
  const double allowed = kDxfSplineTolerance + 1e-4;
  const std::array<std::array<double, 2>, 4> small = {{{0, 0}, {0, 10}, {10, 10}, {10, 0}}};
  // A quarter circle of radius 155 drawn as one Bezier piece: 244 mm long.
  const double k = 0.5522847498 * 155;
  const std::array<std::array<double, 2>, 4> large = {{{155, 0}, {155, k}, {k, 155}, {0, 155}}};
  for (const auto& piece : {small, large}) {
    std::vector<std::array<double, 2>> points(piece.begin(), piece.end());
    for (const auto& knots : {std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}, std::vector<double>{}}) {
      const Profile moves = Read("spline.dxf", Spline(3, points, knots));
      ASSERT_FALSE(moves.empty());
      EXPECT_EQ(moves.front()->start.x, static_cast<float>(piece[0][0]));
      EXPECT_EQ(moves.back()->end.x, static_cast<float>(piece[3][0]));
      EXPECT_EQ(moves.back()->end.y, static_cast<float>(piece[3][1]));
      EXPECT_LE(LargestStray(moves, [&](double t) { return Bezier(piece, t); }), allowed) << moves.size();
      // Not more moves than the curve needs: a chord of the large arc may be
      // 2 * sqrt(2 * 155 * 0.02) = 4.98 mm long.
      EXPECT_LT(moves.size(), 200u);
    }
  }
  // The tolerance holds on the table: the same curve in inches.
  const Profile inches = Read("spline_in.dxf", Spline(3, {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, {}), 25.4f);
  EXPECT_LE(LargestStray(inches, [&](double t) {
              const auto p = Bezier(small, t);
              return std::array<double, 2>{p[0] * 25.4, p[1] * 25.4};
            }),
            kDxfSplineTolerance + 25.4e-4);

  // Five control points of a clamped cubic: ends on the end points.
  const Profile five = Read("spline5.dxf", Spline(3, {{0, 0}, {5, 10}, {10, 0}, {15, 10}, {20, 0}},
                                                  {0, 0, 0, 0, 0.5, 1, 1, 1, 1}));
  EXPECT_EQ(five.front()->start.x, 0.0f);
  EXPECT_EQ(five.back()->end.x, 20.0f);
  // A degree-2 parabola peaks at (10, 5); degree 1 is the control polygon,
  // its corner exactly on the path.
  auto passes = [](const Profile& p, float x, float y) {
    return std::any_of(p.begin(), p.end(), [&](const SegmentPtr& s) {
      return std::fabs(s->end.x - x) < 1e-4f && std::fabs(s->end.y - y) < 1e-4f;
    });
  };
  const Profile quadratic = Read("spline_q.dxf", Spline(2, {{0, 0}, {10, 10}, {20, 0}}, {0, 0, 0, 1, 1, 1}));
  EXPECT_TRUE(passes(quadratic, 10, 5));
  EXPECT_LE(LargestStray(quadratic, [](double t) { return std::array<double, 2>{20 * t, 20 * t * (1 - t)}; }),
            allowed);
  const Profile polygon = Read("spline_l.dxf", Spline(1, {{0, 0}, {10, 10}, {20, 0}}, {0, 0, 0.5, 1, 1}));
  EXPECT_TRUE(passes(polygon, 10, 10));
  EXPECT_LE(polygon.size(), 8u);  // straight pieces need no halving
}

TEST(DxfImport, BadInputIsRefusedWithItsReason) {
  struct BadCase {
    const char* name;
    std::string text;
    std::string reason;
  };
  const BadCase cases[] = {
      {"knot count wrong", Drawing(Spline(3, {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {20, 0}}, {0, 0, 0, 0, 1, 1, 1, 1})),
       "Invalid SPLINE in dxf file at line 5: knot count does not match."},
      {"five points without knots", Drawing(Spline(3, {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {20, 0}}, {})),
       "Invalid SPLINE in dxf file at line 5: knot count does not match."},
      {"degree beyond any CAD system",
       Drawing(Spline(40, std::vector<std::array<double, 2>>(41, {1, 1}), std::vector<double>(82, 0))),
       "Invalid SPLINE in dxf file at line 5: degree above 26."},
      {"nan coordinate", Drawing("0\nLINE\n8\n0\n10\nnan\n20\n0\n11\n1\n21\n1\n"),
       std::string(kDxfBadNumber) + "LINE at line 10."},
      // Counts the reader would trust while the records disagree.
      {"spline declaring more knots than it has",
       Drawing("0\nSPLINE\n8\n0\n71\n1\n72\n8\n73\n2\n40\n0\n40\n0\n40\n1\n40\n1\n"
               "10\n0\n20\n0\n30\n0\n10\n1\n20\n1\n30\n0\n"),
       "Invalid SPLINE in dxf file at line 5."},
      {"spline knots before their count",
       Drawing("0\nSPLINE\n8\n0\n71\n1\n40\n0\n72\n4\n40\n0\n40\n1\n40\n1\n73\n2\n"
               "10\n0\n20\n0\n30\n0\n10\n1\n20\n1\n30\n0\n"),
       "Invalid SPLINE in dxf file at line 5."},
      {"lwpolyline declaring more vertices than it has",
       Drawing("0\nLWPOLYLINE\n8\n0\n90\n5\n70\n0\n10\n0\n20\n0\n10\n1\n20\n1\n"),
       "Unsupported dxf format: LWPOLYLINE at line 5."},
      // The reader would leave the second vertex unread, its coordinates garbage.
      {"lwpolyline repeating a bulge", Drawing("0\nLWPOLYLINE\n8\n0\n90\n2\n70\n0\n10\n0\n20\n0\n42\n1\n42\n1\n42\n1\n"
                                               "10\n100\n20\n0\n"),
       "Unsupported dxf format: LWPOLYLINE at line 5."},
      {"binary sentinel cut short", std::string("AutoCAD Binary DXFADER\n  9\n$ACADVER\n"),
       "Unsupported dxf format: binary DXF sentinel at line 1."},
      {"stops after an entity name", "0\nSECTION\n2\nENTITIES\n0\nARC\n0*EOF\n",
       "Unsupported dxf format: ARC at line 5."},
      {"block never ended",
       "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n0\nENDSEC\n0\nEOF\n", "Unsupported dxf format: ENDSEC at line 9."},
      // The reader would expand these references until the stack is gone.
      {"block inserting itself",
       "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nB\n70\n0\n10\n0\n20\n0\n30\n0\n3\nB\n" + kLine +
           "0\nINSERT\n8\n0\n2\nB\n10\n1\n20\n0\n30\n0\n0\nENDBLK\n8\n0\n0\nENDSEC\n" +
           Drawing("0\nINSERT\n8\n0\n2\nB\n10\n0\n20\n0\n30\n0\n"),
       kDxfBlockInsertsItself},
      {"block inserting itself under a name the reader cuts at a NUL",
       "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nB" + std::string(1, '\0') + "x\n70\n0\n10\n0\n20\n0\n30\n0\n3\nB\n" +
           "0\nINSERT\n8\n0\n2\nB\n10\n1\n20\n0\n30\n0\n0\nENDBLK\n8\n0\n0\nENDSEC\n" +
           Drawing("0\nINSERT\n8\n0\n2\nB\n10\n0\n20\n0\n30\n0\n"),
       kDxfBlockInsertsItself},
      {"block inserting itself under its second name, the one the reader keeps",
       "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nA\n2\nB\n70\n0\n10\n0\n20\n0\n30\n0\n3\nB\n" + kLine +
           "0\nINSERT\n8\n0\n2\nX\n2\nB\n10\n1\n20\n0\n30\n0\n0\nENDBLK\n8\n0\n0\nENDSEC\n" +
           Drawing("0\nINSERT\n8\n0\n2\nB\n10\n0\n20\n0\n30\n0\n"),
       kDxfBlockInsertsItself},
      {"block inside the ENTITIES section inserting itself",
       Drawing("0\nBLOCK\n8\n0\n2\nB\n70\n0\n10\n0\n20\n0\n30\n0\n3\nB\n" + kLine +
               "0\nINSERT\n8\n0\n2\nB\n10\n0\n20\n0\n30\n0\n0\nENDBLK\n8\n0\n"),
       "Unsupported dxf format: BLOCK at line 5."},
      {"blocks inserting each other",
       "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nB1\n70\n0\n10\n0\n20\n0\n30\n0\n3\nB1\n"
       "0\nINSERT\n8\n0\n2\nB2\n10\n0\n20\n0\n30\n0\n0\nENDBLK\n8\n0\n"
       "0\nBLOCK\n8\n0\n2\nB2\n70\n0\n10\n0\n20\n0\n30\n0\n3\nB2\n" + kLine +
           "0\nINSERT\n8\n0\n2\nB1\n10\n0\n20\n5\n30\n0\n0\nENDBLK\n8\n0\n0\nENDSEC\n" +
           Drawing("0\nINSERT\n8\n0\n2\nB1\n10\n0\n20\n0\n30\n0\n"),
       kDxfBlockInsertsItself},
      // 2.25 million copies of one line, at once and through two levels.
      {"reference array beyond reason",
       "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nB\n70\n0\n10\n0\n20\n0\n30\n0\n3\nB\n" + kLine +
           "0\nENDBLK\n8\n0\n0\nENDSEC\n" +
           Drawing("0\nINSERT\n8\n0\n2\nB\n10\n0\n20\n0\n30\n0\n70\n1500\n71\n1500\n44\n5\n45\n5\n"),
       kDxfTooManyEntities},
      {"nested references beyond reason",
       "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nB1\n70\n0\n10\n0\n20\n0\n30\n0\n3\nB1\n" + kLine +
           "0\nENDBLK\n8\n0\n0\nBLOCK\n8\n0\n2\nB2\n70\n0\n10\n0\n20\n0\n30\n0\n3\nB2\n"
           "0\nINSERT\n8\n0\n2\nB1\n10\n0\n20\n0\n30\n0\n70\n1500\n44\n5\n0\nENDBLK\n8\n0\n0\nENDSEC\n" +
           Drawing("0\nINSERT\n8\n0\n2\nB2\n10\n0\n20\n0\n30\n0\n71\n1500\n45\n5\n"),
       kDxfTooManyEntities},
      {"no end of file", "0\nSECTION\n2\nENTITIES\n" + kLine + "0\nENDSEC\n",
       "The dxf file ends without EOF at line 18: the file may be cut short."},
      {"truncated", "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n",
       "The dxf file ends inside its ENTITIES section at line 9: the file may be cut short."},
      {"nothing to cut", Drawing(""), kDxfNothingToCut},
      {"only text", Drawing("0\nTEXT\n8\n0\n10\n0\n20\n0\n40\n1\n1\nhello\n"),
       std::string(kDxfNothingToCutHeld) + "TEXT (1)."},
      {"what was not cut is named and counted, blocks included",
       "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nB\n70\n0\n10\n0\n20\n0\n30\n0\n3\nB\n"
       "0\nTEXT\n8\n0\n10\n0\n20\n0\n40\n1\n1\nhello\n0\nENDBLK\n8\n0\n0\nENDSEC\n" +
           Drawing("0\nTEXT\n8\n0\n10\n0\n20\n0\n40\n1\n1\nhello\n0\nPOINT\n8\n0\n10\n1\n20\n1\n"
                   "0\nELLIPSE\n8\n0\n10\n0\n20\n0\n11\n5\n21\n0\n40\n0.5\n"),
       std::string(kDxfNothingToCutHeld) + "ELLIPSE (1), POINT (1), TEXT (2)."},
      {"a circle of no radius is cut but vanishes: nothing else to name",
       Drawing("0\nCIRCLE\n8\n0\n10\n5\n20\n5\n40\n0\n"), kDxfNothingToCut},
      // A bad number is named by its entity and the line it stands on.
      {"vertex bulge not a number",
       Drawing("0\nPOLYLINE\n8\n0\n66\n1\n70\n1\n0\nVERTEX\n8\n0\n10\n0\n20\n0\n42\nnan\n0\nSEQEND\n"),
       std::string(kDxfBadNumber) + "VERTEX at line 22."},
      {"lwpolyline bulge infinite", Drawing(LwPolyline({{0, 0, 0}, {10, 0, 0}}, false) + "42\ninf\n"),
       std::string(kDxfBadNumber) + "LWPOLYLINE at line 22."},
      {"arc radius garbage", Drawing("0\nARC\n8\n0\n10\n0\n20\n0\n40\n1x\n50\n0\n51\n90\n"),
       std::string(kDxfBadNumber) + "ARC at line 14."},
      {"polyline count with a fraction", Drawing("0\nLWPOLYLINE\n8\n0\n90\n2.5\n70\n0\n"),
       std::string(kDxfBadNumber) + "LWPOLYLINE at line 10."},
      {"block base not a number",
       "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nB\n10\nnan\n20\n0\n0\nENDBLK\n0\nENDSEC\n" + Drawing(kLine),
       std::string(kDxfBadNumber) + "BLOCK at line 12."},
      {"empty file", "", kDxfEmptyFile},
      {"only blank lines", "\n  \r\n\n", kDxfEmptyFile},
      {"text that is no drawing", "Dear operator,\nthis is a letter.\n", kDxfNotDxf},
      {"a group code other than 0 first", "10\n5\n0\nSECTION\n", kDxfNotDxf},
      {"only a comment", "999\nmade by hand\n", kDxfNotDxf},
      {"binary file of another kind", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20), kDxfNotDxf},
      {"a comment before the drawing is still a drawing", "999\nmade by hand\n" + Drawing(""), kDxfNothingToCut},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const Profile p = ImportDxfFile(WriteTemp("bad.dxf", c.text), 1, 0, 0, 0, 0, &error);
    EXPECT_TRUE(p.empty());
    EXPECT_EQ(error, c.reason);
  }
  std::string error;
  EXPECT_TRUE(ImportDxfFile(::testing::TempDir() + "no/such/file.dxf", 1, 0, 0, 0, 0, &error).empty());
  EXPECT_EQ(error, kDxfUnableToOpen);
}

// Each drawing in bad/ is refused with the message its first group, a
// comment, carries: the entity or section, and its line, or that the file
// ends before its time, or what was passed over.
TEST(DxfImport, EachBadDrawingIsRefusedWithTheMessageItCarries) {
  const fs::path dir = fs::path(ZU_TEST_DATA_DIR) / "parts" / "dxf" / "bad";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    ++files;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path());
    std::string comment;
    std::string message;
    std::getline(in, comment);
    std::getline(in, message);
    ASSERT_EQ(comment, "999");
    std::string error;
    EXPECT_TRUE(ImportDxfFile(entry.path().string(), 1, 0, 0, 0, 0, &error).empty());
    EXPECT_EQ(error, message);
  }
  EXPECT_GE(files, 10);
}

// A SPLINE that leaves out its counts (knots, control points, fit points)
// is read from the values it gives, as the same SPLINE with its counts is.
TEST(DxfImport, ASplineWithoutItsCountsIsReadFromItsData) {
  struct Case {
    const char* name;
    int degree;
    std::vector<std::array<double, 2>> points;
    std::vector<double> knots;
  };
  const Case cases[] = {
      {"clamped cubic", 3, {{0, 0}, {5, 10}, {10, 0}, {15, 10}, {20, 0}}, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}},
      {"quadratic", 2, {{0, 0}, {10, 10}, {20, 0}}, {0, 0, 0, 1, 1, 1}},
      {"Bezier pieces without knots", 3, {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string counted = Spline(c.degree, c.points, c.knots);
    // The same entity with its groups 72, 73 and 74 taken out.
    std::string uncounted;
    std::istringstream lines(counted);
    std::string code;
    std::string value;
    while (std::getline(lines, code) && std::getline(lines, value)) {
      if (code != "72" && code != "73" && code != "74") uncounted += code + "\n" + value + "\n";
    }
    ASSERT_NE(uncounted, counted);
    const Profile expected = Read("counted.dxf", counted);
    ASSERT_FALSE(expected.empty());
    std::string error;
    const Profile path = ImportDxfFile(WriteTemp("uncounted.dxf", Drawing(uncounted)), 1, 0, 0, 0, 0, &error);
    EXPECT_EQ(error, "");
    EXPECT_FALSE(path.empty());
    EXPECT_EQ(Describe(Read("uncounted.dxf", uncounted)), Describe(expected));
  }
}

// A drawing's round holes take the arc lead-in asked for, as its outline
// does: the arc meets the hole along its wall. A hole too small for it gets
// the shorter arc that fits.
TEST(DxfImport, RoundHolesOfADrawingTakeTheArcLeadIn) {
  struct Case {
    const char* name;
    double x, y, radius;  // the hole
    double leadRadius;    // of the hole's arc lead
  };
  const Case cases[] = {
      {"30 mm hole", 60, 40, 15, 3.5355339},
      {"7 mm hole", 30, 20, 3.5, 3.5355339 / 2},
      {"hole far out", 8260, 40, 5, 3.5355339},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double x1 = c.x + 60;
    const double y1 = c.y + 40;
    char circle[160];
    std::snprintf(circle, sizeof circle, "0\nCIRCLE\n8\n0\n10\n%g\n20\n%g\n40\n%g\n", c.x, c.y, c.radius);
    const std::string drawing = Drawing(LwPolyline({{0, 0, 0}, {x1, 0, 0}, {x1, y1, 0}, {0, y1, 0}}, true) + circle);
    std::string error;
    const Profile path = ImportDxfFile(WriteTemp("round_hole.dxf", drawing), 1, LeadArc, LeadPerpendicular, 5, 2,
                                       &error);
    ASSERT_EQ(error, "");
    // The arcs of the path: the hole, and a lead arc for the outline and one for the hole.
    std::vector<double> leadRadii;
    for (const SegmentPtr& s : path) {
      if (s->kind != SegmentKind::ArcMove) continue;
      const auto& arc = static_cast<const PSegmentArcMove&>(*s);
      const double r = (arc.end - arc.centre).XYZ().Length();
      if (std::fabs(r - c.radius) > 0.01) leadRadii.push_back(r);
    }
    ASSERT_EQ(leadRadii.size(), 2u) << Describe(path);
    EXPECT_NEAR(leadRadii.front(), c.leadRadius, 2e-3) << "the hole's, cut first";
    EXPECT_NEAR(leadRadii.back(), 3.5355339, 2e-3) << "the outline's";
  }
}

// Each entity limit names itself: a drawing of plain entities past the limit
// is not blamed on block references it does not have.
TEST(DxfImport, TheEntityLimitNamesWhatPassedIt) {
  const std::string line = "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n5\n21\n0\n";
  const std::string block = "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nB\n70\n0\n10\n0\n20\n0\n30\n0\n3\nB\n" +
                            line + "0\nENDBLK\n8\n0\n0\nENDSEC\n";
  const std::string insert = "0\nINSERT\n8\n0\n2\nB\n10\n0\n20\n0\n30\n0\n70\n2\n71\n2\n44\n5\n45\n5\n";
  struct Case {
    const char* name;
    std::string text;
    std::string reason;
  };
  const Case cases[] = {
      {"three lines", Drawing(line + line + line), ""},
      {"four lines", Drawing(line + line + line + line), "The dxf drawing holds more than 3 entities."},
      {"a line and two by two copies", block + Drawing(line + insert),
       "The dxf drawing's block references expand to more than 3 entities."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = c.text;
    EXPECT_EQ(DxfEntityLimitRefusal(ReadDxfDrawing(text), 3), c.reason);
  }
  // At the program's own limit the texts name it.
  EXPECT_EQ(DxfEntityLimitRefusal(ReadDxfDrawing(Drawing(line))), "");
  EXPECT_EQ(std::string(kDxfTooManyOwnEntities),
            "The dxf drawing holds more than " + std::to_string(kDxfMaxEntities) + " entities.");
  EXPECT_EQ(std::string(kDxfTooManyEntities),
            "The dxf drawing's block references expand to more than " + std::to_string(kDxfMaxEntities) + " entities.");
}

TEST(DxfImport, HugeCoordinatesKeepTheirValueInsteadOfOverflowing) {
  const Profile p = Read("huge.dxf", "0\nLINE\n8\n0\n10\n1e12\n20\n-1e12\n11\n0\n21\n0\n");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_FLOAT_EQ(p[0]->start.x, 1e12f);
  EXPECT_FLOAT_EQ(p[0]->start.y, -1e12f);
  // Such a drawing is refused rather than overflowing the part building.
  std::string error;
  EXPECT_TRUE(ImportDxfFile(WriteTemp("huge.dxf", Drawing("0\nLINE\n8\n0\n10\n1e12\n20\n-1e12\n11\n0\n21\n0\n")), 1,
                            0, 0, 0, 0, &error)
                  .empty());
  EXPECT_EQ(error, kDxfTooLarge);
  // So far out that the float loses the radius: still too large, not empty.
  EXPECT_TRUE(ImportDxfFile(WriteTemp("far.dxf", Drawing("0\nCIRCLE\n8\n0\n10\n1e30\n20\n0\n40\n1\n")), 1, 0, 0,
                            0, 0, &error)
                  .empty());
  EXPECT_EQ(error, kDxfTooLarge);
  // At 1000 mm per unit, 1000 units is still a drawing.
  EXPECT_FALSE(ImportDxfFile(WriteTemp("big.dxf", Drawing("0\nLINE\n8\n0\n10\n-1000\n20\n0\n11\n1000\n21\n0\n")),
                             1000, 0, 0, 0, 0, &error)
                   .empty());
  EXPECT_EQ(error, "");
}

TEST(DxfImport, BlockReferencesPlaceTheirEntities) {
  // One block with a 10 x 0 line, inserted at (100, 0) and at (0, 50) turned by 90 degrees.
  const std::string text =
      "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nB1\n70\n0\n10\n0\n20\n0\n30\n0\n3\nB1\n"
      "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n10\n21\n0\n0\nENDBLK\n8\n0\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n"
      "0\nINSERT\n8\n0\n2\nB1\n10\n100\n20\n0\n30\n0\n"
      "0\nINSERT\n8\n0\n2\nB1\n10\n0\n20\n50\n30\n0\n50\n90\n"
      "0\nENDSEC\n0\nEOF\n";
  EXPECT_EQ(Describe(ReadDxfEntities(WriteTemp("blocks.dxf", text))), "L(100,0)-(110,0) L(0,50)-(0,60) ");
}

TEST(DxfImport, MirroredAndStretchedBlocksKeepTheirShape) {
  // A block of an arc from (10, 0) to (0, 10) about the origin and a circle
  // of radius 1 at (20, 0).
  const std::string blocks =
      "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nB\n70\n0\n10\n0\n20\n0\n30\n0\n3\nB\n"
      "0\nARC\n8\n0\n10\n0\n20\n0\n40\n10\n50\n0\n51\n90\n"
      "0\nCIRCLE\n8\n0\n10\n20\n20\n0\n40\n1\n0\nENDBLK\n8\n0\n0\nENDSEC\n";
  // Mirrored in x: the arc runs clockwise from (-10, 0) to (0, 10).
  const Profile mirrored = ReadDxfEntities(WriteTemp(
      "mirror.dxf", blocks + "0\nSECTION\n2\nENTITIES\n0\nINSERT\n8\n0\n2\nB\n10\n0\n20\n0\n41\n-1\n"
                    "0\nENDSEC\n0\nEOF\n"));
  // The circle's start, its leftmost point in the block, is now its rightmost.
  EXPECT_EQ(Describe(mirrored), "CW(-10,0)-(0,10)@(0,0) CW(-19,0)-(-19,0)@(-20,0) ");
  // Stretched twice in x: circles become ellipses, drawn as lines through
  // points of the ellipse.
  const Profile stretched = ReadDxfEntities(WriteTemp(
      "stretch.dxf", blocks + "0\nSECTION\n2\nENTITIES\n0\nINSERT\n8\n0\n2\nB\n10\n0\n20\n0\n41\n2\n"
                     "0\nENDSEC\n0\nEOF\n"));
  ASSERT_EQ(stretched.size(), 16u + 64u);  // a quarter turn in 16 pieces, a full turn in 64
  for (const SegmentPtr& s : stretched) {
    EXPECT_EQ(s->kind, SegmentKind::LinearMove);
  }
  EXPECT_EQ(stretched[0]->start.x, 20.0f);
  EXPECT_EQ(stretched[15]->end.y, 10.0f);
  for (std::size_t i = 16; i < stretched.size(); ++i) {
    const float x = (stretched[i]->end.x - 40) / 2;
    const float y = stretched[i]->end.y;
    EXPECT_NEAR(x * x + y * y, 1.0f, 1e-3) << i;
  }
}

TEST(DxfImport, ImportChainsMovesToTheOriginAndBuildsParts) {
  // A square from (-20, 5) to (-10, 15) drawn as four loose lines.
  const std::string square = "0\nLINE\n8\n0\n10\n-20\n20\n5\n11\n-10\n21\n5\n"
                             "0\nLINE\n8\n0\n10\n-10\n20\n15\n11\n-10\n21\n5\n"
                             "0\nLINE\n8\n0\n10\n-20\n20\n15\n11\n-10\n21\n15\n"
                             "0\nLINE\n8\n0\n10\n-20\n20\n5\n11\n-20\n21\n15\n";
  std::string error;
  const Profile path = ImportDxfFile(WriteTemp("square.dxf", Drawing(square)), 1, 0, 0, 0, 0, &error);
  EXPECT_EQ(error, "");
  ASSERT_FALSE(path.empty());
  int torchOn = 0;
  int torchOff = 0;
  float minX = 1e9f;
  float maxX = -1e9f;
  float cut = 0;
  for (const SegmentPtr& s : path) {
    torchOn += s->IsSpindleOn();
    torchOff += s->IsSpindleOff();
    if (s->kind == SegmentKind::LinearMove) {
      minX = std::min({minX, s->start.x, s->end.x});
      maxX = std::max({maxX, s->start.x, s->end.x});
      cut += s->Length();
    }
  }
  EXPECT_EQ(torchOn, 1);
  EXPECT_EQ(torchOff, 1);
  // Shifted right by 20; the y extent already positive stays.
  EXPECT_NEAR(minX, 0.0f, 1e-4);
  EXPECT_NEAR(maxX, 10.0f, 1e-4);
  EXPECT_NEAR(cut, 40.0f, 1e-3);
}

// A stopped import gives nothing and says why; the same drawing imports
// whole while the flag is clear.
TEST(DxfImport, ACancelledImportGivesNothingAndSaysSo) {
  std::string circles;
  for (int i = 0; i < 50; ++i) {
    circles += "0\nCIRCLE\n8\n0\n10\n" + std::to_string(i * 10) + "\n20\n5\n40\n3\n";
  }
  const std::string file = WriteTemp("circles.dxf", Drawing(circles));
  std::atomic<bool> stop{true};
  std::string error;
  EXPECT_TRUE(ImportDxfFile(file, 1, 0, 0, 0, 0, &error, &stop).empty());
  EXPECT_EQ(error, kDxfCancelled);
  try {
    (void)ReadDxfEntities(file, 1, nullptr, &stop);
    ADD_FAILURE() << "a stopped read must throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), kDxfCancelled);
  }
  stop = false;
  const Profile path = ImportDxfFile(file, 1, 0, 0, 0, 0, &error, &stop);
  EXPECT_EQ(error, "");
  EXPECT_EQ(std::count_if(path.begin(), path.end(), [](const SegmentPtr& s) { return s->IsSpindleOn(); }), 50);
}

TEST(DxfImport, ExportedDrawingImportsBackToTheSameContours) {
  // A 30 x 20 rectangle and a circle of radius 5 inside it.
  Profile drawing;
  auto P = [](float x, float y) { return Position(x, y, 0, 0, 0, 0); };
  drawing.push_back(std::make_unique<PSegmentSpindle>(0, P(0, 0), SpindleClockwise));
  drawing.push_back(std::make_unique<PSegmentLinearMove>(P(0, 0), P(30, 0)));
  drawing.push_back(std::make_unique<PSegmentLinearMove>(P(30, 0), P(30, 20)));
  drawing.push_back(std::make_unique<PSegmentLinearMove>(P(30, 20), P(0, 20)));
  drawing.push_back(std::make_unique<PSegmentLinearMove>(P(0, 20), P(0, 0)));
  drawing.push_back(std::make_unique<PSegmentSpindle>(0, P(0, 0), SpindleOff));
  drawing.push_back(std::make_unique<PSegmentSpindle>(0, P(10, 10), SpindleClockwise));
  drawing.push_back(std::make_unique<PSegmentArcMove>(P(10, 10), P(10, 10), Vector3(15, 10, 0), Vector3(0, 0, -1), 0));
  drawing.push_back(std::make_unique<PSegmentSpindle>(0, P(10, 10), SpindleOff));
  const std::string file = ::testing::TempDir() + "dxf_roundtrip.dxf";
  ASSERT_TRUE(ExportDxf(drawing, file));

  const Profile back = ReadDxfEntities(file);
  // 4 lines, then the circle as 62 lines.
  ASSERT_EQ(back.size(), 4u + 62u);
  const std::string square = "L(0,0)-(30,0) L(30,0)-(30,20) L(30,20)-(0,20) L(0,20)-(0,0) ";
  EXPECT_EQ(Describe(back).substr(0, square.size()), square);
  for (std::size_t i = 4; i < back.size(); ++i) {
    EXPECT_NEAR((back[i]->end.XY() - Point(15, 10)).Length(), 5.0f, 2e-4) << i;
  }

  std::string error;
  const Profile path = ImportDxfFile(file, 1, 0, 0, 0, 0, &error);
  EXPECT_EQ(error, "");
  int parts = 0;
  float cut = 0;
  for (const SegmentPtr& s : path) {
    parts += s->IsSpindleOn();
    cut += s->kind == SegmentKind::LinearMove || s->kind == SegmentKind::ArcMove ? s->Length() : 0;
  }
  EXPECT_EQ(parts, 2);
  EXPECT_NEAR(cut, 100 + 2 * 3.14159265f * 5, 0.2f);
}

TEST(DxfImport, DebugFileThatCannotBeOpenedDoesNotMatter) {
  // The POLYLINE handler writes debug lines; read without a debug file.
  const std::string text = Drawing(
      "0\nPOLYLINE\n8\n0\n66\n1\n70\n1\n0\nVERTEX\n8\n0\n10\n0\n20\n0\n0\nVERTEX\n8\n0\n10\n10\n20\n0\n"
      "0\nVERTEX\n8\n0\n10\n10\n20\n10\n0\nSEQEND\n8\n0\n");
  EXPECT_EQ(Describe(ReadDxfEntities(WriteTemp("poly.dxf", text), 1, nullptr)),
            "L(0,0)-(10,0) L(10,0)-(10,10) L(10,10)-(0,0) ");
}

// Our own drawings, one or two entity kinds each (also the fuzzer's seeds):
// parts found and the extent of the cut after the move to the origin.
TEST(DxfImport, OwnDrawingsOfEachEntityKindImportAsParts) {
  struct DrawingCase {
    const char* file;
    int parts;
    float width, height;
  };
  const DrawingCase cases[] = {
      {"lines_square.dxf", 1, 50, 30},          {"arcs_slot.dxf", 1, 50, 20},
      {"circles_flange.dxf", 4, 80, 80},        {"lwpolyline_bulges.dxf", 2, 80, 50},
      {"polyline_r12.dxf", 2, 40, 35},          {"blocks_inserts.dxf", 4, 130, 50},
      {"r2000_crlf_mixed.dxf", 2, 120, 40},     {"negative_coordinates.dxf", 1, 40, 40},
  };
  for (const DrawingCase& c : cases) {
    SCOPED_TRACE(c.file);
    std::string error;
    const Profile path = ImportDxfFile(std::string(ZU_TEST_DATA_DIR) + "/parts/fuzz_dxf_import/" + c.file, 1, 0,
                                       0, 0, 0, &error);
    EXPECT_EQ(error, "");
    int parts = 0;
    Rect box;
    for (const SegmentPtr& s : path) {
      parts += s->IsSpindleOn();
      if (s->kind == SegmentKind::LinearMove || s->kind == SegmentKind::ArcMove) {
        box.Grow(s->start.XY());
        for (const Position& q : s->Points()) {
          box.Grow(q.XY());
        }
      }
    }
    EXPECT_EQ(parts, c.parts);
    EXPECT_NEAR(box.max.x - box.min.x, c.width, 0.01f);
    EXPECT_NEAR(box.max.y - box.min.y, c.height, 0.01f);
    EXPECT_GE(box.min.x, -0.001f);
    EXPECT_GE(box.min.y, -0.001f);
  }
  // The spline drawing: two curves and a line closing into one part.
  std::string error;
  const Profile curves = ImportDxfFile(std::string(ZU_TEST_DATA_DIR) + "/parts/fuzz_dxf_import/spline_curves.dxf",
                                       1, 0, 0, 0, 0, &error);
  EXPECT_EQ(error, "");
  int parts = 0;
  for (const SegmentPtr& s : curves) {
    parts += s->IsSpindleOn();
  }
  EXPECT_EQ(parts, 1);
}

// Every drawing of the shared corpus loads or is refused with a reason;
// none crashes or hangs.
TEST(DxfImport, CorpusDrawingsLoadOrAreRefusedWithAReason) {
  const fs::path dir = fs::path(ZU_CORPUS_DIR) / "dxf";
  if (!fs::is_directory(dir)) {
    ZU_SKIP_OR_FAIL_UNDER_CI("no corpus at " << dir);
  }
  // The files that are refused, and why; every other one loads.
  const std::map<std::string, std::string> refused = {
      {"testFile_Bug03.dxf", std::string(kDxfBadNumber) + "LINE at line 18."},  // "nan" as a coordinate
      {"top.dxf", "The dxf file ends inside its TABLES section at line 43: the file may be cut short."},
      {"Minimal_DXF_AC1009.dxf", kDxfNothingToCut},           // empty ENTITIES
      {"Ellipsenboegen_einfach.dxf", std::string(kDxfNothingToCutHeld) + "ELLIPSE (5), POINT (10)."},
      {"testFile_Bug05.dxf", std::string(kDxfNothingToCutHeld) + "ELLIPSE (1)."},
  };
  int loaded = 0;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    ++files;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    std::string error;
    const Profile path = ImportDxfFile(entry.path().string(), 1, 1, 1, 2, 2, &error);
    const auto why = refused.find(name);
    EXPECT_EQ(error, why == refused.end() ? std::string() : why->second);
    if (path.empty()) {
      EXPECT_FALSE(error.empty());
    } else {
      EXPECT_EQ(error, "");
      ++loaded;
      for (const SegmentPtr& s : path) {
        EXPECT_TRUE(std::isfinite(s->end.x) && std::isfinite(s->end.y));
      }
    }
  }
  EXPECT_GT(files, 0);
  EXPECT_GT(loaded, files / 2);
}

}  // namespace

namespace {

// The debug lines of a POLYLINE go to "dxfdbg.txt" in the log folder, never
// the current folder; a log folder that cannot be made only loses them.
TEST(DxfImportDebugFile, WrittenToTheLogFolderAndNeverNeededForTheImport) {
  const std::string polyline = Drawing(
      "0\nPOLYLINE\n8\n0\n66\n1\n70\n1\n0\nVERTEX\n8\n0\n10\n0\n20\n0\n0\nVERTEX\n8\n0\n10\n10\n20\n0\n"
      "0\nVERTEX\n8\n0\n10\n10\n20\n10\n0\nSEQEND\n8\n0\n");
  const std::string file = WriteTemp("debug_poly.dxf", polyline);
  const char* previous = std::getenv("ZU_TEMP_DIR");
  const std::string saved = previous != nullptr ? previous : "";
  const fs::path folder = fs::path(::testing::TempDir()) / "dxf_debug_temp";
  fs::remove_all(folder);

  ::setenv("ZU_TEMP_DIR", (folder.string() + "/").c_str(), 1);
  std::string error;
  EXPECT_FALSE(ImportDxfFile(file, 1, 0, 0, 0, 0, &error).empty());
  EXPECT_EQ(error, "");
  std::ifstream debug(folder / "Logs" / "dxfdbg.txt");
  std::stringstream text;
  text << debug.rdbuf();
  EXPECT_EQ(text.str(),
            "dimePolyLine\nraw ===================================================\n"
            "0.000000, 0.000000\n10.000000, 0.000000\n10.000000, 10.000000\n"
            "optimized ===================================================\n"
            "0.000000,0.000000 -> 10.000000,0.000000\n10.000000,0.000000 -> 10.000000,10.000000\n"
            "10.000000,10.000000 -> 0.000000,0.000000\n");
  EXPECT_FALSE(fs::exists("dxfdbg.txt"));

  // A temporary folder that is a file: no debug file, same import.
  fs::remove_all(folder);
  std::ofstream(folder.string()) << "not a folder";
  EXPECT_FALSE(ImportDxfFile(file, 1, 0, 0, 0, 0, &error).empty());
  EXPECT_EQ(error, "");
  fs::remove(folder);

  if (previous != nullptr) {
    ::setenv("ZU_TEMP_DIR", saved.c_str(), 1);
  } else {
    ::unsetenv("ZU_TEMP_DIR");
  }
}

std::string Regression(const char* name) { return std::string(ZU_TEST_DATA_DIR) + "/parts/dxf/regression/" + name; }

// Drawings that once crashed the import, fed it memory nobody wrote or
// overflowed its stack: each is refused with its reason, or imports.
TEST(DxfImportRegression, HostileDrawingsAreRefusedWithTheirReason) {
  struct Case {
    const char* file;
    std::string reason;
  };
  const Case cases[] = {
      {"bad_spline_points_end_early.dxf", "Invalid SPLINE in dxf file at line 5."},
      {"bad_lwpolyline_vertex_without_y.dxf", std::string(kDxfIncompleteEntity) + "LWPOLYLINE at line 5."},
      // A binary file has no lines: the entity's byte offset stands for its line.
      {"bad_binary_lwpolyline_count.dxf", "Unsupported dxf format: LWPOLYLINE at line 43."},
      {"bad_nested_blocks.dxf", kDxfTooDeep},
      {"spline_without_z.dxf", ""},
      {"binary_lwpolyline.dxf", ""},  // two-byte group codes, a bulge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string error;
    const Profile p = ImportDxfFile(Regression(c.file), 1, 0, 0, 0, 0, &error);
    EXPECT_EQ(error, c.reason);
    EXPECT_EQ(p.empty(), !c.reason.empty());
  }
  // Records missing a coordinate or a count's values.
  const Case incomplete[] = {
      {"0\nLINE\n8\n0\n10\n0\n20\n0\n11\n5\n", std::string(kDxfIncompleteEntity) + "LINE at line 5."},
      {"0\nCIRCLE\n8\n0\n10\n0\n20\n0\n", std::string(kDxfIncompleteEntity) + "CIRCLE at line 5."},
      {"0\nARC\n8\n0\n10\n0\n20\n0\n40\n1\n50\n0\n", std::string(kDxfIncompleteEntity) + "ARC at line 5."},
      {"0\nPOLYLINE\n8\n0\n66\n1\n70\n0\n0\nVERTEX\n10\n1\n0\nSEQEND\n",
       std::string(kDxfIncompleteEntity) + "VERTEX at line 13."},
      {"0\nPOLYLINE\n8\n0\n66\n1\n0\nVERTEX\n10\n1\n20\n1\n", "Unsupported dxf format: POLYLINE at line 5."},  // no SEQEND
      {"0\nSPLINE\n8\n0\n71\n1\n72\n4\n73\n2\n40\n0\n40\n0\n40\n1\n40\n1\n10\n0\n20\n0\n10\n1\n",
       "Invalid SPLINE in dxf file at line 5."},
      {"0\nINSERT\n8\n0\n10\n0\n20\n0\n", std::string(kDxfIncompleteEntity) + "INSERT at line 5."},
  };
  for (const Case& c : incomplete) {
    SCOPED_TRACE(c.file);
    std::string error;
    EXPECT_TRUE(ImportDxfFile(WriteTemp("incomplete.dxf", Drawing(c.file)), 1, 0, 0, 0, 0, &error).empty());
    EXPECT_EQ(error, c.reason);
  }
}

// A file too large for any drawing is refused before it is read (the file
// here is sparse: it takes no disk).
TEST(DxfImportRegression, AHugeFileIsRefusedUnread) {
  const std::string path = WriteTemp("huge_file.dxf", Drawing(kLine));
  fs::resize_file(path, (256u << 20) + 1);
  std::string error;
  EXPECT_TRUE(ImportDxfFile(path, 1, 0, 0, 0, 0, &error).empty());
  EXPECT_EQ(error, kDxfFileTooLarge);
  fs::remove(path);
}

// A block drawn five million units out and inserted near the origin lands
// where it is drawn: placement in double precision, not single.
TEST(DxfImportRegression, AFarBlockInsertedNearTheOriginLandsWhereItIsDrawn) {
  const Profile p = ReadDxfEntities(Regression("far_block.dxf"));
  ASSERT_EQ(p.size(), 3u);
  EXPECT_NEAR(p[0]->start.x, 10.1234, 1e-6);
  EXPECT_NEAR(p[0]->start.y, 20.5678, 1e-6);
  EXPECT_NEAR(p[0]->end.x, 20.4321, 1e-6);
  EXPECT_NEAR(p[0]->end.y, 20.5678, 1e-6);
  const auto& circle = static_cast<const PSegmentArcMove&>(*p[1]);
  EXPECT_NEAR(circle.centre.x, 15.1111, 1e-6);
  EXPECT_NEAR(circle.centre.y, 25.2222, 1e-6);
  EXPECT_NEAR(circle.start.x, 14.6111, 1e-6);
  const auto& arc = static_cast<const PSegmentArcMove&>(*p[2]);
  EXPECT_NEAR(arc.start.x, 17.0001, 1e-6);
  EXPECT_NEAR(arc.start.y, 28, 1e-6);
  EXPECT_NEAR(arc.end.x, 12.9999, 1e-6);
  EXPECT_NEAR(arc.centre.y, 28, 1e-6);
}

TEST(DxfImportRegression, BlockPlacementsTurnGridsAndKeepArcs) {
  // Two columns 10 apart and two rows 20 apart, turned by 90 degrees: the
  // columns run up the y axis and the rows to the left.
  const Profile grid = ReadDxfEntities(Regression("minsert_rotated.dxf"));
  ASSERT_EQ(grid.size(), 16u);
  std::vector<std::pair<float, float>> corners;
  for (std::size_t i = 0; i < grid.size(); i += 4) corners.emplace_back(grid[i]->start.x, grid[i]->start.y);
  std::sort(corners.begin(), corners.end());
  const std::vector<std::pair<float, float>> expected = {{80, 100}, {80, 110}, {100, 100}, {100, 110}};
  EXPECT_EQ(corners, expected);
  // The first square itself turned: (0,0)-(4,0) becomes (100,100)-(100,104).
  EXPECT_EQ(grid[0]->end.x, 100.0f);
  EXPECT_EQ(grid[0]->end.y, 104.0f);

  // Mirrored, doubled and turned by 30 degrees: the arc stays an arc,
  // clockwise, of radius 20; the circle stays a circle of radius 2.
  const Profile mirrored = ReadDxfEntities(Regression("mirrored_turned_block.dxf"));
  ASSERT_EQ(mirrored.size(), 2u);
  for (const SegmentPtr& s : mirrored) {
    ASSERT_EQ(s->kind, SegmentKind::ArcMove);
    EXPECT_TRUE(static_cast<const PSegmentArcMove&>(*s).IsClockwise());
  }
  const auto& arc = static_cast<const PSegmentArcMove&>(*mirrored[0]);
  const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
  EXPECT_NEAR(arc.start.x, -20 * c30, 1e-4);  // (10, 0) mirrored to (-20, 0), then turned
  EXPECT_NEAR(arc.start.y, -20 * s30, 1e-4);
  EXPECT_NEAR(arc.end.x, -20 * s30, 1e-4);     // (0, 10) to (0, 20), then turned
  EXPECT_NEAR(arc.end.y, 20 * c30, 1e-4);
  const auto& circle = static_cast<const PSegmentArcMove&>(*mirrored[1]);
  EXPECT_NEAR(std::hypot(circle.start.x - circle.centre.x, circle.start.y - circle.centre.y), 2, 1e-4);
}

// A vertex a rounding step behind its neighbour is that neighbour: the
// outline stays one part with one pierce.
TEST(DxfImportRegression, ANearDuplicateVertexIsTheSamePoint) {
  const Profile raw = ReadDxfEntities(Regression("polyline_backstep.dxf"));
  EXPECT_EQ(Describe(raw), "L(0,0)-(50,0) L(50,0)-(50,30) L(50,30)-(0,30) L(0,30)-(0,0) ");
  std::string error;
  const Profile path = ImportDxfFile(Regression("polyline_backstep.dxf"), 1, 0, 0, 0, 0, &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(std::count_if(path.begin(), path.end(), [](const SegmentPtr& s) { return s->IsSpindleOn(); }), 1);
}

// Hair-thin bulges: 3.75e-6 on a 223.7 mm edge strays 0.4 um from its
// chord, 6.65e-6 on a 349.5 mm edge 1.16 um. Taken as arcs their centres lay
// 13 to 15 km away, where a float holds a point to no better than a
// millimetre, and the drawings were refused as reaching beyond 1 km.
TEST(DxfImportRegression, AHairThinBulgeIsItsChord) {
  struct Case {
    const char* file;
    const char* segments;
  };
  const Case cases[] = {
      {"hairline_bulge.dxf", "L(0,0)-(223.7,0) L(223.7,0)-(223.7,100) L(223.7,100)-(0,100) L(0,100)-(0,0) "},
      {"hairline_bulge_long.dxf", "L(0,0)-(349.5,0) L(349.5,0)-(349.5,100) L(349.5,100)-(0,100) L(0,100)-(0,0) "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Profile raw = ReadDxfEntities(Regression(c.file));
    EXPECT_EQ(Describe(raw), c.segments);
    std::string error;
    const Profile path = ImportDxfFile(Regression(c.file), 1, 0, 0, 0, 0, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(std::count_if(path.begin(), path.end(), [](const SegmentPtr& s) { return s->IsSpindleOn(); }), 1);
  }
}

}  // namespace

namespace {

bool SameBoxBits(const Rect& a, const Rect& b) { return std::memcmp(&a, &b, sizeof(Rect)) == 0; }

// The import hands its chained path to the part list with the boxes it holds
// instead of having every box worked out again: each step before the parts
// are built must leave every segment's box as its fields give it, bit for
// bit. The corpus and a drawing whose chain turns arcs round, far from the
// origin so that the move to the origin changes every box.
TEST(DxfImportRegression, TheChainedPathKeepsEveryBoxCurrent) {
  std::vector<std::pair<std::string, Profile>> drawings;
  // Two arcs met end to end (the second is turned to follow the first), a
  // line pair that merges, and a circle with a hole, all far out.
  drawings.emplace_back("own", Read("boxes",
                                    "0\nARC\n8\n0\n10\n1000.5\n20\n-700.25\n40\n10\n50\n0\n51\n90\n"
                                    "0\nARC\n8\n0\n10\n1000.5\n20\n-680.25\n40\n10\n50\n270\n51\n180\n" +
                                        LwPolyline({{990, -750, 0}, {1000, -750, 0.4}, {1010, -750, 0}, {1010, -760, 0},
                                                    {990, -760, -0.3}},
                                                   true) +
                                        "0\nCIRCLE\n8\n0\n10\n1200.125\n20\n-650\n40\n30\n"
                                        "0\nCIRCLE\n8\n0\n10\n1200.125\n20\n-650\n40\n5.5\n"));
  const fs::path dir = fs::path(ZU_CORPUS_DIR) / "dxf";
  if (fs::is_directory(dir)) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      try {
        drawings.emplace_back(entry.path().filename().string(), ReadDxfEntities(entry.path().string(), 1));
      } catch (const std::exception&) {
        // A refused file has no path to build.
      }
    }
  }
  int arcs = 0;
  for (auto& [name, drawing] : drawings) {
    SCOPED_TRACE(name);
    // The import's steps up to the build.
    drawing.MergeCollinearMoves();
    Profile path = ChainDrawingSegments(std::move(drawing), SegmentBoxes::Current);
    path.Translate(-path.bounds.min);
    path.MergeCollinearMoves(SegmentBoxes::Current);
    Rect united;
    for (const SegmentPtr& s : path) {
      SegmentPtr fresh = s->CloneSegment();
      fresh->UpdateBounds();
      EXPECT_TRUE(SameBoxBits(s->bounds, fresh->bounds)) << Describe(path);
      arcs += s->kind == SegmentKind::ArcMove;
      united.Grow(fresh->bounds);
    }
    EXPECT_TRUE(SameBoxBits(path.bounds, united));
  }
  EXPECT_GT(arcs, 4);
}

}  // namespace
