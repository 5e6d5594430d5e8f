/*
 * Turns property values into contours and contours into a cutting document. Build empties the
 * contour list and stores what Validate says in problem; a derived wizard then draws through
 * primitives that work on the current contour, making one when there is none. Shapes and leads
 * pass through Finish, which turns an invalid_argument into a problem text. Problem() gives that
 * stored text or, when it is empty, tests the leads against the drawn outline. BuildProgram goes
 * on only with no problem: it clones the nodes, has them made into parts and ordered, and writes
 * the result back as nodes.
 */
#include "wizards/WizardScript.h"

#include <cmath>
#include <limits>
#include <utility>

#include "core/GeometryOps.h"
#include "core/StringUtils.h"
#include "core/Translation.h"
#include "gcode/GcDOM.h"
#include "gcode/GcDOMDisplayList.h"
#include "gcode/GcDOMNode.h"
#include "parts/PartList.h"
#include "parts/Profile.h"
#include "parts/ProfileGcDOM.h"

namespace {

// Lead distances of the editor, mm.
constexpr float kLeadDefault = 10;
constexpr float kLeadMaximum = 100;
// Room left between two rounded corners on one side, mm: a straight piece of
// no length would leave the leads nothing to attach to.
constexpr float kMinimumStraight = 0.01f;

// How far a lead's pierce point must stay from the contour's far walls, mm:
// the pierce crater is wider than the cut, and a pierce on the wall marks
// the part.
constexpr float kPierceClearance = 0.5f;

// Distance from p to the nearest edge of the closed polygon.
float DistanceToOutline(const std::vector<Point>& polygon, const Point& p) {
    float nearest = std::numeric_limits<float>::max();
    const std::size_t n = polygon.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Point edge = polygon[i] - polygon[j];
        const float length2 = edge.Dot(edge);
        // t is the foot of the perpendicular from p as a fraction of the edge, held to 0..1 so
        // that the nearest point stays on the edge. For the edge (0,0)-(10,0) and p (12,0), 120 /
        // 100 is cut to 1 and the distance is 2. An edge of no length counts as its single point.
        const float t = length2 > 0 ? std::fmax(0.0f, std::fmin(1.0f, (p - polygon[j]).Dot(edge) / length2)) : 0.0f;
        nearest = std::fmin(nearest, (p - (polygon[j] + edge * t)).Length());
    }
    return nearest;
}

// Crossing test of p against the closed polygon.
bool Inside(const std::vector<Point>& polygon, const Point& p) {
    bool inside = false;
    const std::size_t n = polygon.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Point& a = polygon[i];
        const Point& b = polygon[j];
        // The unequal test passes only edges with one end above p.y and the other not, so a
        // horizontal edge never reaches the division and a corner at p's height is not counted
        // twice. In a square from 0 to 10, the point (5,5) has only the side x = 10 to its right:
        // one toggle, inside.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside;
}

// The cut of a contour as the chord polygon the preview fills.
std::vector<Point> CutPolygon(const WizardContour& contour) {
    GcDOMDisplayList list;
    contour.Draw(list);
    std::vector<Point> polygon;
    for (const DisplayListItem& item : list) {
        // Only the end of each item is kept: in a closed contour the first item starts where the
        // last one ends, so no corner is lost.
        if (item.tag == WizardTagCut && item.kind <= DisplayArcChord) polygon.push_back(item.to.XY());
    }
    return polygon;
}

// The cast is unchecked, so the node must be a movement.
Point EndXY(const GcDOMNode& node) { return static_cast<const GcDOMMovement&>(node).endPosition.XY(); }

std::string NumberText(float value) {
    // Whole numbers without decimals, others with two.
    return value == std::floor(value) ? FloatToString(value, 0) : FloatToString(value, 2);
}

}  // namespace

// Both type records take their options from the same key, and the chosen index is cast straight to
// LeadType, so the order of the translated options has to match that enum.
WizardScript::WizardScript()
    : leadInType("LeadInType", Translate("leadInType"), Translate("leadInTypeHelp"), 0, Translate("leadTypeCombo")),
      leadInDistance("LeadInDistance", Translate("leadInDist"), Translate("leadInDistHelp"), kLeadDefault, 0,
                     kLeadMaximum),
      leadOutType("LeadOutType", Translate("leadOutType"), Translate("leadOutTypeHelp"), 0,
                  Translate("leadTypeCombo")),
      leadOutDistance("LeadOutDistance", Translate("leadOutDist"), Translate("leadOutDistHelp"), kLeadDefault, 0,
                      kLeadMaximum) {
    // The lists hold addresses of this object's own members, which is why a wizard cannot be
    // copied: a copy's lists would point into the original.
    AddProperty(WizardSeparator(WizardSection::LeadIn), true);
    AddProperty(&leadInType, true);
    AddProperty(&leadInDistance, true);
    AddProperty(WizardSeparator(WizardSection::LeadOut), true);
    AddProperty(&leadOutType, true);
    AddProperty(&leadOutDistance, true);
    NewContour();
}

