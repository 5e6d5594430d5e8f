#pragma once
// A part: a contour to cut plus its two leads, in (torch moves from the
// pierce point onto the contour) and out (torch leaves it). The Profile base holds the contour; the
// part offers the per-part steps of the part list: kerf offset, hole
// optimizer, leads, and the contour's polygon for the containment test.
//
// Copying copies every field (contour and leads cloned); copy construction
// takes a new profile id, assignment keeps the target's.
// Thread-safety: ApplyKerf may run on a worker thread, one part per thread;
// it touches only its own part. Everything else runs on the caller's thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>


#include "core/Geometry.h"
#include "parts/Profile.h"

struct LeadIn;
struct LeadMoves;
struct LeadOut;

// Stored in work files: values fixed.
enum PartType : int32_t {
  PartOpen = 0,   // open profile
  PartOuter = 1,  // outer contour
  PartHole = 2,   // hole
};

// A place where the kerf path cannot follow the drawn contour, shown to the
// operator after the program is processed. Stored nowhere; values fixed only
// for the texts below.
enum class KerfWarningKind : int32_t {
  NarrowPlaceLeftOut = 0,  // a slot, notch or neck narrower than twice the kerf is not cut; the rest is
  ContourVanished = 1,     // a hole smaller than the kerf is not cut at all
  ContourSplit = 2,        // a neck narrower than twice the kerf divides the contour: each loop is cut whole
  OffsetFailed = 3,        // the part could not be offset and is cut without kerf
  PolygonOffsetCut = 4,    // the kerf path was remade from a polygon offset of the contour: its shape may differ
  PolygonLinesCut = 5,     // as PolygonOffsetCut, cut as the polygon offset's short lines, arcs and all
  ContourNotCut = 6,       // no kerf path of the contour keeps its distance from the part: it is not cut
};
// The text of a warning kind, in the operator's language.
const char* KerfWarningText(KerfWarningKind kind);

struct KerfWarning {
  KerfWarningKind kind = KerfWarningKind::NarrowPlaceLeftOut;
  std::string part;    // the part's name
  Point position;      // where, in program coordinates (mm)
  std::string detail;  // the offsetter's reason for OffsetFailed; empty otherwise
};

class PartProfile : public Profile {
 public:
  PartProfile() = default;
  PartProfile(const PartProfile&) = default;
  PartProfile& operator=(const PartProfile&) = default;
  ~PartProfile() override = default;
  // The copy assignment with the segments of the contour and of both leads
  // taken instead of cloned (see Profile::TakeContents).
  void TakeContents(PartProfile& other);

  // Offsets a closed contour by the kerf (clockwise contours with the
  // trimmed variant, others with the collapsing one) and moves both leads
  // with the contour's start; an open contour is left alone. Where the
  // contour is narrower than twice the kerf the crossed-over loops of the
  // offset are removed, so the path never enters the part: a narrow slot
  // drops out, a hole smaller than the kerf vanishes (no contour left), and
  // of a contour divided at a narrow neck only the loop at its start is kept
  // here (the part list cuts the others). Each such place is returned. On an
  // exception (a record that cannot be offset, or an offset that still turns
  // the contour inside out) the part is unchanged and the exception passes on.
  std::vector<KerfWarning> ApplyKerf(float kerf);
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
  // The moves AddLeadIn / AddLeadOut would make the lead of, and nothing
  // else: a lead that is only tried is not made into segments. They throw as
  // those do; a contour without segments gives no moves.
  LeadMoves LeadInMoves(const LeadIn& lead) const;
  LeadMoves LeadOutMoves(const LeadOut& lead) const;
  // Removes every segment of the contour, the leadIn and the leadOut.
  void ClearSegments();
  // Start of the contour's first segment; the origin without segments.
  Position StartPoint() const;

  std::string name;            // "part" translated plus a number
  Profile leadIn;              // from the torch-on up to the contour
  Profile leadOut;             // from the contour's end up to the torch-off
  // Last: a part tree node's own flag fills the room after it.
  int32_t type = PartOpen;     // a PartType
};

// A closed loop of a part's offset contour beyond its first, where a neck
// narrower than twice the kerf divides the contour: it is cut as a part of its own.
struct KerfExtraLoop {
  int index = -1;           // position of the part in the list
  Profile::SegmentList contour;
};

// Below this many segments in all, the kerf and the leads of a list are
// worked out on the calling thread alone: for a drawing of a few hundred
// parts, starting the worker threads, each with a fresh heap whose first
// page the system clears, takes longer than the work they would share.
inline constexpr std::size_t kSideBySideSegments = 4096;

// The kerf step of a whole part list: offsets every part, in a parallel loop
// once the parts have kSideBySideSegments segments or more; the result is the
// same either way. A part that cannot be offset keeps its contour and is
// named; every other part gets its kerf all the same.
struct KerfResult {
  bool ok = true;
  int failedIndex = -1;   // position in the list of the first part that failed
  std::string message;    // its name and the offsetter's reason
  std::vector<KerfWarning> warnings;    // every place the operator should look at, failures included
  std::vector<KerfExtraLoop> extraLoops;  // loops for the part list to add as parts
};
// A contour's Profile::SignedArea when a step before worked it out on the
// same segments; nothing when not known.
using KnownArea = std::optional<float>;
// Whether an offset contour came out turned inside out: moving a contour to
// the left of its travel by kerf lowers its signed area, so an offset whose
// Profile::SignedArea is not below areaBefore (the drawn contour's), to a
// small tolerance, or whose direction flipped, would gouge the part. Walks
// the offset's arcs only when bounds on its area cannot tell.
bool KerfTurnedInsideOut(float areaBefore, const Profile& offset, float kerf);
// knownAreas, when given, holds one entry per part; outside, when given,
// tells for each part whether it is a part's outside contour (offset outward
// whichever way it runs) or a hole (inward); without it the direction of
// each contour tells.
[[nodiscard]] KerfResult ApplyKerfToAll(const std::vector<PartProfile*>& parts, float kerf,
                                        const std::vector<KnownArea>* knownAreas = nullptr,
                                        const std::vector<bool>* outside = nullptr);
