/*
 * Checks whole paths, each an ordered list of segments: linking, copying, area, reversal, merging,
 * arc fitting, splitting, torch queries and output. Lines and Bulged add the segments and then
 * link them, while Moves gives each segment its own start and leaves the path unlinked, so gaps
 * stay in. AreaCases builds a large set of contours, each with its reverse, on which two queries
 * that do not walk the polygon are compared with SignedArea, which does. The tests on boxes
 * compare kept values with those of a full refresh.
 */
#include "parts/Profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <sstream>
#include <vector>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

Position P(float x, float y, float z = 0) { return Position(x, y, z, 0, 0, 0); }

// An open or closed path of feed moves through the given points, linked.
Profile Lines(const std::vector<Point>& points, bool closed) {
  Profile profile;
  profile.closed = closed;
  for (const Point& p : points) {
    profile.push_back(std::make_unique<PSegmentLinearMove>(1, Position(p), 0));
  }
  // The closed flag has to be set before this call, since it decides where the first segment
  // starts: at the last end, or at its own end on an open path. Linking refreshes the boxes of the
  // segments, and UpdateBounds then sees to the box of the path.
  profile.LinkSegments();
  profile.UpdateBounds();
  return profile;
}

// Feed moves from one given start to one given end each (not linked).
Profile Moves(const std::vector<std::pair<Point, Point>>& moves) {
  Profile profile;
  for (const auto& [from, to] : moves) {
    // With a start in the constructor no linking is needed, and LinkSegments would overwrite the
    // starts and close the gap that one of the merge cases relies on.
    profile.push_back(std::make_unique<PSegmentLinearMove>(Position(from), Position(to)));
  }
  return profile;
}

TEST(ProfileTest, IdsAreUniqueAndAssignmentKeepsTheTargets) {
  Profile first;
  Profile second;
  EXPECT_GT(first.Id(), 0);
  EXPECT_EQ(second.Id(), first.Id() + 1);
  Profile copy(first);
  EXPECT_EQ(copy.Id(), second.Id() + 1);
  const int32_t kept = second.Id();
  // Assignment takes over the contents but not the id, whereas a copy-constructed profile draws
  // the next number.
  second = first;
  EXPECT_EQ(second.Id(), kept);
}

TEST(ProfileTest, CopiesCloneSegmentsAndFlags) {
  Profile source = Lines({{0, 0}, {10, 0}, {10, 10}}, true);
  source.SetEnabled(false);
  Profile copy(source);
  ASSERT_EQ(copy.size(), 3u);
  EXPECT_NE(copy[1].get(), source[1].get());
  EXPECT_EQ(copy[1]->end, source[1]->end);
  EXPECT_TRUE(copy.closed);
  EXPECT_FALSE(copy.IsEnabled());
  EXPECT_EQ(copy.bounds.max.x, 10);

  Profile target = Lines({{5, 5}}, false);
  target = source;
  ASSERT_EQ(target.size(), 3u);
  EXPECT_NE(target[0].get(), source[0].get());
  EXPECT_FALSE(target.IsEnabled());

  Profile& self = target;
  // Self-assignment through a reference: clearing the target before cloning from the source would
  // lose the segments here.
  target = self;
  EXPECT_EQ(target.size(), 3u);
  EXPECT_EQ(target[2]->end, P(10, 10));
}

TEST(ProfileTest, LinkSegmentsOpenAndClosed) {
  Profile open;
  open.push_back(std::make_unique<PSegmentRapidMove>(1, P(10, 0), 0));
  open.push_back(std::make_unique<PSegmentLinearMove>(2, P(20, 0), 0));
  open.LinkSegments();
  EXPECT_EQ(open[0]->start, P(10, 0)) << "an open path's first segment starts at its own end";
  EXPECT_EQ(open[1]->start, P(10, 0));
  EXPECT_EQ(open[1]->bounds.min.x, 10);
  EXPECT_EQ(open[1]->bounds.max.x, 20);

  Profile closed = Lines({{0, 0}, {10, 0}, {10, 10}}, true);
  EXPECT_EQ(closed[0]->start, P(10, 10)) << "a closed path's first segment starts at the last end";
  EXPECT_EQ(closed[2]->start, P(10, 0));

  Profile empty;
  empty.LinkSegments();
  EXPECT_TRUE(empty.empty());
}

