#include "parts/DxfImport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/GeometryOps.h"
#include "core/Log.h"
#include "parts/BSpline.h"
#include "parts/DrawingChain.h"
#include "parts/DxfDrawing.h"
#include "parts/Lead.h"
#include "parts/PartList.h"
#include "platform/TempFolder.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Below this a vertex bulge is a straight edge.
constexpr double kMinBulge = 1e-9;
// Drawing units: the rounding step of the coordinates.
constexpr double kStraightSagitta = 0.0001;
// A bulge whose arc strays less than this from its chord (mm) is its chord,
// as a G-code arc of the same flatness is: a hair-thin bulge has its centre
// kilometres away, where a float holds no useful digit of it.
constexpr double kStraightBulgeSagittaMm = 0.001;
// Splines of CAD systems stay far below this; a higher degree would only cost
// time (evaluation grows with its square).
constexpr int kMaxSplineDegree = 26;
// Pieces per full turn when an arc must be drawn as lines (a block reference
// scaled unequally in x and y turns circles into ellipses).
constexpr int kArcPiecesPerTurn = 64;
// A drawing file larger than this is refused before it is read: no cutting
// drawing comes near it, and reading it would hold it all in memory.
constexpr std::size_t kMaxDxfFileBytes = 256u << 20;
// Block references nest no deeper than this; deeper nesting is refused
// rather than walked on the stack.
constexpr int kMaxBlockDepth = 64;
// Parts are tested for containment in integer micrometres; a drawing must stay
// well inside what that holds (and no cutting table comes near it).
constexpr float kMaxDrawingCoordinate = 1.0e6f;  // mm
// A spline is halved at most this often per knot span while it strays from
// its moves: 2^14 moves per span at the most.
constexpr int kMaxSplineHalvings = 14;
// Points of splines a drawing may evaluate in all: far more than any real
// drawing needs, and a bound on the time a hostile one can take.
constexpr long long kMaxSplineEvaluations = 4000000;

// An affine map of space, in double precision: a block placed far from the
// origin and inserted near it must not lose its digits on the way.
struct Affine {
  // Rows of the 3 x 4 matrix applied to (x, y, z, 1).
  std::array<std::array<double, 4>, 3> m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

  DxfPoint Apply(const DxfPoint& p) const {
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
  }
  Affine operator*(const Affine& o) const {
    Affine r;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 4; ++j) {
        r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j] + (j == 3 ? m[i][3] : 0);
      }
    }
    return r;
  }
  static Affine Translate(double x, double y, double z) {
    Affine a;
    a.m[0][3] = x;
    a.m[1][3] = y;
    a.m[2][3] = z;
    return a;
  }
  static Affine Scale(double x, double y, double z) {
    Affine a;
    a.m[0][0] = x;
    a.m[1][1] = y;
    a.m[2][2] = z;
    return a;
  }
  static Affine RotateZ(double radians) {
    Affine a;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    a.m[0][0] = c;
    a.m[0][1] = -s;
    a.m[1][0] = s;
    a.m[1][1] = c;
    return a;
  }
  // The object coordinate system of a plane with the given normal, by the
  // format's arbitrary-axis rule: its x, y and z axes as columns.
  static Affine Plane(const DxfPoint& normal) {
    DxfPoint n = normal;
    const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(len > 0) || !std::isfinite(len)) {
      return Affine();
    }
    n = {n.x / len, n.y / len, n.z / len};
    DxfPoint ax;
    if (std::fabs(n.x) < 1.0 / 64 && std::fabs(n.y) < 1.0 / 64) {
      ax = {n.z, 0, -n.x};  // (0, 1, 0) x n
    } else {
      ax = {-n.y, n.x, 0};  // (0, 0, 1) x n
    }
    const double axLen = std::sqrt(ax.x * ax.x + ax.y * ax.y + ax.z * ax.z);
    ax = {ax.x / axLen, ax.y / axLen, ax.z / axLen};
    const DxfPoint ay{n.y * ax.z - n.z * ax.y, n.z * ax.x - n.x * ax.z, n.x * ax.y - n.y * ax.x};
    Affine a;
    const DxfPoint axes[] = {ax, ay, n};
    for (int j = 0; j < 3; ++j) {
      a.m[0][j] = axes[j].x;
      a.m[1][j] = axes[j].y;
      a.m[2][j] = axes[j].z;
    }
    return a;
  }
};

