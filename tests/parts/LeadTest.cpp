#include "parts/Lead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "gcode/GcDOM.h"

namespace {

// One line per node: "rapid x y", "on x y", "off x y", "line x y",
// "ccw x y cx cy", coordinates with three decimals.
std::string Describe(const GcDOM& doc) {
  std::string text;
  char buf[128];
  for (const auto& node : doc) {
    const auto* move = dynamic_cast<const GcDOMMovement*>(node.get());
    if (move == nullptr) continue;
    EXPECT_EQ(node->line, -1);
    EXPECT_EQ(move->feed, 0.0f);
    EXPECT_EQ(move->endPosition.z, 0.0f);
    const float x = move->endPosition.x + 0.0f;
    const float y = move->endPosition.y + 0.0f;
    auto fmt = [](float v) { return std::fabs(v) < 5e-4f ? 0.0f : v; };
    switch (node->type) {
      case GcDOMNodeType::RapidMove:
        std::snprintf(buf, sizeof buf, "rapid %.3f %.3f\n", fmt(x), fmt(y));
        break;
      case GcDOMNodeType::LinearMove:
        std::snprintf(buf, sizeof buf, "line %.3f %.3f\n", fmt(x), fmt(y));
        break;
      case GcDOMNodeType::SpindleControl:
        std::snprintf(buf, sizeof buf, "%s %.3f %.3f\n", node->IsSpindleOn() ? "on" : "off", fmt(x), fmt(y));
        break;
      case GcDOMNodeType::ArcMove: {
        const auto* arc = static_cast<const GcDOMArcMove*>(node.get());
        EXPECT_GT(arc->normal.z, 0.0f);  // every arc lead runs counter-clockwise
        std::snprintf(buf, sizeof buf, "ccw %.3f %.3f %.3f %.3f\n", fmt(x), fmt(y), fmt(arc->centre.x),
                      fmt(arc->centre.y));
        break;
      }
      default:
        std::snprintf(buf, sizeof buf, "other\n");
    }
    text += buf;
  }
  return text;
}

// Clockwise square (0,0) (0,10) (10,10) (10,0): first side (0,0)-(0,10), last
// side (10,0)-(0,0). Distance 5, so the arc radius is 3.536.
TEST(Lead, OuterContourLines) {
  struct Case {
    LeadType type;
    const char* leadIn;
    const char* leadOut;
  };
  const Case cases[] = {
      {LeadNone, "rapid 0.000 0.000\non 0.000 0.000\n", "off 0.000 0.000\n"},
      {LeadPerpendicular, "rapid -5.000 0.000\non -5.000 0.000\nline 0.000 0.000\n",
       "line 0.000 -5.000\noff 0.000 -5.000\n"},
      {LeadTangent, "rapid 0.000 -5.000\non 0.000 -5.000\nline 0.000 0.000\n",
       "line -5.000 0.000\noff -5.000 0.000\n"},
      {LeadArc, "rapid -3.536 -3.536\non -3.536 -3.536\nccw 0.000 0.000 -3.536 0.000\n",
       "ccw -3.536 -3.536 0.000 -3.536\noff -3.536 -3.536\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    GcDOM in;
    LeadIn(c.type, 5, true).AddToLine({0, 0}, {0, 10}, in);
    EXPECT_EQ(Describe(in), c.leadIn);
    GcDOM out;
    LeadOut(c.type, 5, true).AddAfterLineOutside({10, 0}, {0, 0}, out);
    EXPECT_EQ(Describe(out), c.leadOut);
  }
}

// Counter-clockwise hole (0,0) (20,0) (20,10) (0,10), longest side first:
// entered and left at the midpoint (10,0) of the first side.
TEST(Lead, HoleLines) {
  struct Case {
    LeadType type;
    const char* leadIn;
    const char* leadOut;
  };
  const Case cases[] = {
      {LeadNone, "rapid 10.000 0.000\non 10.000 0.000\n", "line 10.000 0.000\noff 10.000 0.000\n"},
      {LeadPerpendicular, "rapid 10.000 5.000\non 10.000 5.000\nline 10.000 0.000\n",
       "line 10.000 0.000\nline 10.000 5.000\noff 10.000 5.000\n"},
      {LeadTangent, "rapid 6.464 3.536\non 6.464 3.536\nline 10.000 0.000\n",
       "line 10.000 0.000\nline 6.464 3.536\noff 6.464 3.536\n"},
      {LeadArc, "rapid 6.464 3.536\non 6.464 3.536\nccw 10.000 0.000 10.000 3.536\n",
       "line 10.000 0.000\nccw 13.536 3.536 10.000 3.536\noff 13.536 3.536\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    GcDOM in;
    LeadIn(c.type, 5, false).AddToLine({0, 0}, {20, 0}, in);
    EXPECT_EQ(Describe(in), c.leadIn);
    GcDOM out;
    LeadOut(c.type, 5, false).AddAfterLineInside({0, 0}, {20, 0}, out);
    EXPECT_EQ(Describe(out), c.leadOut);
  }
}

// Circles entered at (10,0), centre (0,0), radius 10, distance 2 (arc radius
// 1.414). Outer contour clockwise (travel -y there), hole counter-clockwise.
TEST(Lead, Arcs) {
  struct Case {
    LeadType type;
    bool outside;
    const char* leadIn;
    const char* leadOut;
  };
  const Case cases[] = {
      {LeadPerpendicular, true, "rapid 12.000 0.000\non 12.000 0.000\nline 10.000 0.000\n",
       "line 12.000 0.000\noff 12.000 0.000\n"},
      {LeadTangent, true, "rapid 10.000 2.000\non 10.000 2.000\nline 10.000 0.000\n",
       "line 10.000 -2.000\noff 10.000 -2.000\n"},
      {LeadArc, true, "rapid 11.414 1.414\non 11.414 1.414\nccw 10.000 0.000 11.414 0.000\n",
       "ccw 11.414 -1.414 11.414 0.000\noff 11.414 -1.414\n"},
      // Inside the hole: towards the centre.
      {LeadPerpendicular, false, "rapid 8.000 0.000\non 8.000 0.000\nline 10.000 0.000\n",
       "line 8.000 0.000\noff 8.000 0.000\n"},
      // Lead-in from 45 degrees behind, lead-out 45 degrees ahead.
      {LeadTangent, false, "rapid 8.586 -1.414\non 8.586 -1.414\nline 10.000 0.000\n",
       "line 8.586 1.414\noff 8.586 1.414\n"},
      // A quarter circle inside the hole, ending at P0 in the hole's direction.
      {LeadArc, false, "rapid 8.586 -1.414\non 8.586 -1.414\nccw 10.000 0.000 8.586 0.000\n",
       "ccw 8.586 1.414 8.586 0.000\noff 8.586 1.414\n"},
      {LeadNone, false, "rapid 10.000 0.000\non 10.000 0.000\n", "off 10.000 0.000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << (c.outside ? " outside" : " inside"));
    GcDOM in;
    LeadIn(c.type, 2, c.outside).AddToArc({10, 0}, {0, 0}, in);
    EXPECT_EQ(Describe(in), c.leadIn);
    GcDOM out;
    const LeadOut lead(c.type, 2, c.outside);
    if (c.outside) {
      lead.AddAfterArcOutside({10, 0}, {0, 0}, out);
    } else {
      lead.AddAfterArcInside({10, 0}, {0, 0}, out);
    }
    EXPECT_EQ(Describe(out), c.leadOut);
  }
}

TEST(Lead, ZeroAndNegativeDistance) {
  // Distance 0 still appends every node of the type.
  GcDOM zero;
  LeadIn(LeadArc, 0, true).AddToLine({0, 0}, {0, 10}, zero);
  EXPECT_EQ(Describe(zero), "rapid 0.000 0.000\non 0.000 0.000\nccw 0.000 0.000 0.000 0.000\n");
  // A negative distance puts a straight lead on the other side, while the
  // arc keeps its side and radius.
  GcDOM perp;
  LeadIn(LeadPerpendicular, -5, true).AddToLine({0, 0}, {0, 10}, perp);
  EXPECT_EQ(Describe(perp), "rapid 5.000 0.000\non 5.000 0.000\nline 0.000 0.000\n");
  GcDOM arc;
  LeadIn(LeadArc, -5, true).AddToLine({0, 0}, {0, 10}, arc);
  EXPECT_EQ(Describe(arc), "rapid -3.536 -3.536\non -3.536 -3.536\nccw 0.000 0.000 -3.536 0.000\n");
}

// A contact without a direction of travel is refused before anything is
// appended, instead of building a lead of NaNs.
TEST(Lead, DegenerateContactIsRefused) {
  const float nan = std::nanf("");
  GcDOM doc;
  EXPECT_THROW(LeadIn(LeadArc, 5, true).AddToLine({1, 1}, {1, 1}, doc), std::invalid_argument);
  EXPECT_THROW(LeadIn(LeadPerpendicular, 5, false).AddToArc({3, 4}, {3, 4}, doc), std::invalid_argument);
  EXPECT_THROW(LeadOut(LeadTangent, 5, true).AddAfterLineOutside({2, 2}, {2, 2}, doc), std::invalid_argument);
  EXPECT_THROW(LeadOut(LeadArc, 5, true).AddAfterArcOutside({0, 0}, {0, 0}, doc), std::invalid_argument);
  EXPECT_THROW(LeadOut(LeadNone, 5, false).AddAfterLineInside({0, 0}, {0, 0.0001f}, doc),
               std::invalid_argument);
  EXPECT_THROW(LeadOut(LeadArc, 5, false).AddAfterArcInside({5, 5}, {5, 5}, doc), std::invalid_argument);
  EXPECT_THROW(LeadIn(LeadTangent, nan, true).AddToLine({0, 0}, {0, 10}, doc), std::invalid_argument);
  EXPECT_THROW(LeadIn(LeadTangent, 5, true).AddToLine({nan, 0}, {0, 10}, doc), std::invalid_argument);
  EXPECT_TRUE(doc.empty());
}

TEST(Lead, LimitDistance) {
  LeadIn arc(LeadArc, 8, true);
  arc.LimitDistance(3);
  EXPECT_EQ(arc.distance, 3.0f);
  arc.LimitDistance(5);
  EXPECT_EQ(arc.distance, 3.0f);
  LeadIn none(LeadNone, 8, true);
  none.LimitDistance(3);
  EXPECT_EQ(none.distance, 8.0f);
}

}  // namespace
