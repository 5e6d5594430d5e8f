/*
 * Checks the ready-made shapes by their geometry: each test makes a wizard, changes some rows,
 * builds it and compares the result with literal points. The helpers reduce a built wizard to
 * texts, such as cut points per contour, pierce points, dimension lines and round-hole centres.
 * They read what the last Build() left behind, so a changed value has to be followed by a build
 * before they are called. The row lists are the exception and are read straight after
 * construction.
 */
#include "wizards/WizardShapes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wizards/WizardTestSupport.h"

using wizard_test::CutPoints;
using wizard_test::NodeTexts;
using wizard_test::Xy;
using Texts = std::vector<std::string>;

namespace {

// Every contour's cut points, one list per contour.
std::vector<Texts> Outline(const WizardScript& wizard) {
    std::vector<Texts> contours;
    wizard.ForEachContour([&](WizardContour* c) { contours.push_back(CutPoints(*c)); });
    return contours;
}

// The first node of every contour: where it is pierced.
Texts Pierces(const WizardScript& wizard) {
    Texts pierces;
    wizard.ForEachContour([&](WizardContour* c) { pierces.push_back(wizard_test::NodeText(*c->front())); });
    return pierces;
}

// "label from -> to" of every dimension.
Texts DimensionTexts(const WizardScript& wizard) {
    Texts texts;
    for (const WizardDimension* d : wizard.Dimensions()) {
        texts.push_back(d->label + " " + Xy(d->from.XY()) + " -> " + Xy(d->to.XY()));
    }
    return texts;
}

// Names of the shown rows, separators as "--".
Texts Rows(const WizardScript& wizard) {
    Texts rows;
    for (const WizardProperty* p : wizard.ShapeProperties()) rows.push_back(p->IsSeparator() ? "--" : p->name);
    return rows;
}

// Changes one row and rebuilds. Where a test needs several values at once, it writes the others
// through FindProperty() first, so that one build sees them all.
void Set(WizardScript& wizard, const char* name, float value) {
    wizard.FindProperty(name)->value = value;
    wizard.Build();
}

}  // namespace

// Centres of the round holes (counter-clockwise circles), in contour order.
Texts HoleCentres(const WizardScript& wizard) {
    // A round hole is recognised by its cut: a single move (leadOutStart is leadInEnd + 1) that is
    // an arc with a normal pointing up, which means counter-clockwise. A disk's outer circle is
    // also a single arc, but clockwise, and is skipped. leadOutStart is used as an index
    // unchecked, so the contours must have it set.
    Texts centres;
    wizard.ForEachContour([&](WizardContour* c) {
        const auto& cut = *(*c)[static_cast<std::size_t>(c->leadOutStart)];
        if (cut.type == GcDOMNodeType::ArcMove && c->leadOutStart == c->leadInEnd + 1 &&
            static_cast<const GcDOMArcMove&>(cut).normal.z > 0) {
            centres.push_back(Xy(static_cast<const GcDOMArcMove&>(cut).centre.XY()));
        }
    });
    return centres;
}