WizardScript::~WizardScript() = default;

void WizardScript::Build() {
    // The clear below deletes the contour current points to; null makes the next primitive start a
    // new one.
    current = nullptr;
    contours.clear();
    // Validate is virtual, so the derived wizard's own rules run here as well. The result replaces
    // the text of the previous Build, including one set by Finish.
    problem = Validate();
}

void WizardScript::AddProperty(WizardProperty* property, bool lead) {
    (lead ? leadProperties : shapeProperties).push_back(property);
}

void WizardScript::AddPropertyOrZero(WizardProperty* property, bool shown) {
    if (shown) {
        AddProperty(property);
    } else {
        // Set once, at registration. As the property enters neither list, FindProperty cannot
        // reach it and the base range check passes it over, even when its min is above 0.
        property->value = 0;
    }
}

void WizardScript::AddDimension(WizardDimension* dimension) { dimensions.push_back(dimension); }

const WizardProperty* WizardScript::FindProperty(const std::string& name) const {
    for (const auto* list : {&leadProperties, &shapeProperties}) {
        for (WizardProperty* property : *list) {
            if (property->name == name) return property;
        }
    }
    throw std::runtime_error("Property '" + name + "' not found.");
}

WizardProperty* WizardScript::FindProperty(const std::string& name) {
    // Dropping const is allowed here: the object is not const and the lists hold pointers to
    // non-const records.
    return const_cast<WizardProperty*>(std::as_const(*this).FindProperty(name));
}

void WizardScript::ForEachContour(const std::function<void(WizardContour*)>& function) const {
    // The callback may change a contour but must not add or remove one, as that would invalidate
    // the running loop.
    for (const auto& contour : contours) function(contour.get());
}

WizardContour* WizardScript::NewContour() {
    contours.push_back(std::make_unique<WizardContour>());
    // The contour lives on the heap, so this pointer stays good when the vector grows, until the
    // next Build clears it.
    current = contours.back().get();
    return current;
}

void WizardScript::LineTo(float x, float y, float z) {
    if (current == nullptr) NewContour();
    current->Append(std::make_unique<GcDOMLinearMove>(0, Position(x, y, z, 0, 0, 0), 0.0f));
}

void WizardScript::ArcTo(const Point& end, const Point& centre, bool counterClockwise) {
    if (current == nullptr) NewContour();
    // The sign of the normal carries the direction: +Z for counter-clockwise, -Z for clockwise,
    // seen from above.
    const Vector3 normal(0, 0, counterClockwise ? 1.0f : -1.0f);
    current->Append(
        std::make_unique<GcDOMArcMove>(0, Position(end), Vector3(centre.x, centre.y, 0), normal, 0.0f));
}

LeadIn WizardScript::MakeLeadIn(bool outside) const {
    // The base registers its lead records before a derived constructor runs, so the lookup by name
    // ends at the base's own ones.
    return {static_cast<LeadType>(FindProperty("LeadInType")->Index()), FindProperty("LeadInDistance")->value, outside};
}

LeadOut WizardScript::MakeLeadOut(bool outside) const {
    return {static_cast<LeadType>(FindProperty("LeadOutType")->Index()), FindProperty("LeadOutDistance")->value, outside};
}

void WizardScript::Finish(const std::function<void(WizardContour&)>& builder) {
    if (current == nullptr) NewContour();
    try {
        // The contour stays current afterwards. A wizard with several shapes calls NewContour
        // between them, or the next shape goes into the same contour.
        builder(*current);
    } catch (const std::invalid_argument&) {
        // Only degenerate geometry that Validate let through gets here.
        if (problem.empty()) problem = Translate("ecWizardGenerateError");
    }
}

void WizardScript::FinishContour() {
    Finish([this](WizardContour& c) {
        c.AddLeadIn(MakeLeadIn(true));
        c.AddLeadOut(MakeLeadOut(true));
    });
}

