#include "parts/DxfImport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include <dime/Input.h>
#include <dime/Model.h>
#include <dime/State.h>
#include <dime/sections/EntitiesSection.h>
#include <dime/entities/Arc.h>
#include <dime/entities/Block.h>
#include <dime/entities/Circle.h>
#include <dime/entities/Entity.h>
#include <dime/entities/Insert.h>
#include <dime/entities/LWPolyline.h>
#include <dime/entities/Line.h>
#include <dime/entities/Polyline.h>
#include <dime/entities/Spline.h>
#include <dime/entities/Vertex.h>
#include <dime/util/Linear.h>

#include "core/GeometryOps.h"
#include "core/Log.h"
#include "parts/BSpline.h"
#include "parts/DrawingChain.h"
#include "parts/Lead.h"
#include "parts/PartList.h"
#include "platform/TempFolder.h"

// Two faults of the installed DXF library that we cannot mend: it frees the
// names of entities it does not know (SEQEND among them) with delete where
// it allocated them with new[], and it loses the vertex arrays of some
// LWPOLYLINEs. Under AddressSanitizer, binaries that link the import leave
// the new[]/delete check off and do not report leaks made inside the library.
#if defined(__SANITIZE_ADDRESS__)
#define ZU_DXF_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZU_DXF_UNDER_ASAN 1
#endif
#endif
#ifdef ZU_DXF_UNDER_ASAN
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libdime.so\n"; }
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;
// Below this a vertex bulge is a straight edge.
constexpr double kMinBulge = 1e-9;
// Drawing units: the rounding step of the coordinates.
constexpr double kStraightSagitta = 0.0001;
// Splines of CAD systems stay far below this; a higher degree would only cost
// time (evaluation grows with its square).
constexpr int kMaxSplineDegree = 26;
constexpr const char* kDxfBadSplineReason = "Invalid SPLINE in dxf file: ";
// Pieces per full turn when an arc must be drawn as lines (a block reference
// scaled unequally in x and y turns circles into ellipses).
constexpr int kArcPiecesPerTurn = 64;

// Where an entity's own coordinates land in the drawing: the placement of
// the block references it came through, after its object coordinate system
// (the plane given by its extrusion direction), dropped onto the x-y plane.
class Placement {
 public:
  Placement(const dimeMatrix& blocks, const dimeVec3f& extrusion) : matrix(blocks) {
    dimeVec3f n = extrusion;
    const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(len > 0) || !std::isfinite(len)) {
      n = dimeVec3f(0, 0, 1);
    } else {
      n = dimeVec3f(n.x / len, n.y / len, n.z / len);
    }
    // The arbitrary-axis rule of the format.
    dimeVec3f ax;
    if (std::fabs(n.x) < 1.0 / 64 && std::fabs(n.y) < 1.0 / 64) {
      ax = dimeVec3f(n.z, 0, -n.x);  // (0, 1, 0) x n
    } else {
      ax = dimeVec3f(-n.y, n.x, 0);  // (0, 0, 1) x n
    }
    const double axLen = std::sqrt(ax.x * ax.x + ax.y * ax.y + ax.z * ax.z);
    ax = dimeVec3f(ax.x / axLen, ax.y / axLen, ax.z / axLen);
    const dimeVec3f ay(n.y * ax.z - n.z * ax.y, n.z * ax.x - n.x * ax.z, n.x * ax.y - n.y * ax.x);
    xAxis = ax;
    yAxis = ay;
    zAxis = n;
    const Vec o = Map(0, 0, 0);
    const Vec ex = Map(1, 0, 0);
    const Vec ey = Map(0, 1, 0);
    a = ex.x - o.x;
    c = ex.y - o.y;
    b = ey.x - o.x;
    d = ey.y - o.y;
    const double lx = std::hypot(a, c);
    const double ly = std::hypot(b, d);
    const double tol = 1e-9 * std::max(1.0, std::max(lx, ly));
    conformal = std::fabs(lx - ly) <= tol && std::fabs(a * b + c * d) <= tol * std::max(1.0, lx);
  }

  struct Vec {
    double x, y;
  };

  Vec Map(double x, double y, double z) const {
    const dimeVec3f wcs(x * xAxis.x + y * yAxis.x + z * zAxis.x, x * xAxis.y + y * yAxis.y + z * zAxis.y,
                        x * xAxis.z + y * yAxis.z + z * zAxis.z);
    dimeVec3f out;
    matrix.multMatrixVec(wcs, out);
    return {out.x, out.y};
  }

  // Keeps circles circles: equal scale in x and y, no shear.
  bool IsConformal() const { return conformal; }
  // A mirror turns counter-clockwise arcs clockwise.
  bool Mirrors() const { return a * d - b * c < 0; }

 private:
  dimeMatrix matrix;
  dimeVec3f xAxis, yAxis, zAxis;
  double a = 1, b = 0, c = 0, d = 1;
  bool conformal = true;
};