TEST(ProfileTest, SignedAreaGivesOrientation) {
  Profile ccw = Lines({{1, 0}, {1, 1}, {0, 1}, {0, 0}}, true);
  // The sum of x1 * y2 - x2 * y1 over the edges: 0 from (0, 0) to (1, 0), 1 up the right side, 1
  // along the top and 0 back down, so 2.
  EXPECT_FLOAT_EQ(ccw.SignedArea(), 2) << "twice the area of the unit square";
  Profile cw = Lines({{0, 1}, {1, 1}, {1, 0}, {0, 0}}, true);
  EXPECT_FLOAT_EQ(cw.SignedArea(), -2);
  EXPECT_EQ(Profile().SignedArea(), 0);

  // A circle of two half arcs, radius 5: its polygon is close to the regular
  // 128-gon, whose doubled area is 128 r^2 sin(2 pi / 128).
  for (float normalZ : {1.0f, -1.0f}) {
    SCOPED_TRACE(normalZ);
    Profile circle;
    circle.closed = true;
    circle.push_back(std::make_unique<PSegmentArcMove>(1, P(-5, 0), Vector3(0, 0, 0),
                                                       Vector3(0, 0, normalZ), 0));
    circle.push_back(std::make_unique<PSegmentArcMove>(1, P(5, 0), Vector3(0, 0, 0),
                                                       Vector3(0, 0, normalZ), 0));
    circle.LinkSegments();
    // 128 * 25 * sin(2 pi / 128) is about 157.02, against 157.08 for the true circle, 2 pi r^2;
    // the tolerance leaves room for the cut of the points to 0.001.
    EXPECT_NEAR(circle.SignedArea(), normalZ * 128 * 25 * std::sin(2 * kPi / 128), 0.1);
    EXPECT_EQ(circle.Polygon().size(), 128u);
  }
}

// A closed path through the points; an edge with a bulge b (the tangent of
// a quarter of its sweep, positive counter-clockwise) is an arc.
Profile Bulged(const std::vector<Point>& points, const std::vector<double>& bulges, Point offset) {
  Profile profile;
  profile.closed = true;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point& a = points[i];
    const Point& b = points[(i + 1) % points.size()];
    const Position end(b.x + offset.x, b.y + offset.y, 0, 0, 0, 0);
    // Bulges repeat when there are fewer of them than corners, so {0} makes each edge straight.
    // Zero has to be handled before h is worked out, which divides by it.
    const double bulge = bulges[i % bulges.size()];
    if (bulge == 0) {
      profile.push_back(std::make_unique<PSegmentLinearMove>(1, end, 0));
      continue;
    }
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double chord = std::hypot(dx, dy);
    // h is the signed distance from the middle of the chord to the centre, measured to the left of
    // the direction of travel. On a chord of 10, a bulge of 1 gives 0, a half circle about the
    // middle; 0.41421356, the tangent of 22.5 degrees, gives 10 * 0.8284 / 1.6569 = 5, a quarter
    // circle. Going clockwise changes the sign, and so does a bulge of more than 1 in size.
    const double h = chord * (1 - bulge * bulge) / (4 * bulge);
    const Vector3 centre(static_cast<float>((a.x + b.x) / 2 - dy / chord * h + offset.x),
                         static_cast<float>((a.y + b.y) / 2 + dx / chord * h + offset.y), 0);
    profile.push_back(std::make_unique<PSegmentArcMove>(1, end, centre, Vector3(0, 0, bulge > 0 ? 1.0f : -1.0f), 0));
  }
  profile.LinkSegments();
  return profile;
}

