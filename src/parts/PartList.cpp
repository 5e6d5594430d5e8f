#include "parts/PartList.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <execution>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <thread>
#include <type_traits>
#include <ostream>
#include <utility>
#include <vector>

#include "core/StringUtils.h"
#include "core/Translation.h"
#include "parts/Lead.h"
#include "parts/LeadFit.h"
#include "parts/WorkOptions.h"

namespace {

std::string PartName(int number) { return std::string(Translate("part")) + IntToString(number, 0); }

// Parts longer than this look for their closing point through a grid of end
// points instead of comparing every pair (one long engraving would otherwise
// cost seconds).
constexpr std::size_t kDirectPairSearchLimit = 64;

// The pair (j, k) of SplitPart: of every pair j < k <= n-2 with equal end
// points, the one with the largest j and, for it, the largest k. A torch-off
// inside the part ends the search: then only the pairs of j = i0 that lie
// before it count. Returns false without a pair.
bool FindClosingPair(const Profile& part, std::size_t i0, std::size_t& pairJ, std::size_t& pairK) {
  const std::size_t n = part.size();
  if (n < 2 || i0 + 2 > n) return false;
  const std::size_t last = n - 2;  // the highest index a pair may use
  std::size_t stop = last + 1;     // first torch-off met by k, if any
  for (std::size_t k = i0 + 1; k <= last; ++k) {
    if (part[k]->IsSpindleOff()) {
      stop = k;
      break;
    }
  }
  const std::size_t jEnd = stop <= last ? i0 : last;  // highest j examined
  auto equalEnds = [&part](std::size_t a, std::size_t b) { return part[a]->end.NearlyEqual(part[b]->end); };
  // The first segment after j with a length. A pair closes a loop only from
  // there on: a point written twice, or an arc of no radius, comes back to
  // where it started without going anywhere.
  auto firstMove = [&](std::size_t j) {
    std::size_t m = j + 1;
    while (m <= last && !(part[m]->Length() > GeometryTolerance)) ++m;
    return m;
  };

  bool found = false;
  if (n <= kDirectPairSearchLimit || stop <= last) {
    for (std::size_t j = i0; j <= jEnd; ++j) {
      const std::size_t kEnd = stop <= last ? stop - 1 : last;
      for (std::size_t k = std::max(j + 1, firstMove(j)); k <= kEnd; ++k) {
        if (equalEnds(j, k)) {
          pairJ = j;
          pairK = k;
          found = true;
        }
      }
    }
    return found;
  }

  // Cells a little wider than the tolerance: equal points lie in the same or
  // a neighbouring cell.
  constexpr float kCell = 2.0f * GeometryTolerance;
  auto cellOf = [](float v) { return static_cast<int64_t>(std::floor(v / kCell)); };
  auto key = [](int64_t cx, int64_t cy) { return (static_cast<uint64_t>(cx) * 0x9E3779B97F4A7C15ull) ^ static_cast<uint64_t>(cy); };
  auto usable = [](const Position& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) < 1e12f && std::fabs(p.y) < 1e12f;
  };
  std::unordered_multimap<uint64_t, std::size_t> grid;
  grid.reserve(n);
  for (std::size_t i = i0; i <= last; ++i) {
    const Position& p = part[i]->end;
    if (usable(p)) grid.emplace(key(cellOf(p.x), cellOf(p.y)), i);
  }
  for (std::size_t j = i0; j <= jEnd; ++j) {
    const Position& p = part[j]->end;
    if (!usable(p)) continue;
    const int64_t cx = cellOf(p.x);
    const int64_t cy = cellOf(p.y);
    std::size_t bestK = 0;
    const std::size_t moved = firstMove(j);
    for (int64_t dx = -1; dx <= 1; ++dx) {
      for (int64_t dy = -1; dy <= 1; ++dy) {
        const auto range = grid.equal_range(key(cx + dx, cy + dy));
        for (auto it = range.first; it != range.second; ++it) {
          const std::size_t k = it->second;
          if (k > j && k >= moved && k > bestK && equalEnds(j, k)) bestK = k;
        }
      }
    }
    if (bestK > 0) {
      pairJ = j;
      pairK = bestK;
      found = true;
    }
  }
  return found;
}

// Comments are written as "(" text ")" lines. Text from a ";" comment may
// hold parentheses, and may be as long as a whole line: either would make the
// written file unreadable, so such text is written with brackets and cut to
// what fits on a line.
bool CommentNeedsCare(const std::string& text) {
  return text.size() + 2 > kMaxProgramLineLength || text.find_first_of("()\r\n") != std::string::npos;
}

// A comment whose text starts as the header's does ("*ZU ") and that comes
// before the first block would be read as more of the header on the next
// load (leading blanks are not kept); without its asterisk it stays a comment.
bool ReadsAsHeader(const std::string& text) { return text.rfind(kWorkOptionsTag, 0) == 0; }

