#include "parts/PartProfile.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <execution>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/Translation.h"
#include "parts/ClipperPath.h"
#include "parts/KerfPolygonCheck.h"
#include "parts/Lead.h"
#include "parts/OffsetLoops.h"
#include "parts/ProfileOffsetter.h"
#include "parts/ProfileSegment.h"

namespace {

// A part's outside contour cut as drawn, without the kerf: said at at.
KerfWarning CutWithoutKerfOutward(const Point& at) {
  return {KerfWarningKind::OffsetFailed, {}, at, "The kerf could not be applied outward."};
}

// How a lead moved with its contour is shortened so that it keeps the kerf
// path's distance from the drawing: its moves from keep on are drawn in
// towards contact, where it meets the kerf path, by scale (1: as it is; 0:
// nothing of it is left, and the torch comes on or goes off at contact).
struct LeadScale {
  float scale = 1.0f;
  Point contact;          // after the move with the contour
  std::size_t keep = 0;   // leading segments left as they are
};

// The result of offsetting one part, held until the whole list is done.
// A plain segment list, so that holding it draws no profile id.
struct PendingKerf {
  bool apply = false;                 // false for an open contour: nothing to change
  Profile::SegmentList segments;      // the offset contour; empty when it vanished
  bool closed = false;
  Rect bounds;
  Point displacement;                 // how far the leads move with the contour
  std::vector<KerfWarning> warnings;  // part names filled in by the caller
  std::vector<Profile::SegmentList> extraLoops;
  bool offsetRan = false;             // a closed contour with something to cut went through the offset
  bool grows = false;                 // the kerf takes the contour outward
  LeadScale leadIn, leadOut;
};

// The loop that the part's leads go on with: the one passing nearest to the
// offset start point, turned to start (and so end) there.
std::size_t LoopAtStart(std::vector<std::vector<OffsetSegment>>& loops, const Point& start) {
  std::size_t bestLoop = 0;
  std::size_t bestPiece = 0;
  float best = std::numeric_limits<float>::max();
  for (std::size_t l = 0; l < loops.size(); ++l) {
    for (std::size_t i = 0; i < loops[l].size(); ++i) {
      const float d = (loops[l][i].start - start).Length();
      if (d < best) {
        best = d;
        bestLoop = l;
        bestPiece = i;
      }
    }
  }
  std::rotate(loops[bestLoop].begin(), loops[bestLoop].begin() + static_cast<std::ptrdiff_t>(bestPiece),
              loops[bestLoop].end());
  return bestLoop;
}

// The offsetter and the copy of the drawn contour, kept per thread from one
// part to the next: lists made afresh for every contour cost more than the
// work on a short one (see RemoveInvalidLoops). Lists grown beyond
// kKerfWorkKeep bytes are let go after the part.
struct KerfWork {
  ProfileOffsetter offsetter;
  std::vector<OffsetSegment> drawn;
  CleanOffset clean;
  std::vector<KerfPrimitive> lead, leadTrial;  // a moved lead's cut, and a trial of it drawn in
  KerfPolygonCheck check;                      // of the contour at hand (ContourCheck)
  std::vector<const Profile::SegmentList*> loops;  // the kerf path's loops, to be checked
  std::vector<Point> warned;                       // where their warnings are
};
thread_local KerfWork kerfWork;
constexpr std::size_t kKerfWorkKeep = std::size_t{8} << 20;

// The arc-keeping offset of the part's contour, without changing the part;
// throws on failure. outside: whether the contour is a part's outside (true), a hole (false), or
// to be told by its direction (nothing). An outside contour takes the kerf
// outward, away from the part, whichever way it runs; a hole inward.
void ComputeArcKerf(const PartProfile& part, float kerf, const KnownArea& knownArea, std::optional<bool> outside,
                    PendingKerf& pending) {
  if (!part.closed || part.empty()) return;
  struct LetGoOfLargeLists {
    ~LetGoOfLargeLists() {
      std::size_t bytes = kerfWork.offsetter.Capacity() + kerfWork.drawn.capacity() * sizeof(OffsetSegment);
      for (const std::vector<OffsetSegment>& loop : kerfWork.clean.loops) bytes += loop.capacity() * sizeof(OffsetSegment);
      if (bytes > kKerfWorkKeep)
        kerfWork = KerfWork();
    }
  } letGo;
  ProfileOffsetter& offsetter = kerfWork.offsetter;
  offsetter.Reset(part);
  std::vector<OffsetSegment>& drawn = kerfWork.drawn;
  drawn = offsetter.Source();
  // No line or arc with a length (only rapid, vertical or degenerate moves):
  // nothing is cut beside the drawing, so nothing moves.
  if (drawn.empty()) return;
  const float areaBefore = knownArea ? *knownArea : part.SignedArea();
  const bool clockwise = areaBefore < 0.0f;
  const bool outward = outside.value_or(clockwise);
  // The offset runs to the left of the travel for a positive distance: an
  // outside contour drawn counter-clockwise, or a hole drawn clockwise, takes
  // the kerf to its right.
  const float distance = outward == clockwise ? kerf : -kerf;
  pending.offsetRan = true;
  pending.grows = (distance > 0.0f) == clockwise;
  // The leads meet the contour at its start (the last segment's end): they
  // follow that point, whatever the contour's first segment is.
  const Position reference = part.back()->end;
  auto vanish = [&] {
    if (outward) {
      // Outward there is always room: a part's outside contour that the
      // offset could not keep is cut as drawn, and named, never left out.
      pending.warnings.clear();
      pending.warnings.push_back(CutWithoutKerfOutward(reference.XY()));
      return;
    }
    // Too small for the kerf as a whole: cut nothing rather than inside out.
    const Point centre = (part.bounds.min + part.bounds.max) * 0.5f;
    pending.warnings.push_back({KerfWarningKind::ContourVanished, {}, centre, {}});
    pending.apply = true;
    pending.closed = true;
  };
  if (outward) {
    offsetter.OffsetTrimmed(distance);
  } else {
    try {
      offsetter.OffsetCollapsing(distance);
    } catch (const std::runtime_error&) {
      // Every arc of a hole used up by the kerf: the hole is smaller than it.
      if (!std::isfinite(kerf)) throw;
      vanish();
      return;
    }
  }
  const std::vector<OffsetSegment>& raw = offsetter.Result();
  CleanOffset& clean = kerfWork.clean;
  RemoveInvalidLoops(drawn, raw, distance, clean);
  // The offset contours are taken, not copied: Profile's assignment clones
  // every segment.
  Profile contour;
  if (!clean.changed) {
    Profile made = offsetter.ToProfile();
    contour.TakeContents(made);
    if (contour.empty()) throw std::runtime_error("No segments left.");
    if (KerfTurnedInsideOut(areaBefore, contour, distance)) throw std::runtime_error("Contour too narrow for the kerf.");
  } else if (clean.loops.empty()) {
    vanish();
    return;
  } else {
    const Point start = raw.empty() ? reference.XY() : raw.back().end;
    const std::size_t main = LoopAtStart(clean.loops, start);
    Profile made = ProfileOffsetter::ToProfile(clean.loops[main], true);
    contour.TakeContents(made);
    for (const Point& at : clean.removedAt) pending.warnings.push_back({KerfWarningKind::NarrowPlaceLeftOut, {}, at, {}});
    for (std::size_t l = 0; l < clean.loops.size(); ++l) {
      if (l == main) continue;
      Profile extra = ProfileOffsetter::ToProfile(clean.loops[l], true);
      pending.warnings.push_back({KerfWarningKind::ContourSplit, {}, extra.front()->start.XY(), {}});
      pending.extraLoops.push_back(std::move(extra));
    }
  }
  for (const SegmentPtr& segment : contour) {
    if (!std::isfinite(segment->end.x) || !std::isfinite(segment->end.y))
      throw std::runtime_error("Kerf offset: the offset contour is not finite.");
  }
  const Position moved = contour.back()->end;
  pending.segments.swap(contour);
  pending.closed = contour.closed;
  pending.bounds = contour.bounds;
  pending.displacement = (moved - reference).XY();
  pending.apply = true;
}

// A hole with no room for the kerf path anywhere: nothing of it is cut.
void LeaveOut(const PartProfile& part, PendingKerf& pending) {
  const bool grows = pending.grows;
  pending = PendingKerf();
  pending.offsetRan = true;
  pending.grows = grows;
  const Point centre = (part.bounds.min + part.bounds.max) * 0.5f;
  pending.warnings.push_back({KerfWarningKind::ContourVanished, {}, centre, {}});
  pending.apply = true;
  pending.closed = true;
}

// The check of one contour, made at its first need: a round hole's kerf
// path is told right without it, and a contour without leads to test needs
// it no further. It is the thread's check, taken up for this contour (one
// contour at a time per thread), and let go of after a contour that grew
// its lists beyond kKerfWorkKeep bytes.
class ContourCheck {
 public:
  ContourCheck(const PartProfile& part, float kerf, bool grows) : part_(part), kerf_(kerf), grows_(grows) {}
  ContourCheck(const ContourCheck&) = delete;
  ContourCheck& operator=(const ContourCheck&) = delete;
  ~ContourCheck() {
    if (ready_ && kerfWork.check.Bytes() > kKerfWorkKeep) kerfWork.check = KerfPolygonCheck();
  }
  const KerfPolygonCheck* operator->() { return &Get(); }
  // KeepsClear, told from the circle alone for a drawing that is one whole
  // circle (a round hole) whose check has not been made: building it would
  // cost more than the test.
  bool KeepsClear(const std::vector<KerfPrimitive>& path) {
    if (!ready_ && WholeCircle()) return KeepsClearOfCircle(path, centre_, radius_, kerf_);
    return Get().KeepsClear(path);
  }
  const KerfPolygonCheck& Get() {
    if (!ready_) {
      kerfWork.check.Reset(part_, kerf_, grows_);
      ready_ = true;
    }
    return kerfWork.check;
  }

