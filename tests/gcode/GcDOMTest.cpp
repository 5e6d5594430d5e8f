/*
 * Builds small G-code documents in memory and checks what the nodes and their container do: type
 * queries, moving and reversing, points along arcs, deep copies, bounding boxes and the text dump.
 * Several tests share one mixed document, built afresh on each call, and pick its nodes by fixed
 * index, so its order and line numbers are part of what they expect. Others build a single node or
 * a few moves whose results can be worked out by hand. An arc node holds its end, centre and
 * normal but no start, so the start is passed in or comes from the node before it.
 */
#include "gcode/GcDOM.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <typeinfo>

#include "gcode/GcDOMNode.h"

namespace {

constexpr float kPi = 3.14159265f;

// Leaves a, b and c at zero; tests that need those axes spell out all six fields of Position.
Position At(float x, float y, float z = 0) {
    return Position(x, y, z, 0, 0, 0);
}

// Compares x, y and z only. A test that cares about a, b or c has to check them itself, as the arc
// test does after its quarter turn.
void ExpectPosition(const Position& p, float x, float y, float z, float tol = 1e-4f) {
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}

// One node of every class that can stand in a document, with distinct fields.
GcDOM MixedDocument() {
    // Each node's line is its index plus one, and tests rely on both: index 7 is the arc, 8 the
    // probe, 10 the spindle-off, and the lines add up to 66. A node inserted here shifts those
    // indexes and changes the expected dump text.
    GcDOM doc;
    doc.Append(std::make_unique<GcDOMComment>(1, "part 7"));
    doc.Append(std::make_unique<GcDOMSpindleSpeed>(2, 1200.0f));
    doc.Append(std::make_unique<GcDOMFeedRate>(3, 1500.0f));
    doc.Append(std::make_unique<GcDOMRapidMove>(4, Position(10, 20, 5, 1, 2, 3)));
    doc.Append(std::make_unique<GcDOMSpindle>(5, Position(10, 20, 5, 1, 2, 3), SpindleClockwise));
    doc.Append(std::make_unique<GcDOMDelay>(6, 0.75f));
    doc.Append(std::make_unique<GcDOMLinearMove>(7, At(30, 20, 5), 1500.0f));
    doc.Append(
        std::make_unique<GcDOMArcMove>(8, At(40, 30, 5), Vector3(30, 30, 5), Vector3(0, 0, -1), 1400.0f));
    // The probe's constructor takes no feed and leaves it at 0, so the feed is set by hand before
    // the node is moved into the document.
    auto probe = std::make_unique<GcDOMLinearProbe>(9, At(40, 30, -2));
    probe->feed = 300.0f;
    doc.Append(std::move(probe));
    doc.Append(std::make_unique<GcDOMMCode>(10, 8));
    doc.Append(std::make_unique<GcDOMSpindle>(11, At(40, 30, -2), SpindleOff));
    return doc;
}

std::string DumpText(const GcDOM& doc) {
    // The process id keeps test processes that run at the same time from overwriting each other's
    // dump. Within one process the name repeats, so each call reads and removes its file before
    // the next one writes.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("gcdom_dump_" + std::to_string(::getpid()) + ".txt");
    doc.Dump(path.c_str());
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(path);
    return text.str();
}

}  // namespace

TEST(GcDOMNode, TypesAndNamesFollowTheClass) {
    const GcDOM doc = MixedDocument();
    const char* expected[] = {"Comment",        "SpindleSpeed", "FeedRate",      "RapidMove",
                              "SpindleControl", "Delay",        "LinearMove",    "ArcMove",
                              "LinearProbe",    "MCode",        "SpindleControl"};
    ASSERT_EQ(doc.size(), std::size(expected));
    for (size_t i = 0; i < doc.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(doc[i]->TypeName(), expected[i]);
        EXPECT_EQ(doc[i]->line, static_cast<int32_t>(i + 1));
    }
    EXPECT_EQ(static_cast<int>(doc[8]->type), 2);  // the probe keeps its own type
    EXPECT_FALSE(doc[0]->IsMovement());
    EXPECT_FALSE(doc[1]->IsMovement());
    EXPECT_FALSE(doc[2]->IsMovement());
    // Movement here means more than travel: the spindle switches, the dwell and the M code count
    // too. That is why they have an end position and take part in the bounding box.
    for (size_t i = 3; i < doc.size(); ++i)
        EXPECT_TRUE(doc[i]->IsMovement()) << i;
    EXPECT_TRUE(doc[4]->IsSpindleOn());
    EXPECT_FALSE(doc[4]->IsSpindleOff());
    EXPECT_TRUE(doc[10]->IsSpindleOff());
    // A node that is not a switch answers false to both questions, so "not on" must not be read as
    // "off".
    EXPECT_FALSE(doc[3]->IsSpindleOn());
    EXPECT_FALSE(doc[3]->IsSpindleOff());
}

