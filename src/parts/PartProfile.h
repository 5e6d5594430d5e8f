#pragma once
// A part: one cut contour with the lead-in that brings the torch onto it and
// the lead-out that takes it off. The Profile base holds the contour; the
// part offers the per-part steps of the part list: kerf offset, hole
// optimizer, leads, and the contour's polygon for the containment test.
//
// Copying copies every field (contour and leads cloned); copy construction
// takes a new profile id, assignment keeps the target's.
// Thread-safety: ApplyKerf may run on a worker thread, one part per thread;
// it touches only its own part. Everything else runs on the caller's thread.

#include <cstdint>
#include <string>
#include <vector>

#include <clipper.hpp>

#include "core/Geometry.h"
#include "parts/Profile.h"

struct LeadIn;
struct LeadOut;

// Stored in work files: values fixed.
enum PartType : int32_t {
  PartOpen = 0,   // open profile
  PartOuter = 1,  // outer contour
  PartHole = 2,   // hole
};

// The polygon clipper works on integers: 1 mm is this many units. Every
// conversion of a contour into the clipper's coordinates goes through
// ToClipperPoint, so the scale lives here only.
inline constexpr float kClipperUnitsPerMm = 1000000.0f;

// x and y times kClipperUnitsPerMm in single precision, truncated toward zero
// (pinned to the clipper's range; not a number gives 0).
ClipperLib::IntPoint ToClipperPoint(float x, float y);

class PartProfile : public Profile {
 public:
  PartProfile() = default;
  PartProfile(const PartProfile&) = default;
  PartProfile& operator=(const PartProfile&) = default;
  ~PartProfile() override = default;

  // Offsets a closed contour by the kerf (clockwise contours with the
  // trimmed variant, others with the collapsing one) and moves both leads
  // with it; an open contour is left alone. On an exception (degenerate
  // contour, nothing left, or std::runtime_error "Contour too narrow for the
  // kerf." when the offset would cross over itself) the part is unchanged and
  // the exception passes on.
  void ApplyKerf(float kerf);
  // A hole that is one closed arc narrower than maxHoleSize and runs at the
  // cutting feed gets the feed speed percent of it (stored as -speed/100).
  void ApplyHoleOptimizer(float maxHoleSize, float speed);
  // Signed area below zero.
  bool IsClockwise() const;
  // Build the leadIn / leadOut profile from the contour; nothing when the
  // contour has no segments. A degenerate contact (zero-length first or
  // last segment) throws std::invalid_argument and leaves the lead as it was.
  void AddLeadIn(const LeadIn& lead);
  void AddLeadOut(const LeadOut& lead);
  // Removes every segment of the contour, the leadIn and the leadOut.
  void ClearSegments();
  // Start of the contour's first segment; the origin without segments.
  Position StartPoint() const;
  // The contour's polygon in the clipper's integer coordinates.
  ClipperLib::Path ClipperPath() const;

  std::string name;            // "part" translated plus a number
  int32_t type = PartOpen;     // a PartType
  Profile leadIn;              // from the torch-on up to the contour
  Profile leadOut;             // from the contour's end up to the torch-off
};

// The kerf step of a whole part list: offsets every part in a parallel loop,
// all or nothing. When any part fails, no part is changed and the result
// names the first failing part (in list order) and the reason.
struct KerfResult {
  bool ok = true;
  int failedIndex = -1;   // position in the list of the first part that failed
  std::string message;    // the offsetter's reason
};
[[nodiscard]] KerfResult ApplyKerfToAll(const std::vector<PartProfile*>& parts, float kerf);