 private:
  // Whether the drawing is one arc that starts where it ends, about a
  // centre the check reads as stored (centre_, radius_ as it reads them), well
  // within the range the check judges; the rest is left to the check.
  bool WholeCircle() {
    if (circleKnown_) return circle_;
    circleKnown_ = true;
    if (part_.size() != 1 || part_.front()->kind != SegmentKind::ArcMove) return false;
    const auto& arc = static_cast<const PSegmentArcMove&>(*part_.front());
    if (arc.start.x != arc.end.x || arc.start.y != arc.end.y) return false;
    centre_ = {arc.centre.x, arc.centre.y};
    radius_ = line_arc::Norm(line_arc::Vec{arc.end.x, arc.end.y} - centre_);
    constexpr double kWellWithin = 1.0e5;  // mm; the check judges up to 1e6
    circle_ = radius_ > 1e-6 && std::fabs(centre_.x) + radius_ < kWellWithin &&
              std::fabs(centre_.y) + radius_ < kWellWithin && kerf_ > 0 && kerf_ < kWellWithin;
    return circle_;
  }

  const PartProfile& part_;
  float kerf_;
  bool grows_;
  bool ready_ = false;
  bool circleKnown_ = false;
  bool circle_ = false;
  line_arc::Vec centre_;
  double radius_ = 0;
};

// A whole circle cut as one whole circle about its centre, the radius
// moved by the kerf: right by construction, as far as the check can tell.
bool RoundAndExact(const PartProfile& part, const PendingKerf& pending, float kerf) {
  if (part.size() != 1 || pending.segments.size() != 1 || !pending.extraLoops.empty() || !pending.warnings.empty())
    return false;
  const ProfileSegment& drawn = *part.front();
  const ProfileSegment& cut = *pending.segments.front();
  if (drawn.kind != SegmentKind::ArcMove || cut.kind != SegmentKind::ArcMove) return false;
  const Point centre = static_cast<const PSegmentArcMove&>(drawn).centre.XY();
  const Point cutCentre = static_cast<const PSegmentArcMove&>(cut).centre.XY();
  const auto same = [](const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; };
  const bool whole = same(drawn.start.XY(), drawn.end.XY()) && same(cut.start.XY(), cut.end.XY());
  if (!whole || !same(centre, cutCentre)) return false;
  const float radius = (drawn.end.XY() - centre).Length();
  const float wanted = pending.grows ? radius + kerf : radius - kerf;
  const float cutRadius = (cut.end.XY() - centre).Length();
  // Well within what the check allows: the distance and the area.
  return wanted > 0 && std::fabs(cutRadius - wanted) <= 0.005f * kerf;
}

// Holds the arc-keeping offset in pending (failed: it threw instead) to a
// polygon offset of the same contour, and puts the polygon offset's loops in
// its place where the two disagree, with a warning. False when nothing
// usable came of either (the caller passes the failure on).
bool HoldToPolygonOffset(const PartProfile& part, float kerf, ContourCheck& check, bool failed,
                         PendingKerf& pending) {
  const bool cutWithoutKerf =
      failed || std::any_of(pending.warnings.begin(), pending.warnings.end(),
                            [](const KerfWarning& w) { return w.kind == KerfWarningKind::OffsetFailed; });
  const bool leftOut = !cutWithoutKerf && pending.apply && pending.segments.empty();
  if (!cutWithoutKerf && !leftOut) {
    if (RoundAndExact(part, pending, kerf)) return true;
    std::vector<const Profile::SegmentList*>& loops = kerfWork.loops;
    loops.assign(1, &pending.segments);
    for (const Profile::SegmentList& loop : pending.extraLoops) loops.push_back(&loop);
    std::vector<Point>& warned = kerfWork.warned;
    warned.clear();
    for (const KerfWarning& w : pending.warnings) warned.push_back(w.position);
    if (check->Agrees(loops, warned)) return true;
  }
  if (check->Empty()) {
    // No room anywhere: only a hole may be left out; an outside contour
    // that has no offset at all keeps what it had.
    if (pending.grows) return !failed;
    LeaveOut(part, pending);
    return true;
  }
  // A drawing that crosses itself has no single inside for the clipper to
  // offset: the arc-keeping path stands, or the failure does.
  if (check->CrossesItself()) return !failed;
  const Position reference = part.back()->end;
  // The remade path is held to the same rule as the arc-keeping one: where
  // following the drawing's arcs took it astray, the polygon offset's own
  // chords are cut; where even they fail, nothing of the contour is.
  const auto agrees = [&check](const std::vector<KerfPolygonCheck::Loop>& made) {
    std::vector<const Profile::SegmentList*> cut;
    for (const KerfPolygonCheck::Loop& loop : made) cut.push_back(&loop.segments);
    return !made.empty() && check->Agrees(cut, {});
  };
  KerfWarningKind said = KerfWarningKind::PolygonOffsetCut;
  std::vector<KerfPolygonCheck::Loop> loops = check->Loops(reference.XY());
  if (loops.empty()) return !failed;
  if (!agrees(loops)) {
    said = KerfWarningKind::PolygonLinesCut;
    loops = check->Loops(reference.XY(), false);
    if (!agrees(loops)) {
      if (pending.grows) {
        // A part's outside is never lost: cut as drawn, and named, as
        // where the offset could not be applied outward at all.
        const bool grows = pending.grows;
        pending = PendingKerf();
        pending.offsetRan = true;
        pending.grows = grows;
        pending.warnings.push_back(CutWithoutKerfOutward(reference.XY()));
        return true;
      }
      LeaveOut(part, pending);
      pending.warnings.back().kind = KerfWarningKind::ContourNotCut;
      return true;
    }
  }
  const bool grows = pending.grows;
  pending = PendingKerf();
  pending.offsetRan = true;
  pending.grows = grows;
  pending.segments.swap(loops.front().segments);
  pending.bounds = loops.front().bounds;
  pending.closed = true;
  pending.apply = true;
  const Point start = pending.segments.back()->end.XY();
  pending.displacement = start - reference.XY();
  for (std::size_t l = 1; l < loops.size(); ++l) pending.extraLoops.push_back(std::move(loops[l].segments));
  pending.warnings.push_back({said, {}, start, {}});
  // Loops of a contour that falls apart are each cut whole, as parts of
  // their own: the places between them are narrower than twice the kerf.
  if (loops.size() > 1) pending.warnings.push_back({KerfWarningKind::ContourSplit, {}, start, {}});
  return true;
}

// The lead's segments from where it cuts to where it stops cutting:
// [first, last). A lead-in cuts after its torch comes on, a lead-out until
// its torch goes off.
std::pair<std::size_t, std::size_t> CutSpan(const Profile& lead, bool leadIn) {
  std::size_t first = 0;
  std::size_t last = lead.size();
  for (std::size_t i = 0; i < lead.size(); ++i) {
    if (leadIn && lead[i]->IsSpindleOn()) first = i + 1;
    if (!leadIn && lead[i]->IsSpindleOff()) {
      last = i;
      break;
    }
  }
  return {first, last};
}

bool Cuts(const ProfileSegment& s) { return s.kind == SegmentKind::LinearMove || s.kind == SegmentKind::ArcMove; }

Point Scaled(const Point& p, const LeadScale& fit) { return fit.contact + (p - fit.contact) * fit.scale; }

// Moves the segment's start, end and centre (an arc's) in x-y: each point p
// goes to move(p).
template <class Move>
void MoveSegment(ProfileSegment& s, const Move& move) {
  const Point start = move(s.start.XY());
  const Point end = move(s.end.XY());
  s.start.x = start.x;
  s.start.y = start.y;
  s.end.x = end.x;
  s.end.y = end.y;
  if (s.kind == SegmentKind::ArcMove) {
    auto& arc = static_cast<PSegmentArcMove&>(s);
    const Point centre = move(arc.centre.XY());
    arc.centre.x = centre.x;
    arc.centre.y = centre.y;
  }
  s.UpdateBounds();
}

// Where the moved lead meets the kerf path, and how far it is drawn in
// towards it to keep the path's distance from the drawing: as it is, then a
// half, a quarter and an eighth of it, as the lead fitting shortens a lead
// that meets a wall, and last nothing of it.
LeadScale FitMovedLead(const Profile& lead, bool leadIn, const PendingKerf& pending, ContourCheck& check) {
  LeadScale fit;
  const auto [first, last] = CutSpan(lead, leadIn);
  const Point d = pending.displacement;
  const Point exit = pending.segments.back()->end.XY();
  // What the lead cuts, moved with the contour (a lead-out starts where the
  // contour ends), and a trial of it drawn in.
  std::vector<KerfPrimitive>& drawn = kerfWork.lead;
  std::vector<KerfPrimitive>& trial = kerfWork.leadTrial;
  drawn.clear();
  Point at = leadIn ? (first < last ? lead[first]->start.XY() : Point()) : exit - d;
  std::size_t lastCut = last;
  std::size_t firstCut = last;
  std::size_t firstMove = 0;  // primitives of the first move cut
  for (std::size_t i = first; i < last; ++i) {
    const ProfileSegment& s = *lead[i];
    if (Cuts(s)) {
      AppendKerfPrimitives(s, at, d, drawn);
      lastCut = i;
      if (firstCut == last) {
        firstCut = i;
        firstMove = drawn.size();
      }
    }
    at = s.end.XY();
  }
  if (firstCut == last) return fit;
  if (leadIn) {
    fit.contact = lead[lastCut]->end.XY() + d;
  } else {
    fit.contact = exit;
    // A hole entered in the middle of its first line is finished by its
    // lead-out: that move runs along the kerf path and stays whole, or a
    // strip of the hole would be left uncut.
    const ProfileSegment& along = *lead[firstCut];
    const ProfileSegment& line = *pending.segments.front();
    if (lastCut > firstCut && along.kind == SegmentKind::LinearMove && line.kind == SegmentKind::LinearMove) {
      const Point end = along.end.XY() + d;
      const Point a = line.start.XY();
      const Point ab = line.end.XY() - a;
      const float length2 = ab.x * ab.x + ab.y * ab.y;
      const float t = length2 > 0 ? std::clamp(((end - a).x * ab.x + (end - a).y * ab.y) / length2, 0.0f, 1.0f) : 0;
      constexpr float kOnTheLine = 1e-3f;  // mm
      if ((a + ab * t - end).Length() <= kOnTheLine) {
        fit.contact = end;
        fit.keep = firstCut + 1;
        // That move runs on the path.
        drawn.erase(drawn.begin(), drawn.begin() + static_cast<std::ptrdiff_t>(firstMove));
      }
    }
  }
  if (check.KeepsClear(drawn)) return fit;
  for (const float scale : {0.5f, 0.25f, 0.125f}) {
    fit.scale = scale;
    trial.clear();
    for (const KerfPrimitive& p : drawn) trial.push_back(ScaledKerfPrimitive(p, fit.contact, scale));
    if (check.KeepsClear(trial)) return fit;
  }
  fit.scale = 0.0f;
  return fit;
}

// Offsets the part's contour without changing the part; throws on failure.
// The arc-keeping offset is held to a polygon offset of the contour, which
// is cut instead where the two disagree; the leads that move with it are
// held to the same distance from the drawing.
void ComputeKerf(const PartProfile& part, float kerf, const KnownArea& knownArea, std::optional<bool> outside,
                 PendingKerf& pending) {
  const auto fitLeads = [&](ContourCheck& check) {
    if (!pending.apply || pending.segments.empty()) return;
    pending.leadIn = FitMovedLead(part.leadIn, true, pending, check);
    pending.leadOut = FitMovedLead(part.leadOut, false, pending, check);
  };
  try {
    ComputeArcKerf(part, kerf, knownArea, outside, pending);
  } catch (const std::runtime_error&) {
    if (!pending.offsetRan || !std::isfinite(kerf)) throw;
    ContourCheck check(part, std::fabs(kerf), pending.grows);
    if (!HoldToPolygonOffset(part, std::fabs(kerf), check, true, pending)) throw;
    fitLeads(check);
    return;
  }
  if (pending.offsetRan && std::isfinite(kerf) && kerf != 0.0f) {
    ContourCheck check(part, std::fabs(kerf), pending.grows);
    (void)HoldToPolygonOffset(part, std::fabs(kerf), check, false, pending);
    fitLeads(check);
  }
}

void TranslateSegments(Profile& profile, const Point& offset) {
  // Each segment refreshes its own box as it moves.
  for (const SegmentPtr& segment : profile) segment->Translate(offset);
  if (!profile.empty()) profile.UniteSegmentBounds();
}

// Moves the lead with its contour and draws it in as fit says; a move left
// without length is dropped.
void MoveLead(Profile& lead, const Point& displacement, const LeadScale& fit) {
  if (fit.scale == 1.0f) {
    TranslateSegments(lead, displacement);
    return;
  }
  for (std::size_t i = 0; i < lead.size(); ++i) {
    if (i < fit.keep) {
      lead[i]->Translate(displacement);
    } else {
      MoveSegment(*lead[i], [&](const Point& p) { return Scaled(p + displacement, fit); });
    }
  }
  if (fit.scale == 0.0f) {
    std::size_t kept = fit.keep;
    for (std::size_t i = fit.keep; i < lead.size(); ++i) {
      const ProfileSegment& s = *lead[i];
      if (Cuts(s) && s.start.x == s.end.x && s.start.y == s.end.y) continue;
      lead[kept++] = std::move(lead[i]);
    }
    lead.resize(kept);
  }
  if (!lead.empty()) lead.UniteSegmentBounds();
}

void CommitKerf(PartProfile& part, PendingKerf& pending) {
  if (!pending.apply) return;
  if (pending.segments.empty()) {
    // A vanished contour leaves nothing to cut, leads included.
    part.ClearSegments();
    part.UpdateBounds();
    return;
  }
  // Swapping the segment lists keeps the part's id, name, type and flags.
  part.swap(pending.segments);
  part.closed = pending.closed;
  part.bounds = pending.bounds;
  MoveLead(part.leadIn, pending.displacement, pending.leadIn);
  MoveLead(part.leadOut, pending.displacement, pending.leadOut);
}

const PSegmentArcMove* AsArc(const ProfileSegment& segment) {
  return segment.kind == SegmentKind::ArcMove ? static_cast<const PSegmentArcMove*>(&segment) : nullptr;
}

// The lead builders take the direction of travel on an arc from the
// contour's orientation (outer contours clockwise, holes counter-clockwise).
// An arc that runs the other way (a concave arc of an outer contour, a bulge
// into a hole) has the scrap side towards its centre; its centre mirrored
// about the contact point gives the builders the same tangent with the
// travel and the scrap side that the arc really has.
Point LeadCentre(const PSegmentArcMove& arc, const Point& contact, bool outside) {
  const Point centre = arc.centre.XY();
  return arc.IsClockwise() == outside ? centre : contact * 2.0f - centre;
}

// The segment of one lead move, with the values a G-code document of the
// lead would give back: line -1, feed 0, z and rotary axes 0, and every point
// gone through the document's identity transform (which turns -0 into +0).
SegmentPtr LeadSegment(const LeadMove& move) {
  static const Matrix4 kIdentity;
  const Position end(move.end);
  SegmentPtr segment;
  switch (move.kind) {
    case LeadMove::Kind::Rapid: segment = std::make_unique<PSegmentRapidMove>(-1, end, 0.0f); break;
    case LeadMove::Kind::TorchOn: segment = std::make_unique<PSegmentSpindle>(-1, end, SpindleClockwise); break;
    case LeadMove::Kind::Feed: segment = std::make_unique<PSegmentLinearMove>(-1, end, 0.0f); break;
    case LeadMove::Kind::ArcCCW:
      segment = std::make_unique<PSegmentArcMove>(-1, end, Vector3(move.centre.x, move.centre.y, 0.0f),
                                                  Vector3(0.0f, 0.0f, 1.0f), 0.0f);
      break;
    case LeadMove::Kind::TorchOff: segment = std::make_unique<PSegmentSpindle>(-1, end, SpindleOff); break;
  }
  segment->Transform(kIdentity);
  return segment;
}

// The builders have already succeeded: the conversion only replaces segments.
// The lead is left open and linked, each segment with its box, and then its
// own box is taken (a lead is made for every try of every contour). An arc
// whose centre lies on its start or its end becomes the straight move it
// amounts to, as on every other way a path comes in.
void ReplaceLead(Profile& lead, const LeadMoves& moves) {
  lead.closed = false;
  lead.clear();
  lead.reserve(moves.size());
  for (const LeadMove& move : moves) lead.push_back(LeadSegment(move));
  lead.LinkSegments();
  for (SegmentPtr& segment : lead) {
    if (segment->kind != SegmentKind::ArcMove) continue;
    const auto& arc = static_cast<const PSegmentArcMove&>(*segment);
    const Vector3& c = arc.centre;
    if (!((c.x == arc.start.x && c.y == arc.start.y) || (c.x == arc.end.x && c.y == arc.end.y))) continue;
    auto line = std::make_unique<PSegmentLinearMove>(segment->line, segment->end, segment->feed);
    line->start = segment->start;
    line->UpdateBounds();
    segment = std::move(line);
  }
  lead.bounds.SetEmpty();
  for (const SegmentPtr& s : lead) lead.bounds.Grow(s->bounds);
}

}  // namespace