TEST(GcDOMNode, ConstructorsSetFeedAndZeroEnds) {
    GcDOMLinearProbe probe(12, At(1, 2, 3));
    EXPECT_EQ(probe.line, 12);
    EXPECT_EQ(probe.feed, 0.0f);
    EXPECT_EQ(GcDOMRapidMove(3, At(1, 1)).feed, 0.0f);
    // A dwell and an M code are built without a position and end at zero, whereas a spindle switch
    // keeps the position it was given.
    EXPECT_EQ(GcDOMDelay(4, 2.5f).endPosition, Position(0.0f));
    EXPECT_EQ(GcDOMMCode(4, 7).endPosition, Position(0.0f));
    EXPECT_EQ(GcDOMSpindle(4, At(5, 6), SpindleClockwise).endPosition, At(5, 6));
}

TEST(GcDOMNode, AbstractBasesThrowTheirTexts) {
    // Both base classes can be instantiated, so a derived class that forgets to override CloneNode
    // or Write still compiles and fails only when the call is made.
    const GcDOMNode node(GcDOMNodeType::Comment, 1);
    const GcDOMMovement move(GcDOMNodeType::LinearMove, 1, 0);
    std::ostringstream out;
    Position previous;
    // The nodes throw plain C strings, not std::exception objects, so only a handler for const
    // char* catches them. Returning std::string makes the checks below compare the text and not
    // the pointers.
    auto text = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const char* thrown) {
            return thrown;
        }
        return "(nothing thrown)";
    };
    EXPECT_EQ(text([&] { (void)node.CloneNode(); }), "CloneNode of GcNodeDom (abstract)");
    EXPECT_EQ(text([&] { (void)move.CloneNode(); }), "CloneNode of GcDOMMovement (abstract)");
    EXPECT_EQ(text([&] { node.Write(out, previous); }), "GcNodeDom::Write called.");
    EXPECT_EQ(text([&] { move.Write(out, previous); }), "GcDOMMovement::Write called.");
}

TEST(GcDOMNode, ApplyCallsTheFunctionAndRefusesAnEmptyOne) {
    GcDOM doc = MixedDocument();
    int32_t lines = 0;
    doc.Apply([&](GcDOMNode* node) { lines += node->line; });
    // 1 + 2 + ... + 11 = 66, so a skipped node or one visited twice would show in the sum.
    EXPECT_EQ(lines, 66);
    EXPECT_THROW(doc[0]->Apply(std::function<void(GcDOMNode*)>()), std::bad_function_call);
}

TEST(GcDOMNode, MovingAnArcMovesItsCentreButNotItsNormal) {
    GcDOMArcMove arc(1, Position(10, 0, 0, 1, 0, 0), Vector3(0, 0, 0), Vector3(0, 0, 1), 100);
    // Translate adds all six fields to the end, 10 + 1 = 11 in x and 1 + 4 = 5 in a, but the
    // centre has only x, y and z to move. Shift below adds in the same way, so the opposite offset
    // brings the centre back to the origin.
    arc.Translate(Position(1, 2, 3, 4, 5, 6));
    EXPECT_EQ(arc.endPosition, Position(11, 2, 3, 5, 5, 6));
    EXPECT_EQ(arc.centre, Vector3(1, 2, 3));
    arc.Shift(Position(-1, -2, -3, 0, 0, 0));
    EXPECT_EQ(arc.centre, Vector3(0, 0, 0));

    Matrix4 quarterTurn;
    // The arguments are the sine and the cosine: 1 and 0 make a quarter turn, which takes the end
    // from (10, 0, 0) to (0, 10, 0).
    quarterTurn.RotateZ(1, 0);
    arc.Transform(quarterTurn);
    ExpectPosition(arc.endPosition, 0, 10, 0);
    EXPECT_EQ(arc.endPosition.a, 5.0f);  // a, b, c are not points
    EXPECT_EQ(arc.normal, Vector3(0, 0, 1));

    // Reverse takes the point where the reversed move is to end, which is the old start. The same
    // curve travelled backwards turns the other way, so the normal flips as well.
    arc.Reverse(At(3, 4));
    EXPECT_EQ(arc.endPosition, At(3, 4));
    EXPECT_EQ(arc.normal, Vector3(0, 0, -1));
}

