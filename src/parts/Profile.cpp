#include "parts/Profile.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <ostream>
#include <utility>

#include "core/GeometryOps.h"
#include "parts/ArcWalk.h"

namespace {

// The process-wide profile id counter; the first profile gets 1. Atomic
// because the kerf step constructs profiles on worker threads. Ids are never
// reused: the cut path carries them as line numbers and the motion controller
// finds the part to mark as cut by them.
std::atomic<int32_t> nextProfileId{1};

int32_t TakeProfileId() { return nextProfileId.fetch_add(1); }

bool IsLinearMove(const ProfileSegment& s) { return s.kind == SegmentKind::LinearMove; }

}  // namespace

Profile::Profile() : id(TakeProfileId()) {}

void Profile::RenewId() { id = TakeProfileId(); }

Profile::Profile(const Profile& other)
    : SegmentList(),
      bounds(other.bounds),
      closed(other.closed),
      enabled(other.enabled.load()),  // the flag itself: IsEnabled may be overridden
      id(TakeProfileId()) {
  reserve(other.size());
  for (const SegmentPtr& s : other) {
    push_back(s->CloneSegment());
  }
}

Profile& Profile::operator=(const Profile& other) {
  if (this == &other) {
    return *this;
  }
  // Clone first, so that a throwing clone leaves this profile as it was.
  SegmentList copies;
  copies.reserve(other.size());
  for (const SegmentPtr& s : other) {
    copies.push_back(s->CloneSegment());
  }
  closed = other.closed;
  bounds = other.bounds;
  enabled.store(other.enabled.load());
  SegmentList::operator=(std::move(copies));
  return *this;
}

void Profile::TakeContents(Profile& other) {
  if (this == &other) {
    return;
  }
  SegmentList taken;
  taken.swap(other);
  closed = other.closed;
  bounds = other.bounds;
  enabled.store(other.enabled.load());
  SegmentList::swap(taken);
}

Profile::~Profile() {
  // The segments of a part that was moved about lie all over the heap:
  // each is fetched a few segments ahead of its turn, or freeing a large
  // program would wait on memory for every one of them.
  constexpr std::size_t kAhead = 8;
  const std::size_t count = size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch((*this)[i + kAhead].get());
    (*this)[i].reset();
  }
}

void Profile::SwapWith(Profile& other) noexcept {
  SegmentList::swap(other);
  std::swap(closed, other.closed);
  std::swap(bounds, other.bounds);
  const bool mine = enabled.load();
  enabled.store(other.enabled.load());
  other.enabled.store(mine);
  std::swap(id, other.id);
}

void Profile::LinkSegments() {
  if (empty()) {
    return;
  }
  std::size_t i = 0;
  Position previous;
  if (closed) {
    previous = back()->end;
  } else {
    // The first segment of an open path has no predecessor: it has length 0.
    ProfileSegment& first = *front();
    first.start = first.end;
    first.UpdateBounds();
    previous = first.end;
    i = 1;
  }
  for (; i < size(); ++i) {
    ProfileSegment& s = *(*this)[i];
    s.start = previous;
    s.UpdateBounds();
    previous = s.end;
  }
}

void Profile::UpdateBounds() {
  bounds.SetEmpty();
  for (const SegmentPtr& s : *this) {
    s->UpdateBounds();
    bounds.Grow(s->bounds);
  }
}

void Profile::UniteSegmentBounds() {
  bounds.SetEmpty();
  for (const SegmentPtr& s : *this) bounds.Grow(s->bounds);
}

void Profile::Translate(const Point& offset) {
  // Each segment refreshes its own box as it moves.
  for (const SegmentPtr& s : *this) {
    s->Translate(offset);
  }
  UniteSegmentBounds();
}

ProfileSegment* Profile::FirstSpindleOn() const {
  for (const SegmentPtr& s : *this) {
    if (s->IsSpindleOn()) {
      return s.get();
    }
  }
  return nullptr;
}

ProfileSegment* Profile::FirstSpindleOff() const {
  for (const SegmentPtr& s : *this) {
    if (s->IsSpindleOff()) {
      return s.get();
    }
  }
  return nullptr;
}

float Profile::LengthToSpindleOff(const ProfileSegment* segment) const {
  const int from = IndexOf(segment);
  if (from < 0) {
    return 0;
  }
  float length = 0;
  for (std::size_t i = static_cast<std::size_t>(from); i < size(); ++i) {
    const ProfileSegment& s = *(*this)[i];
    if (s.IsSpindleOff()) {
      break;
    }
    length += s.Length();
  }
  return length;
}