bool KerfTurnedInsideOut(float areaBefore, const Profile& offset, float kerf) {
  if (kerf == 0.0f) return false;
  const float tolerance = 1e-5f * std::fabs(areaBefore) + 1e-6f;
  // Most contours pass by a wide margin: bounds on the walked area tell
  // that without the walk along every arc. Anything closer is walked.
  double low = 0;
  double high = 0;
  if (std::isfinite(kerf) && areaBefore != 0.0f && std::isfinite(areaBefore) && offset.SignedAreaRange(low, high)) {
    const bool sameSide = areaBefore < 0.0f ? high < 0.0 : low > 0.0;
    const bool rightWay = kerf > 0.0f ? high <= static_cast<double>(areaBefore + tolerance)
                                      : low >= static_cast<double>(areaBefore - tolerance);
    if (sameSide && rightWay) return false;
  }
  const float after = offset.SignedArea();
  const bool flipped = (areaBefore < 0.0f) != (after < 0.0f) || (after == 0.0f && areaBefore != 0.0f);
  const bool wrongWay = kerf > 0.0f ? after > areaBefore + tolerance : after < areaBefore - tolerance;
  return flipped || wrongWay;
}

std::vector<KerfWarning> PartProfile::ApplyKerf(float kerf) {
  PendingKerf pending;
  ComputeKerf(*this, kerf, KnownArea(), std::nullopt, pending);
  CommitKerf(*this, pending);
  for (KerfWarning& w : pending.warnings) w.part = name;
  return pending.warnings;
}

