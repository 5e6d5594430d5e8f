// Every contour of a drawing is cut at the kerf, whatever the drawing: the
// arc-keeping offset is held to a polygon offset of each contour and, where
// they disagree, the polygon offset's loops are cut instead and the
// operator is told which part. The drawings in tests/data/parts/kerf-cases
// each once had a contour cut wrong by the arc-keeping offset alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "KerfCases.h"
#include "core/Translation.h"
#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"
#include "parts/CncProgram.h"
#include "parts/PartProfile.h"
#include "parts/KerfPolygonCheck.h"
#include "parts/ProfileSegment.h"
#include "support/KerfPolygonReference.h"
#include "support/KerfTestShapes.h"
#include "support/ProgramTestSupport.h"

namespace {

void Load(const std::string& file, float kerf, CncProgram& program) {
  GcInterpreter interpreter;
  GcDOM document;
  ASSERT_EQ(interpreter.LoadFile(file, document), kGcProgramEnd);
  ASSERT_TRUE(program.SetKerf(kerf, false));
  ASSERT_TRUE(program.SetDocument(std::move(document)));
}

using kerf_cases::KerfCase;
using kerf_cases::kCases;

TEST(KerfPolygonNet, EveryContourIsCutAtTheKerfWithThePolygonOffsetsLoopsAndArea) {
  for (const KerfCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.file << " at a kerf of " << c.kerf);
    const std::string file = std::string(ZU_TEST_DATA_DIR) + "/parts/kerf-cases/" + c.file;
    CncProgram bare;
    Load(file, 0.0f, bare);
    CncProgram kerfed;
    Load(file, c.kerf, kerfed);
    kerf_reference::ExpectCutAtTheKerf(bare, kerfed, c.kerf);
    if (c.exact) {
      EXPECT_TRUE(kerfed.LastKerfResult().warnings.empty()) << KerfWarningText(kerfed.LastKerfResult().warnings[0].kind);
      for (const PartTreeNode* node : kerfed.processed.AllNodes()) {
        if (node->empty() || !node->closed) continue;
        EXPECT_TRUE(std::all_of(node->begin(), node->end(),
                                [](const SegmentPtr& s) { return s->kind == SegmentKind::ArcMove; }))
            << node->name << " is not cut as arcs";
      }
    }
    // Every contour cut is one closed loop, whole from its pierce to its end.
    for (const PartTreeNode* node : kerfed.processed.AllNodes()) {
      if (node->empty()) continue;
      EXPECT_TRUE(node->closed && node->front()->start.XY().AlmostEqual(node->back()->end.XY()))
          << node->name << " is cut as an open piece";
    }
    const std::vector<KerfWarning>& said = kerfed.LastKerfResult().warnings;
    if (c.split) {
      const bool splitSaid = std::any_of(said.begin(), said.end(),
                                         [](const KerfWarning& w) { return w.kind == KerfWarningKind::ContourSplit; });
      EXPECT_TRUE(splitSaid) << "the loops are cut without saying the contour is narrower than twice the kerf";
    }
    // Nothing with room is left out or cut without kerf; a contour whose path
    // was remade is named, and the place given lies on its new path.
    for (const KerfWarning& w : kerfed.LastKerfResult().warnings) {
      EXPECT_NE(w.kind, KerfWarningKind::OffsetFailed) << w.part << ": " << w.detail;
      EXPECT_NE(w.kind, KerfWarningKind::ContourVanished) << w.part;
      if (w.kind != KerfWarningKind::PolygonOffsetCut) continue;
      const std::vector<const PartTreeNode*> cut = kerf_reference::CutFor(kerfed, w.part);
      ASSERT_FALSE(cut.empty()) << w.part;
      EXPECT_TRUE(cut.front()->back()->end.XY().AlmostEqual(w.position)) << w.part;
    }
  }
}

}  // namespace

