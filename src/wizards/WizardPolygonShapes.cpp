// The wizards made of straight sides: rectangle, cross, L-bracket,
// trapezoid, triangle, and the grid of slots.

#include <cmath>
#include <vector>

#include "wizards/WizardShapes.h"

namespace {

// Serves as the limit on both sides for fields whose range is left open. Zero and negative sizes
// then fit the range, and the RequirePositive calls in the Validate methods turn them away, so a
// size given these limits needs such a call.
constexpr float kUnbounded = 1000000;

}  // namespace

// ---- WizardSquare

WizardSquare::WizardSquare(bool showPartType)
    : width(WizardNumber("Width", "wizWidth", "Width of the rectangle", 100, 1, 10000)),
      height(WizardNumber("Height", "wizHeight", "Height of the rectangle", 100, 1, 10000)),
      partOrHole(WizardChoice("PartOrHole", "wizPartType", "Cut a part or a hole", 0, "wizPartHole")) {
    AddProperty(WizardSeparator(WizardSection::Size));
    AddProperty(&width);
    AddProperty(&height);
    // Unless it is shown, the choice is not among the properties and stays at its starting 0, for
    // which Build makes a part.
    if (showPartType) {
        AddProperty(WizardSeparator(WizardSection::PartType));
        AddProperty(&partOrHole);
    }
    AddDimension(&dimH);
    AddDimension(&dimW);
}

// The dimension lines are measured before the Rejected() test, so they follow the fields even when
// the values are refused and no contour is made. The other Build methods here keep this order too:
// base Build, dimensions, test, contour.
void WizardSquare::Build() {
    WizardScript::Build();
    const float w = width.value;
    const float h = height.value;
    partFlag = partOrHole.value == 0;
    MeasureHeightAndWidth(dimH, dimW, w, h, 4);
    if (Rejected()) return;
    NewContour();
    if (partFlag) {
        AddRectangle({0, 0}, w, h, 0);
    } else {
        AddRectangleHole({0, 0}, w, h, 0);
    }
}

// ---- WizardCross

namespace {

// Lists the twelve corners clockwise from the lower end corner of the left arm; e and g are the
// margins beside the bars. For w = h = 100 and b = 30 both are 35, giving (0, 35), (0, 65), (35,
// 65), (35, 100) and so on. Needs w and h above b: at w = b the margin g is 0 and corners fall
// together, and below that the outline folds over itself.
std::vector<Point> CrossPoints(float w, float h, float b) {
    const float e = (h - b) / 2;
    const float g = (w - b) / 2;
    return {{0, e},     {0, e + b}, {g, e + b}, {g, h},     {g + b, h}, {g + b, e + b},
            {w, e + b}, {w, e},     {g + b, e}, {g + b, 0}, {g, 0},     {g, e}};
}

}  // namespace

WizardCross::WizardCross(bool showRadius)
    : height(WizardNumber("Height", "wizHeight", "Overall height", 100, 1, 10000)),
      width(WizardNumber("Width", "wizWidth", "Overall width", 100, 1, 10000)),
      barWidth(WizardNumber("BarWidth", "wizBarWidth", "Width of both bars", 30, 1, 10000)),
      radius(WizardNumber("Radius", "wizRadius", "Radius of every corner", 10, 0, 10000)),
      partOrHole(WizardChoice("PartOrHole", "wizPartType", "Cut a part or a hole", 0, "wizPartHole")) {
    AddProperty(&width);
    AddProperty(&height);
    AddPropertyOrZero(&radius, showRadius);
    AddDimension(&dimH);
    AddDimension(&dimW);
    AddDimension(&dimBar);
}

// A check that passes yields an empty text, and the order of the list ranks the complaints. All
// entries are worked out before FirstOf sees them, so CrossPoints also runs on a bar wider than
// the cross and has to bear such values. The comparisons are strict because a bar as wide as the
// cross leaves no arms.
std::string WizardCross::Validate() const {
    const float b = barWidth.value;
    return FirstOf({WizardScript::Validate(), RequirePositive(barWidth),
                    width.value > b ? "" : Complaint(width, "wizErrBarWidth"),
                    height.value > b ? "" : Complaint(height, "wizErrBarWidth"),
                    RequireFillets(CrossPoints(width.value, height.value, b), radius)});
}

void WizardCross::Build() {
    WizardScript::Build();
    const float w = width.value;
    const float h = height.value;
    const float b = barWidth.value;
    // CrossPoints works out this same margin for itself; change both together, or the bar's
    // dimension line slips off the arm.
    const float e = (h - b) / 2;
    partFlag = partOrHole.value == 0;
    MeasureHeightAndWidth(dimH, dimW, w, h, 4);
    // Stands 5 beyond the right arm's end: with h = 100 and b = 30 it spans y = 35 to 65.
    dimBar.Set({w + 5, e}, {w + 5, e + b});
    if (Rejected()) return;
    NewContour();
    // Validate tested the radius against these same corners, so the check holds for the outline
    // drawn here.
    AddPolygon(CrossPoints(w, h, b), radius.value, partFlag);
}

