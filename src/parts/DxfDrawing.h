#pragma once
// The entities of a DXF drawing that can be cut, read into records of our
// own: LINE, CIRCLE, ARC, LWPOLYLINE, POLYLINE with its VERTEX entities,
// SPLINE and INSERT, in the ENTITIES section and in the blocks of the BLOCKS
// section. Every other entity and section is passed over, and so is a
// POLYLINE that is a mesh (a surface, not a path).
//
// Every record is complete before it is used: each coordinate group has its
// partner (an x without its y is refused; a missing z is 0), counts that an
// entity declares are declared before the values they count and match them,
// and the file's sections and blocks must close and the file end with EOF.
// A SPLINE may leave its counts out; its values then count themselves.
//
// Failure rule: ReadDxfDrawing throws DxfFormatError with the reason the
// operator sees, naming the entity (or section) and its line; a file that
// ends before its EOF is said to be cut short. Not shared between threads.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "parts/DxfGroups.h"

struct DxfPoint {
  double x = 0, y = 0, z = 0;
};

// One vertex of a polyline: its point and the bulge of the edge it starts.
struct DxfVertex {
  double x = 0, y = 0, bulge = 0;
};

enum class DxfEntityKind { Line, Circle, Arc, LwPolyline, Polyline, Spline, Insert };

// What only a SPLINE has.
struct DxfSpline {
  int degree = 0;
  std::vector<double> knots, weights;
  std::vector<DxfPoint> controlPoints;
};

// What only an INSERT has: the block, and the grid of copies (columns by
// rows, spacing in the insert's own turned axes).
struct DxfInsert {
  std::string block;
  long long columns = 1, rows = 1;
  double columnSpacing = 0, rowSpacing = 0;
};

struct DxfEntity {
  DxfEntityKind kind = DxfEntityKind::Line;
  std::size_t line = 0;          // where the entity starts in the file
  DxfPoint extrusion{0, 0, 1};   // the normal of the entity's plane
  // LINE: start and end. CIRCLE, ARC: centre in p0. INSERT: insertion point
  // in p0, scale factors in p1. POLYLINE: its elevation in p0.z.
  DxfPoint p0, p1;
  double radius = 0;
  double startAngle = 0, endAngle = 0;  // degrees; an INSERT's rotation in startAngle
  double elevation = 0;                 // LWPOLYLINE
  long long flags = 0;
  std::vector<DxfVertex> vertices;      // LWPOLYLINE, POLYLINE
  // Apart, so that the lines and arcs most drawings are made of stay small.
  std::unique_ptr<DxfSpline> spline;    // SPLINE
  std::unique_ptr<DxfInsert> insert;    // INSERT
};

struct DxfBlock {
  DxfPoint base;
  std::vector<DxfEntity> entities;
};

struct DxfDrawing {
  std::vector<DxfEntity> entities;         // of the ENTITIES section, in file order
  std::map<std::string, DxfBlock> blocks;  // by name; a later block of a name replaces an earlier one
  // The entities passed over (not cut), by name, with how many there are,
  // in the ENTITIES section and in the blocks.
  std::map<std::string, std::size_t> passedOver;
};

// Reads the whole drawing from the file's bytes. Throws DxfFormatError.
DxfDrawing ReadDxfDrawing(std::string_view data);