// Where an entity's own coordinates land on the table: its object coordinate
// system, then the block references it came through, dropped onto the x-y
// plane.
class Placement {
 public:
  Placement(const Affine& blocks, const DxfPoint& extrusion) : matrix(blocks * Affine::Plane(extrusion)) {
    a = matrix.m[0][0];
    c = matrix.m[1][0];
    b = matrix.m[0][1];
    d = matrix.m[1][1];
    const double lx = std::hypot(a, c);
    const double ly = std::hypot(b, d);
    const double tol = 1e-9 * std::max(1.0, std::max(lx, ly));
    conformal = std::fabs(lx - ly) <= tol && std::fabs(a * b + c * d) <= tol * std::max(1.0, lx);
  }

  struct Vec {
    double x, y;
  };

  Vec Map(double x, double y, double z) const {
    const DxfPoint p = matrix.Apply({x, y, z});
    return {p.x, p.y};
  }

  // Keeps circles circles: equal scale in x and y, no shear.
  bool IsConformal() const { return conformal; }
  // A mirror turns counter-clockwise arcs clockwise.
  bool Mirrors() const { return a * d - b * c < 0; }
  // How much longer a length is on the table than in the entity.
  double Stretch() const { return std::max(std::hypot(a, c), std::hypot(b, d)); }

 private:
  Affine matrix;
  double a = 1, b = 0, c = 0, d = 1;
  bool conformal = true;
};

const DxfPoint kWorldNormal{0, 0, 1};

struct ImportFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A coordinate that is no finite number once placed: the walk names the
// entity it belongs to.
struct BadCoordinate : ImportFailure {
  BadCoordinate() : ImportFailure(kDxfBadCoordinate) {}
};

// A SPLINE's curve refused, with the reason and the entity's line.
[[noreturn]] void BadSpline(std::size_t line, const std::string& reason) {
  throw ImportFailure(kDxfBadSplineAt + std::to_string(line) + ": " + reason + ".");
}

const char* EntityName(DxfEntityKind kind) {
  switch (kind) {
    case DxfEntityKind::Line: return "LINE";
    case DxfEntityKind::Circle: return "CIRCLE";
    case DxfEntityKind::Arc: return "ARC";
    case DxfEntityKind::LwPolyline: return "LWPOLYLINE";
    case DxfEntityKind::Polyline: return "POLYLINE";
    case DxfEntityKind::Spline: return "SPLINE";
    case DxfEntityKind::Insert: return "INSERT";
  }
  return "entity";
}

void ThrowIfCancelled(const std::atomic<bool>* cancel) {
  if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
    throw ImportFailure(kDxfCancelled);
  }
}

// Turns the drawing's entities into loose segments, blocks placed where
// they are inserted.
struct EntityReader {
  float scale = 1.0f;
  std::FILE* debug = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  const DxfDrawing* drawing = nullptr;
  Profile segments;
  long long splineEvaluations = 0;

  float R(double v) const {
    if (!std::isfinite(v)) {
      throw BadCoordinate();
    }
    return RoundDxfCoordinate(v);
  }

  // A drawing point (entity coordinates) rounded, then scaled.
  Position At(const Placement& place, double x, double y, double z = 0) const {
    const Placement::Vec p = place.Map(x, y, z);
    return Position(R(p.x) * scale, R(p.y) * scale, 0, 0, 0, 0);
  }