struct ImportFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the entity walk collects; handed to the reader's callback.
struct EntityReader {
  float scale = 1.0f;
  std::FILE* debug = nullptr;
  Profile segments;
  std::string error;  // set when the walk was stopped

  float R(double v) const {
    if (!std::isfinite(v)) {
      throw ImportFailure(kDxfBadCoordinate);
    }
    return RoundDxfCoordinate(v);
  }

  // A drawing point (entity coordinates) rounded, then scaled.
  Position At(const Placement& place, double x, double y, double z = 0) const {
    const Placement::Vec p = place.Map(x, y, z);
    return Position(R(p.x) * scale, R(p.y) * scale, 0, 0, 0, 0);
  }

  void Line(const Position& from, const Position& to) {
    segments.push_back(std::make_unique<PSegmentLinearMove>(from, to));
  }

  // An arc of the entity's plane from angle a0 about (cx, cy) by sweep
  // (radians, positive counter-clockwise); from and to are its end points,
  // already placed. An arc that placement turns into an ellipse is drawn as
  // lines through the placed points.
  void Arc(const Placement& place, double cx, double cy, double z, double radius, double a0,
           double sweep, const Position& from, const Position& to) {
    if (from.NearlyEqual(to) && std::fabs(sweep) < kPi) {
      // Too short to tell from a full circle once rounded: a straight move.
      Line(from, to);
      return;
    }
    if (place.IsConformal()) {
      const bool ccw = (sweep >= 0) != place.Mirrors();
      segments.push_back(std::make_unique<PSegmentArcMove>(
          from, to, At(place, cx, cy, z).XYZ(), Vector3(0, 0, ccw ? 1.0f : -1.0f), 0));
      return;
    }
    const int pieces =
        std::max(4, static_cast<int>(std::ceil(std::fabs(sweep) / (2 * kPi) * kArcPiecesPerTurn - 1e-4)));
    Position p = from;
    for (int i = 1; i <= pieces; ++i) {
      const double t = a0 + sweep * i / pieces;
      const Position q =
          i == pieces ? to : At(place, cx + radius * std::cos(t), cy + radius * std::sin(t), z);
      Line(p, q);
      p = q;
    }
  }

  void OnLine(const dimeState* state, dimeLine* e) {
    const Placement place(state->getMatrix(), dimeVec3f(0, 0, 1));
    const dimeVec3f& s = e->getCoords(0);
    const dimeVec3f& t = e->getCoords(1);
    Line(At(place, s.x, s.y, s.z), At(place, t.x, t.y, t.z));
  }

  void OnCircle(const dimeState* state, dimeCircle* e) {
    const Placement place(state->getMatrix(), e->getExtrusionDir());
    const dimeVec3f& c = e->getCenter();
    const double r = e->getRadius();
    if (!std::isfinite(r) || !std::isfinite(c.x) || !std::isfinite(c.y)) {
      throw ImportFailure(kDxfBadCoordinate);
    }
    if (!(r > 0)) {
      return;  // a point, nothing to cut
    }
    const Position start = At(place, c.x - r, c.y, c.z);
    if (place.IsConformal()) {
      // Drawn clockwise, from its leftmost point back to it.
      segments.push_back(std::make_unique<PSegmentArcMove>(start, start, At(place, c.x, c.y, c.z).XYZ(),
                                                           Vector3(0, 0, -1), 0));
      return;
    }
    Arc(place, c.x, c.y, c.z, r, kPi, -2 * kPi, start, start);
  }

