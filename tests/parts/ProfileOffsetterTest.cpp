#include "parts/ProfileOffsetter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/KerfTestShapes.h"
#include "parts/Profile.h"
#include "parts/ProfileSegment.h"

namespace {

using kerftest::Circle;
using kerftest::ContourBuilder;
using kerftest::Square;

enum class Variant { Trimmed, Collapsing };

Profile Offset(const Profile& source, float d, Variant v) {
  ProfileOffsetter offsetter(source);
  if (v == Variant::Trimmed) {
    offsetter.OffsetTrimmed(d);
  } else {
    offsetter.OffsetCollapsing(d);
  }
  return offsetter.ToProfile();
}

int CountKind(const Profile& p, SegmentKind kind) {
  int n = 0;
  for (const auto& s : p) n += s->kind == kind ? 1 : 0;
  return n;
}

void ExpectBounds(const Profile& p, float x0, float y0, float x1, float y1, float tol = 2e-3f) {
  EXPECT_NEAR(p.bounds.min.x, x0, tol);
  EXPECT_NEAR(p.bounds.min.y, y0, tol);
  EXPECT_NEAR(p.bounds.max.x, x1, tol);
  EXPECT_NEAR(p.bounds.max.y, y1, tol);
}

// Every segment starts where the previous one ends, and no coordinate is NaN.
void ExpectContinuous(const Profile& p) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    const ProfileSegment& s = *p[i];
    EXPECT_TRUE(std::isfinite(s.end.x) && std::isfinite(s.end.y)) << i;
    const ProfileSegment& prev = *p[i == 0 ? p.size() - 1 : i - 1];
    EXPECT_EQ(s.start.XY().x, prev.end.x) << i;
    EXPECT_EQ(s.start.XY().y, prev.end.y) << i;
  }
}

// Squares and circles come out at the exact size, both ways: a positive kerf
// widens a clockwise (outer) contour and narrows a counter-clockwise hole.
TEST(ProfileOffsetter, SquaresAndCirclesToExactSize) {
  struct Case {
    const char* name;
    bool circle;
    bool clockwise;
    Variant variant;
    float d;
    float x0, y0, x1, y1;  // expected bounds
  };
  const Case cases[] = {
      {"cw square trimmed", false, true, Variant::Trimmed, 1, -1, -1, 11, 11},
      {"ccw square collapsing", false, false, Variant::Collapsing, 1, 1, 1, 9, 9},
      {"cw square collapsing", false, true, Variant::Collapsing, 1, -1, -1, 11, 11},
      {"ccw square trimmed", false, false, Variant::Trimmed, 1, 1, 1, 9, 9},
      {"cw square negative", false, true, Variant::Trimmed, -2, 2, 2, 8, 8},
      {"cw circle trimmed", true, true, Variant::Trimmed, 1, -6, -6, 6, 6},
      {"ccw circle collapsing", true, false, Variant::Collapsing, 1, -4, -4, 4, 4},
      {"ccw circle trimmed", true, false, Variant::Trimmed, 1.5f, -3.5f, -3.5f, 3.5f, 3.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Profile source;
    if (c.circle) {
      Circle(source, 0, 0, 5, c.clockwise);
    } else {
      Square(source, 0, 0, 10, c.clockwise);
    }
    const Profile out = Offset(source, c.d, c.variant);
    ASSERT_EQ(out.size(), source.size());
    EXPECT_TRUE(out.closed);
    ExpectBounds(out, c.x0, c.y0, c.x1, c.y1);
    ExpectContinuous(out);
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i]->kind, source[i]->kind);
      EXPECT_EQ(out[i]->line, source[i]->line);  // line numbers survive
    }
    if (c.circle) {
      const auto& arc = static_cast<const PSegmentArcMove&>(*out[0]);
      EXPECT_NEAR(arc.Radius(), (c.x1 - c.x0) / 2, 1e-4);
      EXPECT_EQ(arc.IsClockwise(), c.clockwise);
      EXPECT_EQ(arc.centre, Vector3(0, 0, 0));
    }
  }
}