std::string ReadableComment(std::string text) {
  for (char& c : text) {
    if (c == '(') c = '[';
    if (c == ')') c = ']';
    if (c == '\r' || c == '\n') c = ' ';
  }
  if (text.size() + 2 > kMaxProgramLineLength) text.resize(kMaxProgramLineLength - 2);
  return text;
}

// The segments are moved, not cloned: the part they come from is emptied
// right after.
void AppendTaken(Profile& from, std::size_t first, std::size_t last, Profile& to) {
  // The list is held as long as the part: room for exactly these, not the
  // doubling that one push at a time leaves behind.
  if (first <= last && first < from.size()) to.reserve(to.size() + (std::min(last, from.size() - 1) - first + 1));
  for (std::size_t i = first; i <= last && i < from.size(); ++i) to.push_back(std::move(from[i]));
}

// Calls visit(node) for every node below and at node with a contour
// segment, in post-order, as AllNodes (cutOrder false) or CutOrderNodes
// (true) list them; false as soon as visit returns false.
template <class Visit>
bool VisitNodes(PartTreeNode& node, bool cutOrder, Visit&& visit) {
  for (PartTreeNode& child : node.children) {
    if (cutOrder && !child.partEnabled.load()) continue;
    if (!VisitNodes(child, cutOrder, visit)) return false;
  }
  if (node.empty()) return true;
  if (cutOrder && !node.Profile::IsEnabled()) return true;
  return visit(node);
}

// VisitNodes(list, true, node) with the list's packed parts, which are the
// root's children, handed to packed before the root (when it has a contour)
// goes to node.
template <class Node, class Packed>
bool VisitCutOrder(const PartList& list, Node&& node, Packed&& packed) {
  const PackedPartList& parts = list.PackedParts();
  if (!VisitPackedParts(parts, 0, parts.size(), true, packed)) return false;
  return VisitNodes(const_cast<PartList&>(list), true, node);
}

// Appends to parent the parts of parts[first, last), each with its subtree,
// as nodes that draw their ids as copies would (a node before its
// children); keepIds gives them their packed ids instead.
void RestoreParts(const PackedPartList& parts, std::size_t first, std::size_t last, PartTreeNode& parent,
                  bool keepIds) {
  for (std::size_t i = first; i < last; i += 1 + parts[i].descendants) {
    PartTreeNode& node = parent.children.emplace_back();
    parts.Restore(parts[i], node, keepIds);
    RestoreParts(parts, i + 1, i + 1 + parts[i].descendants, node, keepIds);
  }
}

void CollectNodes(PartTreeNode& node, bool cutOrder, std::vector<PartTreeNode*>& out) {
  (void)VisitNodes(node, cutOrder, [&out](PartTreeNode& n) {
    out.push_back(&n);
    return true;
  });
}

}  // namespace

PartList::PartList(const PartList& other)
    : PartTree(other),
      preamble(other.preamble),
      cutPath(other.cutPath) {
  RestoreParts(other.packedParts, 0, other.packedParts.size(), *this, false);
}

PartList& PartList::operator=(const PartList& other) {
  if (this == &other) return *this;
  PartTree::operator=(other);
  PackedPartList().swap(packedParts);
  RestoreParts(other.packedParts, 0, other.packedParts.size(), *this, false);
  preamble = other.preamble;
  cutPath = other.cutPath;
  return *this;
}

void PartList::SwapWith(PartList& other) noexcept {
  Profile::SwapWith(other);
  std::swap(name, other.name);
  std::swap(type, other.type);
  leadIn.SwapWith(other.leadIn);
  leadOut.SwapWith(other.leadOut);
  packedParts.swap(other.packedParts);
  std::swap(box, other.box);
  children.swap(other.children);
  const bool enabled = partEnabled.load();
  partEnabled.store(other.partEnabled.load());
  other.partEnabled.store(enabled);
  preamble.SwapWith(other.preamble);
  cutPath.SwapWith(other.cutPath);
}

void PartList::AssignParts(const PartList& other) {
  if (this == &other) return;
  cutPath.clear();
  PartTree::operator=(other);
  PackedPartList().swap(packedParts);
  RestoreParts(other.packedParts, 0, other.packedParts.size(), *this, false);
  preamble = other.preamble;
}

void PartList::AssignPartsPackingOriginal(PartList& other) {
  if (this == &other) return;
  cutPath.clear();
  PackedPartList().swap(packedParts);
  other.UnpackParts();  // packed again below, with the rest
  AssignPackingOriginal(other, other.packedParts);
  preamble = other.preamble;
}

void PartList::UnpackParts() {
  if (packedParts.empty()) return;
  PackedPartList parts;
  parts.swap(packedParts);
  RestoreParts(parts, 0, parts.size(), *this, true);
}

bool PartList::Build(const Profile& program, const std::atomic<bool>* cancel, CutPathRebuild rebuild) {
  return BuildFrom(program, nullptr, cancel, rebuild);
}