// One circle: a full turn from its own end back to it.
Profile Circle(Point centre, float radius, float normalZ) {
  Profile profile;
  profile.closed = true;
  profile.push_back(std::make_unique<PSegmentArcMove>(1, P(centre.x - radius, centre.y), Vector3(centre.x, centre.y, 0),
                                                      Vector3(0, 0, normalZ), 0));
  profile.LinkSegments();
  return profile;
}

// Contours where an area worked out without the walk could go wrong: tiny
// and huge arcs, arcs of almost no sweep and of almost a full turn, both
// directions, far from the origin, contours whose walked area is zero or
// nearly so, arcs out of the x-y plane, and a few thousand random shapes.
std::vector<std::pair<std::string, Profile>> AreaCases() {
  std::vector<std::pair<std::string, Profile>> cases;
  const auto add = [&cases](const std::string& name, Profile profile) {
    // The copy is taken and reversed before profile is moved from. Adding both directions gives
    // each sign of the area its share of cases, which the orientation test counts on.
    Profile reversed(profile);
    reversed.Reverse();
    cases.emplace_back(name, std::move(profile));
    cases.emplace_back(name + " reversed", std::move(reversed));
  };
  for (const float radius : {0.0004f, 0.001f, 0.002f, 0.01f, 6.0f, 5000.0f}) {
    for (const float normalZ : {1.0f, -1.0f}) {
      // Far out, floats cannot hold the small radii: near 300000 their spacing is 0.03125, so x -
      // 0.01 rounds back to the centre's x and the circle shrinks to a point.
      for (const Point at : {Point(0, 0), Point(4000, 17000), Point(-300000, 250000)}) {
        add("circle r " + std::to_string(radius) + " z " + std::to_string(normalZ) + " at " + std::to_string(at.x),
            Circle(at, radius, normalZ));
      }
    }
  }
  // The sweep is 4 * atan(bulge): 0.0004 radians for 1e-4, half a turn for 1, and 0.00004 short of
  // a full turn for 1e5. The slot is 10 long and 0.001 wide, with the arc on one of its short
  // sides.
  for (const double bulge : {1e-4, 2e-3, 0.0025, 0.41421356, 1.0, 50.0, 1e3, 1e5, -1e-4, -0.41421356, -1e5}) {
    for (const Point at : {Point(0, 0), Point(4000, 17000)}) {
      add("bulge " + std::to_string(bulge) + " at " + std::to_string(at.x), Bulged({{0, 0}, {10, 0}}, {0, bulge}, at));
      add("slot bulge " + std::to_string(bulge), Bulged({{0, 0}, {10, 0}, {10, 1e-3f}, {0, 1e-3f}}, {0, bulge, 0, 0}, at));
    }
  }
  // Zero or nearly zero walked area: the walk's own rounding decides.
  add("back and forth", Lines({{0, 0}, {10, 0}}, true));
  // The way back runs over the way out: counter-clockwise from (10, 0) to (20, 0) and clockwise
  // back again both pass below the axis, so the exact area is zero.
  add("figure eight", Bulged({{0, 0}, {10, 0}, {20, 0}, {10, 0}}, {1, 1, -1, -1}, Point(0, 0)));
  add("figure eight far", Bulged({{0, 0}, {10, 0}, {20, 0}, {10, 0}}, {1, 1, -1, -1}, Point(5000, 5000)));
  {
    // A square minus a circle of almost the same area, walked the other way.
    Profile both = Bulged({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {0}, Point(0, 0));
    const float radius = 10.0f / std::sqrt(kPi);
    both.push_back(std::make_unique<PSegmentLinearMove>(1, P(5 - radius, 5), 0));
    both.push_back(std::make_unique<PSegmentArcMove>(1, P(5 - radius, 5), Vector3(5, 5, 0), Vector3(0, 0, -1), 0));
    both.push_back(std::make_unique<PSegmentLinearMove>(1, P(0, 10), 0));
    both.LinkSegments();
    add("square less its own area", std::move(both));
  }
  {
    // Out of the x-y plane, and rising.
    Profile tilted = Circle(Point(0, 0), 5, 1);
    static_cast<PSegmentArcMove&>(*tilted[0]).normal = Vector3(0, 1, 0);
    add("tilted", std::move(tilted));
    Profile helix = Bulged({{0, 0}, {10, 0}}, {0, 1}, Point(0, 0));
    // The rise is set after linking, so the straight edge keeps its start at height 0 and the arc
    // alone climbs, from 0 to 2.
    helix[1]->end.z = 2;
    add("helix", std::move(helix));
  }
  // A fixed seed repeats the same shapes on each run; the standard leaves the distribution's
  // method open, so another library may produce different ones.
  std::mt19937 random(20261213);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int shape = 0; shape < 3000; ++shape) {
    // Sizes run from 0.001 to 1000, spread evenly over the powers of ten, with 2 to 7 corners.
    // Each coordinate of the position is 0 about half the time and otherwise within 50000 of it.
    const double scale = std::pow(10.0, -3 + 6 * unit(random));
    const Point at(static_cast<float>(unit(random) < 0.5 ? 0 : (unit(random) - 0.5) * 1e5),
                   static_cast<float>(unit(random) < 0.5 ? 0 : (unit(random) - 0.5) * 1e5));
    const int corners = 2 + static_cast<int>(unit(random) * 6);
    std::vector<Point> points;
    std::vector<double> bulges;
    for (int i = 0; i < corners; ++i) {
      // Each corner stays in the first 80 percent of its own sector, so the corners go round
      // counter-clockwise without overtaking: with 4 corners, corner 1 lies between 90 and 162
      // degrees.
      const double angle = 2 * kPi * (i + 0.8 * unit(random)) / corners;
      const double reach = scale * (0.2 + unit(random));
      points.emplace_back(static_cast<float>(reach * std::cos(angle)), static_cast<float>(reach * std::sin(angle)));
      const double pick = unit(random);
      // About 30 percent of the edges are straight and 10 percent nearly so, with the bulge scaled
      // by 0.001. For the rest the tangent's argument stays within 0.999 * pi/4, so the sweep
      // remains just below half a turn.
      bulges.push_back(pick < 0.3 ? 0 : std::tan((unit(random) - 0.5) * 2 * kPi / 4 * 0.999) * (pick < 0.4 ? 1e-3 : 1));
    }
    add("random " + std::to_string(shape), Bulged(points, bulges, at));
  }
  return cases;
}