const char* KerfWarningText(KerfWarningKind kind) {
  switch (kind) {
    case KerfWarningKind::NarrowPlaceLeftOut: return Translate("kerfNarrowPlaceLeftOut");
    case KerfWarningKind::ContourVanished: return Translate("kerfContourVanished");
    case KerfWarningKind::ContourSplit: return Translate("kerfContourSplit");
    case KerfWarningKind::OffsetFailed: return Translate("kerfOffsetFailed");
    case KerfWarningKind::PolygonOffsetCut: return Translate("kerfPolygonOffsetCut");
    case KerfWarningKind::PolygonLinesCut: return Translate("kerfPolygonLinesCut");
    case KerfWarningKind::ContourNotCut: return Translate("kerfContourNotCut");
  }
  return "";
}

KerfResult ApplyKerfToAll(const std::vector<PartProfile*>& parts, float kerf,
                          const std::vector<KnownArea>* knownAreas, const std::vector<bool>* outside) {
  const std::size_t n = parts.size();
  // Each part takes its offset contour as soon as it is made and lets go of
  // the drawn one, on the thread that made it: a large nest's drawn and offset
  // contours are never held side by side (their segments' pool would keep the
  // room of both for good). Only what is left to report is kept per part,
  // and only for the few parts that have any.
  struct Report {
    bool failed = false;
    std::string error;  // why the offset failed
    std::vector<KerfWarning> warnings;
    std::vector<Profile::SegmentList> extraLoops;
  };
  std::vector<std::unique_ptr<Report>> reports(n);
  std::vector<std::size_t> indexes(n);
  std::iota(indexes.begin(), indexes.end(), std::size_t{0});
  if (knownAreas != nullptr && knownAreas->size() != n) knownAreas = nullptr;
  if (outside != nullptr && outside->size() != n) outside = nullptr;
  // No exception may leave a parallel loop body: each iteration keeps its own.
  const auto compute = [&](std::size_t i) {
    const auto failed = [&](std::string error) {
      reports[i] = std::make_unique<Report>();
      reports[i]->failed = true;
      reports[i]->error = std::move(error);
    };
    PendingKerf pending;
    try {
      ComputeKerf(*parts[i], kerf, knownAreas != nullptr ? (*knownAreas)[i] : KnownArea(),
                  outside != nullptr ? std::optional<bool>((*outside)[i]) : std::nullopt, pending);
    } catch (const std::exception& e) {
      failed(e.what());
      return;
    } catch (...) {
      failed("Kerf offset failed.");
      return;
    }
    CommitKerf(*parts[i], pending);
    if (!pending.warnings.empty() || !pending.extraLoops.empty()) {
      reports[i] = std::make_unique<Report>();
      reports[i]->warnings = std::move(pending.warnings);
      reports[i]->extraLoops = std::move(pending.extraLoops);
    }
  };
  std::size_t segments = 0;
  for (const PartProfile* part : parts) segments += part->size();
  if (segments >= kSideBySideSegments) {
    std::for_each(std::execution::par, indexes.begin(), indexes.end(), compute);
  } else {
    std::for_each(indexes.begin(), indexes.end(), compute);
  }
  KerfResult result;
  for (std::size_t i = 0; i < n; ++i) {
    if (reports[i] == nullptr) continue;
    PartProfile& part = *parts[i];
    Report& report = *reports[i];
    if (report.failed) {
      // This part keeps its contour; the others keep their kerf.
      if (result.ok) {
        result.ok = false;
        result.failedIndex = static_cast<int>(i);
        result.message = part.name + ": " + report.error;
      }
      const Point at = part.empty() ? Point() : part.back()->end.XY();
      result.warnings.push_back({KerfWarningKind::OffsetFailed, part.name, at, report.error});
      continue;
    }
    for (KerfWarning& w : report.warnings) {
      w.part = part.name;
      result.warnings.push_back(std::move(w));
    }
    for (Profile::SegmentList& loop : report.extraLoops) result.extraLoops.push_back({static_cast<int>(i), std::move(loop)});
  }
  return result;
}

