#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/GeometryTypes.h"

// A box grown point by point, held in registers: min and max of both axes in
// one instruction each. The minimum keeps the box's value unless the point's
// is smaller, and the maximum unless the point's is larger, exactly as
// Rect::Grow's std::min and std::max do (a NaN or an equal value of the other
// sign of zero never replaces it): the same bits.
struct BoxGrower {
#if defined(__SSE2__)
  __m128 lo;
  __m128 hi;
  BoxGrower() { SetEmpty(); }
  void SetEmpty() {
    const Rect empty;
    lo = _mm_setr_ps(empty.min.x, empty.min.y, 0.0f, 0.0f);
    hi = _mm_setr_ps(empty.max.x, empty.max.y, 0.0f, 0.0f);
  }
  void Grow(__m128 p) {
    lo = _mm_min_ps(p, lo);
    hi = _mm_max_ps(p, hi);
  }
  static __m128 Of(float x, float y) { return _mm_setr_ps(x, y, 0.0f, 0.0f); }
  Rect Box() const {
    alignas(16) float l[4];
    alignas(16) float h[4];
    _mm_store_ps(l, lo);
    _mm_store_ps(h, hi);
    return Rect(Point(l[0], l[1]), Point(h[0], h[1]));
  }
#else
  Rect box;
  void SetEmpty() { box.SetEmpty(); }
  void Grow(const Point& p) { box.Grow(p); }
  static Point Of(float x, float y) { return Point(x, y); }
  Rect Box() const { return box; }
#endif
};