bool PartList::Build(Profile&& program, const std::atomic<bool>* cancel, CutPathRebuild rebuild,
                     SegmentBoxes boxes, std::vector<KnownArea>* areas) {
  return BuildFrom(program, &program, cancel, rebuild, boxes, areas);
}

namespace {

template <class Work>
void ForEach(bool sideBySide, std::size_t n, const Work& work);

// A long program's parts are surveyed side by side, so many at a time: only
// the walked points of one batch are held.
constexpr std::size_t kSurveyBatchParts = 1024;
constexpr std::size_t kSurveyBatchSegments = 4 * kSideBySideSegments;

}  // namespace

bool PartList::BuildFrom(const Profile& program, Profile* owned, const std::atomic<bool>* cancel,
                         CutPathRebuild rebuild, SegmentBoxes boxes, std::vector<KnownArea>* areas) {
  // Each segment the parts keep is copied, or taken when the program is ours.
  const auto keep = [&program, owned](std::size_t at) {
    return owned != nullptr ? std::move((*owned)[at]) : program[at]->CloneSegment();
  };
  Clear();
  PartTreeBuilder tree(*this);
  const std::size_t n = program.size();
  // The parts are surveyed and filed one at a time until their contours have
  // as many segments as make the kerf go to the worker threads; from then on
  // finished parts wait in held (which grows, its parts staying in place)
  // until their batch is surveyed side by side.
  bool sideBySide = false;
  std::size_t contourSegments = 0;
  std::deque<PartProfile> held(1);
  std::size_t heldParts = 0;
  std::size_t heldSegments = 0;
  std::vector<const PartProfile*> surveyed;
  std::vector<float> surveyedAreas;
  // Files the held parts in the tree in their order; false when cancelled.
  // A closed contour's polygon is walked once, for its direction and for the
  // tree's containment tests.
  const auto fileHeld = [&]() {
    if (!sideBySide) {
      for (std::size_t k = 0; k < heldParts; ++k) {
        PartProfile& part = held[k];
        part.type = !part.closed ? PartOpen : (tree.Survey(part) < 0.0f ? PartOuter : PartHole);
      }
    } else {
      surveyed.clear();
      for (std::size_t k = 0; k < heldParts; ++k) surveyed.push_back(held[k].closed ? &held[k] : nullptr);
      tree.SurveyAhead(surveyed, surveyedAreas, [](std::size_t count, const std::function<void(std::size_t)>& work) {
        ForEach(true, count, work);
      });
      for (std::size_t k = 0; k < heldParts; ++k) {
        held[k].type = !held[k].closed ? PartOpen : (surveyedAreas[k] < 0.0f ? PartOuter : PartHole);
      }
    }
    if (cancel != nullptr && cancel->load()) return false;
    for (std::size_t k = 0; k < heldParts; ++k) {
      tree.Give(held[k]);
      held[k].ClearSegments();
    }
    heldParts = 0;
    heldSegments = 0;
    return true;
  };
  const auto cancelled = [&]() {
    tree.Finish();
    Clear();
    return false;
  };
  PartProfile* part = &held[0];
  // A part is collected in the room the one before it grew, not in a list
  // that doubles its way up again for every part: SplitPart gives the
  // contour and the leads lists of their exact sizes and hands the room back.
  Profile::SegmentList room;
  // The comment lines of the last segment before a part, shared with it (as
  // a copy of the segment would share them), not copied line by line: a
  // nest's every part has its comment.
  SegmentComments pendingComments;
  int counter = 2;
  part->name = PartName(1);

  std::size_t i = 0;
  for (; i < n && !program[i]->IsSpindleOn(); ++i) preamble.push_back(keep(i));

  bool inPart = false;
  // A part still lit where the program's lines run out ends there, as it
  // would at M2 or M30 (whose torch-off belongs to no line): it is cut, not
  // dropped, and its torch-off is written.
  SegmentPtr endOff;
  for (; i <= n; ++i) {
    if (i == n) {
      if (!inPart) break;
      endOff = std::make_unique<PSegmentSpindle>(0, (*part).back()->end, SpindleOff);
    }
    const ProfileSegment& s = i < n ? *program[i] : *endOff;
    if (s.kind == SegmentKind::Spindle && s.IsSpindleOn()) {
      if (inPart) {
        // The parts finished so far stay in the tree.
        if (!fileHeld()) return cancelled();
        return false;
      }
      SegmentPtr on = keep(i);
      if (part->empty()) static_cast<Profile::SegmentList&>(*part).swap(room);
      if (!pendingComments.empty()) {
        if (on->comments.empty()) {
          on->comments = std::move(pendingComments);
        } else {
          on->AppendComments(pendingComments.Lines());
        }
        pendingComments.clear();
      }
      part->push_back(std::move(on));
      inPart = true;
    } else if (s.kind == SegmentKind::Spindle) {
      if (!inPart) continue;
      part->push_back(i < n ? keep(i) : std::move(endOff));
      SplitPart(*part, room);
      if (boxes == SegmentBoxes::Current) {
        part->UniteSegmentBounds();
      } else {
        part->UpdateBounds();
      }
      contourSegments += part->size();
      heldSegments += part->size();
      ++heldParts;
      if (!sideBySide || heldParts == kSurveyBatchParts || heldSegments >= kSurveyBatchSegments) {
        if (!fileHeld()) return cancelled();
        sideBySide = contourSegments >= kSideBySideSegments;
      }
      if (heldParts == held.size()) held.emplace_back();
      part = &held[heldParts];
      part->name = PartName(counter++);
      inPart = false;
    } else if (inPart) {
      part->push_back(keep(i));
    } else if (i + 1 < n) {
      pendingComments = s.comments;
    }
  }
  if (!fileHeld()) return cancelled();
  tree.Finish();
  if (!LiftNestedParts(cancel)) {
    Clear();
    return false;
  }
  if (areas != nullptr) {
    areas->clear();
    for (const PartTreeNode* node : AllNodes()) areas->push_back(tree.SurveyedArea(node->Id()));
  }
  if (rebuild == CutPathRebuild::Now) BuildCutPath();
  return true;
}

