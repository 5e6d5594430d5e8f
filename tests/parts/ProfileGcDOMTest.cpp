/*
 * Builds small G-code documents node by node, turns them into profiles and checks which nodes
 * become segments and what each segment carries. Nodes go into a document in program order, and
 * the conversion then fills a profile whose old contents are replaced, with start points linked
 * from one segment's end to the next. One test passes a matrix through the conversion, and the
 * last writes a profile back to a document and converts it again, comparing both profiles segment
 * by segment.
 */
#include "parts/ProfileGcDOM.h"

#include <gtest/gtest.h>

#include <memory>

#include "gcode/GcDOM.h"
#include "parts/Profile.h"

namespace {

Position P(float x, float y, float z = 0) { return Position(x, y, z, 0, 0, 0); }

// Hands ownership of the node to the document, so the caller's pointer is empty afterwards. Nodes
// keep the order of the calls, which the index checks below depend on.
template <typename Node>
void Add(GcDOM& document, std::unique_ptr<Node> node) {
  document.Append(std::move(node));
}

// A program of every node type: the kind of file the interpreter produces.
GcDOM MixedProgram() {
  // Line numbers run from 1 to 13 without a gap, so a node that makes no segment shows up as a
  // missing number in the converted profile.
  GcDOM d;
  Add(d, std::make_unique<GcDOMComment>(1, "part A"));
  Add(d, std::make_unique<GcDOMFeedRate>(2, 2500));
  Add(d, std::make_unique<GcDOMRapidMove>(3, P(10, 0, 5)));
  Add(d, std::make_unique<GcDOMLinearProbe>(4, P(10, 0, -3)));
  Add(d, std::make_unique<GcDOMSpindleSpeed>(5, 1000));
  Add(d, std::make_unique<GcDOMSpindle>(6, P(10, 0, 1.5f), SpindleClockwise));
  Add(d, std::make_unique<GcDOMDelay>(7, 0.5f));
  Add(d, std::make_unique<GcDOMLinearMove>(8, P(20, 0, 1.5f), 2500));
  Add(d, std::make_unique<GcDOMArcMove>(9, P(20, 10, 1.5f), Vector3(20, 5, 1.5f), Vector3(0, 0, 1), 2500));
  Add(d, std::make_unique<GcDOMArcMove>(10, P(20, 0, 1.5f), Vector3(20, 5, 1.5f), Vector3(0, 0, -1), 1800));
  Add(d, std::make_unique<GcDOMMCode>(11, 8));
  Add(d, std::make_unique<GcDOMSpindle>(12, P(20, 0, 1.5f), SpindleOff));
  Add(d, std::make_unique<GcDOMComment>(13, "end"));
  return d;
}

TEST(ProfileGcDOMTest, DocumentBecomesOneOpenLinkedProfile) {
  // The profile starts out closed and with a stray segment at (99, 99), to show that the
  // conversion drops old segments and resets the flag while the id stays.
  Profile profile;
  profile.closed = true;
  profile.push_back(std::make_unique<PSegmentRapidMove>(1, P(99, 99), 0));
  const int32_t id = profile.Id();
  ASSERT_TRUE(ProfileFromGcDOMUntransformed(MixedProgram(), profile));
  EXPECT_FALSE(profile.closed);
  EXPECT_EQ(profile.Id(), id);

  const SegmentKind kinds[] = {SegmentKind::RapidMove, SegmentKind::LinearProbe, SegmentKind::Spindle,
                               SegmentKind::Delay,     SegmentKind::LinearMove,  SegmentKind::ArcMove,
                               SegmentKind::ArcMove,   SegmentKind::Spindle};
  const int32_t lines[] = {3, 4, 6, 7, 8, 9, 10, 12};
  ASSERT_EQ(profile.size(), std::size(kinds)) << "speeds, feeds, comments and M codes make no segment";
  for (std::size_t i = 0; i < profile.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(profile[i]->kind, kinds[i]);
    EXPECT_EQ(profile[i]->line, lines[i]);
  }
  EXPECT_EQ(profile[0]->start, P(10, 0, 5)) << "the program starts at its first end";
  // Segment 3 is the dwell, ending at zero, so the linear move after it starts at (0, 0, 0) and
  // not at the spindle's (10, 0, 1.5).
  EXPECT_EQ(profile[4]->start, P(0, 0)) << "a dwell's end point is zero, and the path is linked through it";
  EXPECT_EQ(profile[5]->start, P(20, 0, 1.5f));
  EXPECT_EQ(profile[4]->feed, 2500);
  EXPECT_EQ(profile[0]->comments, std::vector<std::string>{"part A"});
  EXPECT_EQ(profile[7]->comments, std::vector<std::string>{"end"});
  EXPECT_EQ(static_cast<PSegmentArcMove&>(*profile[6]).normal, Vector3(0, 0, -1));
  EXPECT_EQ(static_cast<PSegmentDelay&>(*profile[3]).seconds, 0.5f);
  EXPECT_EQ(static_cast<PSegmentSpindle&>(*profile[2]).state, SpindleClockwise);
}

// Comments ahead of the first segment are collected on it. A comment after a segment replaces what
// that segment holds: "a" lands on the rapid move, "b" replaces it, then "c" replaces "b".
TEST(ProfileGcDOMTest, CommentsRideOnTheSegmentBeforeThem) {
  GcDOM d;
  Add(d, std::make_unique<GcDOMComment>(1, "a"));
  Add(d, std::make_unique<GcDOMRapidMove>(2, P(1, 0)));
  Add(d, std::make_unique<GcDOMComment>(3, "b"));
  Add(d, std::make_unique<GcDOMComment>(4, "c"));
  Add(d, std::make_unique<GcDOMLinearMove>(5, P(2, 0), 100));
  Profile profile;
  ProfileFromGcDOMUntransformed(d, profile);
  ASSERT_EQ(profile.size(), 2u);
  EXPECT_EQ(profile[0]->comments, std::vector<std::string>{"c"});
  EXPECT_TRUE(profile[1]->comments.empty());

  GcDOM leading;
  Add(leading, std::make_unique<GcDOMComment>(1, "a"));
  Add(leading, std::make_unique<GcDOMComment>(2, "b"));
  Add(leading, std::make_unique<GcDOMLinearMove>(3, P(2, 0), 100));
  ProfileFromGcDOMUntransformed(leading, profile);
  ASSERT_EQ(profile.size(), 1u);
  EXPECT_EQ(profile[0]->comments, (std::vector<std::string>{"a", "b"}));

  GcDOM commentsOnly;
  Add(commentsOnly, std::make_unique<GcDOMComment>(1, "a"));
  // With no segment to hold them the comments are dropped, and an empty result still counts as
  // success.
  EXPECT_TRUE(ProfileFromGcDOMUntransformed(commentsOnly, profile));
  EXPECT_TRUE(profile.empty());
  EXPECT_TRUE(ProfileFromGcDOMUntransformed(GcDOM(), profile));
  EXPECT_TRUE(profile.empty());
}

TEST(ProfileGcDOMTest, TransformMovesPointsButNotDwellsOrNormals) {
  GcDOM d;
  Add(d, std::make_unique<GcDOMLinearMove>(1, P(10, 0), 100));
  Add(d, std::make_unique<GcDOMArcMove>(2, P(0, 10), Vector3(0, 0, 0), Vector3(0, 0, 1), 100));
  Add(d, std::make_unique<GcDOMSpindle>(3, P(5, 0), SpindleOff));
  auto dwell = std::make_unique<GcDOMDelay>(4, 1.0f);
  dwell->endPosition = P(3, 0);
  Add(d, std::move(dwell));
  Matrix4 turn;
  turn.RotateZ(1, 0);  // 90 degrees counter-clockwise
  // The translation acts after the turn: (10, 0) turns to (0, 10) and then moves to (100, 10).
  turn.Translate(Vector3(100, 0, 0));
  Profile profile;
  ProfileFromGcDOM(d, profile, turn);
  ASSERT_EQ(profile.size(), 4u);
  EXPECT_TRUE(profile[0]->end.NearlyEqual(P(100, 10)));
  const auto& arc = static_cast<const PSegmentArcMove&>(*profile[1]);
  EXPECT_TRUE(arc.end.NearlyEqual(P(90, 0)));
  EXPECT_TRUE(Position(arc.centre).NearlyEqual(P(100, 0)));
  // The turn about Z leaves this normal as it is, but a translation applied to it by mistake would
  // give (100, 0, 1).
  EXPECT_EQ(arc.normal, Vector3(0, 0, 1));
  EXPECT_TRUE(profile[2]->end.NearlyEqual(P(100, 5)));
  EXPECT_EQ(profile[3]->end, P(3, 0)) << "a dwell keeps its point";
}

TEST(ProfileGcDOMTest, ProfileToDocumentAndBack) {
  Profile original;
  ProfileFromGcDOMUntransformed(MixedProgram(), original);
  // Appended last, the M code becomes node 8 and its loss on the way back shifts no other index,
  // so the loop below can compare equal positions.
  original.push_back(std::make_unique<PSegmentMCode>(14, P(0, 0), 7));
  original.LinkSegments();

  GcDOM document;
  Add(document, std::make_unique<GcDOMComment>(1, "replaced"));
  original.ToGcDOM(document);
  ASSERT_EQ(document.size(), original.size()) << "one node per segment, old nodes gone";
  EXPECT_EQ(document[1]->type, GcDOMNodeType::LinearProbe);
  EXPECT_EQ(static_cast<const GcDOMMovement&>(*document[1]).feed, 0) << "the interpreter's probe had no feed";
  EXPECT_EQ(document[8]->type, GcDOMNodeType::MCode);

  Profile back;
  ProfileFromGcDOMUntransformed(document, back);
  // The M code does not come back: M codes other than torch switches stay out
  // of a profile.
  ASSERT_EQ(back.size(), original.size() - 1);
  for (std::size_t i = 0; i < back.size(); ++i) {
    SCOPED_TRACE(i);
    const ProfileSegment& a = *original[i];
    const ProfileSegment& b = *back[i];
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.line, b.line);
    EXPECT_EQ(a.end, b.end);
    EXPECT_EQ(a.start, b.start);
    // A rapid move is expected back with feed 0, whatever feed the original segment held.
    EXPECT_EQ(a.kind == SegmentKind::RapidMove ? 0 : a.feed, b.feed);
    EXPECT_EQ(a.GCode(), b.GCode()) << "centres, normals, states and seconds";
  }
  EXPECT_TRUE(back[0]->comments.empty()) << "comments are not carried into the document";
}

}  // namespace
