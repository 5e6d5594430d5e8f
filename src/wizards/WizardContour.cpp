/*
 * Lays closed cutting paths as G-code nodes and joins leads to them. The polygon, slot and
 * triangle builders write the cut first and then call AddLeads, which needs the path to end where
 * it began; the round contours write lead-in, circle and lead-out straight in that order. Whether
 * leadIn.outside is set decides the running direction throughout. leadInEnd and leadOutStart
 * record where the sections meet, and Draw relies on them to tag its strokes.
 */
#include "wizards/WizardContour.h"

#include <cstddef>
#include <iterator>
#include <utility>

#include "core/GeometryOps.h"
#include "gcode/GcDOMDisplayList.h"
#include "gcode/GcDOMNode.h"

namespace {

// A lead needs a real move to attach to; torch switches, dwells and
// comments give it no direction.
bool IsMove(const GcDOMNode& node) {
    return node.type == GcDOMNodeType::RapidMove || node.type == GcDOMNodeType::LinearMove ||
           node.type == GcDOMNodeType::ArcMove;
}

// The cast is unchecked, so the node must be a move.
Point EndXY(const GcDOMNode& node) { return static_cast<const GcDOMMovement&>(node).endPosition.XY(); }

const GcDOMArcMove* AsArc(const GcDOMNode& node) {
    return node.type == GcDOMNodeType::ArcMove ? static_cast<const GcDOMArcMove*>(&node) : nullptr;
}

Vector3 At(const Point& p) { return {p.x, p.y, 0}; }

// The lead-in has to go first: AddLeadOut finds the first cut node through leadInEnd, and nodes
// put in front later would shift leadOutStart.
void AddLeads(const LeadIn& leadIn, const LeadOut& leadOut, WizardContour& contour) {
    contour.AddLeadIn(leadIn);
    contour.AddLeadOut(leadOut);
}

}  // namespace

void WizardContour::AddLeadIn(const LeadIn& lead) {
    if (empty() || !IsMove(*front()) || !IsMove(*back())) return;
    // The contour is closed, so the end of its last move is also the start of its first one, where
    // the lead-in must arrive.
    const Point p0 = EndXY(*back());
    GcDOM leadNodes;
    if (const GcDOMArcMove* arc = AsArc(*front())) {
        lead.AddToArc(p0, arc->centre.XY(), leadNodes);
    } else {
        lead.AddToLine(p0, EndXY(*front()), leadNodes);
    }
    NodeList& nodes = Nodes();
    nodes.insert(nodes.begin(), std::make_move_iterator(leadNodes.Nodes().begin()),
                 std::make_move_iterator(leadNodes.Nodes().end()));
    // Moving the nodes out leaves leadNodes with the same number of elements, so its size still
    // counts them. Three lead nodes give 2, and an empty lead leaves -1.
    leadInEnd = static_cast<int32_t>(leadNodes.size()) - 1;
}

void WizardContour::AddLeadOut(const LeadOut& lead) {
    // Without a lead-in, leadInEnd is -1 and the first cut node is node 0.
    const auto firstCut = static_cast<std::size_t>(leadInEnd + 1);
    if (empty() || firstCut >= size() || !IsMove(*(*this)[firstCut]) || !IsMove(*back())) return;
    const Point p0 = EndXY(*back());
    GcDOM leadNodes;
    if (lead.outside) {
        if (const GcDOMArcMove* arc = AsArc(*back())) {
            lead.AddAfterArcOutside(p0, arc->centre.XY(), leadNodes);
        } else {
            // The lead-out carries on in the direction of the last line.
            if (size() < 2) return;
            // The node before the last ends where the last line starts, so these two points give
            // the line's direction.
            lead.AddAfterLineOutside(EndXY(*(*this)[size() - 2]), p0, leadNodes);
        }
    } else if (const GcDOMArcMove* arc = AsArc(*(*this)[firstCut])) {
        lead.AddAfterArcInside(p0, arc->centre.XY(), leadNodes);
    } else {
        // A hole leaves where its lead-in entered: on its first line.
        lead.AddAfterLineInside(p0, EndXY(*(*this)[firstCut]), leadNodes);
    }
    // Taken before the lead-out is appended, while the last node is still the end of the cut:
    // three lead-in nodes and four sides give 6.
    leadOutStart = static_cast<int32_t>(size()) - 1;
    for (auto& node : leadNodes.Nodes()) Append(std::move(node));
}

void WizardContour::Draw(GcDOMDisplayList& list) const {
    // Signed, because the section indices compared with it can be -1.
    const int n = static_cast<int>(size());
    if (n == 0) return;
    if (leadInEnd != -1) list.BuildRange(*this, 0, leadInEnd, WizardTagLeadIn);
    if (leadOutStart == -1) {
        list.BuildRange(*this, leadInEnd + 1, n - 1, WizardTagCut);
        return;
    }
    list.BuildRange(*this, leadInEnd + 1, leadOutStart, WizardTagCut);
    // With leadOutStart 6 and 8 nodes only node 7 follows, and nothing is drawn; with 9 nodes the
    // range is 7 to 8.
    if (leadOutStart + 1 < n - 1) list.BuildRange(*this, leadOutStart + 1, n - 1, WizardTagLeadOut);
}

void AddFilletCorner(GcDOM& contour, const Point& previous, const Point& corner, const Point& next, float radius,
                     Point& current) {
    if (radius == 0.0f) {
        contour.AddLinearMove(corner);
        current = corner;
        return;
    }
    Vector3 t1;
    Vector3 t2;
    Vector3 centre;
    Vector3 normal;
    FilletCorner(At(previous), At(corner), At(next), radius, t1, t2, centre, normal);
    contour.AddLinearMove(Position(t1));
    // The direction comes from the two tangent points, not from the contour's own direction, so
    // the arc follows the turn of the corner either way.
    const bool clockwise = IsClockwise(t1.XY() - centre.XY(), t2.XY() - centre.XY());
    contour.AddArc(Position(t2), centre, clockwise);
    // The polygon and triangle builders pass the same variable as previous and current, so current
    // may be written only once previous has been read for the last time.
    current = t2.XY();
}

