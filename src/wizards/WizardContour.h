#pragma once
// One closed contour of a wizard part with its lead-in and lead-out, as a
// G-code document, and the free builders that make such contours.
//
// Node layout of a finished contour: nodes 0 .. leadInEnd are the lead-in
// (a rapid to the pierce point, the torch on, the lead move), nodes
// leadInEnd + 1 .. leadOutStart the cut itself, closing on its start point,
// and the nodes after leadOutStart the lead-out (the lead move, the torch
// off). A hole that begins with a straight move is pierced halfway along it,
// and after the cut the torch runs on to that halfway point again.
//
// Outer contours run clockwise and holes counter-clockwise (Y up), so the
// leads, which lie left of the travel, are outside a part and inside a hole.
// The builders take points in clockwise order.
//
// The lead builders refuse a contact without a direction of travel (a move of
// zero length) with std::invalid_argument; the builders pass that on.
//
// Thread rule: GUI thread only.

#include <cstdint>
#include <vector>

#include "core/Geometry.h"
#include "gcode/GcDOM.h"
#include "parts/Lead.h"

class GcDOMDisplayList;

// Section tags of the preview's display items.
enum WizardSectionTag : int32_t {
    WizardTagCut = 0,
    WizardTagLeadIn = 1,
    WizardTagLeadOut = 2,
    WizardTagDimension = 3,
};

class WizardContour : public GcDOM {
public:
    WizardContour() = default;
    ~WizardContour() override = default;

    // Puts the lead-in in front of the nodes. Nothing when the contour is
    // empty or its first or last node is no move.
    void AddLeadIn(const LeadIn& lead);
    // Appends the lead-out. Nothing when the contour is empty or its first
    // cut node or last node is no move.
    void AddLeadOut(const LeadOut& lead);
    // Appends the contour's strokes to list: lead-in tagged WizardTagLeadIn,
    // cut WizardTagCut, lead-out WizardTagLeadOut (a lead-out that is only
    // the torch switch adds nothing).
    void Draw(GcDOMDisplayList& list) const;

    int32_t leadInEnd = -1;     // last lead-in node; -1 without lead-in
    int32_t leadOutStart = -1;  // last node of the cut; -1 without lead-out
};

// One corner of a polygon, rounded with radius (a plain feed move to the
// corner when radius is 0): a feed move to the first tangent point and an arc
// to the second. current becomes where the path then stands.
void AddFilletCorner(GcDOM& contour, const Point& previous, const Point& corner, const Point& next, float radius,
                     Point& current);
// A full circle from start about centre.
void AddFullCircle(GcDOM& contour, const Point& start, const Point& centre, bool clockwise);

// Rounded polygon through the points (clockwise order): an outer contour
// (leadIn.outside) runs them in order, a hole in reverse from the last one.
void AddPolygonContour(const std::vector<Point>& points, float radius, const LeadIn& leadIn, const LeadOut& leadOut,
                       WizardContour& contour);
// The polygon corner, corner + (0, height), corner + (width, height),
// corner + (width, 0).
void AddRectangleContour(const Point& corner, float width, float height, float radius, const LeadIn& leadIn,
                         const LeadOut& leadOut, WizardContour& contour);
// Right triangle A = corner, B = corner + (0, height), C = corner + (width, 0):
// A, B, C for an outer contour, A, C, B for a hole.
void AddTriangleContour(const Point& corner, float width, float height, float radius, const LeadIn& leadIn,
                        const LeadOut& leadOut, WizardContour& contour);
// Full circle from start about centre, clockwise for an outer contour,
// entered and left at start.
void AddCircleContour(const Point& start, const Point& centre, const LeadIn& leadIn, const LeadOut& leadOut,
                      WizardContour& contour);
// The same as a hole: counter-clockwise, the leads toward the centre.
void AddCircleHoleContour(const Point& start, const Point& centre, const LeadIn& leadIn, const LeadOut& leadOut,
                          WizardContour& contour);
// Slot reaching exactly from start to end, width wide, with half-circle ends.
void AddSlotContour(const Point& start, const Point& end, float width, const LeadIn& leadIn, const LeadOut& leadOut,
                    WizardContour& contour);