TEST(GcDOMNode, ReversingASwitchKeepsItsPosition) {
    GcDOMSpindle on(1, At(5, 5), SpindleClockwise);
    on.Reverse(At(9, 9));
    EXPECT_EQ(on.endPosition, At(5, 5));
    GcDOMLinearMove line(1, At(5, 5), 0);
    line.Reverse(At(9, 9));
    EXPECT_EQ(line.endPosition, At(9, 9));
    // Comments have no position to move.
    GcDOMComment comment(1, "x");
    comment.Translate(At(1, 1));
    EXPECT_EQ(comment.text, "x");
}

TEST(GcDOMNode, PointsOfAQuarterArc) {
    GcDOMArcMove arc(1, At(0, 10), Vector3(0, 0, 0), Vector3(0, 0, 1), 0);
    const std::vector<Position> points = arc.Points(At(10, 0));
    // The start is not among the 64 points: index i lies (i + 1)/64 of the way round. For this
    // quarter, index 0 is at 90/64 = 1.40625 degrees and index 63 is the end itself.
    ASSERT_EQ(points.size(), 64u);
    // (9.99699, 0.24541) cut toward zero to 0.001.
    EXPECT_FLOAT_EQ(points[0].x, 9.996f);
    EXPECT_FLOAT_EQ(points[0].y, 0.245f);
    EXPECT_EQ(points[63], At(0, 10));
    for (const Position& p : points) {
        // Cutting both coordinates to 0.001 can pull a point inward by up to about 0.0014, hence
        // the tolerance of 0.002.
        EXPECT_NEAR(std::hypot(p.x, p.y), 10.0f, 0.002f);
        EXPECT_GE(p.x, -0.001f);
        EXPECT_GE(p.y, 0.0f);
    }
    EXPECT_NEAR(arc.Sweep(At(10, 0)), kPi / 2, 1e-5f);
    EXPECT_FLOAT_EQ(arc.RadiusXY(), 10.0f);
}

TEST(GcDOMNode, PointsOfAClockwiseArcGoTheShortWayRound) {
    GcDOMArcMove arc(1, At(0, 10), Vector3(0, 0, 0), Vector3(0, 0, -1), 0);
    const std::vector<Position> points = arc.Points(At(10, 0));
    // Clockwise from (10, 0) to (0, 10) passes through (0, -10) and (-10, 0).
    EXPECT_NEAR(arc.Sweep(At(10, 0)), 3 * kPi / 2, 1e-5f);
    EXPECT_LT(points[0].y, 0.0f);
    // Index 31 is 32/64 of the sweep, here 135 of 270 degrees. Clockwise from (10, 0) that is the
    // direction of -135 degrees, so both coordinates are -7.07.
    EXPECT_NEAR(points[31].x, -7.07f, 0.2f);
    EXPECT_NEAR(points[31].y, -7.07f, 0.2f);
}

TEST(GcDOMNode, AnArcThatEndsWhereItStartsIsAFullCircle) {
    GcDOMArcMove arc(1, At(10, 0), Vector3(0, 0, 0), Vector3(0, 0, 1), 0);
    // The start is 0.0005 away from the end in x and must still count as the same point. Taken
    // literally, the two would give an arc of almost no length or one just short of a full turn.
    const std::vector<Position> points = arc.Points(At(10.0005f, 0));
    ASSERT_EQ(points.size(), 64u);
    EXPECT_NEAR(arc.Sweep(At(10, 0)), 2 * kPi, 1e-5f);
    EXPECT_NEAR(points[15].y, 10.0f, 0.01f);  // a quarter of the way round
    EXPECT_NEAR(points[31].x, -10.0f, 0.01f);
    EXPECT_NEAR(points[47].y, -10.0f, 0.01f);
}

