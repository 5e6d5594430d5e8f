#pragma once
// The geometry of the system in one include: the value types (points, vectors,
// positions, matrices, quaternions, boxes) and the tolerant tests and
// constructions on them.

#include "core/GeometryOps.h"
#include "core/GeometryTypes.h"