std::vector<float> Profile::CutLengths(const SegmentList& path) {
  // Backwards: the length ahead of a segment to the next torch-off is known
  // once that of the segment after it is.
  std::vector<float> lengths;
  float ahead = 0;
  for (auto s = path.rbegin(); s != path.rend(); ++s) {
    const ProfileSegment& segment = **s;
    if (segment.IsSpindleOff()) {
      ahead = 0;
      continue;
    }
    ahead += segment.Length();
    if (segment.IsSpindleOn()) lengths.push_back(ahead);
  }
  std::reverse(lengths.begin(), lengths.end());
  return lengths;
}

void Profile::Reverse() {
  std::reverse(begin(), end());
  for (const SegmentPtr& s : *this) {
    s->Reverse();
  }
}

void Profile::MergeCollinearMoves(SegmentBoxes boxes) {
  if (empty()) {
    return;
  }
  for (std::size_t i = 1; i < size(); ++i) {
    ProfileSegment& a = *(*this)[i - 1];
    bool joined = false;
    while (i < size()) {
      const ProfileSegment& next = *(*this)[i];
      if (!IsLinearMove(a) || !IsLinearMove(next) || !a.end.NearlyEqual(next.start) ||
          !IsBetween(a.start, a.end, next.end)) {
        break;
      }
      a.end = next.end;
      erase(begin() + static_cast<std::ptrdiff_t>(i));
      joined = true;
    }
    if (joined && boxes == SegmentBoxes::Current) a.UpdateBounds();
  }
  if (boxes == SegmentBoxes::Current) {
    UniteSegmentBounds();
  } else {
    UpdateBounds();
  }
}

void Profile::StartAtLongestLine() {
  if (size() < 2) {
    return;
  }
  std::size_t longest = size();
  float longestSquared = 0;
  for (std::size_t i = 0; i < size(); ++i) {
    const ProfileSegment& s = *(*this)[i];
    if (!IsLinearMove(s)) {
      continue;
    }
    const float squared = (s.end - s.start).LengthSquared();
    if (squared > longestSquared) {
      longestSquared = squared;
      longest = i;
    }
  }
  if (longest < size() && longest > 0) {
    std::rotate(begin(), begin() + static_cast<std::ptrdiff_t>(longest), end());
  }
  UpdateBounds();
}

std::vector<Position>& Profile::SegmentPoints() {
  thread_local std::vector<Position> points;
  return points;
}

std::size_t Profile::PolygonCapacity() const {
  std::size_t arcs = 0;
  for (const SegmentPtr& s : *this) arcs += s->kind == SegmentKind::ArcMove;
  return size() + arcs * (kArcWalkSteps - 1);
}

std::vector<Position> Profile::Polygon() const {
  std::vector<Position> points;
  points.reserve(PolygonCapacity());
  for (const SegmentPtr& s : *this) s->AppendPoints(points);
  return points;
}

float Profile::SignedArea() const {
  return SignedAreaVisiting([](const Position&) {});
}

namespace {

// The walk's step along an arc and the cosines and sines its estimate takes.
struct WalkStep {
  double step, c1, s1, c63, s63, halfChordSine;
};

WalkStep MakeWalkStep(double sweep) {
  const double step = sweep / kArcWalkSteps;
  return {step, std::cos(step), std::sin(step), std::cos(step * (kArcWalkSteps - 1)),
          std::sin(step * (kArcWalkSteps - 1)), std::fabs(std::sin(step / 2))};
}

}  // namespace