  // Two placed vertices closer than a rounding step of the drawing (or than
  // the geometry tolerance) are one point.
  bool SamePoint(const Position& p, const Position& q) const {
    const float tolerance = std::max(GeometryTolerance, 1.5f * static_cast<float>(kStraightSagitta) * scale);
    return std::fabs(p.x - q.x) <= tolerance && std::fabs(p.y - q.y) <= tolerance;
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
      const Position centre = At(place, cx, cy, z);
      // A float holds the centre no closer than its spacing there. An arc
      // that bows from its chord by less than that is its chord: far out
      // (a hair-thin bulge has its centre kilometres away) the rounded
      // centre would bend the arc more than it bows, and only the centre
      // would lie beyond the table.
      const float far = std::max(std::fabs(centre.x), std::fabs(centre.y));
      const double spacing = std::nextafter(far, std::numeric_limits<float>::infinity()) - far;
      // Under a half turn an arc bows half its chord times tan(sweep / 4).
      if (std::fabs(sweep) < kPi &&
          static_cast<double>((to - from).Length()) / 2 * std::fabs(std::tan(sweep / 4)) < spacing) {
        Line(from, to);
        return;
      }
      const bool ccw = (sweep >= 0) != place.Mirrors();
      segments.push_back(
          std::make_unique<PSegmentArcMove>(from, to, centre.XYZ(), Vector3(0, 0, ccw ? 1.0f : -1.0f), 0));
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

  void OnLine(const Affine& blocks, const DxfEntity& e) {
    // LINE points are world points of the block; the normal gives only the
    // direction of a thickness.
    const Placement place(blocks, kWorldNormal);
    Line(At(place, e.p0.x, e.p0.y, e.p0.z), At(place, e.p1.x, e.p1.y, e.p1.z));
  }

  void OnCircle(const Affine& blocks, const DxfEntity& e) {
    const Placement place(blocks, e.extrusion);
    const DxfPoint& c = e.p0;
    const double r = e.radius;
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

  void OnArc(const Affine& blocks, const DxfEntity& e) {
    const Placement place(blocks, e.extrusion);
    const DxfPoint& c = e.p0;
    const double r = e.radius;
    if (!(r > 0)) {
      return;
    }
    // Angles may be any size: fold the sweep into (0, 360] degrees, in the
    // file's degrees, so an arc from 0 to 360 stays a full circle.
    double sweepDegrees = std::fmod(e.endAngle - e.startAngle, 360.0);
    if (!std::isfinite(sweepDegrees)) {
      throw BadCoordinate();
    }
    if (sweepDegrees <= 0) {
      sweepDegrees += 360.0;
    }
    const double a0 = std::fmod(e.startAngle, 360.0) / 180.0 * kPi;
    const double sweep = sweepDegrees / 180.0 * kPi;
    const double a1 = a0 + sweep;
    Arc(place, c.x, c.y, c.z, r, a0, sweep, At(place, c.x + r * std::cos(a0), c.y + r * std::sin(a0), c.z),
        At(place, c.x + r * std::cos(a1), c.y + r * std::sin(a1), c.z));
  }

  // The edges of a polyline: vertex to vertex, and when closed the last
  // vertex back to the first (always). A vertex that rounds to the same
  // point as the one before it (a tiny back-step of the drawing) is that
  // point: it starts no edge of its own. A bulge b on a vertex makes its edge
  // an arc of included angle 4 atan(b), counter-clockwise when b > 0.
  void Polyline(const Placement& place, const std::vector<DxfVertex>& vertices, double z, bool closed) {
    std::vector<DxfVertex> kept;
    std::vector<Position> at;
    for (const DxfVertex& v : vertices) {
      const Position p = At(place, v.x, v.y, z);
      if (!at.empty() && SamePoint(p, at.back())) {
        continue;
      }
      kept.push_back(v);
      at.push_back(p);
    }
    if (vertices.size() < 2) {
      return;
    }
    auto edge = [&](std::size_t i, std::size_t j) {
      const Position& from = at[i];
      const Position& to = at[j];
      const double b = kept[i].bulge;
      if (std::fabs(b) > kMinBulge && !from.NearlyEqual(to)) {
        const double dx = kept[j].x - kept[i].x;
        const double dy = kept[j].y - kept[i].y;
        const double chord = std::hypot(dx, dy);
        // An arc that strays from its chord by less than the rounding, or by
        // less than a micrometre on the part, is a straight edge; taken as an
        // arc, its centre lies kilometres away. The sagitta of a bulge is
        // |b| times half its chord.
        const double placedChord = static_cast<double>((to - from).Length());
        if (chord > 0 && std::fabs(b) * chord / 2 >= kStraightSagitta &&
            std::fabs(b) * placedChord / 2 >= kStraightBulgeSagittaMm) {
          // Distance of the centre from the chord's midpoint, along its left normal.
          const double h = chord * (1 - b * b) / (4 * b);
          const double cx = (kept[i].x + kept[j].x) / 2 - dy / chord * h;
          const double cy = (kept[i].y + kept[j].y) / 2 + dx / chord * h;
          const double radius = std::hypot(kept[i].x - cx, kept[i].y - cy);
          const double a0 = std::atan2(kept[i].y - cy, kept[i].x - cx);
          Arc(place, cx, cy, z, radius, a0, 4 * std::atan(b), from, to);
          WriteDebugEdge(place, kept[i], kept[j], z);
          return;
        }
      }
      Line(from, to);
      WriteDebugEdge(place, kept[i], kept[j], z);
    };
    for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
      edge(i, i + 1);
    }
    if (closed) {
      if (kept.size() == 1) {
        Line(at[0], at[0]);
      } else {
        edge(kept.size() - 1, 0);
      }
    }
  }

  bool debugPolyline = false;  // set while a POLYLINE writes its debug lines

  void WriteDebugEdge(const Placement& place, const DxfVertex& from, const DxfVertex& to, double z) {
    if (debug == nullptr || !debugPolyline) {
      return;
    }
    const Placement::Vec p = place.Map(from.x, from.y, z);
    const Placement::Vec q = place.Map(to.x, to.y, z);
    std::fprintf(debug, "%f,%f -> %f,%f\n", R(p.x), R(p.y), R(q.x), R(q.y));
  }

  void OnLwPolyline(const Affine& blocks, const DxfEntity& e) {
    const Placement place(blocks, e.extrusion);
    Polyline(place, e.vertices, e.elevation, (e.flags & 1) != 0);
  }

  void OnPolyline(const Affine& blocks, const DxfEntity& e) {
    const bool is3d = (e.flags & 8) != 0;
    const Placement place(blocks, is3d ? kWorldNormal : e.extrusion);
    if (e.vertices.size() < 2) {
      return;
    }
    const double z = is3d ? 0.0 : e.p0.z;
    if (debug != nullptr) {
      std::fprintf(debug, "dimePolyLine\n");
      std::fprintf(debug, "raw ===================================================\n");
      for (const DxfVertex& v : e.vertices) {
        const Placement::Vec p = place.Map(v.x, v.y, z);
        std::fprintf(debug, "%f, %f\n", R(p.x), R(p.y));
      }
      std::fprintf(debug, "optimized ===================================================\n");
    }
    debugPolyline = true;
    Polyline(place, e.vertices, z, (e.flags & 1) != 0);
    debugPolyline = false;
  }

  void OnSpline(const Affine& blocks, const DxfEntity& e) {
    const Placement place(blocks, kWorldNormal);
    const DxfSpline& s = *e.spline;
    const std::size_t n = s.controlPoints.size();
    std::vector<BSplinePoint> points;
    points.reserve(n);
    for (const DxfPoint& p : s.controlPoints) {
      points.push_back({p.x, p.y});
    }
    int degree = s.degree;
    std::vector<double> knots = s.knots;
    if (knots.empty() && n >= 4 && n % 4 == 0) {
      // No knots given: the control points, four at a time, are cubic
      // Bezier pieces sharing the parameter range in equal parts.
      degree = 3;
      for (int k = 0; k < 4; ++k) knots.push_back(0.0);
      for (std::size_t piece = 1; piece < n / 4; ++piece) {
        for (int k = 0; k < 4; ++k) knots.push_back(static_cast<double>(piece) * 4 / static_cast<double>(n));
      }
      for (int k = 0; k < 4; ++k) knots.push_back(1.0);
    }
    if (degree > kMaxSplineDegree) {
      BadSpline(e.line, "degree above " + std::to_string(kMaxSplineDegree));
    }
    std::string reason;
    const std::vector<double> spanKnots = knots;
    const auto spline = BSpline::Make(degree, std::move(points), std::move(knots), s.weights, &reason);
    if (!spline) {
      BadSpline(e.line, reason);
    }
    // The curve lies within its control points: one far out of reach of any
    // table is refused before it is followed.
    for (const DxfPoint& p : s.controlPoints) {
      const Placement::Vec v = place.Map(p.x, p.y, 0);
      if (!(std::fabs(v.x) * scale <= kMaxDrawingCoordinate) || !(std::fabs(v.y) * scale <= kMaxDrawingCoordinate)) {
        throw ImportFailure(kDxfTooLarge);
      }
    }
    SampleSpline(*spline, spanKnots, place, e.line);
  }

  // Moves along the curve, each knot span halved until no point of the curve
  // strays further than the tolerance from the move that replaces it.
  void SampleSpline(const BSpline& spline, const std::vector<double>& knots, const Placement& place,
                    std::size_t line) {
    // Measured on the table, before rounding: the tolerance in drawing units.
    const double tolerance = kDxfSplineTolerance / std::max(static_cast<double>(scale), 1e-9);
    auto at = [&](double u) {
      if (++splineEvaluations > kMaxSplineEvaluations) {
        BadSpline(line, "too many points to follow the curve");
      }
      const BSplinePoint s = spline.At(u);
      return place.Map(s.x, s.y, 0);
    };
    auto strays = [&](const Placement::Vec& a, const Placement::Vec& b, const Placement::Vec& m) {
      const double dx = b.x - a.x;
      const double dy = b.y - a.y;
      const double len = std::hypot(dx, dy);
      const double off = len > 0 ? std::fabs((m.x - a.x) * dy - (m.y - a.y) * dx) / len
                                 : std::hypot(m.x - a.x, m.y - a.y);
      return off > tolerance;
    };
    const double u0 = spline.DomainStart();
    const double u1 = spline.DomainEnd();
    std::vector<double> cuts{u0};
    for (double k : knots) {
      if (k > cuts.back() && k < u1) cuts.push_back(k);
    }
    cuts.push_back(u1);
    Placement::Vec p = at(u0);
    Position from = At(place, spline.At(u0).x, spline.At(u0).y);
    // Depth-first halving of each span: (start, end, depth); the end point
    // of the previous move is the start of the next.
    struct Piece {
      double a, b;
      int depth;
    };
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
      // Four quarters to start with, so that an S-bend whose middle lies on
      // its chord is not taken for a straight span.
      std::vector<Piece> stack;
      for (int q = 4; q >= 1; --q) {
        const double a = cuts[k] + (cuts[k + 1] - cuts[k]) * (q - 1) / 4;
        const double b = q == 4 ? cuts[k + 1] : cuts[k] + (cuts[k + 1] - cuts[k]) * q / 4;
        stack.push_back({a, b, 0});
      }
      while (!stack.empty()) {
        const Piece piece = stack.back();
        stack.pop_back();
        const Placement::Vec q = at(piece.b);
        const double mid = (piece.a + piece.b) / 2;
        if (piece.depth < kMaxSplineHalvings &&
            (strays(p, q, at(mid)) || strays(p, q, at((piece.a + mid) / 2)) || strays(p, q, at((mid + piece.b) / 2)))) {
          stack.push_back({mid, piece.b, piece.depth + 1});
          stack.push_back({piece.a, mid, piece.depth + 1});
          continue;
        }
        const BSplinePoint s = spline.At(piece.b);
        const Position to = At(place, s.x, s.y);
        Line(from, to);
        from = to;
        p = q;
      }
    }
  }