  void OnArc(const dimeState* state, dimeArc* e) {
    const Placement place(state->getMatrix(), e->getExtrusionDir());
    dimeVec3f c;
    e->getCenter(c);
    const double r = e->getRadius();
    const double d0 = e->getStartAngle();
    const double d1 = e->getEndAngle();
    if (!std::isfinite(r) || !std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(d0) ||
        !std::isfinite(d1)) {
      throw ImportFailure(kDxfBadCoordinate);
    }
    if (!(r > 0)) {
      return;
    }
    const float a0 = static_cast<float>(d0) / 180.0f * 3.1415927f;
    const float a1 = static_cast<float>(d1) / 180.0f * 3.1415927f;
    const Point centre(static_cast<float>(c.x), static_cast<float>(c.y));
    const Point p0 = PolarPoint(centre, r, a0);
    const Point p1 = PolarPoint(centre, r, a1);
    // Angles may be any size: fold the sweep into (0, 360] degrees. Folded in
    // the file's degrees, not in the single-precision radians above (whose pi
    // is a little large), an arc from 0 to 360 stays a full circle instead of
    // a sweep of almost nothing.
    double sweepDegrees = std::fmod(static_cast<double>(d1) - d0, 360.0);
    if (!std::isfinite(sweepDegrees)) {
      throw ImportFailure(kDxfBadCoordinate);
    }
    if (sweepDegrees <= 0) {
      sweepDegrees += 360.0;
    }
    const double sweep = sweepDegrees / 180.0 * kPi;
    Arc(place, c.x, c.y, c.z, r, a0, sweep, At(place, p0.x, p0.y, c.z), At(place, p1.x, p1.y, c.z));
  }

  // The edges of a polyline: vertex i to i + 1 (skipped when both round to
  // one point), and when closed the last vertex back to the first (always).
  // A bulge b on a vertex makes its edge an arc of included angle 4 atan(b),
  // counter-clockwise when b > 0.
  void Polyline(const Placement& place, const std::vector<double>& xs, const std::vector<double>& ys,
                const std::vector<double>& bulges, double z, bool closed) {
    const std::size_t n = xs.size();
    if (n < 2) {
      return;
    }
    auto edge = [&](std::size_t i, std::size_t j, bool always) {
      const Position from = At(place, xs[i], ys[i], z);
      const Position to = At(place, xs[j], ys[j], z);
      if (from == to && !always) {
        return;
      }
      const double b = i < bulges.size() ? bulges[i] : 0.0;
      if (!std::isfinite(b)) {
        throw ImportFailure(kDxfBadCoordinate);
      }
      if (std::fabs(b) > kMinBulge && !from.NearlyEqual(to)) {
        const double dx = xs[j] - xs[i];
        const double dy = ys[j] - ys[i];
        const double chord = std::hypot(dx, dy);
        // An arc that strays from its chord by less than the rounding is a
        // straight edge; taken as an arc, a bulge of round-off size puts its
        // centre kilometres away.
        if (chord > 0 && std::fabs(b) * chord / 2 >= kStraightSagitta) {
          // Distance of the centre from the chord's midpoint, along its left normal.
          const double h = chord * (1 - b * b) / (4 * b);
          const double cx = (xs[i] + xs[j]) / 2 - dy / chord * h;
          const double cy = (ys[i] + ys[j]) / 2 + dx / chord * h;
          const double radius = std::hypot(xs[i] - cx, ys[i] - cy);
          const double a0 = std::atan2(ys[i] - cy, xs[i] - cx);
          Arc(place, cx, cy, z, radius, a0, 4 * std::atan(b), from, to);
          WriteDebugEdge(place, i, j, xs, ys, z);
          return;
        }
      }
      Line(from, to);
      WriteDebugEdge(place, i, j, xs, ys, z);
    };
    for (std::size_t i = 0; i + 1 < n; ++i) {
      edge(i, i + 1, false);
    }
    if (closed) {
      edge(n - 1, 0, true);
    }
  }

  bool debugPolyline = false;  // set while a POLYLINE writes its debug lines