TEST(WizardShapes, DefaultsOfTheAxisParallelShapes) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<WizardScript>()> make;
        std::vector<Texts> outline;
        Texts dimensions;
    };
    // The trapezoid's corners have radius 10, and a tangent point lies 10 / tan(half the corner
    // angle) from its corner. At the bottom that is 10 / tan(40.7°) = 11.612, so -50 becomes
    // -38.388; at the blunter top it is 8.612, so -35 becomes -26.388.
    const Case cases[] = {
        {"square", [] { return std::make_unique<WizardSquare>(true); },
         {{"0,100", "100,100", "100,0", "0,0"}},
         {"H -4,0 -> -4,100", "W 100,-4 -> 0,-4"}},
        {"sharp cross", [] { return std::make_unique<WizardCross>(false); },
         {{"0,65", "35,65", "35,100", "65,100", "65,65", "100,65", "100,35", "65,35", "65,0", "35,0", "35,35",
           "0,35"}},
         {"H -4,0 -> -4,100", "W 100,-4 -> 0,-4", "W 105,35 -> 105,65"}},
        {"L-bracket", [] { return std::make_unique<WizardLBracket>(); },
         {{"0,100", "30,100", "30,30", "100,30", "100,0", "0,0"}},
         {"H -4,0 -> -4,100", "W 100,-4 -> 0,-4", "D 105,0 -> 105,30"}},
        {"sharp triangle", [] { return std::make_unique<WizardTriangle>(false); },
         {{"0,100", "100,0", "0,0"}},
         {"H -2,0 -> -2,100", "W 100,-2 -> 0,-2"}},
        {"trapezoid", [] { return std::make_unique<WizardTrapezoid>(); },
         {{"-36.277,91.483", "-26.388,100", "26.388,100", "36.277,91.483", "48.277,11.483", "38.388,0",
           "-38.388,0", "-48.277,11.483"}},
         {"H 52,0 -> 52,100", "W1 -35,102 -> 35,102", "W2 -50,-2 -> 50,-2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto wizard = c.make();
        wizard->Build();
        EXPECT_EQ(wizard->Problem(), "");
        EXPECT_TRUE(wizard->IsPart());
        EXPECT_EQ(Outline(*wizard), c.outline);
        EXPECT_EQ(DimensionTexts(*wizard), c.dimensions);
    }
}

TEST(WizardShapes, RoundedCornersTouchEveryCornersTwoSides) {
    // Each rounded corner is a feed to one tangent point and an arc to the
    // other, so a polygon of n corners has 2n cut moves.
    WizardCross cross(true);
    cross.Build();
    EXPECT_EQ(Outline(cross)[0].size(), 24u);
    EXPECT_EQ(Outline(cross)[0][0], "0,55");  // radius 10 off the corner (0, 65)
    WizardTriangle triangle(true);
    triangle.Build();
    // The sharp corners measure 45 degrees, so their tangent points lie 10 / tan(22.5°) = 24.142
    // away: 100 - 24.142 = 75.858 on the upright side, and 17.071 in both x and y along the slope.
    // At the right angle the distance is just the radius.
    EXPECT_EQ(Outline(triangle)[0], (Texts{"0,75.858", "17.071,82.929", "82.929,17.071", "75.858,0", "10,0", "0,10"}));
}

TEST(WizardShapes, SquareAsAHoleRunsBackwardsFromItsRightSide) {
    WizardSquare square(true);
    Set(square, "PartOrHole", 1);
    EXPECT_FALSE(square.IsPart());
    // Four points although the cut starts in the middle of a side: the closing half side back to
    // 100,50 counts as lead-out.
    EXPECT_EQ(Outline(square), (std::vector<Texts>{{"100,100", "0,100", "0,0", "100,0"}}));
    EXPECT_EQ(Pierces(square), (Texts{"rapid 100,50"}));
}

TEST(WizardShapes, ShownRowsFollowTheConstructorFlags) {
    EXPECT_EQ(Rows(WizardSquare(true)), (Texts{"--", "Width", "Height", "--", "PartOrHole"}));
    EXPECT_EQ(Rows(WizardSquare(false)), (Texts{"--", "Width", "Height"}));
    EXPECT_EQ(Rows(WizardCross(false)), (Texts{"Width", "Height"}));
    EXPECT_EQ(Rows(WizardCross(true)), (Texts{"Width", "Height", "Radius"}));
    EXPECT_EQ(Rows(WizardDisk(false)), (Texts{"--", "OuterDiameter", "PartOrHole", "Center"}));
    EXPECT_EQ(Rows(WizardDisk(true)), (Texts{"--", "OuterDiameter", "InnerDiameter", "Center"}));
    EXPECT_EQ(Rows(WizardFlange()), (Texts{"--", "OuterDiameter", "InnerDiameter", "Center", "--", "NumberBolts",
                                           "BoltDiameter", "BoltCircleDiameter", "StartAngle"}));
    EXPECT_EQ(Rows(WizardSquareFlange()),
              (Texts{"--", "Width", "Height", "--", "HDist", "VDist", "InnerDiameter", "BoltDiameter", "Radius"}));
    EXPECT_EQ(Rows(WizardBracket()), (Texts{"--", "Width", "HSide", "--", "HHole", "Id"}));
    EXPECT_EQ(Rows(WizardSlots()),
              (Texts{"Width", "Height", "NumberX", "NumberY", "SpaceX", "SpaceY", "PartOrHole"}));
    EXPECT_EQ(Rows(WizardTrapezoid()), (Texts{"--", "Width1", "Width2", "Height", "Radius"}));
    EXPECT_EQ(Rows(WizardTriangle(false)), (Texts{"--", "Width", "Height"}));
    EXPECT_EQ(WizardSquareFlange().FindProperty("HDist")->label, "D. Horz.");
}

TEST(WizardShapes, DiskRingAndRoundHole) {
    struct Case {
        const char* name;
        bool ring;
        std::vector<std::pair<const char*, float>> values;
        bool part;
        Texts pierces;
        Texts dimensions;
    };
    // A disk as a part starts at its lower left, 45 degrees round: 50 - 50 * cos(45°) = 14.645. A
    // round hole starts at its leftmost point, so the ring's hole of diameter 30 is pierced at 50
    // - 15 = 35, and before the outer circle. An inner diameter of 0 drops that contour, but its
    // dimension stays in the list with both ends at 0,0.
    const Case cases[] = {
        {"disk", false, {}, true, {"rapid 14.645,14.645"}, {"D1 -5,0 -> -5,100"}},
        {"round hole", false, {{"PartOrHole", 1}}, false, {"rapid 0,50"}, {"D1 0,54 -> 100,54"}},
        {"centred disk", false, {{"Center", 1}}, true, {"rapid -35.355,-35.355"}, {"D1 -55,-50 -> -55,50"}},
        {"ring", true, {}, true, {"rapid 35,50", "rapid 14.645,14.645"},
         {"D2 35.1,48 -> 64.9,48", "D1 -5,0 -> -5,100"}},
        {"ring without hole", true, {{"InnerDiameter", 0}}, true, {"rapid 14.645,14.645"},
         {"D2 0,0 -> 0,0", "D1 -5,0 -> -5,100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WizardDisk disk(c.ring);
        for (const auto& [name, value] : c.values) disk.FindProperty(name)->value = value;
        disk.Build();
        EXPECT_EQ(disk.IsPart(), c.part);
        EXPECT_EQ(Pierces(disk), c.pierces);
        EXPECT_EQ(DimensionTexts(disk), c.dimensions);
    }
}

TEST(WizardShapes, FlangeBoltHolesFollowTheBoltCircleCounterClockwise) {
    WizardFlange flange;
    flange.Build();
    // The centre hole comes first, then six bolt holes on a circle of radius 35. Angles count from
    // the leftmost point: the second bolt hole, 60 degrees on, is at 50 - 35 * cos(60°) = 32.5 and
    // 50 - 35 * sin(60°) = 19.689. A start angle of 90 therefore puts the first one at the bottom.
    EXPECT_EQ(HoleCentres(flange), (Texts{"50,50", "15,50", "32.5,19.689", "67.5,19.689", "85,50", "67.5,80.311",
                                          "32.5,80.311"}));
    ASSERT_EQ(flange.ContourCount(), 8u);
    EXPECT_EQ(NodeTexts(flange.Contour(1))[0], "rapid 14.645,14.645");  // the outer circle second

    Set(flange, "StartAngle", 90);
    EXPECT_EQ(HoleCentres(flange)[1], "50,15");

    // A fractional count makes one more hole, the steps keep the fraction.
    Set(flange, "StartAngle", 0);
    Set(flange, "NumberBolts", 2.5f);
    // 2.5 bolts give three holes, 360 / 2.5 = 144 degrees apart, so the gap from the last back to
    // the first is smaller, 72 degrees.
    EXPECT_EQ(HoleCentres(flange), (Texts{"50,50", "15,50", "78.316,29.428", "39.184,83.287"}));
}

TEST(WizardShapes, SquareFlangeHolesThenThePlate) {
    WizardSquareFlange flange;
    flange.Build();
    EXPECT_EQ(HoleCentres(flange), (Texts{"50,50", "20,20", "20,80", "80,80", "80,20"}));
    EXPECT_EQ(Pierces(flange).front(), "rapid 30,50");
    EXPECT_EQ(Outline(flange).back(),
              (Texts{"0,80", "20,100", "80,100", "100,80", "100,20", "80,0", "20,0", "0,20"}));
    // Not just 0 removes the centre hole: a diameter of 0.01 is already too small to get a
    // contour, which leaves the four bolt holes.
    Set(flange, "InnerDiameter", 0.01f);
    EXPECT_EQ(HoleCentres(flange).size(), 4u);
}

TEST(WizardShapes, BracketTopTouchesTheStraightEdgesFromBothSides) {
    WizardBracket bracket;
    bracket.Build();
    EXPECT_EQ(HoleCentres(bracket), (Texts{"30,40"}));
    EXPECT_EQ(Pierces(bracket).front(), "rapid 17.5,40");
    // The top is an arc about the hole centre 30,40 whose radius equals the hole's diameter, 25.
    // Each side top is joined to it by a tangent: 0,30 is 31.623 from the centre, so the tangent
    // is sqrt(1000 - 625) = 19.365 long and touches at 6.409,48.274.
    EXPECT_EQ(Outline(bracket)[1], (Texts{"0,30", "6.409,48.274", "53.591,48.274", "60,30", "60,0", "0,0"}));
    EXPECT_EQ(NodeTexts(bracket.Contour(1))[4], "arc 53.591,48.274 c30,40 cw");
    EXPECT_EQ(DimensionTexts(bracket), (Texts{"H2 -2,0 -> -2,40", "H1 62,30 -> 62,0", "W 60,-2 -> 0,-2",
                                               "D 17.5,40 -> 42.5,40"}));
}

TEST(WizardShapes, BracketWithoutATangentRunsItsSidesUpToTheTop) {
    // The side tops lie inside the circle about the hole: no line from them
    // can touch it, so the sides go straight up to the arc.
    WizardBracket bracket;
    bracket.FindProperty("HSide")->value = 40;
    // The arc radius is now 40, but the side top 0,40 is just 30 from the centre 30,40. The
    // upright side meets the arc at y = 40 + sqrt(1600 - 900) = 66.458.
    Set(bracket, "Id", 40);
    EXPECT_EQ(bracket.Problem(), "");
    EXPECT_EQ(Outline(bracket)[1], (Texts{"0,40", "0,66.458", "60,66.458", "60,40", "60,0", "0,0"}));
    EXPECT_TRUE(bracket.BuildProgram());
}

TEST(WizardShapes, BracketWithTheHoleLevelWithTheSideTopsStillGoesOverTheTop) {
    WizardBracket bracket;
    Set(bracket, "HHole", 30);
    const Texts outline = Outline(bracket)[1];
    ASSERT_EQ(outline.size(), 6u);
    // With the side top and the hole centre both at y = 30, the two possible tangent points mirror
    // each other at 30 + 13.819 and 30 - 13.819. Picking the lower one would lead the outline
    // under the hole.
    EXPECT_EQ(outline[1], "9.167,43.819");  // above the hole centre, not below it
    EXPECT_EQ(outline[2], "50.833,43.819");
}

TEST(WizardShapes, SlotGridRowByRowFromTheBottom) {
    WizardSlots slots;
    slots.Build();
    EXPECT_FALSE(slots.IsPart());
    const std::vector<Texts> outline = Outline(slots);
    ASSERT_EQ(outline.size(), 25u);
    for (int i = 0; i < 25; ++i) {
        SCOPED_TRACE(i);
        // Columns are 30 apart and rows 50 apart; the index runs through a whole row before moving
        // up, so contour 7 is column 2 of row 1, centred on x = 65 with its lower end at y = 50.
        const float x = 5 + 30 * (i % 5);
        const float y = 50 * (i / 5);
        // A hole: up its right side, over the top, down its left side.
        EXPECT_EQ(outline[i], (Texts{Xy({x + 5, y + 25}), Xy({x - 5, y + 25}), Xy({x - 5, y + 5}),
                                     Xy({x + 5, y + 5})}));
    }
    EXPECT_EQ(DimensionTexts(slots), (Texts{"H -6,0 -> -6,30", "W 10,-4 -> 0,-4"}));

    Set(slots, "PartOrHole", 0);
    EXPECT_TRUE(slots.IsPart());
    EXPECT_EQ(Outline(slots)[0], (Texts{"0,25", "10,25", "10,5", "0,5"}));

    Set(slots, "NumberX", 1.5f);
    // A fractional count is rounded up, as with the bolts: 1.5 gives two columns, times five rows.
    EXPECT_EQ(slots.ContourCount(), 10u);
}

TEST(WizardShapes, BuildingTwiceGivesTheSameContours) {
    WizardFlange flange;
    flange.Build();
    std::vector<Texts> once;
    flange.ForEachContour([&](WizardContour* c) { once.push_back(NodeTexts(*c)); });
    // The second build must replace contours and dimensions, not add to them. Whole node lists are
    // compared, so a change in the rapids, torch switches or leads would show as well.
    flange.Build();
    std::vector<Texts> twice;
    flange.ForEachContour([&](WizardContour* c) { twice.push_back(NodeTexts(*c)); });
    EXPECT_EQ(once, twice);
    EXPECT_EQ(DimensionTexts(flange), (Texts{"D2 35.1,48 -> 64.9,48", "D1 -5,0 -> -5,100"}));
}