bool Profile::SignedAreaEstimate(double& estimate, double& error) const {
  constexpr double kTwoPi = 6.283185307179586;
  // Within this of no turn or a full one, the walk's float sweep may wrap.
  constexpr double kWrapRadians = 0.01;
  constexpr int kSteps = kArcWalkSteps;
  if (empty()) return false;
  // Twice the area, summed as SignedArea sums it: around the polygon, from
  // the point before the first (the last segment's end).
  double sum = 0;
  double slack = 0;      // how far the walk's own points may move the sum
  double magnitude = 1;  // no coordinate of the polygon is larger
  std::size_t points = 0;
  double px = back()->end.x;
  double py = back()->end.y;
  for (const SegmentPtr& segment : *this) {
    const double ex = segment->end.x;
    const double ey = segment->end.y;
    magnitude = std::max({magnitude, std::fabs(ex), std::fabs(ey)});
    sum += px * ey - py * ex;
    ++points;
    if (segment->kind == SegmentKind::ArcMove) {
      const auto& arc = static_cast<const PSegmentArcMove&>(*segment);
      if (arc.normal.x != 0.0f || arc.normal.y != 0.0f || std::fabs(arc.normal.z) != 1.0f) return false;
      const double cx = arc.centre.x;
      const double cy = arc.centre.y;
      const double sx = arc.start.x - cx;  // the walk turns the start about the centre
      const double sy = arc.start.y - cy;
      const double ux = ex - cx;
      const double uy = ey - cy;
      const double r = std::hypot(sx, sy);
      double sweep = kTwoPi;  // start and end one point: a full turn
      if (!(arc.start.XYZ() == arc.end.XYZ())) {
        const double dz = static_cast<double>(arc.end.z) - arc.start.z;
        if (std::sqrt((ex - arc.start.x) * (ex - arc.start.x) + (ey - arc.start.y) * (ey - arc.start.y) + dz * dz) <
            2.0 * GeometryTolerance) {
          return false;
        }
        double ccw = std::atan2(sx * uy - sy * ux, sx * ux + sy * uy);
        if (ccw < 0) ccw += kTwoPi;
        // A clockwise arc is walked clockwise, by the clockwise angle.
        sweep = arc.normal.z > 0 ? ccw : kTwoPi - ccw;
        if (!(sweep > kWrapRadians && sweep < kTwoPi - kWrapRadians)) return false;
      }
      if (arc.normal.z < 0) sweep = -sweep;
      // The loop from the point before, along the exact walk to the end and
      // back: what the walked points add to the chord just summed.
      // A whole turn's steps are the same for every circle: made once for
      // each way round (most arcs of a nest are whole round holes).
      static const WalkStep kWholeTurn[2] = {MakeWalkStep(kTwoPi), MakeWalkStep(-kTwoPi)};
      const bool wholeTurn = sweep == kTwoPi || sweep == -kTwoPi;
      const WalkStep walk = wholeTurn ? kWholeTurn[sweep < 0 ? 1 : 0] : MakeWalkStep(sweep);
      const double c1 = walk.c1;
      const double s1 = walk.s1;
      const double c63 = walk.c63;
      const double s63 = walk.s63;
      const double ax = sx * c1 - sy * s1;  // the first walked point
      const double ay = sx * s1 + sy * c1;
      const double bx = sx * c63 - sy * s63;  // the last walked point
      const double by = sx * s63 + sy * c63;
      const double qx = px - cx;
      const double qy = py - cy;
      sum += (qx * ay - qy * ax) + (kSteps - 2) * r * r * s1 + (bx * uy - by * ux) + (ux * qy - uy * qx);
      // Each walked point lies within delta of its exact place: the cut to
      // 0.001 mm, the float steps' drift (well under 1e-4 of the radius
      // over the walk) and the float placement about the centre. These
      // lengths only widen the bound, whose margins dwarf the last bits of
      // a square root: no hypot is needed for them. (Coordinates from
      // floats cannot overflow or underflow a double's square.)
      const auto length = [](double x, double y) { return std::sqrt(x * x + y * y); };
      const double centreDistance = length(cx, cy);
      const double delta = 0.0015 + 1e-4 * r + 1e-6 * (centreDistance + r);
      const double chord = 2 * r * walk.halfChordSine;
      slack += delta * (2.0 * (kSteps - 1) * (chord + 2 * delta) + length(ax - qx, ay - qy) +
                        length(ux - bx, uy - by) + 2 * delta) +
               kSteps * delta * delta;
      magnitude = std::max(magnitude, centreDistance + r + 1);
      points += kSteps - 1;
    }
    px = ex;
    py = ey;
  }
  // The rounding of both sums, each term a difference of exact products.
  const double n = static_cast<double>(points);
  const double rounding = (n + 2) * n * 4 * magnitude * magnitude * 2.3e-16;
  const double bound = 2 * slack + rounding + 1e-9;
  if (!std::isfinite(sum) || !std::isfinite(bound)) return false;
  estimate = sum;
  error = bound;
  return true;
}

bool Profile::SignedAreaIsNegative() const {
  double sum = 0;
  double bound = 0;
  if (!empty() && SignedAreaEstimate(sum, bound)) {
    if (sum > bound) return false;
    if (sum < -bound) return true;
  }
  return SignedArea() < 0.0f;
}

