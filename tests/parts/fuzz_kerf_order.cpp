// Contours from drawings and programs can be anything: the kerf step, the
// leads and the cut-order optimiser must either succeed with finite
// coordinates or refuse with an exception, and ordering never loses a part.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "parts/Lead.h"
#include "parts/PartProfile.h"
#include "parts/PartTree.h"
#include "parts/ProfileSegment.h"
#include "parts/TspSolver.h"

namespace {

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // A coordinate on a 2 m table in steps of 1/16 mm, with some exact repeats.
  float Coordinate() {
    const int v = (Byte() << 8) | Byte();
    return static_cast<float>(v % 32000 - 16000) / 16.0f;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

void CheckFinite(const Profile& p) {
  for (const SegmentPtr& s : p) {
    if (!std::isfinite(s->end.x) || !std::isfinite(s->end.y) || !std::isfinite(s->start.x) ||
        !std::isfinite(s->start.y))
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  const float kerf = static_cast<float>(in.Byte() % 40) / 8.0f - 1.0f;

  // One closed contour of up to 24 lines and arcs.
  PartProfile part;
  const int count = 1 + in.Byte() % 24;
  for (int i = 0; i < count && !in.Empty(); ++i) {
    const uint8_t kind = in.Byte();
    const Position end(in.Coordinate(), in.Coordinate(), 0, 0, 0, 0);
    if (kind & 1) {
      const Vector3 centre(in.Coordinate(), in.Coordinate(), 0);
      part.push_back(std::make_unique<PSegmentArcMove>(i, end, centre, Vector3(0, 0, (kind & 2) ? -1.0f : 1.0f), 0));
    } else {
      part.push_back(std::make_unique<PSegmentLinearMove>(i, end, 0));
    }
  }
  part.closed = true;
  part.LinkSegments();
  part.UpdateBounds();
  part.type = part.IsClockwise() ? PartOuter : PartHole;
  const bool outside = part.type == PartOuter;
  try {
    part.AddLeadIn(LeadIn(static_cast<LeadType>(in.Byte() % 4), 5, outside));
    part.AddLeadOut(LeadOut(static_cast<LeadType>(in.Byte() % 4), 5, outside));
  } catch (const std::exception&) {
  }
  CheckFinite(part.leadIn);
  CheckFinite(part.leadOut);
  try {
    part.ApplyKerf(kerf);
  } catch (const std::exception&) {
  }
  CheckFinite(part);
  CheckFinite(part.leadIn);

  // Cut order of up to 24 points: every point exactly once.
  TspSolver solver;
  const int points = static_cast<int>(in.Byte() % 25);
  for (int i = 0; i < points; ++i) solver.AddNode(TspNode(i, in.Coordinate(), in.Coordinate(), i, false));
  if (points > 0) {
    if (points <= kExhaustiveOrderLimit) {
      solver.SolveExhaustive();
    } else {
      solver.SolveHeuristic(in.Coordinate(), in.Coordinate());
    }
    std::vector<int> seen(points, 0);
    for (const TspNodePtr& node : solver.tour) ++seen[node->id];
    if (static_cast<int>(solver.tour.size()) != points) std::abort();
    for (int s : seen) {
      if (s != 1) std::abort();
    }
  }
  return 0;
}