// Corner arcs stay arcs about the same centres with the offset radius, and
// the offset lines meet them end to end.
TEST(ProfileOffsetter, ArcsAreKept) {
  // Clockwise rounded square 10 x 10 with corner radius 2.
  Profile source;
  kerftest::RoundedRectangle(source, 0, 0, 10, 10, 2, true);
  for (Variant v : {Variant::Trimmed, Variant::Collapsing}) {
    SCOPED_TRACE(v == Variant::Trimmed ? "trimmed" : "collapsing");
    const Profile out = Offset(source, 1, v);
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(CountKind(out, SegmentKind::ArcMove), 4);
    for (std::size_t i = 1; i < out.size(); i += 2) {
      const auto& arc = static_cast<const PSegmentArcMove&>(*out[i]);
      const auto& src = static_cast<const PSegmentArcMove&>(*source[i]);
      EXPECT_EQ(arc.centre, src.centre);
      EXPECT_TRUE(arc.IsClockwise());
      EXPECT_NEAR((arc.start.XY() - arc.centre.XY()).Length(), 3.0f, 1e-4);
      EXPECT_NEAR(arc.Radius(), 3.0f, 1e-4);
    }
    ExpectBounds(out, -1, -1, 11, 11);
    ExpectContinuous(out);
  }
}

// A hole smaller than the kerf has nothing left to cut: a clear error, and
// the caller keeps its contour.
TEST(ProfileOffsetter, OffsetsThatVanish) {
  for (Variant v : {Variant::Trimmed, Variant::Collapsing}) {
    for (float r : {1.0f, 0.5f}) {
      SCOPED_TRACE(testing::Message() << (v == Variant::Trimmed ? "trimmed r " : "collapsing r ") << r);
      Profile hole;
      Circle(hole, 3, 3, r, false);
      try {
        Offset(hole, 1, v);
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No segments left.");
      }
    }
  }
  Profile hole;
  Circle(hole, 3, 3, 1.5f, false);
  const Profile out = Offset(hole, 1, Variant::Collapsing);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(static_cast<const PSegmentArcMove&>(*out[0]).Radius(), 0.5f, 1e-4);

  // Rapid moves and torch switches only: nothing to offset, in both variants.
  Profile rapids;
  rapids.push_back(std::make_unique<PSegmentRapidMove>(1, Position(5, 5, 0, 0, 0, 0), 0));
  rapids.push_back(std::make_unique<PSegmentSpindle>(2, Position(5, 5, 0, 0, 0, 0), SpindleClockwise));
  rapids.closed = true;
  rapids.LinkSegments();
  EXPECT_THROW(Offset(rapids, 1, Variant::Trimmed), std::runtime_error);
  EXPECT_THROW(Offset(rapids, 1, Variant::Collapsing), std::runtime_error);
}

// Rounded corners of a hole smaller than the kerf collapse; the lines then
// meet at a sharp corner.
TEST(ProfileOffsetter, CollapsedCornerArcsGiveSharpCorners) {
  Profile source;  // counter-clockwise 10 x 6 rectangle, corner radius 0.5
  kerftest::RoundedRectangle(source, 0, 0, 10, 6, 0.5f, false);
  const Profile out = Offset(source, 1, Variant::Collapsing);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(CountKind(out, SegmentKind::LinearMove), 4);
  ExpectBounds(out, 1, 1, 9, 5);
  ExpectContinuous(out);
}

// An outer contour with a concave corner rounded by a small arc: the trimmed
// variant used to turn that arc inside out, so the torch swung into the part.
// The arc now collapses and its neighbours meet at the offset corner.
TEST(ProfileOffsetter, TrimmedCollapsesSmallConcaveArcs) {
  Profile source;  // clockwise L shape, concave corner at (5, 5) rounded by 0.3
  ContourBuilder()
      .Line(0, 10)
      .Line(10, 10)
      .Line(10, 5)
      .Line(5.3f, 5)
      .Arc(5, 4.7f, 5.3f, 4.7f, false)
      .Line(5, 0)
      .Line(0, 0)
      .Build(source);
  ASSERT_LT(source.SignedArea(), 0.0f);
  const Profile out = Offset(source, 1, Variant::Trimmed);
  EXPECT_EQ(CountKind(out, SegmentKind::ArcMove), 0);
  ASSERT_EQ(out.size(), 6u);
  bool corner = false;
  for (const auto& s : out) corner = corner || (std::fabs(s->end.x - 6) < 1e-3 && std::fabs(s->end.y - 4) < 1e-3);
  EXPECT_TRUE(corner);
  ExpectBounds(out, -1, -1, 11, 11);
  ExpectContinuous(out);
}