  void Walk(const std::vector<DxfEntity>& entities, const Affine& blocks) {
    for (const DxfEntity& e : entities) {
      ThrowIfCancelled(cancel);
      try {
        switch (e.kind) {
          case DxfEntityKind::Line: OnLine(blocks, e); break;
          case DxfEntityKind::Circle: OnCircle(blocks, e); break;
          case DxfEntityKind::Arc: OnArc(blocks, e); break;
          case DxfEntityKind::LwPolyline: OnLwPolyline(blocks, e); break;
          case DxfEntityKind::Polyline: OnPolyline(blocks, e); break;
          case DxfEntityKind::Spline: OnSpline(blocks, e); break;
          case DxfEntityKind::Insert: OnInsert(blocks, e); break;
        }
      } catch (const BadCoordinate&) {
        // Named where it is drawn: a block's entity, not the reference to it.
        throw ImportFailure(std::string(kDxfBadCoordinateAt) + EntityName(e.kind) + " at line " +
                            std::to_string(e.line) + ".");
      }
    }
  }

  // Every copy of the block: the grid turns with the insert, and its spacing
  // is not scaled.
  void OnInsert(const Affine& blocks, const DxfEntity& e) {
    const auto block = drawing->blocks.find(e.insert->block);
    if (block == drawing->blocks.end()) {
      return;  // a reference to a block the file does not hold draws nothing
    }
    const DxfPoint& base = block->second.base;
    const Affine placed = blocks * Affine::Plane(e.extrusion) * Affine::Translate(e.p0.x, e.p0.y, e.p0.z) *
                          Affine::RotateZ(e.startAngle / 180.0 * kPi);
    const Affine own = Affine::Scale(e.p1.x, e.p1.y, e.p1.z) * Affine::Translate(-base.x, -base.y, -base.z);
    for (long long row = 0; row < e.insert->rows; ++row) {
      for (long long column = 0; column < e.insert->columns; ++column) {
        const Affine grid = Affine::Translate(static_cast<double>(column) * e.insert->columnSpacing,
                                              static_cast<double>(row) * e.insert->rowSpacing, 0);
        Walk(block->second.entities, placed * grid * own);
      }
    }
  }
};

