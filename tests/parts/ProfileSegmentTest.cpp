/*
 * Checks what the segments of a path write, measure and draw: G-code and XML text, lengths, boxes,
 * splits, polygon points and display items. From gives a new segment its start and then its box,
 * and Quarter uses it to make the arc that several tests share. Tables of cases run one set of
 * checks over different kinds of segment. Later tests write and copy fields to see that the
 * classes and their copies keep their values apart, and the last one calls the base class directly
 * to pin its exception types.
 */
#include "parts/ProfileSegment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "parts/GItem.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

Position P(float x, float y, float z = 0) { return Position(x, y, z, 0, 0, 0); }

// A segment with its start set, as a linked profile leaves it.
template <typename T>
std::unique_ptr<T> From(const Position& start, std::unique_ptr<T> segment) {
  // The constructors used with From take an end but no start, so the start must be set before
  // UpdateBounds: the box spans both. A line from (0, 0) to (6, 8) gets a box from 0 to 8 in y.
  segment->start = start;
  segment->UpdateBounds();
  return segment;
}

std::string Xml(const ProfileSegment& s) {
  std::ostringstream out;
  s.OutputXML(out);
  return out.str();
}

struct TextCase {
  const char* name;
  std::function<SegmentPtr()> make;
  const char* gcode;
  const char* xml;
};