void WizardScript::AddCircle(const Point& start, const Point& centre) {
    Finish([&](WizardContour& c) { AddCircleContour(start, centre, MakeLeadIn(true), MakeLeadOut(true), c); });
}

void WizardScript::AddCircleHole(const Point& start, const Point& centre) {
    Finish([&](WizardContour& c) {
        AddCircleHoleContour(start, centre, MakeLeadIn(false), MakeLeadOut(false), c);
    });
}

void WizardScript::AddRectangle(const Point& corner, float width, float height, float radius) {
    Finish([&](WizardContour& c) {
        AddRectangleContour(corner, width, height, radius, MakeLeadIn(true), MakeLeadOut(true), c);
    });
}

void WizardScript::AddRectangleHole(const Point& corner, float width, float height, float radius) {
    Finish([&](WizardContour& c) {
        // Differs from AddRectangle only in the side given to the leads, so the builder can tell a
        // hole from a part by nothing else.
        AddRectangleContour(corner, width, height, radius, MakeLeadIn(false), MakeLeadOut(false), c);
    });
}

void WizardScript::AddTriangle(const Point& corner, float width, float height, float radius) {
    Finish([&](WizardContour& c) {
        AddTriangleContour(corner, width, height, radius, MakeLeadIn(true), MakeLeadOut(true), c);
    });
}

void WizardScript::AddPolygon(const std::vector<Point>& points, float radius, bool outside) {
    Finish([&](WizardContour& c) {
        AddPolygonContour(points, radius, MakeLeadIn(outside), MakeLeadOut(outside), c);
    });
}

void WizardScript::AddSlot(const Point& start, const Point& end, float width, bool outside) {
    Finish([&](WizardContour& c) {
        // Reads the records directly; they are the ones MakeLeadIn and MakeLeadOut find by name.
        const LeadIn in(static_cast<LeadType>(leadInType.Index()), leadInDistance.value, outside);
        const LeadOut out(static_cast<LeadType>(leadOutType.Index()), leadOutDistance.value, outside);
        AddSlotContour(start, end, width, in, out, c);
    });
}

std::string WizardScript::Validate() const {
    // Shape values come first, so a bad size is reported ahead of a bad lead distance.
    for (const auto* list : {&shapeProperties, &leadProperties}) {
        for (const WizardProperty* p : *list) {
            if (p->IsSeparator()) continue;
            // Both bounds are allowed. Written as a negated test so that NaN, which fails every
            // comparison, is refused too.
            if (!(p->value >= p->min && p->value <= p->max)) {
                return Complaint(*p, "wizErrRange") + " (" + NumberText(p->min) + " .. " + NumberText(p->max) +
                       ")";
            }
        }
    }
    return {};
}

std::string WizardScript::Complaint(const WizardProperty& property, const char* reasonKey) {
    return property.label + ": " + Translate(reasonKey);
}

std::string WizardScript::RequirePositive(const WizardProperty& property) {
    return property.value > 0 ? std::string() : Complaint(property, "wizErrPositive");
}

std::string WizardScript::RequireNotNegative(const WizardProperty& property) {
    return property.value >= 0 ? std::string() : Complaint(property, "wizErrNegative");
}

void WizardScript::MeasureHeightAndWidth(WizardDimension& h, WizardDimension& w, float width, float height,
                                         float offset) {
    // A part of 100 x 50 with offset 10 gets its height line from (-10,0) to (-10,50) and its
    // width line from (100,-10) to (0,-10).
    h.Set({-offset, 0}, {-offset, height});
    w.Set({width, -offset}, {0, -offset});
}

std::string WizardScript::FirstOf(std::initializer_list<std::string> complaints) {
    // The caller has evaluated all the checks by now, so each must cope with values that an
    // earlier one refuses.
    for (const std::string& complaint : complaints) {
        if (!complaint.empty()) return complaint;
    }
    return {};
}

