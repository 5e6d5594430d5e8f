// A part list: its copies, the split of a program into parts, the kerf and the hole optimizer.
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
#include "parts/PartListWork.h"
#include "parts/WorkOptions.h"

using namespace part_list;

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

// The segments are moved, not cloned: the part they come from is emptied
// right after.
void AppendTaken(Profile& from, std::size_t first, std::size_t last, Profile& to) {
  // The list is held as long as the part: room for exactly these, not the
  // doubling that one push at a time leaves behind.
  if (first <= last && first < from.size()) to.reserve(to.size() + (std::min(last, from.size() - 1) - first + 1));
  for (std::size_t i = first; i <= last && i < from.size(); ++i) to.push_back(std::move(from[i]));
}

void CollectNodes(PartTreeNode& node, bool cutOrder, std::vector<PartTreeNode*>& out) {
  (void)VisitParts(NodeTree(), &node, cutOrder, [&out](PartTreeNode* n) {
    out.push_back(n);
    return true;
  });
}

}  // namespace

PartList::PartList(const PartList& other) : PartTree(other), preamble(other.preamble) {}

PartList& PartList::operator=(const PartList& other) {
  if (this == &other) return *this;
  cutPath.clear();
  PartTree::operator=(other);
  preamble = other.preamble;
  return *this;
}

void PartList::SwapWith(PartList& other) noexcept {
  Profile::SwapWith(other);
  std::swap(name, other.name);
  std::swap(type, other.type);
  leadIn.SwapWith(other.leadIn);
  leadOut.SwapWith(other.leadOut);
  std::swap(box, other.box);
  children.swap(other.children);
  const bool enabled = partEnabled.load();
  partEnabled.store(other.partEnabled.load());
  other.partEnabled.store(enabled);
  preamble.SwapWith(other.preamble);
  cutPath.SwapWith(other.cutPath);
}

void PartList::AssignPartsPackingOriginal(PartList& other, PackedPartList& into) {
  if (this == &other) return;
  cutPath.clear();
  AssignPackingOriginal(other, into);
  preamble = other.preamble;
}

bool PartList::Build(const Profile& program, const std::atomic<bool>* cancel, CutPathRebuild rebuild) {
  return BuildFrom(program, nullptr, cancel, rebuild);
}

bool PartList::Build(Profile&& program, const std::atomic<bool>* cancel, CutPathRebuild rebuild,
                     SegmentBoxes boxes, std::vector<KnownArea>* areas) {
  return BuildFrom(program, &program, cancel, rebuild, boxes, areas);
}

namespace {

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
      const bool childrenOutside = node.ChildrenAreOutside(isOutside);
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

void PartList::Reorder(bool optimise, const std::atomic<bool>* cancel, CutPathRebuild rebuild) {
  if (optimise) {
    // Cancelled ordering reorders nothing; the present order stays.
    (void)OrderChildren(cancel);
  }
  ClassifyChildren();
  if (rebuild == CutPathRebuild::Now) BuildCutPath();
}

std::vector<PartTreeNode*> PartList::AllNodes() {
  std::vector<PartTreeNode*> nodes;
  CollectNodes(*this, false, nodes);
  return nodes;
}

std::vector<PartTreeNode*> PartList::CutOrderNodes() {
  std::vector<PartTreeNode*> nodes;
  CollectNodes(*this, true, nodes);
  return nodes;
}