// X and Y appear in the G-code of each move, while Z, A, B and C appear in these cases where the
// end differs from the start: going from z 0 to -1.5 writes Z, a move in the plane does not. The
// XML of a move carries x and y but no z, and leaves out f when the feed is 0.
TEST(ProfileSegmentTest, GCodeAndXmlOfEveryKind) {
  const TextCase cases[] = {
      {"rapid", [] { return From(P(0, 0), std::make_unique<PSegmentRapidMove>(3, P(10, 5), 0)); },
       "G00 X 10.0000 Y 5.0000", "<move x='10' y='5' />"},
      {"feed move in the plane",
       [] { return From(P(0, 0), std::make_unique<PSegmentLinearMove>(3, P(10, 5), 0)); },
       "G01 X 10.0000 Y 5.0000", "<line x='10' y='5' />"},
      {"feed move down in z only, percent feed",
       [] { return From(P(1, 2, 0), std::make_unique<PSegmentLinearMove>(3, P(1, 2, -1.5f), -0.6f)); },
       "G01 X 1.0000 Y 2.0000 Z -1.5000", "<line x='1' y='2' f='-0.6' />"},
      {"feed move of all six axes",
       [] {
         return From(P(0, 0), std::make_unique<PSegmentLinearMove>(
                                  3, Position(1, 2, 3, 4, 5, 6), 1200));
       },
       "G01 X 1.0000 Y 2.0000 Z 3.0000 A 4.0000 B 5.0000 C 6.0000",
       "<line x='1' y='2' f='1200' />"},
      {"probe",
       [] { return From(P(1, 2, 10), std::make_unique<PSegmentLinearProbe>(3, P(1, 2, -5), 100)); },
       "G38.2 X 1.0000 Y 2.0000 Z -5.0000", "<probe x='1' y='2' />"},
      {"clockwise arc",
       [] {
         return From(P(0, 0), std::make_unique<PSegmentArcMove>(3, P(10, 0), Vector3(5, 0, 0),
                                                                 Vector3(0, 0, -1), 0));
       },
       "G2 X 10.0000 Y 0.0000 I 5.0000", "<arc dir='0' x='10' y='0' cx='5' cy='0' />"},
      {"counter-clockwise arc, centre above the start",
       [] {
         return From(P(2, 0), std::make_unique<PSegmentArcMove>(3, P(2, 6), Vector3(2, 3, 0),
                                                                 Vector3(0, 0, 1), 800));
       },
       "G3 X 2.0000 Y 6.0000 J 3.0000", "<arc dir='1' x='2' y='6' cx='2' cy='3' f='800' />"},
      {"helix in the x-y plane, centre at the height of its end",
       [] {
         // The centre lies 3 above the start, 2 - (-1), yet no K word is expected because the arc
         // turns about z; the rise shows in the Z word.
         return From(P(20, 0, -1), std::make_unique<PSegmentArcMove>(3, P(30, 0, 2), Vector3(25, 0, 2),
                                                                     Vector3(0, 0, 1), 0));
       },
       "G3 X 30.0000 Y 0.0000 Z 2.0000 I 5.0000", "<arc dir='1' x='30' y='0' cx='25' cy='0' />"},
      {"arc in the x-z plane",
       [] {
         // With the normal along y, the z offset belongs to the arc's plane, so K is written: 2 -
         // 0 = 2. The normal has no z part, and the expected direction is G3 and dir='1'.
         return From(P(0, 0, 0), std::make_unique<PSegmentArcMove>(3, P(10, 0, 0), Vector3(5, 0, 2),
                                                                   Vector3(0, 1, 0), 0));
       },
       "G3 X 10.0000 Y 0.0000 I 5.0000 K 2.0000", "<arc dir='1' x='10' y='0' cx='5' cy='0' />"},
      {"torch on", [] { return From(P(4, 5), std::make_unique<PSegmentSpindle>(3, P(4, 5), SpindleClockwise)); },
       "M3", "<spindle on='true' x='4' y='5' />"},
      {"torch on, counter-clockwise",
       [] { return From(P(4, 5), std::make_unique<PSegmentSpindle>(3, P(4, 5), SpindleCounterClockwise)); },
       "M4", "<spindle on='true' x='4' y='5' />"},
      {"torch off", [] { return From(P(4, 5), std::make_unique<PSegmentSpindle>(3, P(4, 5), SpindleOff)); },
       "M5", "<spindle on='false' x='4' y='5' />"},
      {"unknown torch state",
       [] { return From(P(4, 5), std::make_unique<PSegmentSpindle>(3, P(4, 5), static_cast<SpindleState>(7))); },
       "", "<spindle on='true' x='4' y='5' />"},
      {"M code", [] { return From(P(4, 5), std::make_unique<PSegmentMCode>(3, P(4, 5), 8)); }, "M 8",
       "<mcode m='8' />"},
      {"dwell", [] { return From(P(4, 5), std::make_unique<PSegmentDelay>(3, P(4, 5), 1.5f)); },
       "G04 P 1.50", "<delay duration='1.5' />"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SegmentPtr s = c.make();
    EXPECT_EQ(s->GCode(), c.gcode);
    EXPECT_EQ(Xml(*s), c.xml);
  }
}

TEST(ProfileSegmentTest, CommentsAreWrittenAsLinesBeforeTheBlock) {
  auto s = From(P(0, 0), std::make_unique<PSegmentLinearMove>(1, P(1, 0), 0));
  s->SetComments({"first", "second"});
  s->AppendComments({"third"});
  std::ostringstream out;
  // The text ends without a newline after the block, so whoever writes several blocks in a row
  // must add it.
  WriteSegmentGCode(out, *s);
  EXPECT_EQ(out.str(), "(first)\n(second)\n(third)\nG01 X 1.0000 Y 0.0000");
}

TEST(ProfileSegmentTest, LineLengthSplitAndBounds) {
  auto line = From(P(0, 0), std::make_unique<PSegmentLinearMove>(7, P(6, 8), 500));
  EXPECT_FLOAT_EQ(line->Length(), 10);
  EXPECT_EQ(line->bounds.min.x, 0);
  EXPECT_EQ(line->bounds.max.y, 8);

  // A split has to fall inside the segment: a distance equal to the length, which would leave an
  // empty second half, is refused just like one beyond it.
  EXPECT_THROW(line->Split(10), std::logic_error);
  EXPECT_THROW(line->Split(12), std::logic_error);

  // 4 of 10 is 0.4 of the way, so the cut lies at (0.4 * 6, 0.4 * 8) = (2.4, 3.2).
  auto [first, second] = line->Split(4);
  EXPECT_TRUE(first->end.NearlyEqual(P(2.4f, 3.2f)));
  EXPECT_EQ(first->start, P(0, 0));
  EXPECT_TRUE(second->start.NearlyEqual(P(2.4f, 3.2f)));
  EXPECT_EQ(second->end, P(6, 8));
  EXPECT_FLOAT_EQ(first->Length(), 4);
  EXPECT_FLOAT_EQ(second->Length(), 6);
  // The halves inherit feed and line number, and the second half's box starts at the cut, x 2.4,
  // instead of being the old box from 0.
  EXPECT_EQ(first->feed, 500);
  EXPECT_EQ(second->line, 7);
  EXPECT_FLOAT_EQ(second->bounds.min.x, 2.4f);
  EXPECT_EQ(line->end, P(6, 8)) << "the split segment itself is unchanged";

  // The other direction.
  auto back = From(P(6, 8), std::make_unique<PSegmentLinearMove>(7, P(0, 0), 0));
  auto halves = back->Split(4);
  EXPECT_TRUE(halves.first->end.NearlyEqual(P(3.6f, 4.8f)));
}

// Quarter circle of radius 2 about the origin between (2, 0) and (0, 2).
std::unique_ptr<PSegmentArcMove> Quarter(bool clockwise) {
  // End points and centre are the same for both directions; the sign of the normal's z alone
  // decides between a sweep of 90 degrees and one of 270.
  return From(P(2, 0), std::make_unique<PSegmentArcMove>(1, P(0, 2), Vector3(0, 0, 0),
                                                         Vector3(0, 0, clockwise ? -1 : 1), 0));
}

TEST(ProfileSegmentTest, ArcLengthSplitAndBoundsInBothDirections) {
  auto ccw = Quarter(false);
  EXPECT_NEAR(ccw->Length(), kPi, 1e-5);
  EXPECT_NEAR(ccw->bounds.min.x, 0, 1e-4);
  EXPECT_NEAR(ccw->bounds.min.y, 0, 1e-4);
  EXPECT_NEAR(ccw->bounds.max.x, 2, 1e-4);
  EXPECT_NEAR(ccw->bounds.max.y, 2, 1e-4);
  // Half the arc length is half the sweep, 45 degrees, so both coordinates are 2 * cos 45 =
  // sqrt(2).
  auto [a, b] = ccw->Split(kPi / 2);
  EXPECT_NEAR(a->end.x, std::sqrt(2.0f), 1e-4);
  EXPECT_NEAR(a->end.y, std::sqrt(2.0f), 1e-4);
  EXPECT_TRUE(b->start.NearlyEqual(a->end));
  EXPECT_NEAR(a->Length() + b->Length(), kPi, 1e-4);
  EXPECT_THROW(ccw->Split(kPi), std::logic_error);

  // The same end points clockwise: three quarters of the circle, through (0, -2).
  auto cw = Quarter(true);
  EXPECT_NEAR(cw->Length(), 3 * kPi, 1e-4);
  // The box comes from 17 points on the arc: it may fall short by a sagitta.
  EXPECT_NEAR(cw->bounds.min.x, -2, 0.02);
  // With both ends among the 17 points, a step is 270 / 16 = 16.875 degrees. The lowest point, 90
  // degrees along, is a third of a step, about 5.6 degrees, from the nearest one, which loses 2 *
  // (1 - cos 5.6) or about 0.01.
  EXPECT_NEAR(cw->bounds.min.y, -2, 0.02);
  // The largest x and y are the arc's own ends, so these two sides need no allowance for the
  // sagitta.
  EXPECT_NEAR(cw->bounds.max.x, 2, 1e-4);
  EXPECT_NEAR(cw->bounds.max.y, 2, 1e-4);
  // A distance of pi on radius 2 is a quarter turn, which leaves 180 degrees, a length of 2 pi,
  // for the second half.
  auto [c, d] = cw->Split(kPi);
  EXPECT_NEAR(c->end.x, 0, 1e-4);
  EXPECT_NEAR(c->end.y, -2, 1e-4);
  EXPECT_NEAR(d->Length(), 2 * kPi, 1e-4);
  EXPECT_NEAR(cw->Radius(), 2, 1e-6);
}

TEST(ProfileSegmentTest, ArcPointsAndFullCircle) {
  auto ccw = Quarter(false);
  const std::vector<Position> points = ccw->Points();
  // The start is not among the 64 points, so the polygons of neighbouring segments join without
  // repeating a corner. The last point must equal the end exactly.
  ASSERT_EQ(points.size(), 64u);
  EXPECT_EQ(points.back(), P(0, 2));
  // 1/64 of the quarter from (2, 0), cut toward zero to 0.001.
  EXPECT_FLOAT_EQ(points[0].x, 1.999f);
  // The step is pi/128, about 0.02454 radians: 2 * sin gives 0.04908 and 2 * cos gives 1.9994,
  // which are cut to 0.049 and 1.999.
  EXPECT_FLOAT_EQ(points[0].y, 0.049f);

  // An end 0.0004 away from the start counts as the same point, so the arc is a full turn of
  // length 2 * pi * 3 and not a sliver of 0.0004.
  auto full = From(P(3, 0), std::make_unique<PSegmentArcMove>(1, P(3, 0.0004f), Vector3(0, 0, 0),
                                                              Vector3(0, 0, 1), 0));
  EXPECT_NEAR(full->Length(), 6 * kPi, 1e-4);
  const std::vector<Position> circle = full->Points();
  ASSERT_EQ(circle.size(), 64u);
  // Index 31 is the 32nd of 64 steps, half the turn, so it lies opposite the start; the tolerance
  // leaves room for the cut to 0.001.
  EXPECT_NEAR(circle[31].x, -3, 0.002);

  // Every other kind is its end point alone.
  auto line = From(P(0, 0), std::make_unique<PSegmentLinearMove>(1, P(1, 1), 0));
  ASSERT_EQ(line->Points().size(), 1u);
  EXPECT_EQ(line->Points()[0], P(1, 1));
}

TEST(ProfileSegmentTest, ReversingAnArcRunsTheSameCircleBackwards) {
  auto arc = Quarter(false);
  // SetEnd on an arc does more than store the point. To change an end without turning the arc
  // round, assign the end field, as TranslateAndTransform does with end.a.
  arc->SetEnd(arc->end);
  EXPECT_EQ(arc->normal, Vector3(0, 0, -1)) << "SetEnd negates the normal even for the same end";

  auto quarter = Quarter(false);
  quarter->Reverse();
  EXPECT_EQ(quarter->start, P(0, 2));
  EXPECT_EQ(quarter->end, P(2, 0));
  // The swapped ends need the opposite normal: with the old one, the way from (0, 2) to (2, 0)
  // would be 270 degrees and the length 3 pi instead of pi.
  EXPECT_NEAR(quarter->Length(), kPi, 1e-5);
  EXPECT_NEAR(quarter->Split(kPi / 2).first->end.x, std::sqrt(2.0f), 1e-4);
}

TEST(ProfileSegmentTest, ArcsOutsideTheXYPlaneAreWalkedTheWayTheyRun) {
  // Arcs of the XZ and YZ planes run counter-clockwise about their normal, as
  // their length says; the polygon and the drawn arc must follow the same way.
  struct PlaneCase {
    const char* name;
    Position start;
    Vector3 normal;
    Vector3 halfWay;  // point 31 of 63: half of the sweep
  };
  // By the right-hand rule the normal (0, -1, 0) turns +x toward +z, so the way to (0, 0, 10) is a
  // quarter turn and its middle, at 45 degrees, has both coordinates 10 * sqrt(0.5), about 7.07.
  // The opposite normal makes it 270 degrees, with the middle at 135 degrees the other way: -7.07
  // in both.
  const float h = 10 * std::sqrt(0.5f);
  const PlaneCase cases[] = {
      {"XZ, quarter", P(10, 0, 0), {0, -1, 0}, {h, 0, h}},
      {"XZ, three quarters", P(10, 0, 0), {0, 1, 0}, {-h, 0, -h}},
      {"YZ, quarter", P(0, 10, 0), {1, 0, 0}, {0, h, h}},
      {"YZ, three quarters", P(0, 10, 0), {-1, 0, 0}, {0, -h, -h}},
  };
  for (const PlaneCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto arc = From(c.start, std::make_unique<PSegmentArcMove>(1, P(0, 0, 10), Vector3(0, 0, 0), c.normal, 0));
    const std::vector<Position> points = arc->Points();
    ASSERT_EQ(points.size(), 64u);
    EXPECT_NEAR(points[31].x, c.halfWay.x, 0.002f);
    EXPECT_NEAR(points[31].y, c.halfWay.y, 0.002f);
    EXPECT_NEAR(points[31].z, c.halfWay.z, 0.002f);
    const std::vector<Vector3> drawn = arc->GraphicsItem()->Points();
    ASSERT_EQ(drawn.size(), 64u);
    EXPECT_NEAR(drawn[31].x, c.halfWay.x, 0.002f);
    EXPECT_NEAR(drawn[31].y, c.halfWay.y, 0.002f);
    EXPECT_NEAR(drawn[31].z, c.halfWay.z, 0.002f);
  }
}

TEST(ProfileSegmentTest, TranslateAndTransform) {
  auto arc = Quarter(false);
  arc->Translate(Point(10, 20));
  EXPECT_EQ(arc->start, P(12, 20));
  EXPECT_EQ(arc->end, P(10, 22));
  EXPECT_EQ(arc->centre, Vector3(10, 20, 0));
  EXPECT_NEAR(arc->bounds.min.x, 10, 1e-4);
  EXPECT_NEAR(arc->bounds.max.y, 22, 1e-4);

  Matrix4 turn;
  turn.RotateZ(1, 0);  // 90 degrees counter-clockwise
  auto moved = Quarter(false);
  moved->end.a = 7;
  // The turn takes (0, 2) to (-2, 0). Since the start stays behind, a path must be linked again
  // after its segments are transformed; LinkSegments takes each later start from the end before
  // it.
  moved->Transform(turn);
  EXPECT_TRUE(moved->end.NearlyEqual(Position(-2, 0, 0, 7, 0, 0))) << "a, b, c stay";
  EXPECT_EQ(moved->start, P(2, 0)) << "the start waits for the profile to be relinked";
  EXPECT_EQ(moved->normal, Vector3(0, 0, 1));
}

TEST(ProfileSegmentTest, DisplayItems) {
  struct ItemCase {
    const char* name;
    SegmentPtr segment;
    GItemStyle style;
  };
  ItemCase cases[] = {
      {"rapid", From(P(0, 0), std::make_unique<PSegmentRapidMove>(1, P(1, 0), 0)), GItemStyle::RapidLine},
      {"feed", From(P(0, 0), std::make_unique<PSegmentLinearMove>(1, P(1, 0), 0)), GItemStyle::FeedLine},
      {"probe", From(P(0, 0), std::make_unique<PSegmentLinearProbe>(1, P(1, 0), 0)), GItemStyle::FeedLine},
      {"arc", Quarter(true), GItemStyle::Arc},
      {"torch on (M4)", From(P(1, 1), std::make_unique<PSegmentSpindle>(1, P(1, 1), SpindleCounterClockwise)),
       GItemStyle::TorchOnPoint},
      {"torch off", From(P(1, 1), std::make_unique<PSegmentSpindle>(1, P(1, 1), SpindleOff)),
       GItemStyle::TorchOffPoint},
      {"M code", From(P(1, 1), std::make_unique<PSegmentMCode>(1, P(1, 1), 7)), GItemStyle::MCodePoint},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<GItem> item = c.segment->GraphicsItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->style, c.style);
  }
  auto arcItem = Quarter(true)->GraphicsItem();
  auto* arc = dynamic_cast<GArc*>(arcItem.get());
  ASSERT_NE(arc, nullptr);
  EXPECT_EQ(arc->normal, Vector3(0, 0, -1));
  EXPECT_EQ(arc->start, Vector3(2, 0, 0));

  // Null is a valid answer here, so code that collects display items has to test for it.
  EXPECT_EQ(PSegmentDelay(1, P(0, 0), 1).GraphicsItem(), nullptr) << "a dwell draws nothing";
}

