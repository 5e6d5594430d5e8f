#pragma once
// Closed test contours for the kerf, lead and part-tree tests.

#include <cmath>
#include <initializer_list>
#include <memory>

#include "core/Geometry.h"
#include "parts/Profile.h"
#include "parts/ProfileSegment.h"

namespace kerftest {

// A contour built step by step from its start point.
class ContourBuilder {
 public:
  ContourBuilder& Line(float x, float y, float feed = 0, float z = 0) {
    profile_.push_back(std::make_unique<PSegmentLinearMove>(nextLine_++, Position(x, y, z, 0, 0, 0), feed));
    return *this;
  }
  ContourBuilder& Arc(float x, float y, float cx, float cy, bool clockwise, float feed = 0) {
    profile_.push_back(std::make_unique<PSegmentArcMove>(nextLine_++, Position(x, y, 0, 0, 0, 0),
                                                         Vector3(cx, cy, 0),
                                                         Vector3(0, 0, clockwise ? -1.0f : 1.0f), feed));
    return *this;
  }
  template <class P>
  void Build(P& out) {
    out.clear();
    for (auto& s : profile_) out.push_back(std::move(s));
    profile_.clear();
    out.closed = true;
    out.LinkSegments();
    out.UpdateBounds();
  }

 private:
  Profile profile_;
  int nextLine_ = 10;
};

// Square from (x0, y0) with side a; clockwise runs up the left side first.
template <class P>
void Square(P& out, float x0, float y0, float a, bool clockwise) {
  ContourBuilder b;
  if (clockwise) {
    b.Line(x0, y0 + a).Line(x0 + a, y0 + a).Line(x0 + a, y0).Line(x0, y0);
  } else {
    b.Line(x0 + a, y0).Line(x0 + a, y0 + a).Line(x0, y0 + a).Line(x0, y0);
  }
  b.Build(out);
}

// Rectangle from (x0, y0) to (x1, y1) with corner arcs of radius r.
// Clockwise it runs up the left side first, counter-clockwise along the
// bottom.
template <class P>
void RoundedRectangle(P& out, float x0, float y0, float x1, float y1, float r, bool clockwise) {
  ContourBuilder b;
  if (clockwise) {
    b.Line(x0, y1 - r)
        .Arc(x0 + r, y1, x0 + r, y1 - r, true)
        .Line(x1 - r, y1)
        .Arc(x1, y1 - r, x1 - r, y1 - r, true)
        .Line(x1, y0 + r)
        .Arc(x1 - r, y0, x1 - r, y0 + r, true)
        .Line(x0 + r, y0)
        .Arc(x0, y0 + r, x0 + r, y0 + r, true);
  } else {
    b.Line(x1 - r, y0)
        .Arc(x1, y0 + r, x1 - r, y0 + r, false)
        .Line(x1, y1 - r)
        .Arc(x1 - r, y1, x1 - r, y1 - r, false)
        .Line(x0 + r, y1)
        .Arc(x0, y1 - r, x0 + r, y1 - r, false)
        .Line(x0, y0 + r)
        .Arc(x0 + r, y0, x0 + r, y0 + r, false);
  }
  b.Build(out);
}

// Full circle of one arc starting at (cx + r, cy).
template <class P>
void Circle(P& out, float cx, float cy, float r, bool clockwise) {
  ContourBuilder b;
  b.Arc(cx + r, cy, cx, cy, clockwise);
  b.Build(out);
}

}  // namespace kerftest