// The orientation without the walk decides as the walked polygon does.
TEST(ProfileTest, OrientationWithoutTheWalkIsTheWalkedPolygons) {
  const std::vector<std::pair<std::string, Profile>> cases = AreaCases();
  int negative = 0;
  for (const auto& [name, profile] : cases) {
    SCOPED_TRACE(name);
    const bool walked = profile.SignedArea() < 0.0f;
    EXPECT_EQ(profile.SignedAreaIsNegative(), walked);
    negative += walked;
  }
  // A query that gave the same answer throughout must not pass, so both orientations have to be
  // common: of 6172 cases, more than 1543 and fewer than 4629 must be negative.
  EXPECT_GT(negative, static_cast<int>(cases.size()) / 4);
  EXPECT_LT(negative, static_cast<int>(cases.size()) * 3 / 4);
}

// The bounds on the area without the walk hold the walked area, to the bit
// of its float, and are tight enough to be of use.
TEST(ProfileTest, AreaRangeWithoutTheWalkHoldsTheWalkedArea) {
  const std::vector<std::pair<std::string, Profile>> cases = AreaCases();
  int bounded = 0;
  int tight = 0;
  for (const auto& [name, profile] : cases) {
    SCOPED_TRACE(name);
    // These starting values show whether a refused call leaves both outputs untouched.
    double low = -1.5;
    double high = 2.5;
    if (!profile.SignedAreaRange(low, high)) {
      EXPECT_EQ(low, -1.5);
      EXPECT_EQ(high, 2.5);
      continue;
    }
    ++bounded;
    // The float widens to double without loss, so the two comparisons below need no tolerance: the
    // range must contain the very value the walk returns.
    const double walked = profile.SignedArea();
    EXPECT_LE(low, walked);
    EXPECT_GE(high, walked);
    tight += high - low <= 0.1 * std::fabs(walked);
  }
  // Most of these shapes are tiny or extreme on purpose; still the bounds
  // come out for most, and within a tenth of the area for many.
  EXPECT_GT(bounded, static_cast<int>(cases.size()) / 2);
  EXPECT_GT(tight, static_cast<int>(cases.size()) / 5);
  Profile none;
  double low = 0;
  double high = 0;
  EXPECT_FALSE(none.SignedAreaRange(low, high));
}