bool Profile::SignedAreaRange(double& low, double& high) const {
  double sum = 0;
  double bound = 0;
  if (empty() || !SignedAreaEstimate(sum, bound)) return false;
  // The walked sum lies within bound of sum; its cut to float moves it by
  // at most a relative 2^-24 (or the smallest subnormal near zero). Twice
  // both covers the rounding of these few steps.
  const double lo = sum - bound;
  const double hi = sum + bound;
  constexpr double kFloatStep = 1.0 / 8388608.0;  // 2^-23
  constexpr double kTiny = 1e-44;
  low = lo - std::fabs(lo) * kFloatStep - kTiny;
  high = hi + std::fabs(hi) * kFloatStep + kTiny;
  // Beyond the float range the cut gives an infinity.
  constexpr double kFloatLimit = 1e38;
  return std::fabs(low) < kFloatLimit && std::fabs(high) < kFloatLimit;
}

std::ostream& Profile::WriteGCode(std::ostream& out) const {
  bool arcModeWritten = false;
  for (const SegmentPtr& s : *this) {
    if (!arcModeWritten && s->kind == SegmentKind::ArcMove) {
      // Arc centres are written relative to the arc's start.
      out << "G91.1\n";
      arcModeWritten = true;
    }
    const bool straight = s->kind == SegmentKind::RapidMove ||
                          s->kind == SegmentKind::LinearMove ||
                          s->kind == SegmentKind::LinearProbe;
    if (s == front() && straight) {
      // A reader starts at zero, not at this move's linked start (an open
      // path's first move starts at its own end): write every axis that is
      // not zero, or the first move would lose its height.
      SegmentPtr first = s->CloneSegment();
      first->start = Position();
      WriteSegmentGCode(out, *first) << "\n";
      continue;
    }
    WriteSegmentGCode(out, *s) << "\n";
  }
  return out;
}

int Profile::IndexOf(const ProfileSegment* segment) const {
  for (std::size_t i = 0; i < size(); ++i) {
    if ((*this)[i].get() == segment) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

float Profile::Length() const {
  float length = 0;
  for (const SegmentPtr& s : *this) {
    length += s->Length();
  }
  return length;
}

int Profile::CountCoincidentEnds() const {
  if (empty()) {
    return 0;
  }
  const Position& first = front()->end;
  int count = 0;
  for (std::size_t i = 1; i < size(); ++i) {
    if (((*this)[i]->end - first).Length() < 1e-5f) {
      ++count;
    }
  }
  return count;
}

bool Profile::SaveXml(const std::string& fileName) const {
  std::ofstream file(fileName, std::ios::out | std::ios::trunc);
  return file.is_open();
}

void Profile::FitArcs() {
  for (std::size_t i = 0; i + 1 < size(); ++i) {
    const ProfileSegment& a = *(*this)[i];
    const ProfileSegment& b = *(*this)[i + 1];
    if (!IsLinearMove(a) || !IsLinearMove(b) || !a.end.NearlyEqual(b.start) ||
        IsBetween(a.start, a.end, b.end) || (a.end.XY() - a.start.XY()).Length() >= 0.1f) {
      continue;
    }
    Point centre;
    if (!CircleCentre(a.start.XY(), a.end.XY(), b.end.XY(), centre)) {
      continue;  // no circle through three points on one line
    }
    const Vector3 normal(0, 0, IsClockwise(a.start.XY() - centre, b.end.XY() - centre) ? -1 : 1);
    const float radius = (a.start.XY() - centre).Length();
    auto arc = std::make_unique<PSegmentArcMove>(Position(a.start.XY()), Position(b.end.XY()),
                                                 Vector3(centre.x, centre.y, 0), normal, 0);
    PSegmentArcMove& fitted = *arc;
    (*this)[i] = std::move(arc);
    while (i + 1 < size()) {
      const ProfileSegment& next = *(*this)[i + 1];
      if (!IsLinearMove(next) ||
          std::fabs((next.end.XY() - centre).Length() - radius) > GeometryTolerance) {
        break;
      }
      fitted.end = next.end;
      erase(begin() + static_cast<std::ptrdiff_t>(i + 1));
    }
  }
  UpdateBounds();
}

void Profile::SplitPairAt(SegmentList& list, std::size_t& first, std::size_t& second,
                          const Point& p) {
  auto splitOne = [&list, &p](std::size_t index) {
    ProfileSegment& s = *list[index];
    const Position at(p.x, p.y, s.end.z, s.end.a, s.end.b, s.end.c);
    SegmentPtr clone = s.CloneSegment();
    clone->start = at;
    clone->UpdateBounds();
    s.end = at;
    s.UpdateBounds();
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), std::move(clone));
  };
  splitOne(first);
  if (second >= first) {
    ++second;  // the clone went in before it
  }
  ++first;  // first keeps naming its segment
  splitOne(second);
  if (first >= second) {
    ++first;
  }
  // second names the clone inserted at its old index.
}
