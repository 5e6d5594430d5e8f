// The wizards made of circles: disk (or ring, or round hole), flange with a
// circle of bolt holes, and the square flange.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "wizards/WizardShapes.h"

namespace {

// Limit for fields whose sign and size are judged in Validate. Entry clamps to this range, so a
// diameter of -5 is kept and answered with a complaint instead of silently becoming another
// number.
constexpr float kUnbounded = 1000000;
constexpr float kDegree = std::numbers::pi_v<float> / 180;
// Below these diameters a centre hole is left out (mm).
constexpr float kDiskNoHole = 0.001f;
constexpr float kSquareFlangeNoHole = 0.01f;

}  // namespace

// ---- WizardDisk

WizardDisk::WizardDisk(bool ring)
    : outerDiameter(WizardNumber("OuterDiameter", "outer", "Outer diameter", 100, -kUnbounded, kUnbounded)),
      innerDiameter(WizardNumber("InnerDiameter", "inner", "Diameter of the centre hole", 30, -kUnbounded, kUnbounded)),
      partOrHole(WizardChoice("PartOrHole", "partOrHole", "Cut a disk or a round hole", 0, "wizPartHole")),
      center(WizardChoice("Center", "wizCenter", "Centre the circle on the origin", 0, "wizCenterOpts")) {
    AddProperty(WizardSeparator(WizardSection::Diameter));
    AddProperty(&outerDiameter);
    if (ring) {
        AddProperty(&innerDiameter);
    } else {
        // The disk has no row for this field, so its initial 30 must go: Build would otherwise cut
        // a centre hole that the operator can neither see nor change.
        innerDiameter.value = 0;
        AddProperty(&partOrHole);
    }
    AddProperty(&center);
    if (ring) AddDimension(&dimD2);
    AddDimension(&dimD1);
}

// Option 0 puts the lower left corner of the circle's bounding square on the origin, so a diameter
// of 100 gives the centre (50, 50). The flange takes its centre from here too, which keeps the
// bolt circle concentric with the outline.
Point WizardDisk::Centre() const {
    const float r = outerDiameter.value / 2;
    return center.value == 0 ? Point(r, r) : Point(0, 0);
}

std::string WizardDisk::Validate() const {
    // The inner diameter counts only on a part; a hidden one is 0.
    const bool part = partOrHole.value == 0;
    // The entries of the list are all worked out before FirstOf sees them, so each must hold up
    // even when an earlier one already complains. Equal diameters are refused as well, since no
    // ring would be left.
    return FirstOf({WizardScript::Validate(), RequirePositive(outerDiameter),
                    part ? RequireNotNegative(innerDiameter) : "",
                    !part || innerDiameter.value < outerDiameter.value ? ""
                                                                        : Complaint(innerDiameter, "wizErrHoleSize")});
}

// The dimensions are set before the Rejected test, so they follow the entered values even when no
// contour is made.
void WizardDisk::Build() {
    WizardScript::Build();
    const float r = outerDiameter.value / 2;
    const float di = innerDiameter.value;
    const Point c = Centre();
    partFlag = partOrHole.value == 0;
    if (partFlag) {
        // Drawn 2 below the centre line and 0.1 short at each end: a hole of 30 about (50, 50) is
        // measured from (35.1, 48) to (64.9, 48).
        if (di > kDiskNoHole) dimD2.Set({c.x - di / 2 + 0.1f, c.y - 2}, {c.x + di / 2 - 0.1f, c.y - 2});
        dimD1.Set({c.x - r - 5, c.y - r}, {c.x - r - 5, c.y + r});
    } else {
        dimD1.Set({c.x - r, c.y + 4}, {c.x + r, c.y + 4});
    }
    if (Rejected()) return;
    NewContour();
    if (partFlag) {
        if (di > kDiskNoHole) {
            AddCircleHole({c.x - di / 2, c.y}, c);
            NewContour();
        }
        // Entered from the lower left, at 225 degrees.
        const float k = std::sqrt(r * r * 0.5f);
        // k * k * 2 equals r * r, so the start lies on the circle: with r = 50, k is 35.36 and the
        // start is (14.64, 14.64) for the centre (50, 50).
        AddCircle({c.x - k, c.y - k}, c);
    } else {
        AddCircleHole({c.x - r, c.y}, c);
    }
}