void AddFullCircle(GcDOM& contour, const Point& start, const Point& centre, bool clockwise) {
    // The arc ends at start, so it makes a full turn only if the path already stands there.
    contour.AddArc(Position(start), At(centre), clockwise);
}

void AddPolygonContour(const std::vector<Point>& points, float radius, const LeadIn& leadIn, const LeadOut& leadOut,
                       WizardContour& contour) {
    const std::size_t n = points.size();
    if (n < 3) return;
    if (leadIn.outside) {
        Point current = points[0];
        for (std::size_t i = 1; i <= n; ++i) {
            // With four points the corners come in the order 1, 2, 3, 0. The last fillet ends on
            // the side from point 0 to point 1, where the first move sets out, and this closes the
            // path.
            AddFilletCorner(contour, current, points[i % n], points[(i + 1) % n], radius, current);
        }
    } else {
        // The same corners the other way round: n - 2 down to 0, then n - 1.
        Point current = points[n - 1];
        for (std::size_t k = 0; k < n; ++k) {
            // Adding 2 * n keeps the unsigned value from dropping below zero. With four points the
            // corners are 2, 1, 0, 3 and their next points 1, 0, 3, 2.
            const std::size_t corner = (2 * n - 2 - k) % n;
            const std::size_t next = (corner + n - 1) % n;
            AddFilletCorner(contour, current, points[corner], points[next], radius, current);
        }
    }
    AddLeads(leadIn, leadOut, contour);
}

void AddRectangleContour(const Point& corner, float width, float height, float radius, const LeadIn& leadIn,
                         const LeadOut& leadOut, WizardContour& contour) {
    AddPolygonContour({corner, corner + Point(0, height), corner + Point(width, height), corner + Point(width, 0)},
                      radius, leadIn, leadOut, contour);
}

void AddTriangleContour(const Point& corner, float width, float height, float radius, const LeadIn& leadIn,
                        const LeadOut& leadOut, WizardContour& contour) {
    const Point a = corner;
    const Point b = corner + Point(0, height);
    const Point c = corner + Point(width, 0);
    Point current;
    if (leadIn.outside) {
        // Corner a is handled last, so that its fillet closes the path on the side the first move
        // runs along.
        AddFilletCorner(contour, a, b, c, radius, current);
        AddFilletCorner(contour, current, c, a, radius, current);
        AddFilletCorner(contour, current, a, b, radius, current);
    } else {
        AddFilletCorner(contour, a, c, b, radius, current);
        AddFilletCorner(contour, current, b, a, radius, current);
        AddFilletCorner(contour, current, a, c, radius, current);
    }
    AddLeads(leadIn, leadOut, contour);
}

namespace {

// A full circle entered and left at start; the hole's lead-out lies toward
// the centre, the outer contour's away from it.
void AddRoundContour(const Point& start, const Point& centre, const LeadIn& leadIn, const LeadOut& leadOut,
                     bool hole, WizardContour& contour) {
    leadIn.AddToArc(start, centre, contour);
    // Counts the whole contour, which therefore has to be empty when it is passed in.
    contour.leadInEnd = static_cast<int32_t>(contour.size()) - 1;
    // The direction follows leadIn.outside, while hole chooses only the side of the lead-out, so a
    // caller must keep the two in agreement.
    AddFullCircle(contour, start, centre, leadIn.outside);
    contour.leadOutStart = static_cast<int32_t>(contour.size()) - 1;
    if (hole) {
        leadOut.AddAfterArcInside(start, centre, contour);
    } else {
        leadOut.AddAfterArcOutside(start, centre, contour);
    }
}

}  // namespace

void AddCircleContour(const Point& start, const Point& centre, const LeadIn& leadIn, const LeadOut& leadOut,
                      WizardContour& contour) {
    AddRoundContour(start, centre, leadIn, leadOut, false, contour);
}

void AddCircleHoleContour(const Point& start, const Point& centre, const LeadIn& leadIn, const LeadOut& leadOut,
                          WizardContour& contour) {
    AddRoundContour(start, centre, leadIn, leadOut, true, contour);
}

void AddSlotContour(const Point& start, const Point& end, float width, const LeadIn& leadIn, const LeadOut& leadOut,
                    WizardContour& contour) {
    const float h = width / 2;
    Point d = end - start;
    d.Normalize();
    const Point e(d.y, -d.x);  // d turned a quarter clockwise
    // p and q are the centres of the end arcs, half a width inside the ends. For a slot from (0,
    // 0) to (100, 0), 20 wide, they are (10, 0) and (90, 0).
    const Point p = start + d * h;
    const Point q = end - d * h;
    // An outer slot runs up its left side, a hole up its right side.
    const float side = leadIn.outside ? -1.0f : 1.0f;
    const bool clockwise = leadIn.outside;
    // For that slot as a hole the path runs to (90, -10), round to (90, 10), back to (10, 10) and
    // round to (10, -10), where this first line began.
    contour.AddLinearMove(Position(q + e * (side * h)));
    contour.AddArc(Position(q - e * (side * h)), At(q), clockwise);
    contour.AddLinearMove(Position(p - e * (side * h)));
    contour.AddArc(Position(p + e * (side * h)), At(p), clockwise);
    AddLeads(leadIn, leadOut, contour);
}