TEST(ProfileSegmentTest, CloneCopiesEveryField) {
  auto arc = Quarter(true);
  arc->feed = -0.6f;
  arc->comments = {"hole 3"};
  SegmentPtr copy = arc->CloneSegment();
  // The clone comes back as a base pointer; the cast succeeds if the object really is an arc and
  // not a cut-down copy of the base.
  auto* asArc = dynamic_cast<PSegmentArcMove*>(copy.get());
  ASSERT_NE(asArc, nullptr);
  EXPECT_EQ(asArc->kind, SegmentKind::ArcMove);
  EXPECT_EQ(asArc->line, 1);
  EXPECT_EQ(asArc->start, arc->start);
  EXPECT_EQ(asArc->end, arc->end);
  EXPECT_EQ(asArc->centre, arc->centre);
  EXPECT_EQ(asArc->normal, arc->normal);
  EXPECT_EQ(asArc->feed, -0.6f);
  EXPECT_EQ(asArc->comments, arc->comments);
  EXPECT_EQ(asArc->bounds.min.x, arc->bounds.min.x);

  PSegmentSpindle torch(4, P(1, 1), SpindleCounterClockwise);
  EXPECT_EQ(dynamic_cast<PSegmentSpindle&>(*torch.CloneSegment()).state, SpindleCounterClockwise);
}

