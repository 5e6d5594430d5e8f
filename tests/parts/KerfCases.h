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

namespace kerf_cases {

struct KerfCase {
    const char* file;
    float kerf;  // mm
};

inline constexpr KerfCase kCases[] = {
    {"chamfer-slot.nc", 0.5f},        {"chamfer-slot.nc", 1.0f},        {"chamfer-slot.nc", 1.5f},
    {"half-disc.nc", 1.5f},           {"flat-kink.nc", 1.0f},           {"flat-kink.nc", 1.5f},
    {"keyhole.nc", 1.5f},             {"kinked-arcs-hole.nc", 1.5f},    {"micro-step.nc", 1.0f},
    {"spur-hole.nc", 1.5f},           {"tab-as-deep-as-kerf.nc", 0.5f}, {"tab-as-deep-as-kerf.nc", 1.0f},
    {"tab-as-deep-as-kerf.nc", 1.5f}, {"tab-as-deep-as-kerf.nc", 2.0f}, {"tool-outline.nc", 1.5f},
    {"short-step-back.nc", 1.2f},     {"beak-hole.nc", 1.5f},
};

}  // namespace kerf_cases