// What the walk of the drawing meets, references multiplied out, capped
// just above the limit; refuses a block that reaches itself and nesting
// deeper than the limit before anything is walked.
class ExpansionCount {
 public:
  ExpansionCount(const DxfDrawing& drawing, long long limit) : drawing(drawing), limit(limit) {}

  long long Of(const std::vector<DxfEntity>& entities, int depth) {
    if (depth > kMaxBlockDepth) {
      throw ImportFailure(kDxfTooDeep);
    }
    long long total = 0;
    for (const DxfEntity& e : entities) {
      total = Add(total, 1);
      if (e.kind != DxfEntityKind::Insert) {
        continue;
      }
      const auto block = drawing.blocks.find(e.insert->block);
      if (block == drawing.blocks.end()) {
        continue;
      }
      const long long each = OfBlock(block->first, block->second, depth + 1);
      const long long copies = std::min(e.insert->columns, limit + 1) * std::min(e.insert->rows, limit + 1);
      total = Add(total, copies > limit / std::max(each, 1LL) ? limit + 1 : copies * each);
    }
    return total;
  }

 private:
  long long Add(long long a, long long b) const { return std::min(a + b, limit + 1); }

  long long OfBlock(const std::string& name, const DxfBlock& block, int depth) {
    const auto done = counted.find(name);
    if (done != counted.end()) {
      if (done->second < 0) {
        throw ImportFailure(kDxfBlockInsertsItself);
      }
      return done->second;
    }
    counted[name] = -1;  // on the walk's path
    const long long n = Of(block.entities, depth);
    counted[name] = n;
    return n;
  }