void PartProfile::ApplyHoleOptimizer(float maxHoleSize, float speed) {
  if (type != PartHole || size() != 1) return;
  ProfileSegment& segment = *front();
  const PSegmentArcMove* arc = AsArc(segment);
  if (arc == nullptr) return;
  if ((arc->end - arc->start).Length() >= 0.01f) return;  // not a full circle
  const float radius = arc->Radius();
  if (maxHoleSize > 2.0f * radius && segment.feed == 0.0f) segment.feed = speed / -100.0f;
}

bool PartProfile::IsClockwise() const { return SignedAreaIsNegative(); }

void PartProfile::AddLeadIn(const LeadIn& lead) {
  if (empty()) return;
  ReplaceLead(leadIn, LeadInMoves(lead));
}

void PartProfile::AddLeadOut(const LeadOut& lead) {
  if (empty()) return;
  ReplaceLead(leadOut, LeadOutMoves(lead));
}

LeadMoves PartProfile::LeadInMoves(const LeadIn& lead) const {
  LeadMoves moves;
  if (empty()) return moves;
  const Point p0 = back()->end.XY();
  const ProfileSegment& first = *front();
  if (const PSegmentArcMove* arc = AsArc(first)) {
    lead.AddToArc(p0, LeadCentre(*arc, p0, lead.outside), moves);
  } else {
    lead.AddToLine(p0, first.end.XY(), moves);
  }
  return moves;
}