std::string WizardScript::RequireFillets(const std::vector<Point>& points, const WizardProperty& radius) {
    if (radius.value < 0) return Complaint(radius, "wizErrNegative");
    const std::size_t n = points.size();
    // How far each rounded corner reaches along its two sides.
    std::vector<float> reach(n, 0.0f);
    // With radius 0 the loop is skipped and every reach stays 0, but the side test below still
    // refuses two equal neighbouring points.
    for (std::size_t i = 0; i < n && radius.value > 0; ++i) {
        Point a = points[(i + n - 1) % n] - points[i];
        Point b = points[(i + 1) % n] - points[i];
        // A side of no length has no direction to normalize.
        if (a.Length() == 0 || b.Length() == 0) return Complaint(radius, "wizErrRadius");
        a.Normalize();
        b.Normalize();
        // Rounding can carry the dot product of two unit vectors just past 1, where acos gives
        // NaN; hence the clamp.
        const float half = std::acos(std::fmax(-1.0f, std::fmin(1.0f, a.Dot(b)))) / 2;
        if (!(std::tan(half) > 1e-6f)) return Complaint(radius, "wizErrRadius");
        // The arc touches each side at radius / tan(half the corner angle): a right angle gives
        // the radius itself, a 60 degree corner about 1.73 times the radius.
        reach[i] = radius.value / std::tan(half);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const float side = (points[(i + 1) % n] - points[i]).Length();
        // The arcs at both ends share the side. With right angles and a side of 20, radius 10
        // needs 20.01 and is refused, while 9.9 needs 19.81 and fits.
        if (!(reach[i] + reach[(i + 1) % n] + kMinimumStraight <= side)) return Complaint(radius, "wizErrRadius");
    }
    return {};
}

std::string WizardScript::LeadProblem() const {
    for (const auto& contour : contours) {
        // The first and last nodes are tested as lead ends only when both indices are zero or
        // more.
        if (contour->leadInEnd < 0 || contour->leadOutStart < 0) continue;
        const std::vector<Point> polygon = CutPolygon(*contour);
        if (polygon.size() < 3) continue;
        // A hole's contour runs counter-clockwise; its leads belong inside.
        float area = 0;
        for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
            // The sum is twice the signed area, and only its sign is used. The square (0,0),
            // (10,0), (10,10), (0,10) gives +200, so it is a hole.
            area += polygon[j].x * polygon[i].y - polygon[i].x * polygon[j].y;
        }
        const bool hole = area > 0;
        // Where the torch pierces and where it leaves must lie on the scrap
        // side, clear of the contour.
        const auto onScrap = [&](const Point& p) {
            // One comparison serves both cases: inside for a hole, outside for a part. A point 0.3
            // mm from the wall is refused even on the right side.
            return Inside(polygon, p) == hole && DistanceToOutline(polygon, p) >= kPierceClearance;
        };
        // The end of the first node is the pierce point, the end of the last node where the torch
        // leaves. Type none or distance 0 leaves no lead to test.
        if (leadInType.Index() != LeadNone && leadInDistance.value > 0 && !onScrap(EndXY(*contour->front()))) {
            return Translate("leadIn") + std::string(" ") + Complaint(leadInDistance, "wizErrLead");
        }
        if (leadOutType.Index() != LeadNone && leadOutDistance.value > 0 && !onScrap(EndXY(*contour->back()))) {
            return Translate("leadOut") + std::string(" ") + Complaint(leadOutDistance, "wizErrLead");
        }
    }
    return {};
}

// The lead test is worked out anew at each call from the contours and the present lead values, so
// changed values need a Build before the answer fits them.
std::string WizardScript::Problem() const { return problem.empty() ? LeadProblem() : problem; }

std::unique_ptr<GcDOM> WizardScript::BuildProgram(std::string* why) const {
    std::string reason = Problem();
    GcDOM working;
    if (reason.empty()) {
        int line = 1;
        for (const auto& contour : contours) {
            for (const auto& node : *contour) {
                working.Append(node->CloneNode())->line = line++;
            }
        }
    }
    auto program = std::make_unique<GcDOM>();
    if (reason.empty() && !working.empty()) {
        Profile profile;
        ProfileFromGcDOMUntransformed(working, profile);
        PartList parts;
        // Every contour switches the torch on once and off once, so a
        // failure here is a fault of the wizard, never of the operator.
        // The cut path is built once, by the reorder: ordering reads only
        // the parts, never the path.
        if (parts.Build(profile, nullptr, CutPathRebuild::Deferred)) {
            parts.Reorder(true);
            parts.cutPath.ToGcDOM(*program);
        }
    }
    // Catches what Problem() does not report: contours without nodes, parts that could not be
    // built and an empty cut path.
    if (reason.empty() && program->empty()) reason = Translate("ecWizardGenerateError");
    if (!reason.empty()) {
        // On success *why is left untouched, so the caller must go by the returned pointer.
        if (why != nullptr) *why = reason;
        return nullptr;
    }
    return program;
}
