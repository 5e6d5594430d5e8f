#include "parts/DrawingChain.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

SegmentPtr L(float x1, float y1, float x2, float y2) {
  return std::make_unique<PSegmentLinearMove>(Position(x1, y1, 0, 0, 0, 0), Position(x2, y2, 0, 0, 0, 0));
}

// One letter per segment: '+' torch on, '-' torch off, 'L' line, 'A' arc,
// each followed by its start and end for moves, or its position for switches.
std::string Describe(const Profile& p) {
  std::string out;
  char buf[96];
  for (const SegmentPtr& s : p) {
    if (s->kind == SegmentKind::Spindle) {
      std::snprintf(buf, sizeof buf, "%c(%g,%g) ", s->IsSpindleOn() ? '+' : '-', s->end.x, s->end.y);
    } else {
      std::snprintf(buf, sizeof buf, "%c(%g,%g)-(%g,%g) ", s->kind == SegmentKind::ArcMove ? 'A' : 'L',
                    s->start.x, s->start.y, s->end.x, s->end.y);
    }
    out += buf;
  }
  return out;
}

struct ChainCase {
  const char* name;
  std::vector<std::array<float, 4>> lines;
  const char* expected;
};

TEST(DrawingChain, LinesJoinEndToStartTurningSegmentsRound) {
  const ChainCase cases[] = {
      {"one line", {{0, 0, 10, 0}}, "+(0,0) L(0,0)-(10,0) -(10,0) "},
      {"second reversed", {{0, 0, 10, 0}, {20, 0, 10, 0}}, "+(0,0) L(0,0)-(10,0) L(10,0)-(20,0) -(20,0) "},
      // Boxes of +-0.001 about each end: 0.0015 apart still overlap.
      {"gap inside tolerance", {{0, 0, 10, 0}, {10.0015f, 0, 20, 0}},
       "+(0,0) L(0,0)-(10,0) L(10.0015,0)-(20,0) -(20,0) "},
      {"gap beyond tolerance", {{0, 0, 10, 0}, {10.003f, 0, 20, 0}},
       "+(0,0) L(0,0)-(10,0) -(10,0) +(10.003,0) L(10.003,0)-(20,0) -(20,0) "},
      {"square in any order and direction",
       {{0, 0, 10, 0}, {0, 10, 10, 10}, {0, 0, 0, 10}, {10, 10, 10, 0}},
       "+(0,0) L(0,0)-(10,0) L(10,0)-(10,10) L(10,10)-(0,10) L(0,10)-(0,0) -(0,0) "},
      {"empty", {}, ""},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    Profile drawing;
    for (const auto& l : c.lines) {
      drawing.push_back(L(l[0], l[1], l[2], l[3]));
    }
    const Profile chained = ChainDrawingSegments(drawing);
    EXPECT_EQ(Describe(chained), c.expected);
    EXPECT_FALSE(chained.closed);
    EXPECT_EQ(drawing.size(), c.lines.size());  // the drawing is left alone
  }
}

TEST(DrawingChain, FullCirclesComeFirstAndReachedArcsAreReversed) {
  Profile drawing;
  drawing.push_back(L(0, 0, 10, 0));
  drawing.push_back(std::make_unique<PSegmentArcMove>(Position(20, 5, 0, 0, 0, 0), Position(20, 5, 0, 0, 0, 0),
                                                      Vector3(22, 5, 0), Vector3(0, 0, -1), 0));
  // Reached at (10, 0): runs back to (20, 0) about (15, 0) with the normal negated.
  drawing.push_back(std::make_unique<PSegmentArcMove>(Position(20, 0, 0, 0, 0, 0), Position(10, 0, 0, 0, 0, 0),
                                                      Vector3(15, 0, 0), Vector3(0, 0, 1), 0));
  const Profile chained = ChainDrawingSegments(drawing);
  EXPECT_EQ(Describe(chained),
            "+(20,5) A(20,5)-(20,5) -(20,5) +(0,0) L(0,0)-(10,0) A(10,0)-(20,0) -(20,0) ");
  const auto& arc = static_cast<const PSegmentArcMove&>(*chained[5]);
  EXPECT_EQ(arc.normal.z, -1.0f);
  // Torch switches start at zero until linked, so the box includes the origin.
  EXPECT_EQ(chained.bounds.min.x, 0.0f);
  EXPECT_EQ(chained.bounds.min.y, 0.0f);
}

TEST(DrawingChain, ThreeSegmentsAtOnePointContinueWithTheEarliest) {
  Profile drawing;
  drawing.push_back(L(0, 0, 10, 0));
  drawing.push_back(L(10, 0, 10, 10));
  drawing.push_back(L(10, 0, 20, 0));
  EXPECT_EQ(Describe(ChainDrawingSegments(drawing)),
            "+(0,0) L(0,0)-(10,0) L(10,0)-(10,10) -(10,10) +(10,0) L(10,0)-(20,0) -(20,0) ");
}

