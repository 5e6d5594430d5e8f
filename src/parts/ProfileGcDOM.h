#pragma once
// Conversion of a G-code document into one Profile holding the whole program
// (the reverse, Profile::ToGcDOM, is a member of Profile).
//
// Moves, probes, arcs, torch switches and dwells become segments; comments
// ride on the segment before them (comments before the first segment on the
// first; of several comments in a row after one segment only the last stays);
// spindle speeds, feed rates and other M codes are dropped. An x-y arc whose
// centre lies on its start or its end becomes a straight move. The profile ends
// open and linked; its bounds are not recomputed.

#include "core/Geometry.h"

class GcDOM;
class Profile;

// Every end point and arc centre goes through transform (a dwell's point and
// arc normals excepted). The profile's segments are replaced; its id, enabled
// flag and bounds are kept. Always true.
bool ProfileFromGcDOM(const GcDOM& document, Profile& profile, const Matrix4& transform);
bool ProfileFromGcDOMUntransformed(const GcDOM& document, Profile& profile);