void PartList::SplitPart(PartProfile& part) {
  Profile::SegmentList room;
  SplitPart(part, room);
}

void PartList::SplitPart(PartProfile& part, Profile::SegmentList& room) {
  const std::size_t n = part.size();
  std::size_t i0 = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (part[i]->IsSpindleOn()) {
      i0 = i;
      break;
    }
  }
  Profile contour;
  std::size_t j = 0;
  std::size_t k = 0;
  if (i0 < n && FindClosingPair(part, i0, j, k)) {
    AppendTaken(part, 0, j, part.leadIn);
    AppendTaken(part, j + 1, k, contour);
    AppendTaken(part, k + 1, n - 1, part.leadOut);
    contour.closed = true;
  } else if (n > 0) {
    AppendTaken(part, 0, 0, part.leadIn);
    if (n >= 2) AppendTaken(part, 1, n - 2, contour);
    if (n >= 2) AppendTaken(part, n - 1, n - 1, part.leadOut);
    contour.closed = false;
  }
  // The contour's segments become the part's; the part keeps its id.
  static_cast<Profile::SegmentList&>(part).swap(contour);
  part.closed = contour.closed;
  // What is left of the list the part was collected in holds only emptied
  // places: its room is handed back for the next part.
  contour.clear();
  room.swap(contour);
}

KerfResult PartList::ApplyKerf(float kerf, const std::vector<KnownArea>* areas, CutPathRebuild rebuild) {
  std::vector<PartTreeNode*> nodes = AllNodes();
  KerfResult result;
  {
    const std::vector<PartProfile*> parts(nodes.begin(), nodes.end());
    // The nesting tells a part's outside contour from a hole, whichever way
    // either was drawn: the closed contours in a part are its holes, and a
    // part lying in a hole is a part again.
    // Walked as AllNodes walks the tree: children first, empty nodes left out.
    std::vector<bool> outside;
    outside.reserve(nodes.size());
    const std::function<void(const PartTreeNode&, bool)> mark = [&](const PartTreeNode& node, bool isOutside) {
      const bool childrenOutside = node.empty() ? isOutside : (node.closed ? !isOutside : isOutside);
      for (const PartTreeNode& child : node.children) mark(child, childrenOutside);
      if (!node.empty()) outside.push_back(isOutside);
    };
    mark(*this, true);
    result = ApplyKerfToAll(parts, kerf, areas != nullptr && areas->size() == parts.size() ? areas : nullptr,
                            outside.size() == parts.size() ? &outside : nullptr);
  }
  // A contour divided at a narrow neck is cut loop by loop: each loop beyond
  // the first becomes a part of its own right after it, pierced on its path.
  int added = 0;
  for (KerfExtraLoop& extra : result.extraLoops) {
    if (extra.index < 0 || static_cast<std::size_t>(extra.index) >= nodes.size() || extra.contour.empty()) continue;
    PartTreeNode* node = nodes[static_cast<std::size_t>(extra.index)];
    PartTreeNode* parent = this;
    if (FindById(node->Id(), &parent) == nullptr) continue;
    PartProfile loop;
    loop.name = node->name + "." + std::to_string(++added);
    loop.type = node->type;
    static_cast<Profile::SegmentList&>(loop).swap(extra.contour);
    loop.closed = true;
    loop.LinkSegments();
    loop.UpdateBounds();
    const Position start = loop.back()->end;
    loop.leadIn.push_back(std::make_unique<PSegmentSpindle>(-1, start, SpindleClockwise));
    loop.leadOut.push_back(std::make_unique<PSegmentSpindle>(-1, start, SpindleOff));
    loop.leadIn.LinkSegments();
    loop.leadOut.LinkSegments();
    auto at = std::find_if(parent->children.begin(), parent->children.end(),
                           [node](const PartTreeNode& c) { return &c == node; });
    if (at == parent->children.end()) continue;
    parent->children.insert(std::next(at), PartTreeNode(loop));
    parent->box.Grow(loop.bounds);
  }
  // The torch-on stays where the offset lead-in put it: the cut path's own
  // rapid move takes the torch there. (Moving the first part's torch-on to
  // where the preamble ended would pierce a hole that is cut first somewhere
  // on its part's lead and bend its first move.)
  // The list of nodes goes before the path is made: on a large nest it is
  // held at the load's highest point otherwise.
  std::vector<PartTreeNode*>().swap(nodes);
  if (rebuild == CutPathRebuild::Now) BuildCutPath();
  return result;
}