namespace {

// A triangle with a line drawn out from one corner and halfway back along
// itself: the kerf path goes round the line's end at the kerf, and never
// across it.
TEST(KerfPolygonNet, ALineDrawnOutAndBackIsCutRoundAtTheKerf) {
  const char* kSpur =
      "G21 G90\nG0 X0 Y0\nM3\nG1 X40 Y0 F2000\nG1 X20 Y30\nG1 X10 Y45\nG1 X15 Y37.5\nG1 X0 Y0\nM5\nM30\n";
  for (const float kerf : {0.5f, 1.5f}) {
    SCOPED_TRACE(kerf);
    CncProgram bare;
    ASSERT_TRUE(bare.SetKerf(0.0f, false));
    ASSERT_TRUE(bare.SetDocument(program_test::ReadDocument(kSpur)));
    CncProgram kerfed;
    ASSERT_TRUE(kerfed.SetKerf(kerf, false));
    ASSERT_TRUE(kerfed.SetDocument(program_test::ReadDocument(kSpur)));
    kerf_reference::ExpectCutAtTheKerf(bare, kerfed, kerf);
    // The offset along the line and back turns its ends into a bridge across
    // the line's end: the path is remade, and the part is named.
    const std::vector<KerfWarning>& warnings = kerfed.LastKerfResult().warnings;
  ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].kind, KerfWarningKind::PolygonOffsetCut) << warnings[0].detail;
    EXPECT_EQ(warnings[0].part, std::string(Translate("part")) + "1");
  }
}

}  // namespace

namespace {

Profile Path(std::initializer_list<Point> points) {
  Profile p;
  p.closed = true;
  for (const Point& q : points) p.push_back(std::make_unique<PSegmentLinearMove>(1, Position(q.x, q.y, 0, 0, 0, 0), 0.0f));
  p.LinkSegments();
  p.UpdateBounds();
  return p;
}

TEST(KerfPolygonCheck, APathThroughTheDrawingDisagrees) {
  // A square with a line out from its top edge and straight back.
  const Profile drawn = Path({{10, 0}, {10, 10}, {5, 10}, {5, 20}, {5, 10}, {0, 10}, {0, 0}});
  const KerfPolygonCheck check(drawn, 1.0f, true);
  const Profile around = Path({{11, -1}, {11, 11}, {6, 11}, {6, 21}, {4, 21}, {4, 11}, {-1, 11}, {-1, -1}});
  const Profile across = Path({{11, -1}, {11, 11}, {6, 11}, {6, 20}, {4, 20}, {4, 11}, {-1, 11}, {-1, -1}});
  EXPECT_TRUE(check.Agrees({&around}, {}));
  EXPECT_FALSE(check.Agrees({&across}, {}));
}

// A round hole's leads are held to its circle without a check made of it:
// for every piece a lead is made of, near the circle or far inside it, the
// circle alone says what the check of the hole says.
TEST(KerfPolygonCheck, ARoundHolesCircleAloneSaysWhatItsCheckSays) {
  const float cx = 20.5f, cy = -7.25f, radius = 6;
  PartProfile hole;
  kerftest::Circle(hole, cx, cy, radius, false);
  int clear = 0, near = 0;
  for (const float kerf : {0.5f, 1.5f}) {
    const KerfPolygonCheck check(hole, kerf, false);
    std::vector<SegmentPtr> pieces;
    std::vector<Point> starts;
    for (int i = 0; i < 8; ++i) {
      const double t = i * line_arc::kTwoPi / 8 + 0.2;
      const Point u(static_cast<float>(std::cos(t)), static_cast<float>(std::sin(t)));
      const Point centre(cx, cy);
      // Radial lines from the middle to within a little less or more than
      // the kerf of the drawing, and lines across the hole's edge.
      for (const float share : {0.97f, 1.0f, 1.03f}) {
        const Point end = centre + u * (radius - share * kerf);
        starts.push_back(centre + u * 0.5f);
        pieces.push_back(std::make_unique<PSegmentLinearMove>(-1, Position(end.x, end.y, 0, 0, 0, 0), 0.0f));
      }
      starts.push_back(centre + u * (radius - 2));
      const Point across = centre + u * (radius + 1) + Point(-u.y, u.x) * 2.0f;
      pieces.push_back(std::make_unique<PSegmentLinearMove>(-1, Position(across.x, across.y, 0, 0, 0, 0), 0.0f));
      // Arcs of lead-ins either way round, of a half turn and of three
      // quarters, whose sweep reaches towards the edge (to a little less or
      // more than the kerf of it) or turns away: in the hole, and outside
      // the circle as a round part's.
      for (const float lead : {1.0f, 2.0f, -1.0f, -2.0f}) {
        for (const auto& [clockwise, share] : {std::pair{false, 0.97f}, {false, 1.03f}, {true, 0.97f}, {true, 1.03f}}) {
          const Point about = centre + u * (lead > 0 ? radius - share * kerf - lead : radius + share * kerf - lead);
          for (const double turn : {line_arc::kPi, 1.5 * line_arc::kPi}) {
            const double facing = lead > 0 ? t : t + line_arc::kPi;  // the circle's way
            const double from = facing + (clockwise ? 0.5 * line_arc::kPi : -0.5 * line_arc::kPi);
            const double to = from + (clockwise ? -turn : turn);
            const float r = std::fabs(lead);
            const auto at = [&](double a) {
              return about + Point(static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))) * r;
            };
            const Point start = at(from);
            const Point end = at(to);
            starts.push_back(start);
            pieces.push_back(std::make_unique<PSegmentArcMove>(-1, Position(end.x, end.y, 0, 0, 0, 0),
                                                               Vector3(about.x, about.y, 0),
                                                               Vector3(0, 0, clockwise ? -1.0f : 1.0f), 0.0f));
          }
        }
      }
    }
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      std::vector<KerfPrimitive> path;
      AppendKerfPrimitives(*pieces[k], starts[k], Point(), path);
      const bool whole = check.KeepsClear(path);
      EXPECT_EQ(KeepsClearOfCircle(path, {cx, cy}, radius, kerf), whole) << "kerf " << kerf << " piece " << k;
      ++(whole ? clear : near);
    }
  }
  // Both answers are asked for, many times over.
  EXPECT_GT(clear, 20);
  EXPECT_GT(near, 20);
}

}  // namespace