  const DxfDrawing& drawing;
  const long long limit;
  std::map<std::string, long long> counted;  // per block; -1 while being counted
};

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) {
      std::fclose(f);
    }
  }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;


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

// The profile moved out whole (segments, flags, bounds and id), leaving
// from empty: a large cut path is not cloned segment by segment only to be
// thrown away.
Profile TakeProfile(Profile& from) {
  Profile taken;
  taken.SwapWith(from);
  return taken;
}

bool HasCut(const Profile& p) {
  for (const SegmentPtr& s : p) {
    if ((s->kind == SegmentKind::LinearMove || s->kind == SegmentKind::ArcMove) && s->Length() > 0) {
      return true;
    }
  }
  return false;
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

std::string DxfEntityLimitRefusal(const DxfDrawing& drawing, long long limit) {
  // A drawing of plain entities that passes the limit is told so, not blamed
  // on references it does not have.
  if (static_cast<long long>(drawing.entities.size()) > limit) {
    return "The dxf drawing holds more than " + std::to_string(limit) + " entities.";
  }
  ExpansionCount count(drawing, limit);
  if (count.Of(drawing.entities, 0) > limit) {
    return "The dxf drawing's block references expand to more than " + std::to_string(limit) + " entities.";
  }
  return {};
}

namespace {

// A drawing file opened to be read whole, straight into the reader's own
// buffer: a stream buffer would only copy the bytes once more, and filling
// it when the size is looked up reads the file's last block twice.
std::FILE* OpenWhole(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

}  // namespace

Profile ReadDxfEntities(std::FILE* file, float scale, std::FILE* debug, const std::atomic<bool>* cancel,
                        std::string* passedOver) {
  if (file == nullptr) {
    throw std::runtime_error(kDxfUnableToOpen);
  }
  // The file is read once, whole, and what the checks see is what the walk uses.
  // Read straight into its place: not grown (and copied) a block at a time,
  // nor cleared before it is filled.
  std::unique_ptr<char[]> text;
  std::size_t capacity = 0;
  std::size_t size = 0;
  const auto grow = [&](std::size_t wanted) {
    std::unique_ptr<char[]> more = std::make_unique_for_overwrite<char[]>(wanted);
    if (size > 0) std::memcpy(more.get(), text.get(), size);
    text = std::move(more);
    capacity = wanted;
  };
  // A file whose size is known is refused before anything is read.
  const long start = std::ftell(file);
  if (start >= 0 && std::fseek(file, 0, SEEK_END) == 0) {
    const long end = std::ftell(file);
    if (end >= 0 && static_cast<unsigned long>(end - start) > kMaxDxfFileBytes) {
      throw std::runtime_error(kDxfFileTooLarge);
    }
    if (std::fseek(file, start, SEEK_SET) != 0) {
      throw std::runtime_error(kDxfUnableToProcess);
    }
    if (end >= start) grow(static_cast<std::size_t>(end - start) + 4096);
  }
  for (;;) {
    // Room for a block at least: a file that fills what it was said to hold
    // is read on until a read comes back short.
    if (capacity - size < 4096 && capacity <= kMaxDxfFileBytes) {
      grow(std::min(size + std::max<std::size_t>(size / 2, 65536), kMaxDxfFileBytes + 1));
    }
    const std::size_t room = capacity - size;
    const std::size_t n = std::fread(text.get() + size, 1, room, file);
    size += n;
    if (size > kMaxDxfFileBytes) {
      throw std::runtime_error(kDxfFileTooLarge);
    }
    if (n < room) break;
  }
  if (std::ferror(file) != 0) {
    throw std::runtime_error(kDxfUnableToProcess);
  }
  ThrowIfCancelled(cancel);
  const DxfDrawing drawing = ReadDxfDrawing(std::string_view(text.get(), size));
  text.reset();
  ThrowIfCancelled(cancel);
  const std::string refusal = DxfEntityLimitRefusal(drawing);
  if (!refusal.empty()) {
    throw std::runtime_error(refusal);
  }
  if (passedOver != nullptr) {
    passedOver->clear();
    for (const auto& [name, count] : drawing.passedOver) {
      *passedOver += (passedOver->empty() ? "" : ", ") + name + " (" + std::to_string(count) + ")";
    }
  }
  EntityReader reader;
  reader.scale = scale;
  reader.debug = debug;
  reader.cancel = cancel;
  reader.drawing = &drawing;
  reader.Walk(drawing.entities, Affine());
  // A profile has no move: handed back as it stands, every segment would be cloned.
  return TakeProfile(reader.segments);
}

Profile ReadDxfEntities(const std::string& path, float scale, std::FILE* debug, const std::atomic<bool>* cancel) {
  FileHandle file(OpenWhole(path));
  if (!file) {
    throw std::runtime_error(kDxfUnableToOpen);
  }
  return ReadDxfEntities(file.get(), scale, debug, cancel);
}

Profile ImportDxfFile(std::FILE* file, float scale, int leadInType, int leadOutType, float leadInDistance,
                      float leadOutDistance, std::string* error, const std::atomic<bool>* cancel) {
  if (error != nullptr) {
    error->clear();
  }
  // Every way out returns this one profile, so that it is made in the
  // caller's place: Profile has no move, and a copy on the way out would
  // clone every segment of the path.
  Profile cut;
  const auto failed = [&cut, error](const std::string& text) {
    Profile none;
    cut.SwapWith(none);
    if (error != nullptr) *error = text;
  };
  if (!std::isfinite(scale) || !(scale > 0)) {
    failed(kDxfUnableToProcess);
    return cut;
  }
  const LeadIn leadIn(static_cast<LeadType>(leadInType), leadInDistance, true);
  const LeadOut leadOut(static_cast<LeadType>(leadOutType), leadOutDistance, true);
  // A debug file that cannot be created only means no debug lines.
  FileHandle debug(platform::PrepareTempFolders() ? std::fopen(LogPath("dxfdbg.txt").c_str(), "w") : nullptr);
  try {
    std::string passedOver;
    Profile drawing = ReadDxfEntities(file, scale, debug.get(), cancel, &passedOver);
    // Nothing to cut names what the drawing held instead.
    const std::string nothingToCut =
        passedOver.empty() ? std::string(kDxfNothingToCut) : kDxfNothingToCutHeld + passedOver + ".";
    // Size first: far out, a float cannot hold a small circle's radius, and
    // the circle would seem to hold nothing to cut.
    if (!WithinTable(drawing)) {
      failed(kDxfTooLarge);
      return cut;
    }
    if (!HasCut(drawing)) {
      failed(nothingToCut);
      return cut;
    }
    drawing.MergeCollinearMoves();
    ThrowIfCancelled(cancel);
    // Every box is made once here and then kept or refreshed where a step
    // changes its segment.
    Profile path = ChainDrawingSegments(std::move(drawing), SegmentBoxes::Current);
    path.Translate(-path.bounds.min);
    path.MergeCollinearMoves(SegmentBoxes::Current);
    ThrowIfCancelled(cancel);
    // Only the cut path after the leads is handed back: the steps before
    // change the parts alone, and it is built once at the end. The path's
    // boxes are current (each step above refreshed what it changed): the
    // parts keep them rather than work every arc's box out again.
    PartList parts;
    if (!parts.Build(std::move(path), cancel, CutPathRebuild::Deferred, SegmentBoxes::Current)) {
      ThrowIfCancelled(cancel);
      failed(kDxfPartsFailed);
      return cut;
    }
    parts.Reorder(true, cancel, CutPathRebuild::Deferred);
    ThrowIfCancelled(cancel);
    for (const LeadWarning& w : parts.ApplyLeads(leadIn, leadOut, CutPathRebuild::Deferred)) {
      ItemTrace("Lead: %s at %s: %s\n", w.part.c_str(), w.position.ToText().c_str(), w.detail.c_str());
    }
    // The parts are not wanted beyond this: only the path they make.
    parts.BuildCutPath();
    cut.SwapWith(parts.cutPath);
    ThrowIfCancelled(cancel);
    if (!HasCut(cut)) {
      failed(nothingToCut);
      return cut;
    }
    return cut;
  } catch (const std::bad_alloc&) {
    failed(kDxfOutOfMemory);
    return cut;
  } catch (const std::exception& e) {
    failed(e.what());
    return cut;
  }
}

Profile ImportDxfFile(const std::string& path, float scale, int leadInType, int leadOutType,
                      float leadInDistance, float leadOutDistance, std::string* error,
                      const std::atomic<bool>* cancel) {
  FileHandle file(OpenWhole(path));
  if (!file) {
    return Fail(error, kDxfUnableToOpen);
  }
  return ImportDxfFile(file.get(), scale, leadInType, leadOutType, leadInDistance, leadOutDistance, error, cancel);
}