// ---- WizardFlange

WizardFlange::WizardFlange()
    : WizardDisk(true),
      numberBolts(WizardCount("NumberBolts", "numBoltHoles", "Number of bolt holes", 6, 1, 32)),
      boltCircleDiameter(
          WizardNumber("BoltCircleDiameter", "boltHoleRadius", "Diameter of the bolt circle", 70, 1, 10000)),
      boltDiameter(WizardNumber("BoltDiameter", "diameter", "Diameter of each bolt hole", 20, 1, 10000)),
      startAngle(WizardNumber("StartAngle", "startAngle", "Angle of the first bolt from the left", 0, 0, 360)) {
    AddProperty(WizardSeparator(WizardSection::BoltHoles));
    AddProperty(&numberBolts);
    AddProperty(&boltDiameter);
    AddProperty(&boltCircleDiameter);
    AddProperty(&startAngle);
}

// The disk's checks come first, since those below compare with its diameters. Holes that merely
// touch an edge or each other are refused like overlapping ones.
std::string WizardFlange::Validate() const {
    std::string complaint = WizardDisk::Validate();
    if (!complaint.empty()) return complaint;
    const float bolt = boltDiameter.value / 2;
    const float circle = boltCircleDiameter.value / 2;
    // With the initial values the far edge of a bolt hole lies at 35 + 10 = 45, inside the outer
    // radius of 50.
    if (circle + bolt >= outerDiameter.value / 2) return Complaint(boltCircleDiameter, "wizErrHoleEdge");
    if (innerDiameter.value > kDiskNoHole && circle - bolt <= innerDiameter.value / 2) {
        return Complaint(boltCircleDiameter, "wizErrHoleEdge");
    }
    // Neighbouring holes stand one step apart, but a fractional count
    // leaves the last and the first closer together.
    const float count = std::ceil(numberBolts.value);
    if (count >= 2) {
        const float step = 360 / numberBolts.value;
        // For 5.5 the step is 65.45 degrees, but the sixth hole lies only 360 - 5 * 65.45 = 32.73
        // degrees from the first.
        const float gap = std::min(step, 360 - (count - 1) * step);
        // Compares the chord between neighbouring centres with the hole diameter: six holes on a
        // circle of 70 stand 2 * 35 * sin(30) = 35 apart, enough for holes of 20.
        if (2 * circle * std::sin(gap * kDegree / 2) <= 2 * bolt) return Complaint(boltDiameter, "wizErrHolesOverlap");
    }
    return {};
}

void WizardFlange::Build() {
    WizardDisk::Build();
    // Tested again because the return inside WizardDisk::Build ends only that call.
    if (Rejected()) return;
    const Point c = Centre();
    const float a = startAngle.value * kDegree;
    // v is the offset of a bolt from the centre. It begins straight left, at (-35, 0) for a circle
    // of 70, and is then turned by the start angle.
    Point v = Point(-boltCircleDiameter.value / 2, 0).Rotated(std::sin(a), std::cos(a));
    const float step = 360 / numberBolts.value * kDegree;
    const float sinStep = std::sin(step);
    const float cosStep = std::cos(step);
    for (float i = 0; numberBolts.value > i; i += 1) {
        NewContour();
        AddCircleHole(c + v - Point(boltDiameter.value / 2, 0), c + v);
        // Turned only after the hole is added, so that the first one stands at the start angle
        // itself.
        v = v.Rotated(sinStep, cosStep);
    }
}

// ---- WizardSquareFlange