  void WriteDebugEdge(const Placement& place, std::size_t i, std::size_t j, const std::vector<double>& xs,
                      const std::vector<double>& ys, double z) {
    if (debug == nullptr || !debugPolyline) {
      return;
    }
    const Placement::Vec p = place.Map(xs[i], ys[i], z);
    const Placement::Vec q = place.Map(xs[j], ys[j], z);
    std::fprintf(debug, "%f,%f -> %f,%f\n", R(p.x), R(p.y), R(q.x), R(q.y));
  }

  void OnLWPolyline(const dimeState* state, dimeLWPolyline* e) {
    const Placement place(state->getMatrix(), e->getExtrusionDir());
    const int n = e->getNumVertices();
    if (n < 2 || e->getXCoords() == nullptr || e->getYCoords() == nullptr) {
      return;
    }
    std::vector<double> xs(e->getXCoords(), e->getXCoords() + n);
    std::vector<double> ys(e->getYCoords(), e->getYCoords() + n);
    std::vector<double> bulges;
    if (e->getBulges() != nullptr) {
      bulges.assign(e->getBulges(), e->getBulges() + n);
    }
    Polyline(place, xs, ys, bulges, e->getElevation(), (e->getFlags() & 1) != 0);
  }

  void OnPolyline(const dimeState* state, dimePolyline* e) {
    // Meshes and polyface meshes are surfaces, not paths.
    if (e->getType() != dimePolyline::POLYLINE) {
      return;
    }
    const bool is3d = (e->getFlags() & dimePolyline::IS_POLYLINE_3D) != 0;
    const Placement place(state->getMatrix(), is3d ? dimeVec3f(0, 0, 1) : e->getExtrusionDir());
    const int n = e->getNumCoordVertices();
    std::vector<double> xs, ys, bulges;
    xs.reserve(n);
    ys.reserve(n);
    for (int i = 0; i < n; ++i) {
      dimeVertex* v = e->getCoordVertex(i);
      if (v == nullptr) {
        continue;
      }
      xs.push_back(v->getCoords().x);
      ys.push_back(v->getCoords().y);
      dimeParam bulge;
      bulges.push_back(v->getRecord(42, bulge) ? bulge.double_data : 0.0);
    }
    if (xs.size() < 2) {
      return;
    }
    const double z = is3d ? 0.0 : e->getElevation().z;
    if (debug != nullptr) {
      std::fprintf(debug, "dimePolyLine\n");
      std::fprintf(debug, "raw ===================================================\n");
      for (std::size_t i = 0; i < xs.size(); ++i) {
        const Placement::Vec p = place.Map(xs[i], ys[i], z);
        std::fprintf(debug, "%f, %f\n", R(p.x), R(p.y));
      }
      std::fprintf(debug, "optimized ===================================================\n");
    }
    debugPolyline = true;
    Polyline(place, xs, ys, bulges, z, (e->getFlags() & dimePolyline::CLOSED) != 0);
    debugPolyline = false;
  }

  void OnSpline(const dimeState* state, dimeSpline* e) {
    const Placement place(state->getMatrix(), dimeVec3f(0, 0, 1));
    const int n = e->getNumControlPoints();
    std::vector<BSplinePoint> points;
    points.reserve(n > 0 ? n : 0);
    for (int i = 0; i < n; ++i) {
      const dimeVec3f& p = e->getControlPoint(i);
      points.push_back({p.x, p.y});
    }
    int degree = e->getDegree();
    std::vector<double> knots;
    for (int i = 0; i < e->getNumKnots(); ++i) {
      knots.push_back(e->getKnotValue(i));
    }
    if (knots.empty() && n >= 4 && n % 4 == 0) {
      // No knots given: the control points, four at a time, are cubic
      // Bezier pieces sharing the parameter range in equal parts.
      degree = 3;
      for (int k = 0; k < 4; ++k) knots.push_back(0.0);
      for (int piece = 1; piece < n / 4; ++piece) {
        for (int k = 0; k < 4; ++k) knots.push_back(static_cast<double>(piece) * 4 / n);
      }
      for (int k = 0; k < 4; ++k) knots.push_back(1.0);
    }
    std::vector<double> weights;
    if (e->hasWeights()) {
      for (int i = 0; i < e->getNumWeights(); ++i) {
        weights.push_back(e->getWeight(i));
      }
    }
    if (degree > kMaxSplineDegree) {
      throw ImportFailure(std::string(kDxfBadSplineReason) + "degree above " + std::to_string(kMaxSplineDegree) + ".");
    }
    std::string reason;
    const auto spline = BSpline::Make(degree, std::move(points), std::move(knots), std::move(weights), &reason);
    if (!spline) {
      throw ImportFailure(std::string(kDxfBadSplineReason) + reason + ".");
    }
    // Four moves per control point along the whole parameter range.
    const int moves = 4 * n;
    const double u0 = spline->DomainStart();
    const double u1 = spline->DomainEnd();
    BSplinePoint s = spline->At(u0);
    Position p = At(place, s.x, s.y);
    for (int i = 1; i <= moves; ++i) {
      s = spline->At(i == moves ? u1 : u0 + (u1 - u0) * i / moves);
      const Position q = At(place, s.x, s.y);
      Line(p, q);
      p = q;
    }
  }