// The torch state, M code and dwell time sit in the room the base leaves
// behind its last field: every field of every class must keep its own value
// through writes to the others, a clone and the box refresh.
TEST(ProfileSegmentTest, EveryFieldOfEveryClassKeepsItsValue) {
  struct Case {
    const char* name;
    std::function<SegmentPtr()> make;
    // The functions in setOwn and checkOwn cast without a test at run time, so they must name the
    // class that make creates in the same row.
    std::function<void(ProfileSegment&)> setOwn;
    std::function<void(const ProfileSegment&)> checkOwn;
  };
  const std::vector<Case> cases = {
      {"rapid", [] { return std::make_unique<PSegmentRapidMove>(); }, [](ProfileSegment&) {},
       [](const ProfileSegment&) {}},
      {"line", [] { return std::make_unique<PSegmentLinearMove>(); }, [](ProfileSegment&) {},
       [](const ProfileSegment&) {}},
      {"probe", [] { return std::make_unique<PSegmentLinearProbe>(); }, [](ProfileSegment&) {},
       [](const ProfileSegment&) {}},
      {"arc", [] { return std::make_unique<PSegmentArcMove>(); },
       [](ProfileSegment& s) {
         auto& arc = static_cast<PSegmentArcMove&>(s);
         arc.centre = Vector3(-7.5f, 2.25f, 0.125f);
         arc.normal = Vector3(0, 0, -1);
       },
       [](const ProfileSegment& s) {
         const auto& arc = static_cast<const PSegmentArcMove&>(s);
         EXPECT_EQ(arc.centre, Vector3(-7.5f, 2.25f, 0.125f));
         EXPECT_EQ(arc.normal, Vector3(0, 0, -1));
       }},
      {"torch", [] { return std::make_unique<PSegmentSpindle>(); },
       [](ProfileSegment& s) { static_cast<PSegmentSpindle&>(s).state = SpindleCounterClockwise; },
       [](const ProfileSegment& s) {
         EXPECT_EQ(static_cast<const PSegmentSpindle&>(s).state, SpindleCounterClockwise);
       }},
      {"mcode", [] { return std::make_unique<PSegmentMCode>(); },
       [](ProfileSegment& s) { static_cast<PSegmentMCode&>(s).code = -123456789; },
       [](const ProfileSegment& s) { EXPECT_EQ(static_cast<const PSegmentMCode&>(s).code, -123456789); }},
      {"dwell", [] { return std::make_unique<PSegmentDelay>(); },
       [](ProfileSegment& s) { static_cast<PSegmentDelay&>(s).seconds = 2.75f; },
       [](const ProfileSegment& s) { EXPECT_EQ(static_cast<const PSegmentDelay&>(s).seconds, 2.75f); }},
  };
  const Position end(1.5f, -2.5f, 3.5f, 4.5f, 5.5f, 6.5f);
  const Position start(-1.25f, 2.25f, -3.25f, 0.5f, -0.5f, 0.25f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SegmentPtr s = c.make();
    const SegmentKind kind = s->kind;
    // Own fields first, then every base field over them, then the own ones
    // are read back: a base field that shares their bytes overwrites them.
    c.setOwn(*s);
    s->line = 2147483000;
    s->end = end;
    s->start = start;
    s->bounds = Rect(Point(-9.5f, -8.5f), Point(9.5f, 8.5f));
    s->comments = {"part 7", "hole 2"};
    s->feed = -0.6f;
    const auto check = [&](const ProfileSegment& t) {
      EXPECT_EQ(t.kind, kind);
      EXPECT_EQ(t.line, 2147483000);
      EXPECT_EQ(t.end, end);
      EXPECT_EQ(t.start, start);
      EXPECT_EQ(t.bounds.min.x, -9.5f);
      EXPECT_EQ(t.bounds.max.y, 8.5f);
      EXPECT_EQ(t.comments, (std::vector<std::string>{"part 7", "hole 2"}));
      EXPECT_EQ(t.feed, -0.6f);
      c.checkOwn(t);
    };
    check(*s);
    // And the other way: the own fields written last leave the base alone.
    c.setOwn(*s);
    check(*s);
    const SegmentPtr copy = s->CloneSegment();
    check(*copy);
    copy->feed = 1500.0f;
    copy->comments.clear();
    c.checkOwn(*copy);
    EXPECT_EQ(s->feed, -0.6f);
  }
}