WizardSquareFlange::WizardSquareFlange()
    : width(WizardNumber("Width", "wizWidth", "Width of the plate", 100, -kUnbounded, kUnbounded)),
      height(WizardNumber("Height", "wizHeight", "Height of the plate", 100, -kUnbounded, kUnbounded)),
      innerDiameter(
          WizardNumber("InnerDiameter", "wizHoleDiameter", "Diameter of the centre hole", 40, -kUnbounded, kUnbounded)),
      hDist(WizardProperty("HDist", "D. Horz.", "Horizontal distance between bolt centres", 60, -kUnbounded,
                           kUnbounded)),
      vDist(WizardProperty("VDist", "D. Vert.", "Vertical distance between bolt centres", 60, -kUnbounded,
                           kUnbounded)),
      boltDiameter(WizardNumber("BoltDiameter", "wizBoltDiameter", "Diameter of each bolt hole", 20, -kUnbounded,
                                kUnbounded)),
      radius(WizardNumber("Radius", "wizRadius", "Radius of the plate's corners", 20, -kUnbounded, kUnbounded)) {
    AddProperty(WizardSeparator(WizardSection::Size));
    AddProperty(&width);
    AddProperty(&height);
    AddProperty(WizardSeparator(WizardSection::Holes));
    AddProperty(&hDist);
    AddProperty(&vDist);
    AddProperty(&innerDiameter);
    AddProperty(&boltDiameter);
    AddProperty(&radius);
    AddDimension(&dimH);
    AddDimension(&dimW);
}

std::string WizardSquareFlange::Validate() const {
    const float w = width.value;
    const float h = height.value;
    std::string complaint = FirstOf(
        {WizardScript::Validate(), RequirePositive(width), RequirePositive(height), RequirePositive(boltDiameter),
         RequireNotNegative(innerDiameter),
         RequireNotNegative(hDist),
         RequireNotNegative(vDist),
         RequireFillets({{0, 0}, {0, h}, {w, h}, {w, 0}}, radius),
         innerDiameter.value < std::min(w, h) ? "" : Complaint(innerDiameter, "wizErrHoleSize")});
    if (!complaint.empty()) return complaint;
    const float r = boltDiameter.value / 2;
    const float a = hDist.value / 2;
    const float b = vDist.value / 2;
    if (hDist.value <= 2 * r) return Complaint(hDist, "wizErrHolesOverlap");
    if (vDist.value <= 2 * r) return Complaint(vDist, "wizErrHolesOverlap");
    // Distance of a bolt centre inside the plate's rounded outline (centred).
    const float R = radius.value;
    // One bolt centre stands for all four by symmetry; qx and qy tell how far it lies beyond the
    // centre of the corner arc. With the initial values both are 0 and outside is -20, which
    // leaves room for the hole radius of 10. With bolt distances of 76 both are 8 and outside is
    // 11.31 - 20 = -8.69, so the hole breaks the rounded corner although the straight sides are 12
    // away.
    const float qx = a - (w / 2 - R);
    const float qy = b - (h / 2 - R);
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - R;
    if (outside + r >= 0) return Complaint(boltDiameter, "wizErrHoleEdge");
    // The near edge of a bolt hole lies at 42.43 - 10 = 32.43 with the initial values, clear of
    // the centre hole's 20. The threshold must match the one in Build, which decides whether that
    // hole is cut.
    if (innerDiameter.value > kSquareFlangeNoHole && std::hypot(a, b) - r <= innerDiameter.value / 2) {
        return Complaint(innerDiameter, "wizErrHolesOverlap");
    }
    return {};
}

void WizardSquareFlange::Build() {
    WizardScript::Build();
    const float w = width.value;
    const float h = height.value;
    MeasureHeightAndWidth(dimH, dimW, w, h, 4);
    if (Rejected()) return;
    const Point c(w / 2, h / 2);
    const float a = hDist.value / 2;
    const float b = vDist.value / 2;
    const float r = boltDiameter.value / 2;
    if (innerDiameter.value > kSquareFlangeNoHole) {
        NewContour();
        AddCircleHole({c.x - innerDiameter.value / 2, c.y}, c);
    }
    for (const Point& p : {Point(c.x - a, c.y - b), Point(c.x - a, c.y + b), Point(c.x + a, c.y + b),
                           Point(c.x + a, c.y - b)}) {
        NewContour();
        AddCircleHole({p.x - r, p.y}, p);
    }
    // The outline follows the holes, with its lower left corner on the origin; c and the bolt
    // centres are reckoned from that corner.
    NewContour();
    AddRectangle({0, 0}, w, h, radius.value);
}