  void OnEntity(const dimeState* state, dimeEntity* entity) {
    const char* name = entity->getEntityName();
    if (name == nullptr) {
      return;
    }
    if (std::strcmp(name, "LINE") == 0) {
      OnLine(state, static_cast<dimeLine*>(entity));
    } else if (std::strcmp(name, "CIRCLE") == 0) {
      OnCircle(state, static_cast<dimeCircle*>(entity));
    } else if (std::strcmp(name, "ARC") == 0) {
      OnArc(state, static_cast<dimeArc*>(entity));
    } else if (std::strcmp(name, "LWPOLYLINE") == 0) {
      OnLWPolyline(state, static_cast<dimeLWPolyline*>(entity));
    } else if (std::strcmp(name, "POLYLINE") == 0) {
      OnPolyline(state, static_cast<dimePolyline*>(entity));
    } else if (std::strcmp(name, "SPLINE") == 0) {
      OnSpline(state, static_cast<dimeSpline*>(entity));
    }
    // Every other entity (text, hatch, ellipse, dimension ...) is not cut.
  }
};

// The reader's callback: C++ exceptions must not cross the library, so a
// failure is kept and the walk stopped.
bool OnDxfEntity(const dimeState* const state, dimeEntity* entity, void* data) {
  auto* reader = static_cast<EntityReader*>(data);
  try {
    reader->OnEntity(state, entity);
    return true;
  } catch (const std::exception& e) {
    reader->error = e.what();
  } catch (...) {
    reader->error = kDxfUnsupportedFormat;
  }
  return false;
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) {
      std::fclose(f);
    }
  }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Parts are tested for containment in integer micrometres; a drawing must stay
// well inside what that holds (and no cutting table comes near it).
constexpr float kMaxDrawingCoordinate = 1.0e6f;  // mm

bool WithinTable(const Profile& p) {
  auto inside = [](float v) { return std::fabs(v) <= kMaxDrawingCoordinate; };
  for (const SegmentPtr& s : p) {
    if (!inside(s->start.x) || !inside(s->start.y) || !inside(s->end.x) || !inside(s->end.y)) {
      return false;
    }
    if (s->kind == SegmentKind::ArcMove) {
      const auto& arc = static_cast<const PSegmentArcMove&>(*s);
      if (!inside(arc.centre.x) || !inside(arc.centre.y)) {
        return false;
      }
    }
  }
  return true;
}

bool HasCut(const Profile& p) {
  for (const SegmentPtr& s : p) {
    if ((s->kind == SegmentKind::LinearMove || s->kind == SegmentKind::ArcMove) && s->Length() > 0) {
      return true;
    }
  }
  return false;
}

// Above this many entities an expansion is refused: the reader would take
// minutes and gigabytes before the chaining even starts.
constexpr long long kMaxExpandedEntities = 2000000;

