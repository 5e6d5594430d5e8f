/*
 * Checks how a document's nodes become straight strokes, each with a kind, a tag and two end
 * points. A build walks the nodes in order and starts each stroke at the list's currentPosition,
 * which then moves to the stroke's end, so strokes join up even across separate BuildRange calls.
 * The tag given to a build is kept in currentTag and marks the items added from then on. Arcs are
 * split into 64 chords whose inner points are cut to hundredths.
 */
#include "gcode/GcDOMDisplayList.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gcode/GcDOM.h"
#include "gcode/GcDOMNode.h"

namespace {

Position At(float x, float y, float z = 0) {
    return Position(x, y, z, 0, 0, 0);
}

// Points are compared exactly, which suits strokes taken straight from node positions but not the
// cut points of an arc. Built strokes are expected to have no text.
void ExpectItem(const DisplayListItem& item, int kind, int tag, Vector3 from, Vector3 to) {
    EXPECT_EQ(item.kind, kind);
    EXPECT_EQ(item.tag, tag);
    EXPECT_EQ(item.from, from);
    EXPECT_EQ(item.to, to);
    EXPECT_TRUE(item.text.empty());
}

// A truncation to 0.01 toward zero leaves at most two decimals.
bool OnHundredths(float v) {
    // Scaling a float may land just below a whole number: 998.9999 truncates to 998 but rounds to
    // 999, so the rounded distance is accepted too. A value such as 9.995 gives about 999.5 and
    // fails both.
    const float scaled = v * 100.0f;
    return std::fabs(scaled - std::trunc(scaled)) < 1e-2f || std::fabs(scaled - std::round(scaled)) < 1e-2f;
}

}  // namespace

TEST(GcDOMDisplayList, SmallDocumentGivesOneStrokePerNode) {
    GcDOM doc;
    doc.AddRapidMove(At(0, 0));
    doc.AddRapidMove(At(10, 0));
    doc.AddSpindleOn(At(10, 0));
    doc.AddLinearMove(At(10, 10));
    doc.Append(std::make_unique<GcDOMComment>(1, "ignored"));
    doc.Append(std::make_unique<GcDOMFeedRate>(2, 100));
    doc.Append(std::make_unique<GcDOMSpindleSpeed>(3, 100));
    doc.Append(std::make_unique<GcDOMDelay>(4, 1));
    auto probe = std::make_unique<GcDOMLinearProbe>(5, At(10, 10, -3));
    doc.Append(std::move(probe));
    doc.AddSpindleOff(At(10, 10, -3));
    doc.Append(std::make_unique<GcDOMMCode>(6, 8));

    GcDOMDisplayList list;
    list.Build(doc, 4);
    // Eleven nodes give seven strokes: the comment, feed rate, spindle speed and delay add none.
    // They leave the position alone too, as the probe after them starts at (10, 10, 0), where the
    // linear move ended.
    ASSERT_EQ(list.size(), 7u);
    ExpectItem(list[0], DisplayRapidMove, 4, Vector3(0, 0, 0), Vector3(0, 0, 0));
    ExpectItem(list[1], DisplayRapidMove, 4, Vector3(0, 0, 0), Vector3(10, 0, 0));
    ExpectItem(list[2], DisplaySpindleOn, 4, Vector3(10, 0, 0), Vector3(10, 0, 0));
    ExpectItem(list[3], DisplayFeedMove, 4, Vector3(10, 0, 0), Vector3(10, 10, 0));
    ExpectItem(list[4], DisplayFeedMove, 4, Vector3(10, 10, 0), Vector3(10, 10, -3));
    ExpectItem(list[5], DisplaySpindleOff, 4, Vector3(10, 10, -3), Vector3(10, 10, -3));
    // An M code node stands at the origin and draws a stroke there.
    ExpectItem(list[6], DisplayMCode, 4, Vector3(10, 10, -3), Vector3(0, 0, 0));
    // The M code also moved the position to the origin, so a range built next would start there.
    EXPECT_EQ(list.currentPosition, Position(0.0f));
}

TEST(GcDOMDisplayList, ArcGivesSixtyFourChords) {
    GcDOM doc;
    doc.AddRapidMove(At(10, 0));
    // A quarter circle of radius 10 about the origin, so each chord turns 90 / 64 = 1.40625
    // degrees. The 7 in the last coordinate tells whether rotations reach currentPosition.
    doc.AddArcCCW(Position(0, 10, 0, 0, 0, 7), Vector3(0, 0, 0));
    GcDOMDisplayList fromStart;
    fromStart.Build(doc, 0);
    ASSERT_EQ(fromStart.size(), 65u);  // the rapid, then the chords
    for (size_t i = 1; i < fromStart.size(); ++i) {
        SCOPED_TRACE(i);
        const DisplayListItem& item = fromStart[i];
        EXPECT_EQ(item.kind, DisplayArcChord);
        EXPECT_EQ(item.from, fromStart[i - 1].to);  // chords join up
        // Cutting both coordinates by up to 0.01 can pull a point inwards by about 0.014, hence
        // the tolerance of 0.02.
        EXPECT_NEAR(std::hypot(item.to.x, item.to.y), 10.0f, 0.02f);
        if (i < 64) {
            EXPECT_TRUE(OnHundredths(item.to.x) && OnHundredths(item.to.y)) << item.to.x << "," << item.to.y;
        }
    }
    EXPECT_NEAR(fromStart[1].to.x, 9.99f, 1e-5f);  // 9.99699 cut to 9.99
    EXPECT_NEAR(fromStart[1].to.y, 0.24f, 1e-5f);  // 0.24541 cut to 0.24
    // The last chord ends on the node's own end point, uncut, so rounding in the arc does not
    // carry over into the next stroke.
    EXPECT_EQ(fromStart.back().to, Vector3(0, 10, 0));
    EXPECT_EQ(fromStart.currentPosition, Position(0, 10, 0, 0, 0, 7));
}

