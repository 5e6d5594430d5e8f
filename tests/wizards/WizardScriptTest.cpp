/*
 * Checks the contours a wizard with just the base's rows draws, by comparing their nodes as short
 * texts with literal lists. Shape tests set lead values where they need them, draw, then read the
 * newest contour. Two indexes divide a contour: leadInEnd is the last node of the lead-in and
 * leadOutStart the last node of the cut proper. Later tests cover the display list, leads that are
 * left out, and building a program without touching the contours.
 */
#include "wizards/WizardScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gcode/GcDOM.h"
#include "gcode/GcDOMDisplayList.h"
#include "wizards/WizardShapes.h"
#include "wizards/WizardTestSupport.h"

using wizard_test::CutPoints;
using wizard_test::NodeTexts;
using Texts = std::vector<std::string>;

namespace {

// A wizard with only the base's properties, whose contours the test draws.
struct BareWizard : WizardScript {
    const WizardContour& Last() const { return Contour(ContourCount() - 1); }
    // Types are 0 for none, 1 for perpendicular and 2 for tangent. The tests call this before
    // drawing a shape, so the values are in place when its contour gets leads.
    void SetLeads(float inType, float inDistance, float outType, float outDistance) {
        leadInType.value = inType;
        leadInDistance.value = inDistance;
        leadOutType.value = outType;
        leadOutDistance.value = outDistance;
    }
};

}  // namespace

TEST(WizardScript, FreshWizardHasItsLeadRowsAndOneEmptyContour) {
    BareWizard wizard;
    ASSERT_EQ(wizard.LeadProperties().size(), 6u);
    EXPECT_TRUE(wizard.LeadProperties()[0]->IsSeparator());
    EXPECT_TRUE(wizard.LeadProperties()[3]->IsSeparator());
    for (const char* name : {"LeadInType", "LeadOutType"}) {
        SCOPED_TRACE(name);
        const WizardProperty* type = wizard.FindProperty(name);
        EXPECT_EQ(type->options.size(), 4u);
        EXPECT_EQ(type->value, 0);
        EXPECT_EQ(type->min, 0);
        EXPECT_EQ(type->max, 3);
    }
    for (const char* name : {"LeadInDistance", "LeadOutDistance"}) {
        SCOPED_TRACE(name);
        const WizardProperty* distance = wizard.FindProperty(name);
        EXPECT_EQ(distance->value, 10);
        EXPECT_EQ(distance->min, 0);
        EXPECT_EQ(distance->max, 100);
    }
    EXPECT_EQ(wizard.ContourCount(), 1u);
    EXPECT_TRUE(wizard.Contour(0).empty());
    EXPECT_TRUE(wizard.IsPart());
}

TEST(WizardScript, ChoiceOptionsKeepTheirBlanks) {
    const WizardProperty choice("Kind", "Kind", "", 1, "None, Perpendicular");
    // The text is split at the comma alone, so the blank after it stays. The upper limit follows
    // from the number of options: two give 1.
    EXPECT_EQ(choice.options, (Texts{"None", " Perpendicular"}));
    EXPECT_EQ(choice.max, 1);
}

TEST(WizardScript, FindPropertySearchesTheLeadRowsFirstAndNamesWhatIsMissing) {
    BareWizard wizard;
    WizardProperty shadow("LeadInDistance", "shadow", "", 55, 0, 100);
    wizard.AddProperty(&shadow);
    EXPECT_EQ(wizard.FindProperty("LeadInDistance")->value, 10);
    try {
        wizard.FindProperty("Nothing");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Property 'Nothing' not found.");
    }
    // One letter short of a real name: a lookup that accepted prefixes would find the lead row.
    EXPECT_THROW(wizard.FindProperty("LeadInDistanc"), std::runtime_error);
}

TEST(WizardScript, RectangleWithoutLeadsIsCutClockwiseFromItsCorner) {
    BareWizard wizard;
    wizard.AddRectangle({0, 0}, 100, 50, 0);
    const WizardContour& c = wizard.Last();
    EXPECT_EQ(NodeTexts(c), (Texts{"rapid 0,0", "on 0,0", "line 0,50", "line 100,50", "line 100,0", "line 0,0",
                                   "off 0,0"}));
    // Nodes 0 and 1 are the rapid and the torch switch, so the cut is nodes 2 to 5. leadOutStart
    // names the last cut move, not the node after it.
    EXPECT_EQ(c.leadInEnd, 1);
    EXPECT_EQ(c.leadOutStart, 5);
}

TEST(WizardScript, RectangleHoleIsEnteredAtTheMiddleOfItsFirstSide) {
    BareWizard wizard;
    wizard.AddRectangleHole({0, 0}, 100, 50, 0);
    const WizardContour& c = wizard.Last();
    EXPECT_EQ(NodeTexts(c), (Texts{"rapid 100,25", "on 100,25", "line 100,50", "line 0,50", "line 0,0",
                                   "line 100,0", "line 100,25", "off 100,25"}));
    EXPECT_EQ(c.leadInEnd, 1);
    // The cut proper ends at node 5, the line to 100,0. Node 6, the half side back to the entry,
    // already counts as lead-out, so CutPoints() does not list it.
    EXPECT_EQ(c.leadOutStart, 5);
}