TEST(ProfileTest, ReverseTurnsThePathAround) {
  // A unit square whose left side bulges out as a half circle, counter-clockwise.
  Profile shape;
  shape.closed = true;
  shape.push_back(std::make_unique<PSegmentLinearMove>(1, P(1, 0), 0));
  shape.push_back(std::make_unique<PSegmentLinearMove>(2, P(1, 1), 0));
  shape.push_back(std::make_unique<PSegmentLinearMove>(3, P(0, 1), 0));
  shape.push_back(std::make_unique<PSegmentArcMove>(4, P(0, 0), Vector3(0, 0.5f, 0),
                                                    Vector3(0, 0, 1), 0));
  shape.LinkSegments();
  const float area = shape.SignedArea();
  EXPECT_NEAR(area, 2 * (1 + kPi / 8), 0.01);
  shape.Reverse();
  EXPECT_NEAR(shape.SignedArea(), -area, 0.01);
  ASSERT_EQ(shape[0]->kind, SegmentKind::ArcMove);
  EXPECT_EQ(shape[0]->start, P(0, 0));
  EXPECT_EQ(shape[0]->end, P(0, 1));
  // Had the normal stayed, the arc from (0, 0) to (0, 1) would bend into the square, and the
  // doubled area would be 2 * (1 - pi/8), about 1.21 in size instead of 2.79.
  EXPECT_EQ(static_cast<PSegmentArcMove&>(*shape[0]).normal, Vector3(0, 0, -1));
  EXPECT_EQ(shape[1]->start, P(0, 1));
  EXPECT_EQ(shape[1]->end, P(1, 1));
  EXPECT_EQ(shape[1]->line, 3);
  for (std::size_t i = 1; i < shape.size(); ++i) {
    EXPECT_EQ(shape[i]->start, shape[i - 1]->end) << "still a chained path at " << i;
  }
}