namespace {

// A loop of the polygon offset follows the drawing's arcs as arcs about
// their centres, at the radius moved by the kerf, and begins where it passes
// nearest to the point asked for.
TEST(KerfPolygonCheck, TheLoopsKeepTheArcsTheyFollow) {
  struct ArcCase {
    const char* name;
    bool grow;
    float radius;  // the drawn arcs' radius, mm; their centres (0, 0) and (20, 0)
    float kerf;
  };
  constexpr ArcCase kArcCases[] = {{"slot, outward", true, 5.0f, 1.5f}, {"slot, inward", false, 5.0f, 1.5f},
                                   {"wide slot, inward", false, 12.0f, 0.5f}};
  for (const ArcCase& c : kArcCases) {
    SCOPED_TRACE(c.name);
    const float r = c.radius;
    Profile drawn;
    drawn.closed = true;
    // Counter-clockwise: along the bottom, round the right end, back along
    // the top and round the left end.
    drawn.push_back(std::make_unique<PSegmentLinearMove>(1, Position(20, -r, 0, 0, 0, 0), 0.0f));
    drawn.push_back(std::make_unique<PSegmentArcMove>(2, Position(20, r, 0, 0, 0, 0), Vector3(20, 0, 0),
                                                      Vector3(0, 0, 1), 0.0f));
    drawn.push_back(std::make_unique<PSegmentLinearMove>(3, Position(0, r, 0, 0, 0, 0), 0.0f));
    drawn.push_back(std::make_unique<PSegmentArcMove>(4, Position(0, -r, 0, 0, 0, 0), Vector3(0, 0, 0),
                                                      Vector3(0, 0, 1), 0.0f));
    drawn.LinkSegments();
    drawn.UpdateBounds();
    const KerfPolygonCheck check(drawn, c.kerf, c.grow);
    const Point start(10, -r);
    const std::vector<KerfPolygonCheck::Loop> loops = check.Loops(start);
    ASSERT_EQ(loops.size(), 1u);
    const Profile::SegmentList& loop = loops[0].segments;
    const float moved = c.grow ? r + c.kerf : r - c.kerf;
    int arcs = 0;
    for (const SegmentPtr& s : loop) {
      if (s->kind != SegmentKind::ArcMove) continue;
      ++arcs;
      const auto& arc = static_cast<const PSegmentArcMove&>(*s);
      const Point centre = arc.centre.XY();
      EXPECT_TRUE(centre.AlmostEqual(Point(0, 0)) || centre.AlmostEqual(Point(20, 0))) << centre.ToText();
      EXPECT_NEAR((s->start.XY() - centre).Length(), moved, 0.005f);
      EXPECT_NEAR((s->end.XY() - centre).Length(), moved, 0.005f);
      EXPECT_FALSE(arc.IsClockwise());  // the way the drawing runs
    }
    // Each half circle is one arc or two (an arc turns no more than half a
    // circle), and the straight sides stay a few lines.
    EXPECT_GE(arcs, 2);
    EXPECT_LE(static_cast<int>(loop.size()), 10);
    const Point expectedStart(10, c.grow ? -r - c.kerf : -r + c.kerf);
    EXPECT_TRUE(loop.back()->end.XY().AlmostEqual(expectedStart)) << loop.back()->end.XY().ToText();
    // The fallback where a path along the arcs fails the check: the
    // polygon's own chords, which pass it as they are.
    const std::vector<KerfPolygonCheck::Loop> chords = check.Loops(start, false);
    ASSERT_EQ(chords.size(), 1u);
    EXPECT_TRUE(std::none_of(chords[0].segments.begin(), chords[0].segments.end(),
                             [](const SegmentPtr& s) { return s->kind == SegmentKind::ArcMove; }));
    EXPECT_TRUE(chords[0].segments.back()->end.XY().AlmostEqual(expectedStart));
    EXPECT_TRUE(check.Agrees({&chords[0].segments}, {}));
  }
}

}  // namespace