// A perpendicular lead stands square on the side it joins. The part's first side runs up x = 0 and
// is approached from x = -10; its last side runs along y = 0 and is left towards y = -10. The hole
// starts and ends on the side x = 100, so both its leads use 90,25.
TEST(WizardScript, LeadsLieOutsideAPartAndInsideAHole) {
    struct Case {
        const char* name;
        bool hole;
        Texts nodes;
    };
    const Case cases[] = {
        {"part", false,
         {"rapid -10,0", "on -10,0", "line 0,0", "line 0,50", "line 100,50", "line 100,0", "line 0,0", "line 0,-10",
          "off 0,-10"}},
        {"hole", true,
         {"rapid 90,25", "on 90,25", "line 100,25", "line 100,50", "line 0,50", "line 0,0", "line 100,0",
          "line 100,25", "line 90,25", "off 90,25"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BareWizard wizard;
        wizard.SetLeads(1, 10, 1, 10);
        if (k.hole) {
            wizard.AddRectangleHole({0, 0}, 100, 50, 0);
        } else {
            wizard.AddRectangle({0, 0}, 100, 50, 0);
        }
        EXPECT_EQ(NodeTexts(wizard.Last()), k.nodes);
        EXPECT_EQ(wizard.Last().leadInEnd, 2);
    }
}

TEST(WizardScript, LeadTypeIsTruncated) {
    BareWizard truncated;
    // Rounding would turn 2.9 into 3, another valid type, so comparing with a plain 2 tells
    // truncation from rounding.
    truncated.SetLeads(2.9f, 10, 0, 10);
    truncated.AddRectangle({0, 0}, 100, 50, 0);
    BareWizard tangent;
    tangent.SetLeads(2, 10, 0, 10);
    tangent.AddRectangle({0, 0}, 100, 50, 0);
    EXPECT_EQ(NodeTexts(truncated.Last()), NodeTexts(tangent.Last()));
    EXPECT_EQ(NodeTexts(truncated.Last())[0], "rapid 0,-10");  // tangent: behind the first side
}

TEST(WizardScript, RoundedCornersAddAnArcEach) {
    BareWizard wizard;
    wizard.AddRectangle({0, 0}, 100, 50, 10);
    // With radius 10 the corner at 0,50 becomes a line to 0,40 and an arc to 10,50: two cut moves
    // per corner, eight in all.
    EXPECT_EQ(CutPoints(wizard.Last()),
              (Texts{"0,40", "10,50", "90,50", "100,40", "100,10", "90,0", "10,0", "0,10"}));
    const Texts nodes = NodeTexts(wizard.Last());
    EXPECT_EQ(nodes[3], "arc 10,50 c10,40 cw");
    EXPECT_EQ(nodes[0], "rapid 0,10");  // the cut starts where the last corner's arc ends
}

// The arc ends where it began, so one node is the whole cut and leadOutStart is leadInEnd + 1. The
// hole's leads lie on the centre's side of the rim, between 10,50 and 0,50.
TEST(WizardScript, CircleIsOneClockwiseArcBetweenItsLeads) {
    BareWizard wizard;
    wizard.AddCircle({0, 50}, {50, 50});
    const WizardContour& c = wizard.Last();
    EXPECT_EQ(NodeTexts(c), (Texts{"rapid 0,50", "on 0,50", "arc 0,50 c50,50 cw", "off 0,50"}));
    EXPECT_EQ(c.leadInEnd, 1);
    EXPECT_EQ(c.leadOutStart, 2);

    BareWizard hole;
    hole.SetLeads(1, 10, 1, 10);
    hole.AddCircleHole({0, 50}, {50, 50});
    EXPECT_EQ(NodeTexts(hole.Last()),
              (Texts{"rapid 10,50", "on 10,50", "line 0,50", "arc 0,50 c50,50 ccw", "line 10,50", "off 10,50"}));
}

TEST(WizardScript, SlotRunsUpItsLeftSideAsAPartAndUpItsRightSideAsAHole) {
    BareWizard wizard;
    // The two points are the slot's outermost ends, not its arc centres. Width 10 means radius 5,
    // so the arcs are centred at y = 5 and y = 25, and the hole below is entered halfway, at y =
    // 15.
    wizard.AddSlot({5, 0}, {5, 30}, 10, true);
    EXPECT_EQ(CutPoints(wizard.Last()), (Texts{"0,25", "10,25", "10,5", "0,5"}));
    wizard.NewContour();
    wizard.AddSlot({5, 0}, {5, 30}, 10, false);
    EXPECT_EQ(NodeTexts(wizard.Last()), (Texts{"rapid 10,15", "on 10,15", "line 10,25", "arc 0,25 c5,25 ccw",
                                               "line 0,5", "arc 10,5 c5,5 ccw", "line 10,15", "off 10,15"}));
}

TEST(WizardScript, TriangleRunsClockwiseAsAPartAndBackwardsAsAHole) {
    BareWizard wizard;
    wizard.AddTriangle({0, 0}, 100, 50, 0);
    EXPECT_EQ(CutPoints(wizard.Last()), (Texts{"0,50", "100,0", "0,0"}));
    WizardContour hole;
    // Draws into a contour of the test's own, without a wizard. Unlike the rectangle hole, this
    // cut ends at a corner, so all three corners appear as cut points.
    AddTriangleContour({0, 0}, 100, 50, 0, LeadIn(LeadNone, 0, false), LeadOut(LeadNone, 0, false), hole);
    EXPECT_EQ(CutPoints(hole), (Texts{"100,0", "0,50", "0,0"}));
}

TEST(WizardScript, MovesDrawnStepByStepGetLeadsWhenFinished) {
    BareWizard wizard;
    wizard.LineTo(0, 10, 0);
    wizard.ArcTo({20, 10}, {10, 10}, false);
    wizard.LineTo(20, 0, 0);
    wizard.LineTo(0, 0, 0);
    // Finishing puts the rapid and the torch switch in front of the drawn moves and the switch-off
    // behind them, so the arc, drawn second, is node 3.
    wizard.FinishContour();
    const WizardContour& c = wizard.Last();
    EXPECT_EQ(NodeTexts(c), (Texts{"rapid 0,0", "on 0,0", "line 0,10", "arc 20,10 c10,10 cw", "line 20,0",
                                   "line 0,0", "off 0,0"}));
    EXPECT_EQ(c[3]->line, 0);
    std::ostringstream text;
    GcDOM::WriteGcode(text, c);
    EXPECT_NE(text.str().find("G2 X 20.000 Y 10.000 I 10.000"), std::string::npos) << text.str();
}

TEST(WizardScript, DrawTagsLeadsAndCutAndSkipsALeadOutOfOnlyTheTorchSwitch) {
    BareWizard wizard;
    wizard.AddRectangle({0, 0}, 100, 50, 0);
    GcDOMDisplayList plain;
    wizard.Last().Draw(plain);
    int tags[4] = {};
    for (const DisplayListItem& item : plain) ++tags[item.tag];
    EXPECT_EQ(tags[WizardTagLeadIn], 2);  // zero-length rapid and the torch switch
    EXPECT_EQ(tags[WizardTagCut], 4);
    EXPECT_EQ(tags[WizardTagLeadOut], 0);

    wizard.SetLeads(0, 10, 1, 10);
    wizard.NewContour();
    wizard.AddRectangle({0, 0}, 100, 50, 0);
    GcDOMDisplayList led;
    wizard.Last().Draw(led);
    ASSERT_FALSE(led.empty());
    // Now that the lead-out has a line to show, the switch-off is drawn too, as the last item.
    EXPECT_EQ(led.back().tag, WizardTagLeadOut);
    EXPECT_EQ(led.back().kind, DisplaySpindleOff);
}

TEST(WizardScript, LeadsOfAnEmptyContourOrOneStartingWithATorchSwitchAreLeftOut) {
    WizardContour empty;
    empty.AddLeadIn(LeadIn(LeadPerpendicular, 10, true));
    empty.AddLeadOut(LeadOut(LeadPerpendicular, 10, true));
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.leadInEnd, -1);

    WizardContour switched;
    // This contour already switches the torch on, and a lead-in would add a second switch. It must
    // keep its two nodes and a leadInEnd of -1, meaning no lead-in.
    switched.AddSpindleOn(Position(0.0f));
    switched.AddLinearMove(Position(Point(0, 10)));
    switched.AddLeadIn(LeadIn(LeadPerpendicular, 10, true));
    EXPECT_EQ(switched.size(), 2u);
    EXPECT_EQ(switched.leadInEnd, -1);
}

TEST(WizardScript, BuildProgramLeavesTheWizardsContoursAsTheyWere) {
    WizardSquare square(true);
    square.Build();
    const Texts before = NodeTexts(square.Contour(0));
    // NodeTexts() does not show a node's line, so the line numbers are compared separately;
    // renumbering the wizard's own nodes would otherwise go unnoticed.
    std::vector<int> lines;
    for (const auto& node : square.Contour(0)) lines.push_back(node->line);
    const auto program = square.BuildProgram();
    ASSERT_TRUE(program);
    EXPECT_EQ(NodeTexts(square.Contour(0)), before);
    std::vector<int> after;
    for (const auto& node : square.Contour(0)) after.push_back(node->line);
    EXPECT_EQ(after, lines);
}
