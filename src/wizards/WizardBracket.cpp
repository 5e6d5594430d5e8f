// The bracket: two straight sides and a top rounded about one hole, drawn
// move by move.

#include <cmath>

#include "core/GeometryOps.h"
#include "wizards/WizardShapes.h"

namespace {

// Where the straight edge from the top of a side meets the rounded top: the
// circle of radius about centre, run clockwise. Of the two tangent points
// the one the clockwise arc carries on from (left side) or leads into (right
// side). When the side's top lies on or inside the circle there is no
// tangent: the side then runs straight up to the circle.
Point SideMeetsTop(const Point& sideTop, const Point& centre, float radius, bool leftSide) {
    const Point toCentre = centre - sideTop;
    if (toCentre.Length() > radius + GeometryTolerance) {
        Point p1 = centre;
        Point p2 = centre;
        CircleTangentPointsFromOrigin(toCentre, radius, p1, p2);
        for (const Point& candidate : {p1 + sideTop, p2 + sideTop}) {
            const Point rho = candidate - centre;
            const Point clockwise(rho.y, -rho.x);
            const Point travel = leftSide ? candidate - sideTop : sideTop - candidate;
            if (travel.Dot(clockwise) > 0) return candidate;
        }
    }
    const float dx = sideTop.x - centre.x;
    return {sideTop.x, centre.y + std::sqrt(std::fmax(0.0f, radius * radius - dx * dx))};
}

}  // namespace

WizardBracket::WizardBracket()
    : width(WizardNumber("Width", "wizWidth", "Width of the plate", 60, 1, 10000)),
      hSide(WizardNumber("HSide", "wizHeight1", "Height of the straight sides", 30, 1, 10000)),
      hHole(WizardNumber("HHole", "wizHeight2", "Height of the hole centre", 40, 1, 10000)),
      holeDiameter(WizardNumber("Id", "wizDiameterD", "Diameter of the hole", 25, 1, 10000)) {
    AddProperty(WizardSeparator(WizardSection::Size));
    AddProperty(&width);
    AddProperty(&hSide);
    AddProperty(WizardSeparator(WizardSection::Holes));
    AddProperty(&hHole);
    AddProperty(&holeDiameter);
    AddDimension(&dimH2);
    AddDimension(&dimH1);
    AddDimension(&dimW);
    AddDimension(&dimD);
}

std::string WizardBracket::Validate() const {
    const float d = holeDiameter.value;
    return FirstOf({WizardScript::Validate(), d < width.value ? "" : Complaint(holeDiameter, "wizErrHoleSize"),
                    d / 2 < hHole.value ? "" : Complaint(hHole, "wizErrHoleEdge")});
}

void WizardBracket::Build() {
    WizardScript::Build();
    const float w = width.value;
    const float side = hSide.value;
    const float d = holeDiameter.value;
    const Point c(w / 2, hHole.value);
    dimH2.Set({-2, 0}, {-2, c.y});
    dimH1.Set({w + 2, side}, {w + 2, 0});
    dimW.Set({w, -2}, {0, -2});
    dimD.Set({c.x - d / 2, c.y}, {c.x + d / 2, c.y});
    if (Rejected()) return;

    NewContour();
    AddCircleHole({c.x - d / 2, c.y}, c);

    // The top is an arc of the hole's diameter about its centre, so the
    // material around the hole is half a diameter wide.
    NewContour();
    const Point t1 = SideMeetsTop({0, side}, c, d, true);
    const Point t2 = SideMeetsTop({w, side}, c, d, false);
    LineTo(0, side, 0);
    LineTo(t1.x, t1.y, 0);
    ArcTo(t2, c, false);
    LineTo(w, side, 0);
    LineTo(w, 0, 0);
    LineTo(0, 0, 0);
    FinishContour();
}