void PartList::ApplyHoleOptimizer(float maxHoleSize, float speed, CutPathRebuild rebuild) {
  for (PartTreeNode* node : AllNodes()) node->ApplyHoleOptimizer(maxHoleSize, speed);
  if (rebuild == CutPathRebuild::Now) BuildCutPath();
}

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

#if defined(__SANITIZE_THREAD__)
#define ZU_THREAD_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZU_THREAD_CHECKER 1
#endif
#endif

// Calls work(i) for every i below n, spread over the processor's threads.
// work must not throw.
template <class Work>
void OnEveryThread(std::size_t n, const Work& work) {
#ifndef ZU_THREAD_CHECKER
  // On the pool of worker threads that the kerf step uses too: threads made
  // afresh for each import each cost a stack and a heap of their own.
  std::vector<std::size_t> indexes(n);
  std::iota(indexes.begin(), indexes.end(), std::size_t{0});
  std::for_each(std::execution::par, indexes.begin(), indexes.end(), work);
#else
  // The thread checker cannot see into the task library's workers: plain
  // threads stand in for them, so that what the work shares is still checked.
  const std::size_t threads = std::min<std::size_t>(n, std::max(1u, std::thread::hardware_concurrency()));
  std::atomic<std::size_t> next{0};
  const auto run = [&] {
    for (std::size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) work(i);
  };
  std::vector<std::jthread> helpers;
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(run);
  run();
#endif
}