// The DXF library takes the counts that SPLINE and LWPOLYLINE entities declare
// (groups 72, 73, 74 and 90) on trust and hands out arrays that hold fewer
// values, or none, when the records that follow disagree. Before the library
// sees a drawing, every such entity is checked here: each count declared
// before its records and matched by them exactly. Empty when the drawing
// passes, else the reason for refusing it.
std::string CheckDeclaredCounts(const std::string& text) {
  static constexpr char kBinarySentinel[] = "AutoCAD Binary DXF";
  if (text.compare(0, sizeof kBinarySentinel - 1, kBinarySentinel) == 0) {
    // The library asserts (ends the program) on a binary drawing that does
    // not begin exactly so: the full sentinel, then group 0 "SECTION" with
    // one-byte (release 12) or two-byte group codes.
    const std::string sentinel("AutoCAD Binary DXF\r\n\x1a\0", 22);
    const std::string r12 = sentinel + std::string("\0SECTION\0", 9);
    const std::string r13 = sentinel + std::string("\0\0SECTION\0", 10);
    if (text.compare(0, r12.size(), r12) != 0 && text.compare(0, r13.size(), r13) != 0) {
      return kDxfUnsupportedFormat;
    }
    // Binary drawings are not scanned: refuse the entities whose counts
    // cannot be checked.
    if (text.find(std::string("\0SPLINE\0", 8)) != std::string::npos) {
      return kDxfUnsupportedFormat;
    }
    return {};
  }
  struct Counted {
    int declaredCode;  // the group that declares the count
    int recordCode;    // the group that each value starts with
    long declared = -1;
    long seen = 0;
  };
  std::string entity;
  std::vector<Counted> counts;
  auto finish = [&]() -> std::string {
    for (const Counted& c : counts) {
      if (c.seen != (c.declared < 0 ? 0 : c.declared)) {
        return entity == "SPLINE" ? std::string(kDxfBadSpline) : std::string(kDxfUnsupportedFormat);
      }
    }
    return {};
  };
  std::size_t at = 0;
  auto nextLine = [&](std::string& line) {
    if (at >= text.size()) {
      return false;
    }
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      end = text.size();
    }
    line.assign(text, at, end - at);
    at = end + 1;
    // The library reads every value as a C string: a NUL ends it.
    line.erase(std::min(line.find('\0'), line.size()));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.pop_back();
    }
    std::size_t first = line.find_first_not_of(" \t");
    line.erase(0, first == std::string::npos ? line.size() : first);
    return true;
  };
  // The reader also runs off the end of a drawing that stops inside a
  // section or a block: the sections and blocks must close, and the drawing
  // end with 0 EOF.
  bool inSection = false;
  bool inBlock = false;
  std::array<int, 3> vertexGroups{};  // groups 40, 41, 42 since the last vertex
  std::string codeLine;
  std::string value;
  while (nextLine(codeLine)) {
    char* stop = nullptr;
    const long code = std::strtol(codeLine.c_str(), &stop, 10);
    if (codeLine.empty() || stop == nullptr || *stop != '\0' || !nextLine(value)) {
      return kDxfUnsupportedFormat;
    }
    if (code == 0) {
      if (std::string reason = finish(); !reason.empty()) {
        return reason;
      }
      entity = value;
      counts.clear();
      if (entity == "SPLINE") {
        counts = {{72, 40}, {73, 10}, {74, 11}};
      } else if (entity == "LWPOLYLINE") {
        counts = {{90, 10}};
        vertexGroups = {0, 0, 0};
      } else if (entity == "SECTION") {
        if (inSection) {
          return kDxfUnsupportedFormat;
        }
        inSection = true;
      } else if (entity == "ENDSEC") {
        if (!inSection || inBlock) {
          return kDxfUnsupportedFormat;
        }
        inSection = false;
      } else if (entity == "BLOCK") {
        if (!inSection || inBlock) {
          return kDxfUnsupportedFormat;
        }
        inBlock = true;
      } else if (entity == "ENDBLK") {
        if (!inBlock) {
          return kDxfUnsupportedFormat;
        }
        inBlock = false;
      } else if (entity == "EOF") {
        return inSection ? kDxfUnsupportedFormat : std::string();
      }
      continue;
    }
    if (entity == "LWPOLYLINE") {
      // A vertex's width and bulge groups (40, 41, 42) once each: the library
      // moves on to the next vertex's slot at a repeat, and the vertices
      // after it are left unread.
      if (code == 10) {
        vertexGroups = {0, 0, 0};
      } else if (code >= 40 && code <= 42 && ++vertexGroups[code - 40] > 1) {
        return kDxfUnsupportedFormat;
      }
    }
    for (Counted& c : counts) {
      if (code == c.declaredCode) {
        if (c.declared >= 0 || c.seen > 0) {
          return entity == "SPLINE" ? kDxfBadSpline : kDxfUnsupportedFormat;
        }
        c.declared = std::strtol(value.c_str(), nullptr, 10);
      } else if (code == c.recordCode) {
        if (c.declared < 0) {
          return entity == "SPLINE" ? kDxfBadSpline : kDxfUnsupportedFormat;
        }
        ++c.seen;
      }
    }
  }
  return kDxfUnsupportedFormat;  // no 0 EOF
}