TEST(GcDOMNode, HelicalArcRisesEvenly) {
    GcDOMArcMove arc(1, At(-10, 0, 8), Vector3(0, 0, 8), Vector3(0, 0, 1), 0);
    const std::vector<Position> points = arc.Points(At(10, 0, 0));
    // Index 31 is half way through the half circle, so z has risen half of the 8 units. The height
    // comes from the start and end; the centre sits at z = 8 throughout.
    EXPECT_NEAR(points[31].z, 4.0f, 0.002f);
    EXPECT_NEAR(points[31].x, 0.0f, 0.01f);
    EXPECT_NEAR(points[31].y, 10.0f, 0.01f);
}

// An arc about a normal in the plane of the table turns counter-clockwise
// about that normal (right-hand rule), like an XY arc about +Z.
TEST(GcDOMNode, ArcsInOtherPlanesTurnAboutTheirNormal) {
    struct Case {
        const char* name;
        Vector3 normal;
        Position start;
        Position end;
        Vector3 halfway;  // the point a quarter turn from the start
    };
    // The direction at the start is the normal crossed with the radius. In the first row (0, -1,
    // 0) x (1, 0, 0) = (0, 0, 1), so the arc leaves toward +Z and is at (0, 0, 10) after a quarter
    // turn.
    const Case cases[] = {
        {"XZ, normal -Y", Vector3(0, -1, 0), At(10, 0, 0), At(-10, 0, 0), Vector3(0, 0, 10)},
        {"XZ, normal +Y", Vector3(0, 1, 0), At(10, 0, 0), At(-10, 0, 0), Vector3(0, 0, -10)},
        {"YZ, normal +X", Vector3(1, 0, 0), At(0, 10, 0), At(0, -10, 0), Vector3(0, 0, 10)},
        {"YZ, normal -X", Vector3(-1, 0, 0), At(0, 10, 0), At(0, -10, 0), Vector3(0, 0, -10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GcDOMArcMove arc(1, c.end, Vector3(0, 0, 0), c.normal, 0);
        const std::vector<Position> points = arc.Points(c.start);
        ExpectPosition(points[31], c.halfway.x, c.halfway.y, c.halfway.z, 0.01f);
        EXPECT_TRUE(arc.IsPointOnArc(c.start, c.halfway, 0.01f));
        // The mirrored point has the right radius and lies in the arc's plane, so only the check
        // of the sweep can reject it.
        EXPECT_FALSE(arc.IsPointOnArc(c.start, -c.halfway, 0.01f));
    }
}

TEST(GcDOMNode, PointOnArcChecksRadiusAndSweep) {
    GcDOMArcMove arc(1, At(0, 10), Vector3(0, 0, 0), Vector3(0, 0, 1), 0);
    const Position start = At(10, 0);
    // 7.0710678 is 10 divided by the square root of 2, so this point is at 45 degrees on the
    // radius. The next has the same angle but a radius of about 10.18; the last has the right
    // radius but lies at 135 degrees, beyond the end at 90.
    EXPECT_TRUE(arc.IsPointOnArc(start, Vector3(7.0710678f, 7.0710678f, 0), 0.001f));
    EXPECT_FALSE(arc.IsPointOnArc(start, Vector3(7.2f, 7.2f, 0), 0.001f));               // off the radius
    EXPECT_FALSE(arc.IsPointOnArc(start, Vector3(-7.0710678f, 7.0710678f, 0), 0.001f));  // past the end
}

TEST(GcDOM, AddOperationsMakeGeneratedNodes) {
    GcDOM doc;
    GcDOMArcMove* cw = doc.AddArc(At(1, 1), Vector3(1, 0, 0), true);
    GcDOMArcMove* ccw = doc.AddArc(At(1, 1), Vector3(1, 0, 0), false);
    EXPECT_EQ(doc.AddArcCW(At(2, 2), Vector3(0, 0, 0))->normal, Vector3(0, 0, -1));
    EXPECT_EQ(doc.AddArcCCW(At(2, 2), Vector3(0, 0, 0))->normal, Vector3(0, 0, 1));
    EXPECT_EQ(cw->normal, Vector3(0, 0, -1));
    EXPECT_EQ(ccw->normal, Vector3(0, 0, 1));
    doc.AddRapidMove(At(3, 3));
    doc.AddLinearMove(At(4, 4));
    EXPECT_EQ(doc.AddSpindleOn(At(5, 5))->state, SpindleClockwise);
    EXPECT_EQ(doc.AddSpindleOff(At(5, 5))->state, SpindleOff);
    ASSERT_EQ(doc.size(), 8u);
    for (const auto& node : doc) {
        // Nodes made by the Add calls come from no source line, which -1 marks, and their feed is
        // 0. The cast below holds because all eight nodes are movements.
        EXPECT_EQ(node->line, -1);
        EXPECT_EQ(static_cast<const GcDOMMovement&>(*node).feed, 0.0f);
    }
    EXPECT_EQ(doc[0].get(), cw);  // the returned node is the one in the document
}

TEST(GcDOM, CopyIsDeepAndIndependent) {
    GcDOM original = MixedDocument();
    GcDOM copy;
    // Gives the target a node of its own, so the size check would notice an assignment that
    // appended to the old content.
    copy.AddRapidMove(At(99, 99));
    copy = original;
    ASSERT_EQ(copy.size(), original.size());
    EXPECT_EQ(DumpText(copy), DumpText(original));
    for (size_t i = 0; i < copy.size(); ++i) {
        EXPECT_NE(copy[i].get(), original[i].get());
        // The dump prints a probe as a LinearMove, so equal text does not prove equal classes.
        // This catches a clone that comes out as its base class.
        EXPECT_EQ(typeid(*copy[i]), typeid(*original[i]));
        EXPECT_EQ(copy[i]->type, original[i]->type);
        EXPECT_EQ(copy[i]->line, original[i]->line);
    }
    // Changing the copy leaves the original alone, and the other way round.
    static_cast<GcDOMArcMove&>(*copy[7]).centre = Vector3(-1, -1, -1);
    static_cast<GcDOMComment&>(*original[0]).text = "changed";
    EXPECT_EQ(static_cast<GcDOMArcMove&>(*original[7]).centre, Vector3(30, 30, 5));
    EXPECT_EQ(static_cast<GcDOMComment&>(*copy[0]).text, "part 7");
    copy.Clear();
    EXPECT_EQ(original.size(), 11u);

    const GcDOM constructed(original);
    EXPECT_EQ(DumpText(constructed), DumpText(original));
    GcDOM empty;
    copy = empty;
    EXPECT_TRUE(copy.empty());
}

TEST(GcDOM, SelfAssignmentKeepsTheNodes) {
    GcDOM doc = MixedDocument();
    // The first node must keep its address, so cloning the nodes and swapping them in would not be
    // enough. Pointers and references that callers hold into the document stay valid.
    const GcDOMNode* first = doc[0].get();
    GcDOM& alias = doc;
    doc = alias;
    ASSERT_EQ(doc.size(), 11u);
    EXPECT_EQ(doc[0].get(), first);
}

TEST(GcDOM, ACopyThatFailsLeavesTheTargetAsItWas) {
    GcDOM source;
    source.AddRapidMove(At(1, 1));
    // CloneNode of this base class throws, and it stands second, so the copy fails after one node
    // has already been cloned. An assignment that emptied the target first, or cloned straight
    // into it, would not pass.
    source.Append(std::make_unique<GcDOMMovement>(GcDOMNodeType::LinearMove, 1, 0));
    GcDOM target;
    target.AddLinearMove(At(7, 7));
    EXPECT_THROW(target = source, const char*);
    ASSERT_EQ(target.size(), 1u);
    EXPECT_EQ(static_cast<GcDOMMovement&>(*target[0]).endPosition, At(7, 7));
}

TEST(GcDOM, RemoveAtClosesTheGap) {
    GcDOM doc = MixedDocument();
    doc.RemoveAt(0);
    ASSERT_EQ(doc.size(), 10u);
    EXPECT_EQ(doc[0]->type, GcDOMNodeType::SpindleSpeed);
}

TEST(GcDOM, BoundsOfNoMovementIsTheOrigin) {
    GcDOM doc;
    // Starting from 5 shows that Bounds writes both results even when there is nothing to measure,
    // and does not leave the caller's values in place.
    Vector3 min(5.0f), max(5.0f);
    doc.Bounds(min, max);
    EXPECT_EQ(min, Vector3(0, 0, 0));
    EXPECT_EQ(max, Vector3(0, 0, 0));
    doc.Append(std::make_unique<GcDOMComment>(1, "only text"));
    doc.Append(std::make_unique<GcDOMFeedRate>(2, 100.0f));
    doc.Append(std::make_unique<GcDOMSpindleSpeed>(3, 100.0f));
    doc.Bounds(min, max);
    EXPECT_EQ(min, Vector3(0, 0, 0));
    EXPECT_EQ(max, Vector3(0, 0, 0));
}

TEST(GcDOM, BoundsOfLines) {
    GcDOM doc;
    doc.AddRapidMove(At(10, 20, 5));
    doc.AddLinearMove(At(-3, 40, 5));
    doc.AddLinearMove(At(12, 25, -1));
    Vector3 min, max;
    doc.Bounds(min, max);
    // The least y is 20, not 0: the box grows from the first move's end, and the origin does not
    // count as an implied start.
    EXPECT_EQ(min, Vector3(-3, 20, -1));
    EXPECT_EQ(max, Vector3(12, 40, 5));
}

// An arc's box reaches as far as the arc bulges, not only to its ends.
TEST(GcDOM, BoundsOfArcsFollowTheirTrueExtent) {
    struct Case {
        const char* name;
        bool clockwise;
        Position start;
        Position end;
        Vector3 centre;
        Vector3 min;
        Vector3 max;
    };
    const Case cases[] = {
        {"ccw half circle over the top", false, At(10, 0), At(-10, 0), Vector3(0, 0, 0), Vector3(-10, 0, 0),
         Vector3(10, 10, 0)},
        {"cw half circle under the bottom", true, At(10, 0), At(-10, 0), Vector3(0, 0, 0),
         Vector3(-10, -10, 0), Vector3(10, 0, 0)},
        {"small ccw arc inside one quadrant", false, At(10, 0), At(7.0710678f, 7.0710678f), Vector3(0, 0, 0),
         Vector3(7.0710678f, 0, 0), Vector3(10, 7.0710678f, 0)},
        {"full circle", false, At(15, 5), At(15, 5), Vector3(10, 5, 0), Vector3(5, 0, 0), Vector3(15, 10, 0)},
        {"cw three quarters", true, At(10, 0), At(0, 10), Vector3(0, 0, 0), Vector3(-10, -10, 0),
         Vector3(10, 10, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GcDOM doc;
        // The arc stores no start, so this move supplies it. It adds nothing to the box that the
        // arc's own start would not.
        doc.AddRapidMove(c.start);
        doc.AddArc(c.end, c.centre, c.clockwise);
        Vector3 min, max;
        doc.Bounds(min, max);
        EXPECT_NEAR(min.x, c.min.x, 1e-4f);
        EXPECT_NEAR(min.y, c.min.y, 1e-4f);
        EXPECT_NEAR(max.x, c.max.x, 1e-4f);
        EXPECT_NEAR(max.y, c.max.y, 1e-4f);
    }
}

TEST(GcDOM, BoundsCountDwellsAndMCodesAtTheirZeroEnd) {
    GcDOM doc;
    doc.AddRapidMove(At(10, 10, 10));
    doc.Append(std::make_unique<GcDOMDelay>(1, 1.0f));
    Vector3 min, max;
    doc.Bounds(min, max);
    // Without the dwell both corners would be (10, 10, 10). Its zero end pulls the lower corner to
    // the origin though the machine does not go there.
    EXPECT_EQ(min, Vector3(0, 0, 0));
    EXPECT_EQ(max, Vector3(10, 10, 10));
}

TEST(GcDOM, DumpWritesOneLinePerNode) {
    const std::string text = DumpText(MixedDocument());
    const std::string expected =
        "(part 7)ln 1\n"
        "SpindleSpeed 1200.000000ln 2\n"
        "FeedRate 1500.000000ln 3\n"
        "RapidMove EP 10.000,20.000,5.000 F 0.000000 ln 4\n"
        "Spindle 1EP 10.000,20.000,5.000 F 0.000000 ln 5\n"
        "delay 0.750000ln 6\n"
        "LinearMove EP 30.000,20.000,5.000 F 1500.000000 ln 7\n"
        "ArcMove EP 40.000,30.000,5.000 F 1400.000000 ln 8C 30.00,30.00,5.00 N 0.00,0.00,-1.00 \n"
        "LinearMove EP 40.000,30.000,-2.000 F 300.000000 ln 9\n"
        "M08ln 10\n"
        "Spindle 0EP 40.000,30.000,-2.000 F 0.000000 ln 11\n";
    EXPECT_EQ(text, expected);
}

TEST(GcDOM, DumpToAMissingFolderWritesNothing) {
    GcDOM doc = MixedDocument();
    // There is no result to check: the test fails only if the call throws or crashes.
    doc.Dump("/nonexistent-folder/dump.txt");  // must simply return
    SUCCEED();
}