// ---- WizardLBracket

WizardLBracket::WizardLBracket()
    : height(WizardNumber("Height", "wizHeight", "Height of the vertical bar", 100, -kUnbounded, kUnbounded)),
      width(WizardNumber("Width", "wizWidth", "Width of the horizontal bar", 100, -kUnbounded, kUnbounded)),
      barWidth(WizardNumber("BarWidth", "wizBarWidth", "Width of both bars", 30, -kUnbounded, kUnbounded)) {
    AddProperty(WizardSeparator(WizardSection::Size));
    AddProperty(&width);
    AddProperty(&height);
    AddProperty(&barWidth);
    AddDimension(&dimH);
    AddDimension(&dimW);
    AddDimension(&dimD);
}

// The sizes must exceed the bar strictly: with width = b = 30 the inner corner (b, b) and the end
// corner (w, b) would be one point.
std::string WizardLBracket::Validate() const {
    const float b = barWidth.value;
    return FirstOf({WizardScript::Validate(), RequirePositive(barWidth), RequirePositive(width),
                    RequirePositive(height), width.value > b ? "" : Complaint(width, "wizErrBarWidth"),
                    height.value > b ? "" : Complaint(height, "wizErrBarWidth")});
}

void WizardLBracket::Build() {
    WizardScript::Build();
    const float w = width.value;
    const float h = height.value;
    const float b = barWidth.value;
    MeasureHeightAndWidth(dimH, dimW, w, h, 4);
    dimD.Set({w + 5, 0}, {w + 5, b});
    if (Rejected()) return;
    NewContour();
    // Runs clockwise from the outer corner at the origin, with the inner corner at (b, b). For 100
    // x 100 and a bar of 30 that is (0, 0), (0, 100), (30, 100), (30, 30), (100, 30), (100, 0).
    // Radius 0 keeps the corners sharp, and the fixed true stands where the cross passes its part
    // flag.
    AddPolygon({{0, 0}, {0, h}, {b, h}, {b, b}, {w, b}, {w, 0}}, 0, true);
}

// ---- WizardTrapezoid

namespace {

// Centres both edges on x = 0 and puts the bottom on y = 0. A top of 70, a bottom of 100 and a
// height of 100 give (-50, 0), (-35, 100), (35, 100), (50, 0). Either edge may be the longer one.
std::vector<Point> TrapezoidPoints(float topWidth, float bottomWidth, float h) {
    const float w1 = topWidth / 2;
    const float w2 = bottomWidth / 2;
    return {{-w2, 0}, {-w1, h}, {w1, h}, {w2, 0}};
}

}  // namespace

WizardTrapezoid::WizardTrapezoid()
    : height(WizardNumber("Height", "wizHeight", "Height", 100, -kUnbounded, kUnbounded)),
      width1(WizardNumber("Width1", "wizWidth1", "Width of the top edge", 70, -kUnbounded, kUnbounded)),
      width2(WizardNumber("Width2", "wizWidth2", "Width of the bottom edge", 100, -kUnbounded, kUnbounded)),
      partOrHole(WizardChoice("PartOrHole", "wizPartType", "Cut a part or a hole", 0, "wizPartHole")),
      radius(WizardNumber("Radius", "wizRadius", "Radius of every corner", 10, 0, 100)) {
    AddProperty(WizardSeparator(WizardSection::Size));
    AddProperty(&width1);
    AddProperty(&width2);
    AddProperty(&height);
    AddProperty(&radius);
    AddDimension(&dimH);
    AddDimension(&dimW1);
    AddDimension(&dimW2);
}

std::string WizardTrapezoid::Validate() const {
    return FirstOf({WizardScript::Validate(), RequirePositive(width1), RequirePositive(width2),
                    RequirePositive(height),
                    RequireFillets(TrapezoidPoints(width1.value, width2.value, height.value), radius)});
}

void WizardTrapezoid::Build() {
    WizardScript::Build();
    // These are half widths, for the dimension lines only; TrapezoidPoints takes the full widths
    // and halves them itself.
    const float w1 = width1.value / 2;
    const float w2 = width2.value / 2;
    const float h = height.value;
    partFlag = partOrHole.value == 0;
    dimH.Set({w2 + 2, 0}, {w2 + 2, h});
    dimW1.Set({-w1, h + 2}, {w1, h + 2});
    dimW2.Set({-w2, -2}, {w2, -2});
    if (Rejected()) return;
    NewContour();
    AddPolygon(TrapezoidPoints(width1.value, width2.value, h), radius.value, true);
}