// The reader expands block references (arrays too) without looking back: a
// block that reaches itself would recurse until the stack is gone, and
// nested arrays multiply beyond any memory. Counted on the references as the
// reader resolved them, so no spelling of a name can hide a loop: the
// entities the walk of the ENTITIES section meets, each reference counted
// too (capped just above the limit), or -1 when a block reaches itself.
long long ModelExpansion(dimeModel& model) {
  auto* section = dynamic_cast<dimeEntitiesSection*>(model.findSection("ENTITIES"));
  if (section == nullptr) {
    return 0;
  }
  auto add = [](long long a, long long b) { return std::min(a + b, kMaxExpandedEntities + 1); };
  // The block the walk enters at an entity: an INSERT's, or a BLOCK met
  // among the entities themselves, which the reader walks as well.
  auto referenced = [](dimeEntity* e) -> dimeBlock* {
    const char* name = e != nullptr ? e->getEntityName() : nullptr;
    if (name != nullptr && std::strcmp(name, "INSERT") == 0) {
      return static_cast<dimeInsert*>(e)->getBlock();
    }
    if (name != nullptr && std::strcmp(name, "BLOCK") == 0) {
      return static_cast<dimeBlock*>(e);
    }
    return nullptr;
  };
  // How often: an INSERT's columns times rows; a BLOCK once.
  auto instances = [](const dimeEntity* e) {
    long long n = 1;
    if (std::strcmp(e->getEntityName(), "INSERT") != 0) {
      return n;
    }
    for (int code : {70, 71}) {
      dimeParam count;
      if (e->getRecord(code, count) && count.int16_data > 1) {
        n *= count.int16_data;
      }
    }
    return n;
  };
  std::map<const dimeBlock*, long long> expanded;  // blocks done
  std::map<const dimeBlock*, bool> open;           // blocks on the walk's path
  // The cost of a reference to block: itself and its block's entities.
  auto cost = [&](dimeBlock* root) -> long long {
    std::vector<std::pair<dimeBlock*, int>> stack{{root, 0}};
    open[root] = true;
    while (!stack.empty()) {
      dimeBlock* b = stack.back().first;
      const int next = stack.back().second++;
      if (next < b->getNumEntities()) {
        dimeBlock* child = referenced(b->getEntity(next));
        if (child == nullptr || expanded.count(child) != 0) {
          continue;
        }
        if (open[child]) {
          return -1;
        }
        open[child] = true;
        stack.emplace_back(child, 0);
        continue;
      }
      long long total = b->getNumEntities();
      for (int i = 0; i < b->getNumEntities(); ++i) {
        if (dimeBlock* child = referenced(b->getEntity(i))) {
          const long long each = add(1, expanded.at(child));
          const long long n = instances(b->getEntity(i));
          total = add(total, n > kMaxExpandedEntities / each ? kMaxExpandedEntities + 1 : n * each);
        }
      }
      expanded[b] = total;
      open[b] = false;
      stack.pop_back();
    }
    return expanded.at(root);
  };
  long long total = 0;
  for (int i = 0; i < section->getNumEntities(); ++i) {
    dimeBlock* block = referenced(section->getEntity(i));
    if (block == nullptr) {
      continue;
    }
    if (expanded.count(block) == 0 && cost(block) < 0) {
      return -1;
    }
    const long long each = add(1, expanded.at(block));
    const long long n = instances(section->getEntity(i));
    total = add(total, n > kMaxExpandedEntities / each ? kMaxExpandedEntities + 1 : n * each);
  }
  return total;
}

std::string ReadAll(std::FILE* file) {
  std::string text;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text.append(buffer, n);
  }
  return text;
}

Profile Fail(std::string* error, const std::string& text) {
  if (error != nullptr) {
    *error = text;
  }
  return Profile();
}

}  // namespace