TEST(DrawingChain, ManySegmentsChainThroughADeepIndex) {
  // A 2000-sided polygon, every other edge drawn backwards, listed shuffled
  // by a fixed stride: one chain, all edges used once.
  constexpr int kSides = 2000;
  std::vector<std::array<float, 4>> edges;
  for (int i = 0; i < kSides; ++i) {
    const double a0 = 2 * 3.14159265358979 * i / kSides;
    const double a1 = 2 * 3.14159265358979 * (i + 1) / kSides;
    std::array<float, 4> e{float(100 * std::cos(a0)), float(100 * std::sin(a0)), float(100 * std::cos(a1)),
                           float(100 * std::sin(a1))};
    if (i == kSides - 1) {
      e[2] = edges[0][0];
      e[3] = edges[0][1];
    }
    if (i % 2 == 1) {
      std::swap(e[0], e[2]);
      std::swap(e[1], e[3]);
    }
    edges.push_back(e);
  }
  Profile drawing;
  for (int k = 0; k < kSides; ++k) {
    const auto& e = edges[(k * 7) % kSides];
    drawing.push_back(L(e[0], e[1], e[2], e[3]));
  }
  const Profile chained = ChainDrawingSegments(drawing);
  ASSERT_EQ(chained.size(), static_cast<std::size_t>(kSides + 2));
  for (std::size_t i = 2; i + 1 < chained.size(); ++i) {
    EXPECT_LT((chained[i]->start - chained[i - 1]->end).Length(), 0.002f) << i;
  }
}

// Ends are looked up by the small square of the table they lie in: two that
// meet across a border of those squares (1/64 mm, here at 0.015625 and at
// -0.015625) still meet, and a drawing whose segments are taken rather than
// cloned chains the same, junctions included.
TEST(DrawingChain, EndsMeetAcrossCellBordersAndTakenSegmentsChainAlike) {
  const ChainCase cases[] = {
      {"border at 1/64", {{-5, 0, 0.0155f, 0}, {0.0161f, 0, 5, 0}},
       "+(-5,0) L(-5,0)-(0.0155,0) L(0.0161,0)-(5,0) -(5,0) "},
      {"border below zero", {{0, -5, -0.0155f, -0.0155f}, {0, 5, -0.0161f, -0.0161f}},
       "+(0,-5) L(0,-5)-(-0.0155,-0.0155) L(-0.0161,-0.0161)-(0,5) -(0,5) "},
      {"junction of three", {{0, 0, 10, 0}, {10, 0, 10, 10}, {10, 0, 20, 0}},
       "+(0,0) L(0,0)-(10,0) L(10,0)-(10,10) -(10,10) +(10,0) L(10,0)-(20,0) -(20,0) "},
      {"far from the origin", {{1.0e8f, 0, 0, 0}, {0, 0, 5, 5}},
       "+(1e+08,0) L(1e+08,0)-(0,0) L(0,0)-(5,5) -(5,5) "},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    Profile drawing;
    for (const auto& l : c.lines) drawing.push_back(L(l[0], l[1], l[2], l[3]));
    EXPECT_EQ(Describe(ChainDrawingSegments(drawing)), c.expected);
    EXPECT_EQ(Describe(ChainDrawingSegments(std::move(drawing))), c.expected);
  }
}

}  // namespace

// A drawing whose boxes are current keeps them through the chaining: the
// torch switches and the segments turned round get theirs, and the path's
// bounds (the origin included, from the switches) come out as a full refresh
// makes them.
TEST(DrawingChain, KeptBoxesEndAsAFullRefreshWouldMakeThem) {
  Profile drawing;
  drawing.push_back(L(10, 10, 20, 10));
  drawing.push_back(L(30, 15, 20, 10));  // turned round
  drawing.push_back(std::make_unique<PSegmentArcMove>(Position(30, 15, 0, 0, 0, 0), Position(30, 25, 0, 0, 0, 0),
                                                      Vector3(30, 20, 0), Vector3(0, 0, 1), 0));
  // A full circle, framed by switches of its own.
  drawing.push_back(std::make_unique<PSegmentArcMove>(Position(60, 40, 0, 0, 0, 0), Position(60, 40, 0, 0, 0, 0),
                                                      Vector3(55, 40, 0), Vector3(0, 0, 1), 0));
  drawing.UpdateBounds();
  const Profile full = ChainDrawingSegments(drawing);
  const Profile kept = ChainDrawingSegments(std::move(drawing), SegmentBoxes::Current);
  ASSERT_EQ(Describe(kept), Describe(full));
  const auto same = [](const Rect& x, const Rect& y) {
    return x.min.x == y.min.x && x.min.y == y.min.y && x.max.x == y.max.x && x.max.y == y.max.y;
  };
  for (std::size_t i = 0; i < full.size(); ++i) EXPECT_TRUE(same(kept[i]->bounds, full[i]->bounds)) << i;
  EXPECT_TRUE(same(kept.bounds, full.bounds));
  EXPECT_EQ(kept.bounds.min.x, 0.0f);
  EXPECT_EQ(kept.bounds.max.x, 60.0f);
  EXPECT_NEAR(kept.bounds.max.y, 45.0f, 1e-4f);  // the top of the full circle
}