// work(i) for every i below n: in order on this thread, or side by side. Of
// several exceptions the one of the lowest i is passed on, as one after the
// other would.
template <class Work>
void ForEach(bool sideBySide, std::size_t n, const Work& work) {
  if (!sideBySide) {
    for (std::size_t i = 0; i < n; ++i) work(i);
    return;
  }
  // No exception may leave a parallel loop body: each i keeps its own.
  std::vector<std::exception_ptr> failures(n);
  OnEveryThread(n, [&](std::size_t i) {
    try {
      work(i);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

// Fits the leads of every contour below node. around is node's own contour
// as an obstacle (null for the root). Gives back the obstacles of node's
// children, which are what lies in node when its own leads are fitted: each
// contour's polygon is built once.
//
// With threaded set, the children of a crowded node are fitted side by side
// when there is enough work below it to pay for the worker threads.
// A child's fitting changes only its own leads and the contours below it and
// reads the obstacles of this node's children, which stay as they are, so
// the leads come out the same in any order; of several exceptions the first
// child's is passed on, as one after the other would.
std::vector<LeadObstacle> LeadsBelow(PartTreeNode& node, const LeadObstacle* around, const LeadIn& leadIn,
                                     const LeadOut& leadOut, bool threaded = false) {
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
  const auto fit = [&](std::size_t i) {
    PartTreeNode& part = *children[i];
    // Its neighbours and what lies in it; the lead may cross none of them.
    const std::vector<LeadObstacle> inner = LeadsBelow(part, &obstacles[i], leadIn, leadOut);
    if (part.empty() || (part.type != PartOuter && part.type != PartHole)) return;
    const bool outside = part.type == PartOuter;
    LeadIn in = leadIn;
    LeadOut out = leadOut;
    in.outside = outside;
    out.outside = outside;
    // A contour without a usable contact point keeps the leads it had.
    try {
      FitLead(
          in, nullptr, [&](const LeadIn& l) { return part.LeadInMoves(l); }, [&](const LeadIn& l) { part.AddLeadIn(l); },
          obstacles[i], !outside, holder, neighbours, i, inner);
    } catch (const std::exception&) {
    }
    try {
      // A lead-out leaves the contour where the contour ends.
      FitLead(
          out, &part.back()->end, [&](const LeadOut& l) { return part.LeadOutMoves(l); },
          [&](const LeadOut& l) { part.AddLeadOut(l); }, obstacles[i], !outside, holder, neighbours, i, inner);
    } catch (const std::exception&) {
    }
  };
  ForEach(sideBySide, children.size(), fit);
  return obstacles;
}

}  // namespace

void PartList::ApplyLeads(LeadIn leadIn, LeadOut leadOut, CutPathRebuild rebuild) {
  UnpackParts();
  (void)LeadsBelow(*this, nullptr, leadIn, leadOut, true);
  if (rebuild == CutPathRebuild::Now) BuildCutPath();
}

void PartList::Reorder(bool optimise, const std::atomic<bool>* cancel, CutPathRebuild rebuild) {
  UnpackParts();
  if (optimise) {
    // Cancelled ordering reorders nothing; the present order stays.
    (void)OrderChildren(cancel);
  }
  ClassifyChildren();
  if (rebuild == CutPathRebuild::Now) BuildCutPath();
}

namespace {

// Segments of the cut path through the nodes: the rapid move to each pierce
// point, then lead-in, contour and lead-out.
std::size_t CutPathSegmentCount(const std::vector<PartTreeNode*>& nodes) {
  std::size_t segments = 0;
  for (const PartTreeNode* node : nodes) segments += 1 + node->leadIn.size() + node->size() + node->leadOut.size();
  return segments;
}

template <class T>
bool SameBits(const T& a, const T& b) {
  static_assert(std::is_trivially_copyable_v<T>);
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// A part's lead-in, contour and lead-out as the cut path reads them: a
// node's own lists, or lists made from a packed part's segments in the
// caller's room, the caller's to take.
class PartSegments {
 public:
  explicit PartSegments(PartTreeNode& node) : id(node.Id()), own(true), lists{&node.leadIn, &node, &node.leadOut} {}
  // room: lists kept from part to part, whose segments the next part's are
  // made over where they are still there.
  PartSegments(const PackedPart& part, std::array<Profile::SegmentList, 3>& room)
      : id(part.id), own(false), lists{&room[0], &room[1], &room[2]} {
    part.Unpack(room[0], room[1], room[2]);
  }
  PartSegments(const PartSegments&) = delete;
  PartSegments& operator=(const PartSegments&) = delete;

  const int32_t id;
  const bool own;  // the lists are the node's own
  // Lead-in, contour, lead-out.
  std::array<Profile::SegmentList*, 3> lists{};
};

// Where the cut path's rapid move takes the torch for the part.
Position PiercePoint(const Profile::SegmentList& leadIn, const Profile::SegmentList& contour) {
  return leadIn.empty() ? contour.front()->start : leadIn.front()->end;
}
Position PiercePoint(const PartSegments& part) { return PiercePoint(*part.lists[0], *part.lists[1]); }

// Where the part's part of the cut path ends.
Position CutPathEnd(const Profile::SegmentList& leadIn, const Profile::SegmentList& contour,
                    const Profile::SegmentList& leadOut) {
  if (!leadOut.empty()) return leadOut.back()->end;
  if (!contour.empty()) return contour.back()->end;
  if (!leadIn.empty()) return leadIn.back()->end;
  return PiercePoint(leadIn, contour);
}
Position CutPathEnd(const PartTreeNode& node) { return CutPathEnd(node.leadIn, node, node.leadOut); }

std::size_t OwnSegmentCount(const PartTreeNode& node) {
  return node.leadIn.size() + node.size() + node.leadOut.size();
}
// Read without unpacking the part.
std::size_t OwnSegmentCount(const PackedPart& part) {
  return part.LeadInSize() + part.ContourSize() + part.LeadOutSize();
}

// Where the segments of a part's run of the cut path come from.
enum class PathSegments {
  Copied,  // new copies of the part's segments: the part keeps its own
  Taken,   // the part's own segments, moved: the part is emptied next
  // New copies, and the part's own segment whose start is, to the bit, where
  // the path links it takes the part's id and a fresh box as its copy does:
  // a built list's parts read (and are saved) as its cut path's segments.
  CopiedMarkingParts,
};

// Hands put each segment of the node's part of the cut path in order: the
// rapid move to the pierce point, then lead-in, contour and lead-out, as
// from gives them, each carrying the part's id, linked as LinkSegments links
// an open path from previous (with first set, the rapid move starts at its
// own end) and boxed (a part's box may be stale: Build leaves the boxes as
// the program had them, and Reverse leaves an arc's alone).
template <class Put>
void NodeCutPathSegments(PartSegments& part, PathSegments from, bool first, Position previous, Put&& put) {
  const int32_t id = part.id;
  // Segments made from a packed node are nobody's but the path's.
  if (!part.own) from = PathSegments::Taken;
  const auto link = [&](SegmentPtr segment) {
    segment->start = first ? segment->end : previous;
    segment->UpdateBounds();
    previous = segment->end;
    first = false;
    put(std::move(segment));
  };
  link(std::make_unique<PSegmentRapidMove>(id, PiercePoint(part), 0.0f));
  for (Profile::SegmentList* piece : part.lists) {
    for (SegmentPtr& s : *piece) {
      if (from == PathSegments::CopiedMarkingParts && SameBits(s->start, previous)) {
        s->line = id;
        s->UpdateBounds();
        previous = s->end;
        put(s->CloneSegment());  // linked and boxed already
        continue;
      }
      SegmentPtr segment = from == PathSegments::Taken ? std::move(s) : s->CloneSegment();
      segment->line = id;
      link(std::move(segment));
    }
  }
}

// Hands add each segment of the cut path through the nodes in order (see
// NodeCutPathSegments); the first segment of all starts at its own end.
template <class Add>
void MakeCutPathSegments(const std::vector<PartTreeNode*>& nodes, PathSegments from, Add&& add) {
  bool first = true;
  Position previous;
  for (PartTreeNode* node : nodes) {
    PartSegments part(*node);
    NodeCutPathSegments(part, from, first, previous, [&](SegmentPtr segment) {
      previous = segment->end;
      add(std::move(segment));
    });
    first = false;
  }
}

// Writes a program's segments one after the other as one continuous
// program: a segment whose start is not where the one before it ended (the
// first of all, and the first of the cut path, which starts at its own end)
// is written from where the reader really is, so that every axis that
// changes is written.
class ProgramText {
 public:
  explicit ProgramText(std::string& out) : out(out) {}

  // cutPathFront: the segment is the first of the cut path.
  void Add(const ProfileSegment& segment, bool cutPathFront) {
    const ProfileSegment* s = &segment;
    // The cut path's rapid move to the first pierce point usually repeats
    // the program's own last move: written again it would join the
    // preamble at the next load and the file would grow with every save.
    if (cutPathFront && moved && s->kind == SegmentKind::RapidMove && s->end == previous && s->comments.empty()) {
      return;
    }
    if (!arcModeWritten && s->kind == SegmentKind::ArcMove) {
      out += "G91.1\n";  // arc centres are written relative to the start
      arcModeWritten = true;
    }
    // The segment words carry no feed: a programmed feed is written as its
    // own F line where it changes, so a reload cuts at the same speed. A
    // negative feed is the hole optimizer's, which the load applies again
    // from the header.
    const bool fed = s->kind == SegmentKind::LinearMove || s->kind == SegmentKind::LinearProbe ||
                     s->kind == SegmentKind::ArcMove;
    if (fed && s->feed >= 0 && s->feed != readerFeed) {
      char number[64];
      const auto end = std::to_chars(number, number + sizeof number, s->feed, std::chars_format::fixed);
      out += 'F';
      out.append(number, end.ptr);
      out += '\n';
      readerFeed = s->feed;
    }
    const bool straight = s->kind == SegmentKind::RapidMove || s->kind == SegmentKind::LinearMove ||
                          s->kind == SegmentKind::LinearProbe;
    const bool fromHere = straight && !(s->start == previous);
    const bool careful = std::any_of(s->comments.begin(), s->comments.end(), CommentNeedsCare) ||
                         (!blockWritten && std::any_of(s->comments.begin(), s->comments.end(), ReadsAsHeader));
    if (fromHere || careful) {
      SegmentPtr copy = s->CloneSegment();
      if (fromHere) copy->start = previous;
      std::vector<std::string> texts = copy->comments;
      for (std::string& text : texts) {
        if (!blockWritten && ReadsAsHeader(text)) text.erase(0, 1);
        text = ReadableComment(text);
      }
      copy->comments = std::move(texts);
      AppendSegmentGCode(out, *copy);
      out += '\n';
    } else {
      AppendSegmentGCode(out, *s);
      out += '\n';
    }
    blockWritten = true;
    if (straight || s->kind == SegmentKind::ArcMove) {
      previous = s->end;
      moved = true;
    }
  }

 private:
  std::string& out;
  Position previous;     // a reader starts at zero
  float readerFeed = 0;  // a reader starts without a feed
  bool arcModeWritten = false;
  bool moved = false;
  bool blockWritten = false;
};

}  // namespace

void PartList::BuildCutPath() {
  const std::vector<PartTreeNode*> nodes = CutOrderNodes();
  // The old path goes first: a large path is never held twice.
  cutPath.clear();
  // Each node's place in the path is known beforehand, as is where the path
  // stands before it (where the node before it ends): the nodes' parts of
  // the path are then made side by side on a large list.
  std::vector<std::size_t> places(nodes.size());
  std::size_t total = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    places[i] = total;
    total += 1 + OwnSegmentCount(*nodes[i]);
  }
  // Sized once: grown a segment at a time, the list of a large nest was
  // moved to new memory again and again.
  cutPath.resize(total);
  const auto make = [&](std::size_t i) {
    SegmentPtr* slot = cutPath.data() + places[i];
    const Position from = i == 0 ? Position() : CutPathEnd(*nodes[i - 1]);
    PartSegments part(*nodes[i]);
    NodeCutPathSegments(part, PathSegments::CopiedMarkingParts, i == 0, from,
                        [&slot](SegmentPtr segment) { *slot++ = std::move(segment); });
  };
  try {
    ForEach(total >= kSideBySideCutPathSegments, nodes.size(), make);
  } catch (...) {
    cutPath.clear();  // no path with holes in it
    throw;
  }
  cutPath.closed = false;
}

Profile PartList::TakeCutPath() {
  const std::vector<PartTreeNode*> nodes = CutOrderNodes();
  Profile path;
  path.reserve(CutPathSegmentCount(nodes));
  MakeCutPathSegments(nodes, PathSegments::Taken, [&path](SegmentPtr segment) { path.push_back(std::move(segment)); });
  path.closed = false;
  Clear();
  return path;
}

void PartList::MakeCutPath(Profile::SegmentList& path) const {
  path.clear();
  path.reserve(CutPathSize());
  // The parts are visited, not listed, and a packed one is made again a
  // part at a time: the path is the only thing held whole.
  bool first = true;
  Position previous;
  std::array<Profile::SegmentList, 3> room;
  const auto add = [&](PartSegments& part) {
    NodeCutPathSegments(part, PathSegments::Copied, first, previous, [&](SegmentPtr segment) {
      previous = segment->end;
      path.push_back(std::move(segment));
    });
    first = false;
    return true;
  };
  (void)VisitCutOrder(
      *this,
      [&](PartTreeNode& node) {
        PartSegments part(node);
        return add(part);
      },
      [&](const PackedPart& packed) {
        PartSegments part(packed, room);
        return add(part);
      });
}

std::size_t PartList::CutPathSize() const {
  // Counted as the parts are visited: a save asks for it, and a list of
  // every node would be held beside the program for nothing.
  std::size_t segments = 0;
  const auto count = [&segments](const auto& part) {
    segments += 1 + OwnSegmentCount(part);
    return true;
  };
  (void)VisitCutOrder(*this, count, count);
  return segments;
}

void PartList::Clear() {
  PackedPartList().swap(packedParts);
  preamble.clear();
  cutPath.clear();
  ClearAll();
}

void PartList::AppendGCode(std::string& out) const {
  ProgramText text(out);
  for (const SegmentPtr& s : preamble) text.Add(*s, false);
  for (std::size_t i = 0; i < cutPath.size(); ++i) text.Add(*cutPath[i], i == 0);
}

void PartList::AppendGCodeOfParts(std::string& out) const {
  (void)AppendGCodeOfParts(out, std::numeric_limits<std::size_t>::max(), {});
}

bool PartList::AppendGCodeOfParts(std::string& out, std::size_t blockBytes,
                                  const std::function<bool(std::string&)>& takeBlock) const {
  ProgramText text(out);
  const auto blockFull = [&] { return out.size() >= blockBytes && !takeBlock(out); };
  for (const SegmentPtr& s : preamble) {
    text.Add(*s, false);
    if (blockFull()) return false;
  }
  // The path is never held: each segment is written as the cut path would
  // hold it. The part's own segment serves where its start is, to the bit,
  // the one the path links it to (the id and box it lacks are not written);
  // elsewhere a copy with the linked start is written and dropped.
  bool front = true;
  Position previous;
  // False when the writing stops.
  const auto write = [&](const ProfileSegment& s) {
    text.Add(s, front);
    previous = s.end;
    front = false;
    return !blockFull();
  };
  const auto writePart = [&](const PartSegments& part) {
    const int32_t id = part.id;
    PSegmentRapidMove rapid(id, PiercePoint(part), 0.0f);
    rapid.start = front ? rapid.end : previous;
    if (!write(rapid)) return false;
    for (const Profile::SegmentList* piece : part.lists) {
      for (const SegmentPtr& s : *piece) {
        if (std::memcmp(&s->start, &previous, sizeof(Position)) == 0) {
          if (!write(*s)) return false;
        } else {
          SegmentPtr copy = s->CloneSegment();
          copy->start = previous;
          copy->line = id;
          if (!write(*copy)) return false;
        }
      }
    }
    return true;
  };
  // The parts are visited, not listed: a list of them all would be held
  // beside the program while its text is made. A packed part is made again
  // a part at a time.
  std::array<Profile::SegmentList, 3> room;
  return VisitCutOrder(
      *this, [&](PartTreeNode& node) { return writePart(PartSegments(node)); },
      [&](const PackedPart& packed) { return writePart(PartSegments(packed, room)); });
}

std::ostream& PartList::WriteGCode(std::ostream& out) const {
  std::string text;
  AppendGCode(text);
  return out << text;
}

std::vector<PartTreeNode*> PartList::AllNodes() {
  UnpackParts();  // the nodes handed out may be changed
  std::vector<PartTreeNode*> nodes;
  CollectNodes(*this, false, nodes);
  return nodes;
}

std::vector<PartTreeNode*> PartList::CutOrderNodes() {
  UnpackParts();  // as AllNodes
  std::vector<PartTreeNode*> nodes;
  CollectNodes(*this, true, nodes);
  return nodes;
}