float RoundDxfCoordinate(double v) {
  // Floor, not truncation: truncating v * 10000 + 0.5 toward zero would turn
  // -10 into -9.9999 and move every negative coordinate by a step.
  const double scaled = std::floor(v * 10000 + 0.5);
  if (!(std::fabs(scaled) < 2147483647.0)) {
    return static_cast<float>(v);
  }
  return static_cast<float>(static_cast<int32_t>(scaled)) / 10000.0f;
}

Profile ReadDxfEntities(std::FILE* file, float scale, std::FILE* debug) {
  if (file == nullptr) {
    throw std::runtime_error(kDxfUnableToOpen);
  }
  const long start = std::ftell(file);
  const std::string text = ReadAll(file);
  if (std::ferror(file) != 0 || std::fseek(file, start < 0 ? 0 : start, SEEK_SET) != 0) {
    throw std::runtime_error(kDxfUnableToProcess);
  }
  if (const std::string reason = CheckDeclaredCounts(text); !reason.empty()) {
    throw std::runtime_error(reason);
  }
  dimeInput input;
  if (!input.setFileHandle(file)) {
    throw std::runtime_error(kDxfUnableToProcess);
  }
  dimeModel model;
  if (!model.read(&input)) {
    throw std::runtime_error(kDxfUnsupportedFormat);
  }
  if (const long long expanded = ModelExpansion(model); expanded < 0) {
    throw std::runtime_error(kDxfUnsupportedFormat);
  } else if (expanded > kMaxExpandedEntities) {
    throw std::runtime_error(kDxfTooManyEntities);
  }
  EntityReader reader;
  reader.scale = scale;
  reader.debug = debug;
  model.traverseEntities(OnDxfEntity, &reader, false, true, false);
  if (!reader.error.empty()) {
    throw std::runtime_error(reader.error);
  }
  return reader.segments;
}

Profile ReadDxfEntities(const std::string& path, float scale, std::FILE* debug) {
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    throw std::runtime_error(kDxfUnableToOpen);
  }
  return ReadDxfEntities(file.get(), scale, debug);
}

Profile ImportDxfFile(std::FILE* file, float scale, int leadInType, int leadOutType, float leadInDistance,
                      float leadOutDistance, std::string* error) {
  if (error != nullptr) {
    error->clear();
  }
  if (!std::isfinite(scale) || !(scale > 0)) {
    return Fail(error, kDxfUnableToProcess);
  }
  const LeadIn leadIn(leadInType, leadInDistance, true);
  const LeadOut leadOut(leadOutType, leadOutDistance, true);
  // A debug file that cannot be created only means no debug lines.
  FileHandle debug(platform::PrepareTempFolders() ? std::fopen(LogPath("dxfdbg.txt").c_str(), "w") : nullptr);
  try {
    Profile drawing = ReadDxfEntities(file, scale, debug.get());
    // Size first: far out, a float cannot hold a small circle's radius, and
    // the circle would seem to hold nothing to cut.
    if (!WithinTable(drawing)) {
      return Fail(error, kDxfTooLarge);
    }
    if (!HasCut(drawing)) {
      return Fail(error, kDxfNothingToCut);
    }
    drawing.MergeCollinearMoves();
    Profile path = ChainDrawingSegments(drawing);
    path.Translate(-path.bounds.min);
    path.MergeCollinearMoves();
    PartList parts;
    if (!parts.Build(path)) {
      return Fail(error, kDxfPartsFailed);
    }
    parts.Reorder(true);
    parts.ApplyLeads(leadIn, leadOut);
    if (!HasCut(parts.cutPath)) {
      return Fail(error, kDxfNothingToCut);
    }
    return parts.cutPath;
  } catch (const std::exception& e) {
    return Fail(error, e.what());
  } catch (...) {
    return Fail(error, kDxfPartsFailed);
  }
}

Profile ImportDxfFile(const std::string& path, float scale, int leadInType, int leadOutType,
                      float leadInDistance, float leadOutDistance, std::string* error) {
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    return Fail(error, kDxfUnableToOpen);
  }
  return ImportDxfFile(file.get(), scale, leadInType, leadOutType, leadInDistance, leadOutDistance, error);
}