// Copies share their comment lines: a change to one copy, or the end of the
// other, must leave each with its own lines.
TEST(ProfileSegmentTest, CopiesKeepTheirOwnCommentsWhenOneChanges) {
  auto line = std::make_unique<PSegmentLinearMove>(1, P(5, 0), 0.0f);
  line->comments = {"part 1"};
  SegmentPtr copy = line->CloneSegment();
  // Three objects now start from one list of lines, the last as a copy of a copy. Two of them
  // change it, each in its own way, and the third must still see the single original line.
  SegmentPtr other = copy->CloneSegment();
  copy->AddComment("outer");
  other->AppendComments({"hole", "2"});
  EXPECT_EQ(line->comments, (std::vector<std::string>{"part 1"}));
  EXPECT_EQ(copy->comments, (std::vector<std::string>{"part 1", "outer"}));
  EXPECT_EQ(other->comments, (std::vector<std::string>{"part 1", "hole", "2"}));
  SegmentPtr last = line->CloneSegment();
  line.reset();
  EXPECT_EQ(last->comments, (std::vector<std::string>{"part 1"}));
  last->SetComments({});
  EXPECT_TRUE(last->comments.empty());
  // An empty list must still give equal iterators, so that a range loop over it runs zero times.
  EXPECT_EQ(last->comments.begin(), last->comments.end());
}