namespace {

// Where no path of a contour, not even the polygon offset's own short lines,
// keeps its distance from the part, a hole is not cut, and the operator is
// told which part and where; a part's outside is cut as drawn, and named,
// never lost. Here a plate and its hole 1.5 m from the origin at a kerf of 2
// micrometres: the float coordinates there are too coarse to hold any path
// to 0.99 of so fine a kerf. The plate was left out with its hole.
TEST(KerfPolygonNet, AContourNoPathKeepsItsDistanceFromIsSaidAndOnlyAHoleIsLeftOut) {
  const char* kPlate =
      "G21 G90\n"
      "G0 X1400 Y1400\nM3\nG1 X1400 Y1600 F2000\nG1 X1600 Y1600\nG1 X1600 Y1400\nG1 X1400 Y1400\nM5\n"
      "G0 X1500 Y1500\nM3\nG1 X1510 Y1500\nG1 X1510 Y1510\nG1 X1500 Y1510\nG1 X1500 Y1500\nM5\nM30\n";
  SetLanguage("pt");
  CncProgram kerfed;
  ASSERT_TRUE(kerfed.SetKerf(0.002f, false));
  ASSERT_TRUE(kerfed.SetDocument(program_test::ReadDocument(kPlate)));
  const std::vector<KerfWarning>& warnings = kerfed.LastKerfResult().warnings;
  const auto said = [&](KerfWarningKind kind) {
    return std::find_if(warnings.begin(), warnings.end(), [kind](const KerfWarning& w) { return w.kind == kind; });
  };
  ASSERT_EQ(warnings.size(), 2u);
  const auto hole = said(KerfWarningKind::ContourNotCut);
  ASSERT_NE(hole, warnings.end());
  EXPECT_STREQ(KerfWarningText(hole->kind),
               "Nenhum caminho do kerf mantém a distância da peça: este contorno não é cortado.");
  EXPECT_NEAR(hole->position.x, 1505.0f, 0.01f);
  EXPECT_NEAR(hole->position.y, 1505.0f, 0.01f);
  const auto plate = said(KerfWarningKind::OffsetFailed);
  ASSERT_NE(plate, warnings.end());
  EXPECT_NE(plate->part, hole->part);
  for (const PartTreeNode* node : kerfed.processed.AllNodes()) {
    if (node->name == hole->part) {
      EXPECT_TRUE(node->empty()) << "the hole is cut";
    } else {
      ASSERT_FALSE(node->empty()) << "the plate is lost";
      EXPECT_FLOAT_EQ(node->bounds.min.x, 1400.0f) << "the plate is cut as drawn";
      EXPECT_FLOAT_EQ(node->bounds.max.y, 1600.0f);
    }
  }
}

}  // namespace
