#pragma once
// The drawings (tests/data/parts/kerf-cases) the kerf offset once cut wrong,
// each at a kerf where it did:
// chamfer-slot: a slot whose ends are a 45° chamfer then a quarter arc; the
// offset line meets the offset circle twice and the crossing off the arc's
// sweep was taken. half-disc: the same at both ends of a diameter.
// flat-kink, keyhole, kinked-arcs-hole: a line or an arc that cannot reach
// the next one's offset; the one after was removed, and every one after it
// (the keyhole was cut as its slot alone).
// micro-step: a hole of short lines with a step back of a micrometre;
// short-step-back: the same with a step back of 0.026 mm, whose spike, taken
// out, left a gap of 0.04 mm that no loop closed over. beak-hole: a small
// hole of lines whose offset leaves a sliver of pieces a few micrometres
// apart, once closed over its gap and cut as a second loop.
// spur-hole: a stray line doubling back along an edge. tab-as-deep-as-kerf
// and tool-outline: a tab or a notch exactly as deep as the kerf, whose
// line's offset the corner trim cuts down to a point.
// two-semicircles-off-grid: a round part drawn as two arcs whose centres
// lie off the loader's 0.01 mm grid, so that the stored centres leave the
// arcs' ends up to 0.016 mm off one circle: offset as it stands, the circle
// was given up and remade from polygon chords, too near the part.
// curved-slot-twice-kerf: a curved slot a little wider than twice the kerf
// whose offset falls apart into slivers: each was cut, but not whole, and
// the warning did not say the slot is narrower than twice the kerf.

namespace kerf_cases {

struct KerfCase {
    const char* file;
    float kerf;  // mm
  // Every contour is cut by the arc-keeping offset as it stands: with arcs
  // wherever the drawing has arcs, and nothing to warn of.
  bool exact = false;
  // The contour's offset falls apart into loops the arc-keeping offset does
  // not make: each is cut whole, and the operator is told the contour is
  // narrower than twice the kerf there.
  bool split = false;
};

inline constexpr KerfCase kCases[] = {
    {"chamfer-slot.nc", 0.5f},        {"chamfer-slot.nc", 1.0f},        {"chamfer-slot.nc", 1.5f},
    {"half-disc.nc", 1.5f},           {"flat-kink.nc", 1.0f},           {"flat-kink.nc", 1.5f},
    {"keyhole.nc", 1.5f},             {"kinked-arcs-hole.nc", 1.5f},    {"micro-step.nc", 1.0f},
    {"spur-hole.nc", 1.5f},           {"tab-as-deep-as-kerf.nc", 0.5f}, {"tab-as-deep-as-kerf.nc", 1.0f},
    {"tab-as-deep-as-kerf.nc", 1.5f}, {"tab-as-deep-as-kerf.nc", 2.0f}, {"tool-outline.nc", 1.5f},
    {"short-step-back.nc", 1.2f},     {"beak-hole.nc", 1.5f},
    {"two-semicircles-off-grid.nc", 0.5f, true},
    {"two-semicircles-off-grid.nc", 0.8f, true},
    {"two-semicircles-off-grid.nc", 1.0f, true},
    {"curved-slot-twice-kerf.nc", 1.5f, false, true},
};

}  // namespace kerf_cases
