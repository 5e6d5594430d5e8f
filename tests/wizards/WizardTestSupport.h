#pragma once
// Readable forms of wizard contours for the wizard tests: one short text per
// node ("line 0,50", "arc 0,50 c50,50 cw", "on 0,0"), and the corner points
// of a contour's cut.

#include <cstdio>
#include <string>
#include <vector>

#include "gcode/GcDOMNode.h"
#include "wizards/WizardContour.h"

namespace wizard_test {

// Up to three decimals, trailing zeros dropped ("17.5", "-0" as "0").
inline std::string Num(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(v));
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

inline std::string Xy(const Point& p) { return Num(p.x) + "," + Num(p.y); }

inline std::string NodeText(const GcDOMNode& node) {
    const auto& move = static_cast<const GcDOMMovement&>(node);
    const std::string at = Xy(move.endPosition.XY());
    switch (node.type) {
        case GcDOMNodeType::RapidMove:
            return "rapid " + at;
        case GcDOMNodeType::LinearMove:
            return "line " + at;
        case GcDOMNodeType::ArcMove: {
            const auto& arc = static_cast<const GcDOMArcMove&>(node);
            return "arc " + at + " c" + Xy(arc.centre.XY()) + (arc.normal.z < 0 ? " cw" : " ccw");
        }
        case GcDOMNodeType::SpindleControl:
            return (node.IsSpindleOn() ? "on " : "off ") + at;
        default:
            return node.TypeName();
    }
}

inline std::vector<std::string> NodeTexts(const GcDOM& document) {
    std::vector<std::string> texts;
    for (const auto& node : document) texts.push_back(NodeText(*node));
    return texts;
}

// End points of the cut's moves, lead-in and lead-out left out.
inline std::vector<std::string> CutPoints(const WizardContour& contour) {
    std::vector<std::string> points;
    const int last = contour.leadOutStart < 0 ? static_cast<int>(contour.size()) - 1 : contour.leadOutStart;
    for (int i = contour.leadInEnd + 1; i <= last; ++i) {
        points.push_back(Xy(static_cast<const GcDOMMovement&>(*contour[i]).endPosition.XY()));
    }
    return points;
}

}  // namespace wizard_test