TEST(GcDOMDisplayList, ArcThatEndsWhereItStartsDrawsAFullCircle) {
    GcDOM doc;
    doc.AddRapidMove(At(10, 0));
    // Start and end coincide, so the angle between them is zero and has to be taken as a whole
    // turn. About (5, 0) with radius 5, each chord then covers 360 / 64 = 5.625 degrees.
    doc.AddArcCW(At(10, 0), Vector3(5, 0, 0));
    GcDOMDisplayList list;
    list.Build(doc, 0);
    ASSERT_EQ(list.size(), 65u);
    float minY = 0;
    for (const DisplayListItem& item : list)
        minY = std::min(minY, item.to.y);
    EXPECT_NEAR(minY, -5.0f, 0.02f);  // clockwise from (10, 0) goes down first
    // The lowest point is the same in either direction; the sign of the first chord's end is what
    // proves the arc runs clockwise.
    EXPECT_LT(list[1].to.y, 0.0f);
}

// Lead-in, cut and lead-out drawn one after another join up, each with its tag.
TEST(GcDOMDisplayList, SuccessiveRangesContinueWithTheirTags) {
    GcDOM doc;
    doc.AddRapidMove(At(-5, 0));    // 0 lead-in
    doc.AddSpindleOn(At(-5, 0));    // 1
    doc.AddLinearMove(At(0, 0));    // 2
    doc.AddLinearMove(At(10, 0));   // 3 cut
    doc.AddLinearMove(At(10, 10));  // 4
    doc.AddLinearMove(At(10, 15));  // 5 lead-out
    doc.AddSpindleOff(At(10, 15));  // 6
    GcDOMDisplayList list;
    // A stale position that must not be used: the first range starts from the end of node 0, at
    // (-5, 0).
    list.currentPosition = At(100, 100);
    // Both bounds are inclusive, so the ranges give 3 + 2 + 2 = 7 strokes. The second must start
    // at (0, 0), where the first stopped, and not at the end of its own first node, (10, 0).
    list.BuildRange(doc, 0, 2, 1);
    list.BuildRange(doc, 3, 4, 0);
    list.BuildRange(doc, 5, 6, 2);
    ASSERT_EQ(list.size(), 7u);
    ExpectItem(list[0], DisplayRapidMove, 1, Vector3(-5, 0, 0), Vector3(-5, 0, 0));
    ExpectItem(list[2], DisplayFeedMove, 1, Vector3(-5, 0, 0), Vector3(0, 0, 0));
    ExpectItem(list[3], DisplayFeedMove, 0, Vector3(0, 0, 0), Vector3(10, 0, 0));
    ExpectItem(list[5], DisplayFeedMove, 2, Vector3(10, 10, 0), Vector3(10, 15, 0));
    ExpectItem(list[6], DisplaySpindleOff, 2, Vector3(10, 15, 0), Vector3(10, 15, 0));
}

TEST(GcDOMDisplayList, EmptyRangeSetsTagAndStartOnly) {
    GcDOM doc;
    doc.AddRapidMove(At(3, 4));
    doc.AddLinearMove(At(5, 6));
    GcDOMDisplayList list;
    // The last index lies before the first, so nothing is drawn, yet the position is still taken
    // from node 1.
    list.BuildRange(doc, 1, 0, 9);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.currentTag, 9);
    EXPECT_EQ(list.currentPosition, At(5, 6));

    // A first node that is not a movement leaves the position where it was.
    GcDOM comments;
    comments.Append(std::make_unique<GcDOMComment>(1, "c"));
    comments.AddLinearMove(At(1, 0));
    GcDOMDisplayList fromComment;
    fromComment.currentPosition = At(-1, 0);
    fromComment.Build(comments, 0);
    ASSERT_EQ(fromComment.size(), 1u);
    EXPECT_EQ(fromComment[0].from, Vector3(-1, 0, 0));

    GcDOMDisplayList none;
    // With no nodes there is no first one to take a position from, but the tag is still set.
    none.Build(GcDOM(), 3);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.currentTag, 3);
}

TEST(GcDOMDisplayList, AddedItemsTakeTheListsTag) {
    GcDOMDisplayList list;
    list.currentTag = 5;
    DisplayListItem item;
    item.kind = DisplayMCode;
    // The list overwrites this value with its own tag, so callers choose a tag through currentTag
    // and not through the item.
    item.tag = 99;
    item.text = "label";
    list.AddItem(item);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].tag, 5);
    EXPECT_EQ(list[0].text, "label");

    // A copy has to take the current tag along with the items, or strokes added to it later would
    // be marked differently.
    const GcDOMDisplayList copy = list;
    EXPECT_EQ(copy.currentTag, 5);
    EXPECT_EQ(copy.size(), 1u);
}
