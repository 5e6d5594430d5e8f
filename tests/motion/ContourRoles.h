#pragma once
// A program of one contour of each role the nesting gives it, each closed one
// drawn the other way round from the way its role is cut, and the parts'
// types and directions as a program holds them: for tests that the types and
// directions a load gave are the ones every later step finds.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "parts/PartList.h"
#include "parts/PartProfile.h"

namespace controller_test {

struct ContourRole {
    const char* what;
    float x, y;         // where the torch comes on: the contour's first point
    const char* moves;  // the contour's moves from there
    int type;           // the PartType a load gives it; -1: none in particular
};

// From (x, y) up, at y = 130 and above: clear of SquareNest's rows of ten.
inline const std::vector<ContourRole>& ContourRoles() {
    static const std::vector<ContourRole> roles = {
        {"outer drawn anticlockwise", 0, 130, "G01 X60 Y130\nG01 X60 Y190\nG01 X0 Y190\nG01 X0 Y130\n", PartOuter},
        {"hole drawn clockwise", 10, 140, "G01 X10 Y180\nG01 X50 Y180\nG01 X50 Y140\nG01 X10 Y140\n", PartHole},
        {"part in the hole drawn anticlockwise", 20, 150, "G01 X40 Y150\nG01 X40 Y170\nG01 X20 Y170\nG01 X20 Y150\n",
         PartOuter},
        {"open contour", 80, 130, "G01 X90 Y140\nG01 X100 Y130\n", PartOpen},
        // Three points on one line: its area is zero whichever way it is
        // walked, so it has no direction its role could ask for.
        {"degenerate contour", 120, 130, "G01 X130 Y130\nG01 X140 Y130\nG01 X120 Y130\n", -1},
    };
    return roles;
}

// The roles as program text, to follow other parts (before their M30).
inline std::string ContourRolesText() {
    std::string text;
    for (const ContourRole& role : ContourRoles()) {
        text += "G00 X" + std::to_string(role.x) + " Y" + std::to_string(role.y) + "\nM3\n" + role.moves + "M5\n";
    }
    return text;
}

// A part's type and every point of its contour in order: the direction it
// is cut in.
struct PartShape {
    int type = 0;
    std::vector<std::pair<float, float>> points;
    bool operator==(const PartShape& other) const { return type == other.type && points == other.points; }
};

inline PartShape ShapeOf(const PartTreeNode& node) {
    PartShape shape;
    shape.type = node.type;
    for (const SegmentPtr& s : node) shape.points.emplace_back(s->start.x, s->start.y);
    if (!node.empty()) shape.points.emplace_back(node.back()->end.x, node.back()->end.y);
    return shape;
}

// The processed part whose contour starts where the role's torch comes on;
// null when none does.
inline const PartTreeNode* PartOfRole(PartList& parts, const ContourRole& role) {
    for (const PartTreeNode* node : parts.AllNodes()) {
        if (!node->empty() && node->StartPoint().x == role.x && node->StartPoint().y == role.y) return node;
    }
    return nullptr;
}

inline std::vector<PartShape> RoleShapes(PartList& parts) {
    std::vector<PartShape> shapes;
    for (const ContourRole& role : ContourRoles()) {
        const PartTreeNode* node = PartOfRole(parts, role);
        shapes.push_back(node != nullptr ? ShapeOf(*node) : PartShape{-2, {}});
    }
    return shapes;
}

// Each role's part has the type its nesting gives it, and a closed contour
// that has a direction is cut clockwise as an outer contour, the other way
// as a hole.
inline void ExpectRolesAsBuilt(PartList& parts) {
    for (const ContourRole& role : ContourRoles()) {
        SCOPED_TRACE(role.what);
        const PartTreeNode* node = PartOfRole(parts, role);
        ASSERT_NE(node, nullptr);
        if (role.type < 0) continue;
        EXPECT_EQ(node->type, role.type);
        if (node->closed) {
            EXPECT_EQ(node->IsClockwise(), role.type == PartOuter);
        }
    }
}

}  // namespace controller_test
