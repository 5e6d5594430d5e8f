// The leads of every contour of a part list, fitted around its neighbours.
#include "parts/PartList.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <iterator>
#include <string>
#include <vector>

#include "parts/Lead.h"
#include "parts/LeadFit.h"
#include "parts/PartListWork.h"

using namespace part_list;

namespace {

bool HasArc(const LeadMoves& moves) {
  for (const LeadMove& move : moves) {
    if (move.kind == LeadMove::Kind::ArcCCW) return true;
  }
  return false;
}

// A shorter lead: the lead-in limits its own distance.
void Shorten(LeadIn& lead, float maximum) { lead.LimitDistance(maximum); }
void Shorten(LeadOut& lead, float maximum) { lead.distance = std::min(lead.distance, maximum); }

// Builds a lead with add(trial) and keeps the first trial that stays on the
// scrap side: the asked type and length, then the same type shorter, then
// the other types (an arc or a tangent turns away from a near wall), and last
// no lead at all, piercing on the contour itself. exit: the contour's end
// point for a lead-out, null for a lead-in. A trial is tested on its moves
// (movesOf(trial)); only the one kept is made into segments.
template <class Lead, class MovesOf, class Add>
void FitLead(Lead lead, const Position* exit, const MovesOf& movesOf, const Add& add, const LeadObstacle& own,
             bool scrapInside, const LeadObstacle* around, const LeadObstacleIndex& neighbours, std::size_t self,
             const std::vector<LeadObstacle>& inner) {
  const bool leadIn = exit == nullptr;
  if (lead.type == LeadNone) {
    add(lead);
    return;
  }
  // One path for every lead tried on this thread, its room kept.
  thread_local LeadPath path;
  const LeadType types[] = {lead.type, LeadArc, LeadTangent, LeadPerpendicular};
  for (std::size_t t = 0; t < std::size(types); ++t) {
    if (std::find(types, types + t, types[t]) != types + t) continue;  // tried already
    float tried = -1.0f;  // the last length tried of this type
    for (float fraction : {1.0f, 0.5f, 0.25f, 0.125f}) {
      Lead trial = lead;
      trial.type = types[t];
      Shorten(trial, lead.distance * fraction);
      // Limited to the same length, the lead is the one just turned down.
      if (trial.distance == tried) continue;
      tried = trial.distance;
      const LeadMoves moves = movesOf(trial);
      // A far end beyond the contour's box tells at once; otherwise the far
      // end found is kept for the end's remaining tests.
      Point far;
      const std::optional<LeadEnd> byBox = LeadEndByBox(moves, exit, leadIn, own, scrapInside, &far);
      if (byBox == LeadEnd::Fails) continue;
      // An arc lead in a hole is mostly turned down next to its contact,
      // where the arc runs outside the hole's chord: that is looked at
      // before the lead's path is made, and before the far end's edges,
      // which would turn it down too or let it on to the same crossing.
      if (byBox != LeadEnd::Untold && scrapInside && HasArc(moves) && LeadContactCrosses(moves, exit, leadIn, own)) {
        continue;
      }
      const LeadEnd end = byBox ? *byBox : TestLeadEndBeyondBox(far, own, scrapInside);
      if (end == LeadEnd::Fails) continue;
      path.Assign(moves, exit, end != LeadEnd::Passes);
      // The neighbours the lead's box reaches and what lies in the part.
      if (LeadFits(path, leadIn, own, scrapInside, around, neighbours, self, inner, end)) {
        add(trial);
        return;
      }
    }
  }
  Lead none = lead;
  none.type = LeadNone;
  add(none);
}

// Below this many children the leads of a node are fitted on the calling
// thread alone: handing them out would cost more than it saves.
constexpr std::size_t kThreadedLeadChildren = 64;

// Segments of the contours below node, at every depth.
std::size_t SegmentsBelow(const PartTreeNode& node) {
  std::size_t segments = 0;
  for (const PartTreeNode& child : node.children) segments += child.size() + SegmentsBelow(child);
  return segments;
}

// Fits the leads of every contour below node. around is node's own contour
// as an obstacle (null for the root). Gives back the obstacles of node's
// children, which are what lies in node when its own leads are fitted: each
// contour's polygon is built once. A lead that cannot be fitted at all
// leaves its contour with the lead it had and is noted in warnings, in the
// order the contours are listed (children before their parent).
//
// With threaded set, the children of a crowded node are fitted side by side
// when there is enough work below it to pay for the worker threads.
// A child's fitting changes only its own leads and the contours below it and
// reads the obstacles of this node's children, which stay as they are, so
// the leads come out the same in any order; of several exceptions the first
// child's is passed on, as one after the other would.
std::vector<LeadObstacle> LeadsBelow(PartTreeNode& node, const LeadObstacle* around, const LeadIn& leadIn,
                                     const LeadOut& leadOut, std::vector<LeadWarning>& warnings,
                                     bool threaded = false) {
  std::vector<PartTreeNode*> children;
  for (PartTreeNode& child : node.children) children.push_back(&child);
  const bool sideBySide =
      threaded && children.size() >= kThreadedLeadChildren && SegmentsBelow(node) >= kSideBySideSegments;
  // Each child is turned and made an obstacle on its own: its polygon is
  // walked from its new start.
  std::vector<LeadObstacle> obstacles(children.size());
  ForEach(sideBySide, children.size(), [&](std::size_t i) {
    PartTreeNode& child = *children[i];
    if (child.type == PartHole && !child.empty()) child.StartAtLongestLine();
    obstacles[i] = LeadObstacle(child);
  });
  const LeadObstacleIndex neighbours(obstacles);
  const LeadObstacle* holder = node.empty() ? nullptr : around;
  // Each child's own, so that children fitted side by side write apart.
  std::vector<std::vector<LeadWarning>> childWarnings(children.size());
  const auto fit = [&](std::size_t i) {
    PartTreeNode& part = *children[i];
    std::vector<LeadWarning>& noted = childWarnings[i];
    // Its neighbours and what lies in it; the lead may cross none of them.
    const std::vector<LeadObstacle> inner = LeadsBelow(part, &obstacles[i], leadIn, leadOut, noted);
    if (part.empty() || (part.type != PartOuter && part.type != PartHole)) return;
    const bool outside = part.type == PartOuter;
    LeadIn in = leadIn;
    LeadOut out = leadOut;
    in.outside = outside;
    out.outside = outside;
    const auto note = [&](const char* which, const std::exception& e) {
      noted.push_back({part.name, part.StartPoint().XY(), std::string(which) + ": " + e.what()});
    };
    // A contour without a usable contact point keeps the leads it had.
    try {
      FitLead(
          in, nullptr, [&](const LeadIn& l) { return part.LeadInMoves(l); }, [&](const LeadIn& l) { part.AddLeadIn(l); },
          obstacles[i], !outside, holder, neighbours, i, inner);
    } catch (const std::exception& e) {
      note("lead-in", e);
    }
    try {
      // A lead-out leaves the contour where the contour ends.
      FitLead(
          out, &part.back()->end, [&](const LeadOut& l) { return part.LeadOutMoves(l); },
          [&](const LeadOut& l) { part.AddLeadOut(l); }, obstacles[i], !outside, holder, neighbours, i, inner);
    } catch (const std::exception& e) {
      note("lead-out", e);
    }
  };
  ForEach(sideBySide, children.size(), fit);
  for (std::vector<LeadWarning>& noted : childWarnings) {
    warnings.insert(warnings.end(), std::make_move_iterator(noted.begin()), std::make_move_iterator(noted.end()));
  }
  return obstacles;
}

}  // namespace

std::vector<LeadWarning> PartList::ApplyLeads(LeadIn leadIn, LeadOut leadOut, CutPathRebuild rebuild) {
  std::vector<LeadWarning> warnings;
  (void)LeadsBelow(*this, nullptr, leadIn, leadOut, warnings, true);
  if (rebuild == CutPathRebuild::Now) BuildCutPath();
  return warnings;
}
