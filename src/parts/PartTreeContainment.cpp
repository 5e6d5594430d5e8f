// Whether one contour lies inside another: a quick test on its sketch, else the clipper.
#include "parts/PartTreeContours.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "parts/ArcWalkPolygon.h"
#include "parts/ClipperPath.h"

namespace part_tree {

// The sketch of ClipperPath(profile), point for point, without the path.
PolygonSketch SketchOf(const PartProfile& profile) {
  PolygonSketch sketch;
  profile.VisitPolygon([&sketch](const Position& p) { sketch.Add(ToClipperPoint(p.x, p.y)); });
  return sketch;
}

// ClipperPath of the contour whose polygon points are these.
ClipperLib::Path ClipperPathOf(const std::vector<Point>& points) {
  ClipperLib::Path path(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) path[i] = ToClipperPoint(points[i].x, points[i].y);
  return path;
}

PolygonSketch SketchOf(const ClipperLib::Path& path) {
  PolygonSketch sketch;
  for (const ClipperLib::IntPoint& p : path) sketch.Add(p);
  return sketch;
}

}  // namespace part_tree

// Run r starts at point r * kEdgesPerRun and the last run takes what is left; ClearlyInside relies
// on the same split.
std::vector<EdgeRun> EdgeRunsOf(const ClipperLib::Path& clip) {
  const std::size_t n = clip.size();
  std::vector<EdgeRun> runs;
  runs.reserve(EdgeRunCount(n));
  for (std::size_t first = 0; first < n; first += kEdgesPerRun) {
    const std::size_t end = std::min(n, first + kEdgesPerRun);
    EdgeRun run;
    // A run's first edge starts at the point before the run, which for run 0 is the path's last
    // point. Without that point in the box, the edge joining two runs could reach into the subject
    // unnoticed.
    run.lo = run.hi = clip[first == 0 ? n - 1 : first - 1];
    for (std::size_t i = first; i < end; ++i) {
      run.lo.X = std::min(run.lo.X, clip[i].X);
      run.lo.Y = std::min(run.lo.Y, clip[i].Y);
      run.hi.X = std::max(run.hi.X, clip[i].X);
      run.hi.Y = std::max(run.hi.Y, clip[i].Y);
    }
    runs.push_back(run);
  }
  return runs;
}

namespace part_tree {

bool ClearlyInside(const PolygonSketch& subject, const ClipperLib::Path& clip,
                   const std::vector<EdgeRun>* runs) {
  // False means undecided here, not outside. Leaving early also keeps n - 1 from wrapping on an
  // empty clip.
  if (subject.points < 3 || clip.size() < 3) return false;
  const ClipperLib::IntPoint lo = subject.lo;
  const ClipperLib::IntPoint hi = subject.hi;
  const ClipperLib::IntPoint p = subject.first;
  const std::size_t n = clip.size();
  const auto near = [&lo, &hi](const ClipperLib::IntPoint& boxLo, const ClipperLib::IntPoint& boxHi) {
    // Boxes that only touch count as near, so a shared border is left to the clipper.
    return boxLo.X <= hi.X && lo.X <= boxHi.X && boxLo.Y <= hi.Y && lo.Y <= boxHi.Y;
  };
  bool inside = false;
  // The edges ending at points first .. last, each from the point before it.
  const auto edges = [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first, j = first == 0 ? n - 1 : first - 1; i <= last; j = i++) {
      const ClipperLib::IntPoint& a = clip[j];
      const ClipperLib::IntPoint& b = clip[i];
      if (near(ClipperLib::IntPoint(std::min(a.X, b.X), std::min(a.Y, b.Y)),
               ClipperLib::IntPoint(std::max(a.X, b.X), std::max(a.Y, b.Y))))
        return false;
      // With a clip square from 0 to 10 and p at (4, 4), the edges at X = 0 and X = 10 both span Y
      // = 4, but only the one at 10 lies to the right: inside flips once and ends true.
      if ((a.Y < p.Y) != (b.Y < p.Y) && a.X > p.X) inside = !inside;
    }
    return true;
  };
  // Runs whose count does not fit clip are ignored. The call to edges has to come before inside is
  // read, since it does the counting.
  if (runs == nullptr || runs->size() != EdgeRunCount(n)) return edges(0, n - 1) && inside;
  for (std::size_t r = 0; r < runs->size(); ++r) {
    const EdgeRun& run = (*runs)[r];
    const std::size_t first = r * kEdgesPerRun;
    const std::size_t last = std::min(n, first + kEdgesPerRun) - 1;
    if (near(run.lo, run.hi)) {
      // A run's box can be near though none of its edges is, so the edges are tried singly and
      // count their own crossings.
      if (!edges(first, last)) return false;
    } else if (run.lo.X > hi.X) {
      // A far run that is not to the right needs no count: it lies left of, above or below p,
      // where the ray meets none of it.
      const ClipperLib::IntPoint& start = clip[first == 0 ? n - 1 : first - 1];
      if ((start.Y < p.Y) != (clip[last].Y < p.Y)) inside = !inside;
    }
  }
  return inside;
}

bool ClippedDifferenceIsEmpty(const ClipperLib::Path& subject, const ClipperLib::Path& clip) {
  ClipperLib::Clipper clipper;
  // Clipper does not add a closed path with fewer than three distinct points, so such a subject
  // leaves an empty difference.
  clipper.AddPath(subject, ClipperLib::ptSubject, true);
  clipper.AddPath(clip, ClipperLib::ptClip, true);
  ClipperLib::Paths solution;
  clipper.Execute(ClipperLib::ctDifference, solution, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  return solution.empty();
}

bool DifferenceIsEmpty(const ClipperLib::Path& subject, const ClipperLib::Path& clip) {
  return ClearlyInside(SketchOf(subject), clip) || ClippedDifferenceIsEmpty(subject, clip);
}

}  // namespace part_tree