// ---- WizardTriangle

WizardTriangle::WizardTriangle(bool showRadius)
    : height(WizardNumber("Height", "wizHeight", "Height of the upright side", 100, -kUnbounded, kUnbounded)),
      width(WizardNumber("Width", "wizWidth", "Width of the bottom side", 100, -kUnbounded, kUnbounded)),
      partOrHole(WizardChoice("PartOrHole", "wizPartType", "Cut a part or a hole", 0, "wizPartHole")),
      radius(WizardNumber("Radius", "wizRadius", "Radius of every corner", 10, 0, 100)) {
    AddProperty(WizardSeparator(WizardSection::Size));
    AddProperty(&width);
    AddProperty(&height);
    AddPropertyOrZero(&radius, showRadius);
    AddDimension(&dimH);
    AddDimension(&dimW);
}

// The right angle sits at the origin, with the upright side on x = 0. The corners are spelled out
// here while Build hands AddTriangle only the origin and the sizes, so both must keep describing
// the same triangle for the radius check to mean anything.
std::string WizardTriangle::Validate() const {
    return FirstOf({WizardScript::Validate(), RequirePositive(width), RequirePositive(height),
                    RequireFillets({{0, 0}, {0, height.value}, {width.value, 0}}, radius)});
}

void WizardTriangle::Build() {
    WizardScript::Build();
    const float w = width.value;
    const float h = height.value;
    partFlag = partOrHole.value == 0;
    MeasureHeightAndWidth(dimH, dimW, w, h, 2);
    if (Rejected()) return;
    NewContour();
    AddTriangle({0, 0}, w, h, radius.value);
}

// ---- WizardSlots

WizardSlots::WizardSlots()
    : height(WizardNumber("Height", "wizHeight", "Overall length of one slot", 30, 1, 500)),
      width(WizardNumber("Width", "wizWidth", "Width of one slot", 10, 1, 500)),
      numberX(WizardCount("NumberX", "wizCountX", "Number of columns", 5, 1, 100)),
      numberY(WizardCount("NumberY", "wizCountY", "Number of rows", 5, 1, 100)),
      spaceX(WizardNumber("SpaceX", "wizDistX", "Distance between column centres", 30, 1, 1000)),
      spaceY(WizardNumber("SpaceY", "wizDistY", "Distance between row starts", 50, 1, 1000)),
      partOrHole(WizardChoice("PartOrHole", "wizPartType", "Cut parts or holes", 1, "wizPartHole")) {
    AddProperty(&width);
    AddProperty(&height);
    AddProperty(&numberX);
    AddProperty(&numberY);
    AddProperty(&spaceX);
    AddProperty(&spaceY);
    AddProperty(&partOrHole);
    AddDimension(&dimH);
    AddDimension(&dimW);
}

// Spacing matters only between neighbours, so a single column or row skips its test. The
// comparison is strict: slots 10 wide at a column distance of 10 would touch and are refused. A
// count of 1.5 is tested, since Build makes two columns of it.
std::string WizardSlots::Validate() const {
    return FirstOf({WizardScript::Validate(), height.value > width.value ? "" : Complaint(height, "wizErrSlotLength"),
                    numberX.value <= 1 || spaceX.value > width.value ? "" : Complaint(spaceX, "wizErrSlotsOverlap"),
                    numberY.value <= 1 || spaceY.value > height.value ? "" : Complaint(spaceY, "wizErrSlotsOverlap")});
}

void WizardSlots::Build() {
    WizardScript::Build();
    const float w = width.value;
    const float h = height.value;
    partFlag = partOrHole.value == 0;
    // Both dimension lines measure the first slot only, left of it and below it.
    dimH.Set({-6, 0}, {-6, h});
    dimW.Set({w, -4}, {0, -4});
    if (Rejected()) return;
    // Float counters: a count of 1.5 makes two columns.
    float y = 0;
    for (float j = 0; numberY.value > j; j += 1) {
        // Starting half a width in puts the first column's left edge on x = 0. Width 10 and
        // distance 30 give centres at 5, 35, 65 and so on, begun afresh for each row.
        float x = w / 2;
        for (float i = 0; numberX.value > i; i += 1) {
            // Each slot needs a contour of its own, so 5 columns and 5 rows make 25.
            NewContour();
            AddSlot({x, y}, {x, y + h}, w, partFlag);
            x += spaceX.value;
        }
        // Measured from row start to row start, not as the gap between: length 30 at distance 50
        // leaves 20 free.
        y += spaceY.value;
    }
}
