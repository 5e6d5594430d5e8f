#include "parts/PartTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <vector>

#include "core/Log.h"
#include "support/KerfTestShapes.h"
#include "parts/ClipperPath.h"
#include "parts/Lead.h"

namespace {

using kerftest::ContourBuilder;
using kerftest::Square;

std::uint32_t FloatBits(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

PartProfile SquarePart(float x0, float y0, float a, bool clockwise = true) {
  PartProfile part;
  Square(part, x0, y0, a, clockwise);
  return part;
}

// A square given by its lower-left corner and side; finds it by its box.
bool Is(const PartTreeNode& node, float x0, float y0, float a) {
  return std::fabs(node.bounds.min.x - x0) < 1e-3 && std::fabs(node.bounds.min.y - y0) < 1e-3 &&
         std::fabs(node.bounds.max.x - x0 - a) < 1e-3;
}

std::vector<const PartTreeNode*> Kids(const PartTreeNode& node) {
  std::vector<const PartTreeNode*> list;
  for (const PartTreeNode& c : node.children) list.push_back(&c);
  return list;
}

TEST(PartTree, IdenticalProfilesNest) {
  PartTree tree;
  tree.AddProfile(SquarePart(0, 0, 10));
  tree.AddProfile(SquarePart(0, 0, 10));
  ASSERT_EQ(tree.children.size(), 1u);
  EXPECT_EQ(tree.children.front().children.size(), 1u);
}

// Bounds inside another's, polygon crossing it: not contained.
TEST(PartTree, CrossingPolygonStaysSibling) {
  PartTree tree;
  PartProfile l;  // L shape 0..10, notch at the upper right
  ContourBuilder().Line(0, 10).Line(5, 10).Line(5, 5).Line(10, 5).Line(10, 0).Line(0, 0).Build(l);
  tree.AddProfile(l);
  tree.AddProfile(SquarePart(6, 6, 3));  // in the box of the L, but in its notch
  tree.AddProfile(SquarePart(1, 1, 3));  // truly inside
  ASSERT_EQ(tree.children.size(), 2u);
  EXPECT_EQ(tree.children.front().children.size(), 1u);
  EXPECT_TRUE(Is(tree.children.back(), 6, 6, 3));
}

// A later profile that surrounds an earlier top-level part takes its place
// with the earlier part as its child, and adopts the later siblings it
// contains.
TEST(PartTree, SurroundingProfileTakesThePlace) {
  PartTree tree;
  tree.AddProfile(SquarePart(-100, 0, 5));   // A: before, outside
  tree.AddProfile(SquarePart(10, 10, 5));    // B: will be surrounded
  tree.AddProfile(SquarePart(30, 30, 5));    // C: after, inside too
  tree.AddProfile(SquarePart(300, 0, 5));    // D: after, outside
  tree.AddProfile(SquarePart(0, 0, 200));    // E
  const auto top = Kids(tree);
  ASSERT_EQ(top.size(), 3u);
  EXPECT_TRUE(Is(*top[0], -100, 0, 5));
  EXPECT_TRUE(Is(*top[1], 0, 0, 200));
  EXPECT_TRUE(Is(*top[2], 300, 0, 5));
  const auto inner = Kids(*top[1]);
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_TRUE(Is(*inner[0], 10, 10, 5));
  EXPECT_TRUE(Is(*inner[1], 30, 30, 5));
  EXPECT_NEAR(top[1]->box.max.x, 200, 1e-3);
}

// Outer contour with two holes, and a part lying in the first hole.
struct Nest {
  PartTree tree;
  explicit Nest(bool innerHasHole) {
    tree.AddProfile(SquarePart(0, 0, 100));
    tree.AddProfile(SquarePart(10, 10, 40));   // hole 1
    tree.AddProfile(SquarePart(60, 60, 20));   // hole 2
    tree.AddProfile(SquarePart(20, 20, 20));   // part in hole 1
    if (innerHasHole) tree.AddProfile(SquarePart(25, 25, 5));  // its hole
    tree.AddProfile(SquarePart(200, 0, 50));   // a second part
  }
};

// A contour lies in a part only where it lies in its polygon, whether its
// box meets an edge of the part (touching it from inside, crossing it) or
// meets none (well inside, or in a notch of the part's box outside it).
TEST(PartTree, AContourNestsOnlyInsideThePartsPolygon) {
  struct Case {
    const char* name;
    float x0, y0, a;
    bool nested;
  };
  constexpr Case kCases[] = {
      {"well inside", 10, 10, 20, true},
      {"touching the left edge from inside", 0, 60, 10, true},
      {"in the inner corner, touching both edges", 40, 40, 10, true},
      {"crossing the right edge", 95, 60, 10, false},
      {"in the notch, no edge near", 60, 10, 20, false},
      {"across the notch's edge", 40, 10, 20, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // An L: the square of 100 without its lower right quarter, clockwise.
    PartProfile outer;
    ContourBuilder().Line(0, 100).Line(100, 100).Line(100, 50).Line(50, 50).Line(50, 0).Line(0, 0).Build(outer);
    PartTree tree;
    tree.AddProfile(outer);
    tree.AddProfile(SquarePart(c.x0, c.y0, c.a));
    EXPECT_EQ(tree.children.size(), c.nested ? 1u : 2u);
  }
}

// A contour clear of every edge of the part is placed by the part's edges
// that pass its first point's level to one side. Vertices of the part lying
// exactly on that level (a tip the level passes through, a flat stretch along
// it, a peak or a valley touching it) must count as the polygon's shape says,
// whichever of the two contours comes first, and whether the part's far side
// is a few edges or a long row of them (a saw-tooth), wherever along the
// outline the edges crossing the level stand.
TEST(PartTree, AContourLevelWithAVertexOfThePartNestsOnlyInsideIt) {
  using Draw = std::function<void(ContourBuilder&)>;
  struct Case {
    const char* name;
    Draw between;  // the part's outline from (0, 30) to (0, 70)
    bool nested;
  };
  // The subject: a diamond at x 10..20, y 45..55, its first point (10, 50).
  const auto diamond = [] {
    PartProfile part;
    ContourBuilder().Line(10, 50).Line(15, 55).Line(20, 50).Line(15, 45).Build(part);
    return part;
  };
  const Case cases[] = {
      {"a notch whose tip the level passes through",
       [](ContourBuilder& b) { b.Line(30, 30).Line(40, 50).Line(30, 70); }, false},
      {"a notch with a flat tip along the level",
       [](ContourBuilder& b) { b.Line(30, 30).Line(40, 50).Line(50, 50).Line(40, 70); }, false},
      {"a notch with a peak touching the level from below",
       [](ContourBuilder& b) { b.Line(30, 30).Line(35, 50).Line(40, 30).Line(45, 30).Line(45, 70); }, false},
      {"a notch with a valley touching the level from above",
       [](ContourBuilder& b) { b.Line(45, 30).Line(45, 70).Line(40, 70).Line(35, 50).Line(30, 70); }, false},
      {"a notch with a flat stretch ending on the level",
       [](ContourBuilder& b) { b.Line(30, 30).Line(30, 40).Line(40, 50).Line(50, 50).Line(50, 70); }, false},
      {"no notch, only the far side's vertex on the level", [](ContourBuilder&) {}, true},
  };
  // From (100, 100) down to (100, 0), each with a vertex on the diamond's level.
  const Draw farSides[] = {
      [](ContourBuilder& b) { b.Line(90, 50).Line(100, 0); },
      [](ContourBuilder& b) {
        for (int i = 1; i <= 40; ++i) b.Line(i % 2 == 0 ? 100.0f : 95.0f, 100.0f - 2.5f * static_cast<float>(i));
      },
  };
  constexpr int kMostTopPoints = 20;  // more than a run of edges looked at as one
  for (const Case& c : cases) {
    for (const Draw& farSide : farSides) {
      for (int topPoints = 0; topPoints <= kMostTopPoints; ++topPoints) {
        for (const bool partFirst : {true, false}) {
          SCOPED_TRACE(std::string(c.name) + (&farSide == &farSides[0] ? ", a dent" : ", a saw-tooth") + ", " +
                       std::to_string(topPoints) + " points on top" + (partFirst ? ", part first" : ", diamond first"));
          PartProfile outer;
          ContourBuilder b;
          b.Line(0, 30);
          c.between(b);
          b.Line(0, 70).Line(0, 100);
          // Points along the top shift the far side's edges along the outline.
          for (int k = 1; k <= topPoints; ++k) b.Line(100.0f * static_cast<float>(k) / (kMostTopPoints + 1), 100);
          b.Line(100, 100);
          farSide(b);
          b.Line(0, 0).Build(outer);
          PartTree tree;
          if (partFirst) tree.AddProfile(outer);
          tree.AddProfile(diamond());
          if (!partFirst) tree.AddProfile(outer);
          EXPECT_EQ(tree.children.size(), c.nested ? 1u : 2u);
        }
      }
    }
  }
}

// A program in wrong units can hold contours far beyond the polygon
// clipper's integer range; the containment test must still decide instead of
// failing the whole load.
TEST(PartTree, ContourBeyondTheClipperRangeStillNests) {
  PartTree tree;
  tree.AddProfile(SquarePart(0, 0, 1e14f));
  EXPECT_NO_THROW(tree.AddProfile(SquarePart(10, 10, 1)));
  ASSERT_EQ(tree.children.size(), 1u);
  EXPECT_EQ(tree.children.front().children.size(), 1u);
}

// A lone contour runs clockwise and is a part, unless its area stays zero
// (or positive) either way round: then it is a hole. Its direction is asked
// again after it is turned, never taken as flipped by the turn: a walk the
// other way along arcs meets other points and may sum to anything near zero.
TEST(PartTree, ALoneContourIsAPartOnlyWhenItTurnsClockwise) {
  struct Case {
    const char* name;
    std::function<void(ContourBuilder&)> draw;
    std::optional<PartType> type;  // none: as the areas come out
  };
  const Case cases[] = {
      {"clockwise square", [](ContourBuilder& b) { b.Line(0, 10).Line(10, 10).Line(10, 0).Line(0, 0); }, PartOuter},
      {"counter-clockwise square", [](ContourBuilder& b) { b.Line(10, 0).Line(10, 10).Line(0, 10).Line(0, 0); },
       PartOuter},
      {"out and back, no area", [](ContourBuilder& b) { b.Line(10, 0).Line(5, 0).Line(0, 0); }, PartHole},
      {"a half circle out and back in two arcs",
       [](ContourBuilder& b) { b.Arc(10, 0, 5, 0, false).Arc(5, -5, 5, 0, true).Arc(0, 0, 5, 0, true); },
       std::nullopt},
      {"a tiny arc out and back",
       [](ContourBuilder& b) { b.Arc(0.004f, 0, 0.002f, 0, false).Arc(0.002f, -0.002f, 0.002f, 0, true).Line(0, 0); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartProfile part;
    ContourBuilder b;
    c.draw(b);
    b.Build(part);
    const Position firstEnd = part.front()->end;
    const float before = part.SignedArea();
    PartTree tree;
    tree.AddProfile(part);
    tree.ClassifyChildren();
    ASSERT_EQ(tree.children.size(), 1u);
    const PartTreeNode& node = tree.children.front();
    if (c.type) {
      EXPECT_EQ(node.type, *c.type);
    }
    // Turned exactly when it did not run clockwise; then the type follows
    // the area of the contour as it runs now.
    EXPECT_EQ(!(node.front()->end == firstEnd), !(before < 0.0f));
    EXPECT_EQ(node.type == PartOuter, node.SignedArea() < 0.0f) << "area before " << before;
  }
}

TEST(PartTree, HolesAreChildrenAndCutBeforeTheirPart) {
  Nest nest(false);
  PartTree& tree = nest.tree;
  ASSERT_TRUE(tree.LiftNestedParts());
  tree.ClassifyChildren();
  ASSERT_EQ(tree.children.size(), 2u);
  const PartTreeNode& outer = tree.children.front();
  EXPECT_EQ(outer.type, PartOuter);
  EXPECT_TRUE(outer.IsClockwise());
  ASSERT_EQ(outer.children.size(), 2u);
  for (const PartTreeNode& hole : outer.children) EXPECT_FALSE(hole.IsClockwise());
  // A plain part lying in a hole stays there (depth 3). The hole is still a
  // hole (cut with its leads and kerf inside), and the part in it is a part:
  // clockwise, so that its kerf and leads lie outside it, not in it.
  const PartTreeNode& hole1 = outer.children.front();
  EXPECT_EQ(hole1.type, PartHole);
  ASSERT_EQ(hole1.children.size(), 1u);
  EXPECT_EQ(hole1.children.front().type, PartOuter);
  EXPECT_TRUE(hole1.children.front().IsClockwise());
  EXPECT_EQ(outer.children.back().type, PartHole);

  // Cutting every node after its children: holes before their part.
  std::vector<int> cut;
  tree.Visit([&](PartTreeNode& node, PartTreeNode::VisitPhase phase) {
    if (phase == PartTreeNode::VisitPhase::AfterChildren && &node != &tree) cut.push_back(node.Id());
  });
  const auto pos = [&](int id) { return std::find(cut.begin(), cut.end(), id) - cut.begin(); };
  for (const PartTreeNode& hole : outer.children) EXPECT_LT(pos(hole.Id()), pos(outer.Id()));
  EXPECT_EQ(static_cast<int>(cut.size()), tree.CountNodes() - 1);
}

// A part in a hole that has holes of its own moves to the root, just before
// the part that held it.
TEST(PartTree, NestedPartWithHolesIsLifted) {
  Nest nest(true);
  PartTree& tree = nest.tree;
  const int before = tree.CountNodes();
  ASSERT_TRUE(tree.LiftNestedParts());
  EXPECT_EQ(tree.CountNodes(), before);  // nothing lost
  const auto top = Kids(tree);
  ASSERT_EQ(top.size(), 3u);
  EXPECT_TRUE(Is(*top[0], 20, 20, 20));
  EXPECT_EQ(top[0]->children.size(), 1u);
  EXPECT_TRUE(Is(*top[1], 0, 0, 100));
  EXPECT_TRUE(Is(*top[2], 200, 0, 50));
  EXPECT_TRUE(top[1]->children.front().children.empty());
}

// Part, hole, part, hole, part: the part in the first hole is lifted with
// its hole, and the hole is not lifted on its own (as a part it made the
// small part in it a hole, left out as smaller than the kerf).
TEST(PartTree, AHoleIsNeverLiftedAsAPart) {
  PartTree tree;
  for (int i = 0; i < 5; ++i) tree.AddProfile(SquarePart(10.0f * i, 10.0f * i, 100.0f - 20.0f * i));
  ASSERT_TRUE(tree.LiftNestedParts());
  tree.ClassifyChildren();
  const auto top = Kids(tree);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_TRUE(Is(*top[0], 20, 20, 60));
  EXPECT_TRUE(Is(*top[1], 0, 0, 100));
  const PartType expected[] = {PartOuter, PartHole, PartOuter};
  const PartTreeNode* node = top[0];
  for (const PartType type : expected) {
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->type, type);
    EXPECT_EQ(node->IsClockwise(), type == PartOuter);
    node = node->children.empty() ? nullptr : &node->children.front();
  }
  EXPECT_EQ(node, nullptr);
  ASSERT_EQ(top[1]->children.size(), 1u);
  EXPECT_TRUE(top[1]->children.front().children.empty());
}

// Rings in rings make every pair of lifted parts a containment to test, the
// slow case of a drawing: a cancel stops it with every part still there, and
// without one the innermost ring is cut first.
TEST(PartTree, LiftingDeepRingsStopsOnCancelAndLosesNothing) {
  auto rings = [](PartTree& tree) {
    for (int i = 0; i < 10; ++i) tree.AddProfile(SquarePart(2.0f * i, 2.0f * i, 100.0f - 4.0f * i));
  };
  PartTree cancelled;
  rings(cancelled);
  const int before = cancelled.CountNodes();
  const std::atomic<bool> cancel{true};
  EXPECT_FALSE(cancelled.LiftNestedParts(&cancel));
  EXPECT_EQ(cancelled.CountNodes(), before);

  PartTree finished;
  rings(finished);
  const std::atomic<bool> goOn{false};
  ASSERT_TRUE(finished.LiftNestedParts(&goOn));
  EXPECT_EQ(finished.CountNodes(), before);
  ASSERT_GT(finished.children.size(), 1u);
  const Rect& first = finished.children.front().bounds;
  for (const PartTreeNode& later : finished.children) {
    EXPECT_GE(later.bounds.max.x - later.bounds.min.x, first.max.x - first.min.x);
  }
}

// Beside a crowd of unrelated parts (enough for the siblings to be looked up
// by their boxes) the lifted rings still come before every ring around them.
TEST(PartTree, EnclosedPartsAreCutFirstAmongManySiblings) {
  PartTree tree;
  for (int i = 0; i < 30; ++i) tree.AddProfile(SquarePart(200.0f + 30.0f * (i % 6), 30.0f * (i / 6), 20.0f));
  for (int i = 0; i < 10; ++i) tree.AddProfile(SquarePart(2.0f * i, 2.0f * i, 100.0f - 4.0f * i));
  const int before = tree.CountNodes();
  ASSERT_TRUE(tree.LiftNestedParts());
  EXPECT_EQ(tree.CountNodes(), before);
  const auto top = Kids(tree);
  ASSERT_GT(top.size(), 32u);
  auto inside = [](const Rect& a, const Rect& b) {
    return a.min.x >= b.min.x && a.max.x <= b.max.x && a.min.y >= b.min.y && a.max.y <= b.max.y;
  };
  for (std::size_t i = 0; i < top.size(); ++i) {
    for (std::size_t j = i + 1; j < top.size(); ++j) {
      EXPECT_FALSE(inside(top[j]->bounds, top[i]->bounds)) << "part " << j << " lies in part " << i << " cut before it";
    }
  }
}

// The shape of a tree: every node's bounds, closed flag and segment count,
// depth first, with its rank among the tree's ids (ids grow in creation
// order, so equal ranks mean the nodes were made and copied in the same
// order).
std::vector<std::string> Shape(const PartTreeNode& tree) {
  std::vector<const PartTreeNode*> nodes;
  std::vector<int> depths;
  std::vector<std::pair<const PartTreeNode*, int>> pending{{&tree, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    nodes.push_back(node);
    depths.push_back(depth);
    for (auto c = node->children.rbegin(); c != node->children.rend(); ++c) pending.push_back({&*c, depth + 1});
  }
  std::vector<int> ids;
  for (const PartTreeNode* n : nodes) ids.push_back(n->Id());
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> shape;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const PartTreeNode& n = *nodes[i];
    char line[200];
    std::snprintf(line, sizeof line, "%d: (%g,%g)-(%g,%g) box (%g,%g)-(%g,%g) %s %zu segments, id rank %ld", depths[i],
                  n.bounds.min.x, n.bounds.min.y, n.bounds.max.x, n.bounds.max.y, n.box.min.x, n.box.min.y,
                  n.box.max.x, n.box.max.y, n.closed ? "closed" : "open", n.size(),
                  static_cast<long>(std::lower_bound(ids.begin(), ids.end(), n.Id()) - ids.begin()));
    shape.push_back(line);
  }
  return shape;
}

// The parts one by one through AddProfile, and all through a builder: the
// same tree.
void ExpectBuilderMatches(const std::vector<PartProfile>& parts) {
  PartTree plain;
  for (const PartProfile& p : parts) plain.AddProfile(p);
  PartTree built;
  {
    PartTreeBuilder builder(built);
    for (const PartProfile& p : parts) builder.Add(p);
  }
  EXPECT_EQ(Shape(built), Shape(plain));
  // Parts given to the builder end up in the same tree, their segments
  // taken rather than copied.
  std::vector<PartProfile> givenParts = parts;
  PartTree given;
  {
    PartTreeBuilder builder(given);
    for (PartProfile& p : givenParts) builder.Give(p);
  }
  EXPECT_EQ(Shape(given), Shape(plain));
  for (const PartProfile& p : givenParts) EXPECT_TRUE(p.empty());
  // Closed parts surveyed before they are given: the tests decide from what
  // the survey kept, and the same tree comes out. Every node's contour keeps
  // the area its survey gave, bit for bit the one a walk along it gives.
  std::vector<PartProfile> surveyedParts = parts;
  PartTree surveyed;
  PartTreeBuilder surveyor(surveyed);
  for (PartProfile& p : surveyedParts) {
    if (p.closed) {
      const float area = surveyor.Survey(p);
      EXPECT_EQ(FloatBits(area), FloatBits(p.SignedArea()));
    }
    surveyor.Give(p);
  }
  surveyor.Finish();
  EXPECT_EQ(Shape(surveyed), Shape(plain));
  std::size_t known = 0;
  surveyed.Visit([&](PartTreeNode& node, PartTreeNode::VisitPhase phase) {
    if (phase != PartTreeNode::VisitPhase::BeforeChildren || &node == &surveyed) return;
    const std::optional<float> area = surveyor.SurveyedArea(node.Id());
    EXPECT_EQ(area.has_value(), node.closed);
    if (!area) return;
    ++known;
    EXPECT_EQ(FloatBits(*area), FloatBits(node.SignedArea())) << "node " << node.Id();
  });
  EXPECT_GT(known, 0u);
  // The plain insertion works on a built tree as on any other.
  const PartProfile late = SquarePart(1.5f, 1.5f, 0.25f);
  plain.AddProfile(late);
  built.AddProfile(late);
  given.AddProfile(late);
  EXPECT_EQ(Shape(built), Shape(plain));
  EXPECT_EQ(Shape(given), Shape(plain));
}

PartProfile CirclePart(float cx, float cy, float r) {
  PartProfile part;
  kerftest::Circle(part, cx, cy, r, false);
  return part;
}

// A node made by taking another's segments is the copy the copy constructor
// makes (ids in the same order, contours and leads alike), and the source is
// left with no segment anywhere below it.
TEST(PartTree, TakingANodeMakesTheSameNodesAsCopyingIt) {
  const auto make = [] {
    PartTreeNode plate(SquarePart(0, 0, 100));
    plate.AddLeadIn(LeadIn(LeadArc, 5, true));
    plate.AddLeadOut(LeadOut(LeadTangent, 3, true));
    PartTreeNode hole(SquarePart(10, 10, 30, false));
    hole.AddChild(SquarePart(15, 15, 10));
    plate.AddChildNode(hole);
    plate.AddChild(CirclePart(70, 70, 5));
    return plate;
  };
  PartTreeNode copySource = make();
  PartTreeNode takeSource = make();
  // As many new ids each, so the ids that follow are the same either way.
  const Profile before;
  const PartTreeNode copied(copySource);
  const Profile between;
  const PartTreeNode taken(takeSource, PartTreeNode::TakeSegments{});
  const Profile after;
  EXPECT_EQ(after.Id() - between.Id(), between.Id() - before.Id());
  EXPECT_EQ(Shape(taken), Shape(copied));
  EXPECT_EQ(taken.leadIn.size(), copied.leadIn.size());
  EXPECT_EQ(taken.leadOut.size(), copied.leadOut.size());
  EXPECT_EQ(taken.leadIn.Id() - taken.Id(), copied.leadIn.Id() - copied.Id());
  std::ostringstream a, b;
  taken.leadIn.WriteGCode(a);
  copied.leadIn.WriteGCode(b);
  EXPECT_EQ(a.str(), b.str());
  EXPECT_TRUE(takeSource.empty() && takeSource.leadIn.empty() && takeSource.leadOut.empty());
  for (const PartTreeNode& c : takeSource.children) EXPECT_TRUE(c.empty());
}

// Enough siblings that the builder indexes them (more than 16 to a node).
TEST(PartTreeBuilder, SameTreeAsInsertingOneByOne) {
  struct Case {
    const char* name;
    std::vector<PartProfile> parts;
  };
  std::vector<Case> cases;
  {
    // Squares on a grid whose boxes touch their neighbours', each with an
    // equal square (same box) and one touching its left edge from inside.
    Case c{"touching and equal boxes", {}};
    for (int i = 0; i < 25; ++i) {
      const float x = static_cast<float>(i % 5) * 4;
      const float y = static_cast<float>(i / 5) * 4;
      c.parts.push_back(SquarePart(x, y, 4));
      if (i % 3 == 0) c.parts.push_back(SquarePart(x, y, 4));
      if (i % 4 == 1) c.parts.push_back(SquarePart(x, y + 1, 2));
      if (i % 5 == 2) c.parts.push_back(CirclePart(x + 2, y + 2, 2));  // same box as its square
    }
    cases.push_back(std::move(c));
  }
  for (bool holesFirst : {true, false}) {
    // A plate with holes, in each hole a part, in it a hole with a part;
    // inner contours first as a nesting program cuts them, or outer first.
    Case c{holesFirst ? "parts in holes, innermost first" : "parts in holes, outermost first", {}};
    std::vector<PartProfile> rings;
    for (int i = 0; i < 20; ++i) {
      const float x = 10 + static_cast<float>(i % 5) * 40;
      const float y = 10 + static_cast<float>(i / 5) * 40;
      std::vector<PartProfile> nest{SquarePart(x, y, 30), SquarePart(x + 5, y + 5, 20), SquarePart(x + 8, y + 8, 14),
                                    CirclePart(x + 15, y + 15, 3)};
      if (holesFirst) std::reverse(nest.begin(), nest.end());
      for (PartProfile& p : nest) rings.push_back(std::move(p));
    }
    if (!holesFirst) c.parts.push_back(SquarePart(0, 0, 220));
    for (PartProfile& p : rings) c.parts.push_back(std::move(p));
    if (holesFirst) c.parts.push_back(SquarePart(0, 0, 220));
    cases.push_back(std::move(c));
  }
  {
    // A surrounding part arriving among many siblings adopts only the later
    // ones it contains; a contour without segments and an open one mixed in.
    Case c{"adoption among many siblings", {}};
    for (int i = 0; i < 30; ++i) c.parts.push_back(SquarePart(static_cast<float>(i) * 3, 0, 2));
    c.parts.push_back(PartProfile());
    PartProfile open;
    ContourBuilder().Line(0, 50).Line(80, 50).Build(open);
    open.closed = false;
    c.parts.push_back(open);
    for (int i = 0; i < 30; ++i) c.parts.push_back(SquarePart(static_cast<float>(i) * 3, 10, 2));
    c.parts.push_back(SquarePart(-1, -1, 40));
    c.parts.push_back(SquarePart(29, -1, 100));
    cases.push_back(std::move(c));
  }
  {
    // Scattered squares and circles on a coarse grid: many equal, touching
    // and crossing boxes at every depth.
    Case c{"scattered", {}};
    unsigned s = 7;
    auto next = [&](unsigned n) {
      s = s * 1103515245u + 12345u;
      return static_cast<float>((s >> 8) % n);
    };
    for (int i = 0; i < 400; ++i) {
      const float x = next(20) * 5;
      const float y = next(20) * 5;
      const float a = (next(8) + 1) * 5;
      c.parts.push_back(next(3) == 0 ? CirclePart(x + a / 2, y + a / 2, a / 2) : SquarePart(x, y, a));
    }
    cases.push_back(std::move(c));
  }
  {
    // Polygons of every count about the survey's two points at a time, one
    // corner at the start, the middle or the end reaching into the notch
    // of a part around them (or stopping short of it): its box lies in the
    // part's either way, and a sketch missing that corner would keep the
    // notch's edges away and take the polygon as inside the part.
    Case c{"one corner reaching into a notch", {}};
    float x0 = 0;
    for (const int corners : {3, 4, 5, 6, 7, 16, 17, 33}) {
      for (const int reaching : {0, corners / 2, corners - 1}) {
        for (const float reach : {3.5f, 1.5f}) {
          PartProfile notched;
          ContourBuilder()
              .Line(x0 + 10, 0)
              .Line(x0 + 10, 4)
              .Line(x0 + 6, 5)
              .Line(x0 + 10, 6)
              .Line(x0 + 10, 10)
              .Line(x0, 10)
              .Line(x0, 0)
              .Build(notched);
          c.parts.push_back(std::move(notched));
          ContourBuilder b;
          for (int k = 0; k < corners; ++k) {  // corner k ends segment k; corner reaching points along +x
            const float a = 6.2831853f * static_cast<float>(k - reaching) / static_cast<float>(corners);
            const float r = k == reaching ? reach : 1.0f;
            b.Line(x0 + 4 + r * std::cos(a), 5 + r * std::sin(a));
          }
          PartProfile poly;
          b.Build(poly);
          c.parts.push_back(std::move(poly));
          x0 += 20;
        }
      }
    }
    cases.push_back(std::move(c));
  }
  {
    // Coordinates the clipper cannot hold (pinned to the edge of its range)
    // and a corner that is not a number (taken as 0 there): the box the
    // survey keeps of each must be the one its polygon has, or a hole
    // reaching out of its part is taken as inside it.
    Case c{"beyond the clipper's range, not a number", {}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    c.parts.push_back(SquarePart(-4e13f, -4e13f, 8e13f));
    c.parts.push_back(SquarePart(5e12f, 5e12f, 1e13f));
    c.parts.push_back(SquarePart(5, 5, 100));
    for (const float x : {nan, 15.0f}) {
      for (const float y : {nan, 15.0f}) {
        PartProfile odd;
        ContourBuilder().Line(10, 10).Line(x, y).Line(10, 20).Line(20, 20).Line(20, 10).Build(odd);
        c.parts.push_back(std::move(odd));
      }
    }
    PartProfile lost;
    ContourBuilder().Line(nan, 30).Line(nan, 40).Line(nan, 35).Build(lost);
    c.parts.push_back(std::move(lost));
    cases.push_back(std::move(c));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectBuilderMatches(c.parts);
  }
}

// A row of round plates, each after its hole, as a nest of parts comes;
// the plates are 25 mm apart, so no box reaches a neighbour's.
std::vector<PartProfile> RowOfPlatesWithHoles(int plates) {
  std::vector<PartProfile> parts;
  for (int i = 0; i < plates; ++i) {
    const float x = 25.0f * static_cast<float>(i);
    parts.push_back(CirclePart(x + 4, 0, 3));
    parts.push_back(CirclePart(x, 0, 10));
  }
  return parts;
}

// A long program's polygons are not all held until the last part is filed:
// for a nest of parts with holes they would be most of what its load holds
// at its peak.
TEST(PartTreeBuilder, PolygonsHeldStayBoundedAlongALongRow) {
  std::vector<PartProfile> parts = RowOfPlatesWithHoles(8000);
  std::size_t platePoints = 0;
  for (std::size_t k = 1; k < parts.size(); k += 2) platePoints += ClipperPath(parts[k]).size();
  PartTree tree;
  PartTreeBuilder builder(tree);
  std::size_t mostHeld = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    builder.Survey(parts[k]);
    builder.Give(parts[k]);
    if (k % 100 == 99) mostHeld = std::max(mostHeld, builder.PolygonPointsHeld());
  }
  builder.Finish();
  ASSERT_EQ(tree.children.size(), 8000u);
  EXPECT_EQ(tree.children.back().children.size(), 1u);
  // Each plate's polygon is made to find its hole inside it, and needed
  // by no later part.
  EXPECT_GT(mostHeld, 0u);
  EXPECT_LE(mostHeld, platePoints / 4) << "of " << platePoints << " points made";
}

// Parts arriving long after the polygons of the contours they meet were let
// go find them made again: the tree is the one inserting them one by one
// makes. A part inside an early plate (its polygon is the outer side), a
// ring around another plate cutting across the corners of its box (the
// plate's polygon is the inner side, which its sketch cannot decide), and a
// frame around the first plates that adopts them.
TEST(PartTreeBuilder, LatePartsReachingBackFindTheSameTree) {
  std::vector<PartProfile> parts = RowOfPlatesWithHoles(1500);
  parts.push_back(SquarePart(-6, -2, 3));
  PartProfile ring;
  ContourBuilder b;
  for (int k = 0; k < 8; ++k) {  // an octagon whose sides keep 10.5 mm from the centre
    const float a = 6.2831853f * (static_cast<float>(k) + 0.5f) / 8.0f;
    b.Line(25 + 10.5f / std::cos(3.14159265f / 8) * std::cos(a), 10.5f / std::cos(3.14159265f / 8) * std::sin(a));
  }
  b.Build(ring);
  parts.push_back(std::move(ring));
  parts.push_back(SquarePart(-12, -12, 100));
  ExpectBuilderMatches(parts);
}

// Children as small squares whose start points are the given points.
PartTreeNode NodeWithChildren(const std::vector<Point>& points) {
  PartTreeNode node;
  for (const Point& p : points) node.AddChild(SquarePart(p.x, p.y, 1));
  return node;
}

std::vector<Point> Scatter(int n) {
  std::vector<Point> pts;
  unsigned s = 12345;
  for (int i = 0; i < n; ++i) {
    s = s * 1103515245u + 12345u;
    const float x = static_cast<float>((s >> 8) % 1000);
    s = s * 1103515245u + 12345u;
    pts.push_back({x, static_cast<float>((s >> 8) % 1000)});
  }
  return pts;
}

double PathFromOrigin(const std::vector<Point>& order) {
  double sum = 0;
  Point prev;
  for (const Point& p : order) {
    sum += std::hypot(double(p.x - prev.x), double(p.y - prev.y));
    prev = p;
  }
  return sum;
}

std::vector<Point> Starts(const PartTreeNode& node) {
  std::vector<Point> list;
  for (const PartTreeNode& c : node.children) list.push_back(c.StartPoint().XY());
  return list;
}

TEST(PartTree, OrderChildrenFindsTheShortestPathUpToEight) {
  const std::vector<Point> pts = Scatter(8);
  PartTreeNode node = NodeWithChildren(pts);
  ASSERT_TRUE(node.OrderChildren());
  const std::vector<Point> got = Starts(node);
  ASSERT_EQ(got.size(), 8u);
  std::vector<int> perm(8);
  std::iota(perm.begin(), perm.end(), 0);
  double best = 1e30;
  do {
    std::vector<Point> order;
    for (int k : perm) order.push_back(pts[k]);
    best = std::min(best, PathFromOrigin(order));
  } while (std::next_permutation(perm.begin(), perm.end()));
  EXPECT_NEAR(PathFromOrigin(got), best, 1e-2);
  // Reordered children are new copies: ids ascend in cutting order.
  std::vector<int> ids;
  for (PartTreeNode* c : node.Children()) ids.push_back(c->Id());
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
}

TEST(PartTree, OrderChildrenLimitsAndDisabledChildren) {
  // 21 children: left as they are.
  PartTreeNode many = NodeWithChildren(Scatter(21));
  std::vector<int> idsBefore;
  for (PartTreeNode* c : many.Children()) idsBefore.push_back(c->Id());
  ASSERT_TRUE(many.OrderChildren());
  std::vector<int> idsAfter;
  for (PartTreeNode* c : many.Children()) idsAfter.push_back(c->Id());
  EXPECT_EQ(idsAfter, idsBefore);

  // 12 children, 2 disabled: every part kept, the disabled ones last.
  PartTreeNode node = NodeWithChildren(Scatter(12));
  auto it = node.children.begin();
  std::advance(it, 3);
  it->partEnabled = false;
  std::advance(it, 4);
  it->partEnabled = false;
  const std::vector<Point> disabled = {std::next(node.children.begin(), 3)->StartPoint().XY(),
                                       std::next(node.children.begin(), 7)->StartPoint().XY()};
  ASSERT_TRUE(node.OrderChildren());
  ASSERT_EQ(node.children.size(), 12u);
  const auto kids = Kids(node);
  for (int k = 0; k < 10; ++k) EXPECT_TRUE(kids[k]->partEnabled.load());
  EXPECT_FALSE(kids[10]->partEnabled.load());
  EXPECT_EQ(kids[10]->StartPoint().XY().x, disabled[0].x);
  EXPECT_EQ(kids[11]->StartPoint().XY().x, disabled[1].x);
}

// Reordering hands out new ids in one fixed order, which the work file and
// the board rely on: plans children first, each reordered child then its
// subtree, node before lead-in before lead-out. A node reordered inside and
// then moved itself takes new ids twice.
TEST(PartTree, OrderChildrenDrawsIdsInCopyOrder) {
  PartTreeNode root;
  root.AddChild(SquarePart(100, 0, 100));  // a: cut second, its holes swap
  PartTreeNode& a = root.children.back();
  a.AddChild(SquarePart(180, 10, 5));       // h1: cut after h2
  a.children.back().AddChild(SquarePart(181, 11, 1));  // g, alone in h1
  a.AddChild(SquarePart(110, 10, 5));       // h2: nearest a's start
  root.AddChild(SquarePart(0, 0, 50));      // b: nearest the origin
  const int32_t next = Profile().Id() + 1;
  ASSERT_TRUE(root.OrderChildren());

  struct Expected { const char* name; float x0, y0, side; int32_t id; };
  // a's plan: h2 +0, h1 +3, g +6; the root's: b +9, a +12, h2 +15, h1 +18, g +21.
  const Expected expected[] = {{"b", 0, 0, 50, next + 9},       {"a", 100, 0, 100, next + 12},
                               {"h2", 110, 10, 5, next + 15},   {"h1", 180, 10, 5, next + 18},
                               {"g", 181, 11, 1, next + 21}};
  std::vector<const PartTreeNode*> preorder;
  root.Visit([&](PartTreeNode& n, PartTreeNode::VisitPhase phase) {
    if (phase == PartTreeNode::VisitPhase::BeforeChildren && &n != &root) preorder.push_back(&n);
  });
  ASSERT_EQ(preorder.size(), std::size(expected));
  for (std::size_t i = 0; i < preorder.size(); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(e.name);
    EXPECT_TRUE(Is(*preorder[i], e.x0, e.y0, e.side));
    EXPECT_EQ(preorder[i]->Id(), e.id);
    EXPECT_EQ(preorder[i]->leadIn.Id(), e.id + 1);
    EXPECT_EQ(preorder[i]->leadOut.Id(), e.id + 2);
  }
  EXPECT_EQ(Profile().Id(), next + 24);  // no id drawn beyond the copies'
}

// A part that surrounds an earlier one takes its node (and id); the earlier
// part with its holes moves below it and, like every sibling it adopts,
// takes new ids in a fixed order: the moved subtree twice over (once for
// its top node alone, then whole), then each adopted sibling.
TEST(PartTree, SurroundingPartDrawsIdsInCopyOrder) {
  enum class Way { AddProfile, Builder, BuilderGiven };
  for (const Way way : {Way::AddProfile, Way::Builder, Way::BuilderGiven}) {
    SCOPED_TRACE(static_cast<int>(way));
    PartTree tree;
    std::vector<PartProfile> parts;
    // Enough far parts for the builder to index the top level.
    for (int k = 0; k < 20; ++k) parts.push_back(SquarePart(1000.0f + 10 * k, 0, 5));
    parts.push_back(SquarePart(10, 10, 10));  // p, to be surrounded
    parts.push_back(SquarePart(12, 12, 2));   // h, p's hole
    parts.push_back(SquarePart(50, 50, 5));   // s, a later sibling inside big
    PartProfile big = SquarePart(0, 0, 100);
    int32_t pId = 0;
    int32_t next = 0;
    {
      std::optional<PartTreeBuilder> builder;
      if (way != Way::AddProfile) builder.emplace(tree);
      for (PartProfile& part : parts) {
        if (!builder) tree.AddProfile(part);
        else if (way == Way::Builder) builder->Add(part);
        else builder->Give(part);
      }
      pId = std::next(tree.children.begin(), 20)->Id();
      next = Profile().Id() + 1;
      if (!builder) tree.AddProfile(big);
      else if (way == Way::Builder) builder->Add(big);
      else builder->Give(big);
    }
    ASSERT_EQ(tree.children.size(), 21u);
    const PartTreeNode& top = tree.children.back();
    EXPECT_TRUE(Is(top, 0, 0, 100));
    EXPECT_EQ(top.Id(), pId);
    ASSERT_EQ(top.children.size(), 2u);
    const PartTreeNode& p = top.children.front();
    const PartTreeNode& s = top.children.back();
    ASSERT_EQ(p.children.size(), 1u);
    const PartTreeNode& h = p.children.front();
    EXPECT_TRUE(Is(p, 10, 10, 10));
    EXPECT_TRUE(Is(h, 12, 12, 2));
    EXPECT_TRUE(Is(s, 50, 50, 5));
    // The temporary copy: p +0, h +3; the copy kept: p +6, h +9; then s +12.
    const std::pair<const PartTreeNode*, int32_t> expected[] = {{&p, next + 6}, {&h, next + 9}, {&s, next + 12}};
    for (const auto& [node, id] : expected) {
      EXPECT_EQ(node->Id(), id);
      EXPECT_EQ(node->leadIn.Id(), id + 1);
      EXPECT_EQ(node->leadOut.Id(), id + 2);
    }
    EXPECT_EQ(Profile().Id(), next + 15);
  }
}

// A stopped optimisation reorders nothing anywhere in the tree and says so.
TEST(PartTree, CancelledOrderKeepsEveryPartInPlace) {
  PartTreeNode node = NodeWithChildren(Scatter(12));
  node.children.front().AddChild(SquarePart(0.2f, 0.2f, 0.1f));
  std::map<int, bool> before;
  node.CollectEnabledFlags(before);
  std::atomic<bool> stop{true};
  EXPECT_FALSE(node.OrderChildren(&stop));
  std::map<int, bool> after;
  node.CollectEnabledFlags(after);
  EXPECT_EQ(after, before);  // same ids: nothing was copied or reordered
}

// A node with children keeps its own profile flag apart from its part flag;
// a copy (reordering copies every child) must keep both as they are.
TEST(PartTree, CopiesKeepTheProfileFlagApartFromThePartFlag) {
  PartTreeNode node;
  node.AddChild(SquarePart(0, 0, 1));
  node.partEnabled = false;
  node.SetEnabled(true);
  const PartTreeNode copy(node);
  PartTreeNode assigned;
  assigned = node;
  for (const PartTreeNode* n : {&copy, static_cast<const PartTreeNode*>(&assigned)}) {
    std::map<int, bool> flags;
    n->CollectEnabledFlags(flags);
    EXPECT_TRUE(flags[n->Id()]);
    EXPECT_FALSE(n->partEnabled);
  }
}

TEST(PartTree, EnabledFlags) {
  PartTree tree;
  tree.AddProfile(SquarePart(0, 0, 100));
  tree.AddProfile(SquarePart(10, 10, 50));
  tree.AddProfile(SquarePart(20, 20, 10));  // three levels down
  PartTreeNode& outer = tree.children.front();
  PartTreeNode& middle = outer.children.front();
  PartTreeNode& deep = middle.children.front();

  deep.SetEnabled(false);  // a leaf: partEnabled follows
  EXPECT_FALSE(deep.partEnabled.load());
  EXPECT_FALSE(deep.IsEnabled());
  outer.SetEnabled(false);  // has children: partEnabled stays
  EXPECT_TRUE(outer.partEnabled.load());
  EXPECT_FALSE(outer.IsEnabled());
  EXPECT_EQ(tree.CountEnabled(), 1);
  EXPECT_TRUE(tree.AnyEnabled());
  middle.SetEnabled(false);
  EXPECT_FALSE(tree.AnyEnabled());  // the deep one is not looked at, and it is off anyway
  deep.SetEnabled(true);
  EXPECT_FALSE(tree.AnyEnabled());  // three levels down is ignored
  EXPECT_TRUE(middle.AnyEnabled());

  PartTreeNode* parent = nullptr;
  EXPECT_EQ(tree.FindById(deep.Id(), &parent), &deep);
  EXPECT_EQ(parent, &middle);
  EXPECT_EQ(tree.FindById(tree.Id(), &parent), nullptr);

  tree.EnableAll();
  EXPECT_EQ(tree.CountEnabled(), 3);
  EXPECT_TRUE(outer.IsEnabled() && middle.IsEnabled() && deep.IsEnabled());
  std::map<int, bool> flags;
  tree.CollectEnabledFlags(flags);
  EXPECT_EQ(flags.size(), 4u);
}

TEST(PartTree, ClassifyOrientsTopLevelContours) {
  PartTree tree;
  tree.AddProfile(SquarePart(0, 0, 10, false));  // counter-clockwise outer contour
  PartProfile open;
  ContourBuilder().Line(50, 0).Line(60, 0).Build(open);
  open.closed = false;
  tree.AddProfile(open);
  tree.ClassifyChildren();
  EXPECT_EQ(tree.children.front().type, PartOuter);
  EXPECT_TRUE(tree.children.front().IsClockwise());
  EXPECT_EQ(tree.children.back().type, PartOpen);
}

TEST(PartTree, DotDumpListsEdgesDepthFirst) {
  PartTree tree;
  tree.AddProfile(SquarePart(0, 0, 100));
  tree.AddProfile(SquarePart(10, 10, 20));
  tree.AddProfile(SquarePart(200, 0, 5));
  const PartTreeNode& outer = tree.children.front();
  ASSERT_TRUE(DumpPartTreeDot(tree, "tree_dump_test.dot"));
  const std::string file = LogPath("tree_dump_test.dot");  // debug files go into the log folder
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string expected = "digraph G {\n" + std::to_string(tree.Id()) + " -> " + std::to_string(outer.Id()) +
                               "\n" + std::to_string(outer.Id()) + " -> " +
                               std::to_string(outer.children.front().Id()) + "\n" + std::to_string(tree.Id()) +
                               " -> " + std::to_string(tree.children.back().Id()) + "\n}\n";
  EXPECT_EQ(text.str(), expected);
  std::remove(file.c_str());
}

}  // namespace