TEST(ProfileSegmentTest, KindsAndTorchQueries) {
  EXPECT_EQ(PSegmentRapidMove().kind, SegmentKind::RapidMove);
  EXPECT_EQ(PSegmentLinearMove().kind, SegmentKind::LinearMove);
  EXPECT_EQ(PSegmentLinearProbe().kind, SegmentKind::LinearProbe);
  EXPECT_EQ(PSegmentArcMove().kind, SegmentKind::ArcMove);
  EXPECT_EQ(PSegmentSpindle().kind, SegmentKind::Spindle);
  EXPECT_EQ(PSegmentDelay().kind, SegmentKind::Delay);
  EXPECT_EQ(PSegmentMCode().kind, SegmentKind::MCode);
  EXPECT_EQ(PSegmentRapidMove().line, -1);
  EXPECT_TRUE(PSegmentRapidMove().bounds.IsEmpty());

  EXPECT_TRUE(PSegmentSpindle(1, P(0, 0), SpindleClockwise).IsSpindleOn());
  EXPECT_FALSE(PSegmentSpindle(1, P(0, 0), SpindleClockwise).IsSpindleOff());
  EXPECT_TRUE(PSegmentSpindle(1, P(0, 0), SpindleOff).IsSpindleOff());
  EXPECT_FALSE(PSegmentMCode(1, P(0, 0), 5).IsSpindleOff()) << "an M5 M-code segment is no torch switch";
  // A dwell counts as motion although it goes nowhere, and a rapid move has length 0 although it
  // does go somewhere, so neither query can stand in for the other.
  EXPECT_TRUE(PSegmentDelay().IsMotion());
  EXPECT_EQ(PSegmentRapidMove(1, P(5, 0), 0).Length(), 0);

  // The drawing-import forms.
  PSegmentLinearMove imported(P(1, 1), P(4, 5));
  EXPECT_EQ(imported.line, 0);
  EXPECT_EQ(imported.start, P(1, 1));
  EXPECT_FLOAT_EQ(imported.Length(), 5);
}

// The base class answers the operations a segment class must give with a
// fixed error.
struct BareSegment : ProfileSegment {
  BareSegment() : ProfileSegment(SegmentKind::RapidMove) {}
};

TEST(ProfileSegmentTest, BaseOperationsRefuse) {
  BareSegment bare;
  // This throws a string literal, which a handler for std::exception does not catch.
  EXPECT_THROW(bare.CloneSegment(), const char*);
  EXPECT_THROW(bare.GCode(), std::runtime_error);
  EXPECT_THROW(bare.GraphicsItem(), std::runtime_error);
  std::ostringstream out;
  EXPECT_THROW(bare.OutputXML(out), std::runtime_error);
  EXPECT_THROW(bare.Split(1), std::runtime_error);
  // A rapid move cannot be split and answers with runtime_error, while a line refuses a bad
  // distance with logic_error. Neither type derives from the other, so a handler for one misses
  // the other.
  EXPECT_THROW(PSegmentRapidMove(1, P(9, 0), 0).Split(1), std::runtime_error);
}

}  // namespace