TEST(ProfileTest, MergeCollinearMoves) {
  struct MergeCase {
    const char* name;
    std::vector<std::pair<Point, Point>> moves;
    std::vector<std::pair<Point, Point>> merged;
  };
  // Moves merge when the second starts where the first ends and goes on in the same direction. The
  // turn back lies on the same line but runs the other way, and the gap of 0.1 breaks the chain.
  const MergeCase cases[] = {
      {"a run of three and a turn",
       {{{0, 0}, {1, 0}}, {{1, 0}, {2, 0}}, {{2, 0}, {3, 0}}, {{3, 0}, {3, 1}}},
       {{{0, 0}, {3, 0}}, {{3, 0}, {3, 1}}}},
      {"turn back is kept", {{{0, 0}, {2, 0}}, {{2, 0}, {1, 0}}}, {{{0, 0}, {2, 0}}, {{2, 0}, {1, 0}}}},
      {"gap between moves", {{{0, 0}, {1, 0}}, {{1.1f, 0}, {2, 0}}}, {{{0, 0}, {1, 0}}, {{1.1f, 0}, {2, 0}}}},
      {"two runs", {{{0, 0}, {1, 1}}, {{1, 1}, {2, 2}}, {{2, 2}, {2, 0}}, {{2, 0}, {2, -4}}},
       {{{0, 0}, {2, 2}}, {{2, 2}, {2, -4}}}},
      {"one move", {{{0, 0}, {1, 0}}}, {{{0, 0}, {1, 0}}}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Profile profile = Moves(c.moves);
    profile.MergeCollinearMoves();
    ASSERT_EQ(profile.size(), c.merged.size());
    for (std::size_t i = 0; i < profile.size(); ++i) {
      EXPECT_EQ(profile[i]->start, Position(c.merged[i].first));
      EXPECT_EQ(profile[i]->end, Position(c.merged[i].second));
    }
  }

  // An arc that continues a line in its direction is not merged into it.
  Profile mixed = Moves({{{0, 0}, {1, 0}}});
  mixed.push_back(std::make_unique<PSegmentArcMove>(P(1, 0), P(3, 0), Vector3(2, 0, 0),
                                                    Vector3(0, 0, 1), 0));
  mixed.MergeCollinearMoves();
  EXPECT_EQ(mixed.size(), 2u);
  // Nothing called UpdateBounds on this path, so the value shows that the merge refreshes the
  // path's box even when it joins no moves.
  EXPECT_FLOAT_EQ(mixed.bounds.max.x, 3);
}

// Every box of b, and its bounds, bit for bit those of a.
void ExpectSameBoxes(const Profile& a, const Profile& b) {
  ASSERT_EQ(a.size(), b.size());
  const auto same = [](const Rect& x, const Rect& y) {
    return x.min.x == y.min.x && x.min.y == y.min.y && x.max.x == y.max.x && x.max.y == y.max.y;
  };
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(same(a[i]->bounds, b[i]->bounds)) << "segment " << i;
  EXPECT_TRUE(same(a.bounds, b.bounds));
}

// Steps that keep the boxes they are told are current refresh the boxes of
// what they change: the result is that of a full refresh.
TEST(ProfileTest, KeptBoxesEndAsAFullRefreshWouldMakeThem) {
  const std::vector<std::pair<Point, Point>> moveCases[] = {
      {{{0, 0}, {1, 0}}, {{1, 0}, {2, 0}}, {{2, 0}, {3, 0}}, {{3, 0}, {3, 1}}},
      {{{5, 5}, {1, 1}}, {{1, 1}, {-2, -2}}, {{-2, -2}, {-2, 4}}, {{-2, 4}, {-2, 9}}},
      {{{0, 0}, {2, 0}}, {{2, 0}, {1, 0}}},
  };
  for (const auto& moves : moveCases) {
    SCOPED_TRACE(::testing::PrintToString(moves.size()) + " moves from " +
                 ::testing::PrintToString(moves.front().first.x));
    Profile full = Moves(moves);
    // An arc bulging beyond its ends, whose box is not that of its ends.
    full.push_back(std::make_unique<PSegmentArcMove>(Position(moves.back().second),
                                                     Position(moves.back().second + Point(4, 0)),
                                                     Vector3(moves.back().second.x + 2, moves.back().second.y, 0),
                                                     Vector3(0, 0, 1), 0));
    // The boxes must be right before kept is copied, because passing SegmentBoxes::Current
    // promises exactly that; full makes no such promise and serves as the reference.
    full.UpdateBounds();
    Profile kept(full);
    full.MergeCollinearMoves();
    kept.MergeCollinearMoves(SegmentBoxes::Current);
    ExpectSameBoxes(full, kept);

    kept.Translate(Point(-7.25f, 3.5f));
    Profile refreshed(kept);
    refreshed.UpdateBounds();
    ExpectSameBoxes(refreshed, kept);
  }
}

TEST(ProfileTest, StartAtLongestLine) {
  // Lengths 3, 5, 5, 2: the first of the two longest comes first.
  Profile profile = Moves({{{0, 0}, {3, 0}}, {{3, 0}, {3, 5}}, {{3, 5}, {-2, 5}}, {{-2, 5}, {-2, 3}}});
  // The path is rotated, not sorted: 3, 5, 5, 2 becomes 5, 5, 2, 3. The start (3, 0) tells the
  // first of the equal lengths from the second, which starts at (3, 5).
  profile.StartAtLongestLine();
  ASSERT_EQ(profile.size(), 4u);
  EXPECT_FLOAT_EQ(profile[0]->Length(), 5);
  EXPECT_EQ(profile[0]->start, P(3, 0));
  EXPECT_FLOAT_EQ(profile[1]->Length(), 5);
  EXPECT_FLOAT_EQ(profile[2]->Length(), 2);
  EXPECT_FLOAT_EQ(profile[3]->Length(), 3);
  EXPECT_FLOAT_EQ(profile.bounds.min.x, -2);
}

TEST(ProfileTest, TorchQueriesAndLengthToTorchOff) {
  Profile path;
  path.push_back(std::make_unique<PSegmentRapidMove>(1, P(0, 0), 0));
  path.push_back(std::make_unique<PSegmentSpindle>(2, P(0, 0), SpindleClockwise));
  path.push_back(std::make_unique<PSegmentLinearMove>(3, P(10, 0), 0));
  path.push_back(std::make_unique<PSegmentRapidMove>(4, P(50, 0), 0));
  path.push_back(std::make_unique<PSegmentLinearMove>(5, P(50, 4), 0));
  path.push_back(std::make_unique<PSegmentSpindle>(6, P(50, 4), SpindleOff));
  path.push_back(std::make_unique<PSegmentLinearMove>(7, P(60, 4), 0));
  path.LinkSegments();

  EXPECT_EQ(path.FirstSpindleOn(), path[1].get());
  EXPECT_EQ(path.FirstSpindleOff(), path[5].get());
  EXPECT_FLOAT_EQ(path.LengthToSpindleOff(path[0].get()), 14) << "rapid moves count 0";
  EXPECT_FLOAT_EQ(path.LengthToSpindleOff(path[4].get()), 4);
  // From the torch-off itself the length is 0. Behind the last torch-off nothing stops the count,
  // so it runs to the end of the path, 10. A segment that is not in the path gives 0 instead of an
  // error.
  EXPECT_EQ(path.LengthToSpindleOff(path[5].get()), 0);
  EXPECT_FLOAT_EQ(path.LengthToSpindleOff(path[6].get()), 10);
  PSegmentLinearMove stranger(1, P(1, 1), 0);
  EXPECT_EQ(path.LengthToSpindleOff(&stranger), 0);
  EXPECT_EQ(path.IndexOf(&stranger), -1);
  EXPECT_EQ(path.IndexOf(path[3].get()), 3);
  EXPECT_EQ(path.CutLengths(), std::vector<float>{14}) << "the one torch-on's cut";
  EXPECT_FLOAT_EQ(path.Length(), 24);
  EXPECT_EQ(Profile().FirstSpindleOn(), nullptr);
}

TEST(ProfileTest, TranslateMovesEverySegmentAndTheBounds) {
  Profile square = Lines({{1, 0}, {1, 1}, {0, 1}, {0, 0}}, true);
  square.Translate(Point(5, -2));
  EXPECT_EQ(square[0]->start, P(5, -2));
  EXPECT_EQ(square.bounds.min.x, 5);
  EXPECT_EQ(square.bounds.max.y, -1);
}

TEST(ProfileTest, WriteGCodeBlocks) {
  Profile path;
  path.push_back(std::make_unique<PSegmentRapidMove>(1, P(10, 0, 5), 0));
  path.push_back(std::make_unique<PSegmentSpindle>(2, P(10, 0), SpindleClockwise));
  path.push_back(std::make_unique<PSegmentArcMove>(3, P(0, 10), Vector3(0, 0, 0), Vector3(0, 0, 1), 0));
  path.push_back(std::make_unique<PSegmentArcMove>(4, P(10, 0), Vector3(0, 0, 0), Vector3(0, 0, -1), 0));
  path.push_back(std::make_unique<PSegmentDelay>(5, P(0, 0), 0.25f));
  path.push_back(std::make_unique<PSegmentSpindle>(6, P(10, 0), SpindleOff));
  path[1]->comments = {"part 1"};
  // Linking gives the rapid move its own end as start, z 5 included. The expected text still has Z
  // 5.0000, so the writer must not judge the first block by that start.
  path.LinkSegments();
  std::ostringstream out;
  path.WriteGCode(out);
  EXPECT_EQ(out.str(),
            "G00 X 10.0000 Y 0.0000 Z 5.0000\n"  // the reader starts at zero
            "(part 1)\n"
            "M3\n"
            "G91.1\n"
            "G3 X 0.0000 Y 10.0000 I -10.0000\n"
            "G2 X 10.0000 Y 0.0000 J -10.0000\n"
            "G04 P 0.25\n"
            "M5\n");
}

TEST(ProfileTest, CountCoincidentEnds) {
  Profile path = Lines({{1, 1}, {2, 1}, {1, 1.000001f}, {1, 1}}, false);
  EXPECT_EQ(path.CountCoincidentEnds(), 2);
  EXPECT_EQ(Profile().CountCoincidentEnds(), 0);
}

TEST(ProfileTest, FitArcsReplacesAShortCornerWithAnArc) {
  // A move of 0.05 mm and one of about 9.6 mm on the circle of radius 10
  // about the origin, then a move away from the circle.
  auto onCircle = [](float angle) { return Point(10 * std::cos(angle), 10 * std::sin(angle)); };
  Profile path = Moves({{onCircle(0), onCircle(0.005f)},
                        {onCircle(0.005f), onCircle(1)},
                        {onCircle(1), {-3, 30}}});
  // The short move and the one after it give three points, which fix a circle. Two of them are
  // just 0.05 apart, so rounding errors in them are magnified at the centre, which is checked with
  // a wide tolerance.
  path.FitArcs();
  ASSERT_EQ(path.size(), 2u);
  ASSERT_EQ(path[0]->kind, SegmentKind::ArcMove);
  const auto& arc = static_cast<const PSegmentArcMove&>(*path[0]);
  EXPECT_NEAR(arc.centre.x, 0, 0.05);
  EXPECT_NEAR(arc.centre.y, 0, 0.05);
  EXPECT_EQ(arc.normal, Vector3(0, 0, 1)) << "the points run counter-clockwise";
  EXPECT_EQ(arc.start, P(10, 0));
  EXPECT_EQ(arc.end, Position(onCircle(1)));
  EXPECT_EQ(path[1]->end, P(-3, 30));

  Profile longMoves = Moves({{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}});
  longMoves.FitArcs();
  EXPECT_EQ(longMoves[0]->kind, SegmentKind::LinearMove);
}

TEST(ProfileTest, SplitPairAtSplitsBothSegmentsAtThePoint) {
  Profile path = Moves({{{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}, {{10, 10}, {0, 10}}});
  std::size_t first = 0;
  std::size_t second = 2;
  // Each split leaves the later half in front of the earlier one: path[0] runs from (5, 0) to (10,
  // 0) and path[1] ends at (5, 0). Afterwards first names the piece that arrives at the point and
  // second the piece that leaves it. The point is taken as given, although the second segment runs
  // along y 10.
  Profile::SplitPairAt(path, first, second, Point(5, 0));
  ASSERT_EQ(path.size(), 5u);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 3u);
  EXPECT_EQ(path[1]->end, P(5, 0));
  EXPECT_EQ(path[0]->start, P(5, 0));
  EXPECT_EQ(path[0]->end, P(10, 0));
  EXPECT_EQ(path[3]->start, P(5, 0));
  EXPECT_EQ(path[4]->end, P(5, 0));
}

TEST(ProfileTest, SaveXmlCreatesAnEmptyFile) {
  const std::filesystem::path file =
      std::filesystem::path(ZU_BINARY_DIR) / "profile_save_xml_test.xml";
  std::filesystem::remove(file);
  EXPECT_TRUE(Lines({{1, 1}}, false).SaveXml(file.string()));
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
  std::filesystem::remove(file);
  // A path through folders that do not exist must give false rather than an exception.
  EXPECT_FALSE(Profile().SaveXml((std::filesystem::path(ZU_BINARY_DIR) / "no" / "such" / "f.xml").string()));
}

}  // namespace