LeadMoves PartProfile::LeadOutMoves(const LeadOut& lead) const {
  LeadMoves moves;
  if (empty()) return moves;
  const Point p0 = back()->end.XY();
  const ProfileSegment& first = *front();
  const ProfileSegment& last = *back();
  if (lead.outside) {
    if (const PSegmentArcMove* arc = AsArc(last)) {
      lead.AddAfterArcOutside(last.end.XY(), LeadCentre(*arc, last.end.XY(), true), moves);
    } else {
      // The last line runs from the previous segment's end; a contour of one
      // segment has only the line's own start to give it a direction.
      const Point q = size() >= 2 ? (*this)[size() - 2]->end.XY() : last.start.XY();
      lead.AddAfterLineOutside(q, last.end.XY(), moves);
    }
  } else if (const PSegmentArcMove* arc = AsArc(first)) {
    lead.AddAfterArcInside(p0, LeadCentre(*arc, p0, false), moves);
  } else {
    lead.AddAfterLineInside(p0, first.end.XY(), moves);
  }
  return moves;
}

void PartProfile::TakeContents(PartProfile& other) {
  if (this == &other) return;
  Profile::TakeContents(other);
  name = other.name;
  type = other.type;
  leadIn.TakeContents(other.leadIn);
  leadOut.TakeContents(other.leadOut);
}

void PartProfile::ClearSegments() {
  clear();
  leadIn.clear();
  leadOut.clear();
}

Position PartProfile::StartPoint() const { return empty() ? Position() : front()->start; }

ClipperLib::Path ClipperPath(const PartProfile& profile) {
  // Straight into the clipper's points: building every contour's polygon on
  // the way cost a large allocation per contour.
  ClipperLib::Path path;
  path.reserve(profile.PolygonCapacity());
  profile.VisitPolygon([&path](const Position& p) { path.push_back(ToClipperPoint(p.x, p.y)); });
  return path;
}