// The hole optimizer's slower feed and the programmed z survive the offset.
TEST(ProfileOffsetter, FeedAndZAreCarried) {
  Profile source;
  ContourBuilder().Line(0, 10, -0.6f, 1.5f).Line(10, 10, 2000, 1.5f).Line(10, 0).Line(0, 0, -0.6f, 2).Build(source);
  const Profile out = Offset(source, 1, Variant::Trimmed);
  ASSERT_EQ(out.size(), 4u);
  const float feeds[] = {-0.6f, 2000, 0, -0.6f};
  const float zs[] = {1.5f, 1.5f, 0, 2};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i]->feed, feeds[i]) << i;
    EXPECT_EQ(out[i]->end.z, zs[i]) << i;
  }
  Profile circle;
  ContourBuilder().Arc(5, 0, 0, 0, false, -0.5f).Build(circle);
  const Profile hole = Offset(circle, 1, Variant::Collapsing);
  ASSERT_EQ(hole.size(), 1u);
  EXPECT_EQ(hole[0]->feed, -0.5f);
}

// Moves of no length (or shorter than the coordinate rounding) and arcs
// ending on their centre have no direction to offset along; they are left out
// and the rest of the contour is offset as if they were not there.
TEST(ProfileOffsetter, DegenerateMovesAreLeftOut) {
  struct Case {
    const char* name;
    ContourBuilder builder;
  };
  Case cases[] = {
      {"zero-length line", ContourBuilder().Line(0, 10).Line(0, 10).Line(10, 10).Line(10, 0).Line(0, 0)},
      {"line below the rounding", ContourBuilder().Line(0, 10).Line(0.0004f, 10).Line(10, 10).Line(10, 0).Line(0, 0)},
      {"arc on its centre", ContourBuilder().Line(0, 10).Arc(0, 10, 0, 10, true).Line(10, 10).Line(10, 0).Line(0, 0)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Profile square;
    c.builder.Build(square);
    ProfileOffsetter offsetter(square);
    EXPECT_EQ(offsetter.Source().size(), 4u);
    offsetter.OffsetTrimmed(1);
    const Profile out = offsetter.ToProfile();
    EXPECT_NEAR(out.bounds.min.x, -1, 1e-4);
    EXPECT_NEAR(out.bounds.max.y, 11, 1e-4);
    EXPECT_NEAR(out.SignedArea(), -2 * 144.0f, 1e-2);
  }
}

TEST(ProfileOffsetter, RecordsThatCannotBeOffsetAreRefused) {
  Profile notFinite;
  ContourBuilder().Line(0, 10).Line(std::nanf(""), 10).Line(0, 0).Build(notFinite);
  EXPECT_THROW(ProfileOffsetter{notFinite}, std::invalid_argument);

  Profile tilted;  // a half circle standing in the XZ plane
  tilted.push_back(std::make_unique<PSegmentLinearMove>(1, Position(10, 0, 0, 0, 0, 0), 0));
  tilted.push_back(std::make_unique<PSegmentArcMove>(2, Position(0, 0, 0, 0, 0, 0), Vector3(5, 0, 0),
                                                     Vector3(0, 1, 0), 0));
  tilted.closed = true;
  tilted.LinkSegments();
  EXPECT_THROW(ProfileOffsetter{tilted}, std::invalid_argument);

  Profile square;
  Square(square, 0, 0, 10, true);
  ProfileOffsetter offsetter(square);
  EXPECT_THROW(offsetter.OffsetTrimmed(std::nanf("")), std::invalid_argument);
}

// A line whose offset never meets the offset circle of the following arc,
// at a corner turning with the offset, loses the arc; the line then joins the
// next segment.
TEST(ProfileOffsetter, CollapsingRemovesAnArcTheLineCannotReach) {
  Profile source;
  ContourBuilder()
      .Line(10, 0)
      .Arc(8.5f, 1.7132f, 8.5f, 0.2f, false)  // a small bump: offset circle radius 0.513 about (8.5, 0.2)
      .Line(8.5f, 10)
      .Line(0, 10)
      .Line(0, 0)
      .Build(source);
  const Profile out = Offset(source, 1, Variant::Collapsing);
  EXPECT_EQ(CountKind(out, SegmentKind::ArcMove), 0);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_NEAR(out[0]->end.x, 7.5, 1e-3);
  EXPECT_NEAR(out[0]->end.y, 1, 1e-3);
  ExpectContinuous(out);
}

// Where the offset line reaches the arc's offset circle only past its end,
// both are extended to their crossing: a notch drawn as a quarter arc below
// an edge is followed, not cut off by the edge's offset.
TEST(ProfileOffsetter, CollapsingExtendsALineAndAnArcToTheirCrossing) {
  Profile source;
  ContourBuilder()
      .Line(10, 0)
      .Arc(14, -4, 14, 0, false)  // turns away from the line: offset circle radius 3 about (14, 0)
      .Line(14, 10)
      .Line(0, 10)
      .Line(0, 0)
      .Build(source);
  const Profile out = Offset(source, 1, Variant::Collapsing);
  ASSERT_EQ(CountKind(out, SegmentKind::ArcMove), 1);
  ASSERT_EQ(out.size(), 5u);
  // y = 1 meets the circle at x = 14 - sqrt(8); x = 13 meets it at y = -sqrt(8).
  EXPECT_NEAR(out[0]->end.x, 14 - std::sqrt(8.0f), 1e-3);
  EXPECT_NEAR(out[0]->end.y, 1, 1e-3);
  EXPECT_NEAR(out[1]->end.x, 13, 1e-3);
  EXPECT_NEAR(out[1]->end.y, -std::sqrt(8.0f), 1e-3);
  ExpectContinuous(out);
}

// Where the offset line misses the arc's offset circle at a corner turning
// against the offset, the gap between them is closed by a round of the
// offset distance about the drawn corner, and the arc stays.
TEST(ProfileOffsetter, CollapsingRoundsACornerTurningAgainstTheOffset) {
  Profile source;
  ContourBuilder()
      .Line(10, 0)
      .Arc(12, -1 - std::sqrt(5.0f), 12, -1, false)  // offset circle radius 1.236 about (12, -1)
      .Line(14, -1 - std::sqrt(5.0f))
      .Line(14, 10)
      .Line(0, 10)
      .Line(0, 0)
      .Build(source);
  const Profile out = Offset(source, 1, Variant::Collapsing);
  ASSERT_EQ(CountKind(out, SegmentKind::ArcMove), 2);
  const auto& round = static_cast<const PSegmentArcMove&>(*out[1]);
  ASSERT_EQ(round.kind, SegmentKind::ArcMove);
  EXPECT_NEAR(round.centre.x, 10, 1e-3);
  EXPECT_NEAR(round.centre.y, 0, 1e-3);
  EXPECT_TRUE(round.IsClockwise());
  EXPECT_NEAR((round.start.XY() - Point(10, 0)).Length(), 1, 1e-3);
  EXPECT_NEAR((round.end.XY() - Point(10, 0)).Length(), 1, 1e-3);
  EXPECT_EQ(out[2]->kind, SegmentKind::ArcMove);
  ExpectContinuous(out);
}

TEST(ProfileOffsetter, DumpWritesTheSourceRecords) {
  Profile source;
  ContourBuilder().Line(10, 0).Arc(10, 4, 10, 2, false).Line(0, 0).Build(source);
  const ProfileOffsetter offsetter(source);
  const std::string file = std::string(ZU_BINARY_DIR) + "/offset_dump.txt";
  ASSERT_TRUE(DumpOffsetSegments(offsetter, file));
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "0 line (0,0)-(10,0)\n1 arc (10,0)-(10,4) c (10,2)\n2 line (10,4)-(0,0)\n");
  EXPECT_FALSE(DumpOffsetSegments(offsetter, std::string(ZU_BINARY_DIR) + "/no/such/folder/x.txt"));
}

}  // namespace
