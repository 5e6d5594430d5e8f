#pragma once
// Chaining of a drawing's loose segments into one cut path.
//
// A DXF drawing arrives as loose feed moves and arcs in the file's entity
// order, each with its own direction. ChainDrawingSegments joins the segments
// that meet end to start (turning a segment round where its far end leads on),
// and frames every chain and every full circle by a torch-on and a torch-off,
// so that the part list can split the path into parts at the torch switches.
//
// Thread rule: no shared state; any thread may chain its own profile.
#include "parts/Profile.h"

// Two end points meet when they differ by at most twice this in x and in y.
inline constexpr float kChainTolerance = 0.001f;

// A new profile (new id, open, enabled): every full circle first, framed by
// torch switches at its start, in input order; then the chains, each begun
// at the earliest segment not yet used, which keeps its drawn direction.
// The drawing is not changed. Torch switches have line 0 and a zero start
// until the profile is linked, so the result's bounds include the origin.
Profile ChainDrawingSegments(const Profile& drawing);
// The same, taking the drawing's segments instead of cloning them; the
// drawing is left with empty places. With boxes Current, the segments keep
// the boxes they bring.
Profile ChainDrawingSegments(Profile&& drawing, SegmentBoxes boxes = SegmentBoxes::Stale);
