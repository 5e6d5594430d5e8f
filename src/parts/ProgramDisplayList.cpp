/*
 * Turns a cutting program into a list of contours, each holding display items, a box, a colour, a
 * kind and a predicate that tells whether to show it. AddProgram walks the processed parts, then
 * the source outlines, then the cut path, and passes each one's segments to
 * AddSegmentsToDisplayList, which asks every segment for its item. The result goes either into the
 * member list or into a separate list that TakeContours later swaps in. The predicates point into
 * the parts, so those must outlive the contours.
 */
#include "parts/ProgramDisplayList.h"

#include <cstddef>
#include <ostream>
#include <utility>

#include "core/Log.h"
#include "parts/CncProgram.h"
#include "parts/PartTree.h"
#include "parts/Profile.h"

namespace {

// Kerfs at or below this are not worth a second outline of the parts.
constexpr float kSourceOutlineKerf = 0.05f;

int32_t ColourOfType(int32_t type) {
  switch (type) {
    case PartOuter:
      return kColourOuter;
    case PartHole:
      return kColourHole;
    default:
      return kColourOther;
  }
}

}  // namespace

Contour::Contour(int32_t kind, int32_t colour, ContourPredicate predicate)
    : colour(colour), kind(kind), predicate(std::move(predicate)) {}

// Items are owned one by one, so a copy clones each; the predicate is copied as it is and still
// watches the same profile.
Contour::Contour(const Contour& other)
    : bounds(other.bounds),
      closed(other.closed),
      colour(other.colour),
      kind(other.kind),
      predicate(other.predicate) {
  items.reserve(other.items.size());
  for (const auto& item : other.items) {
    items.push_back(item->CloneItem());
  }
}

Contour& Contour::operator=(const Contour& other) {
  if (this != &other) {
    // The clones are made before anything here is replaced, so a throw while copying leaves this
    // contour as it was.
    Contour copy(other);
    *this = std::move(copy);
  }
  return *this;
}

std::vector<Vector3> Contour::Points() const {
  std::vector<Vector3> points;
  points.reserve(10000);
  for (const auto& item : items) {
    const std::vector<Vector3> p = item->Points();
    points.insert(points.end(), p.begin(), p.end());
  }
  return points;
}

void ContourList::AddContour(int32_t kind, int32_t colour, ContourPredicate predicate) {
  emplace_back(kind, colour, std::move(predicate));
}

// The item is cloned and stays the caller's. Only the last contour's box grows; the list's own box
// is stale until UpdateBounds.
void ContourList::AddItem(const GItem& item) {
  if (empty()) {
    return;
  }
  Contour& last = back();
  last.items.push_back(item.CloneItem());
  last.bounds.Grow(item.Bounds());
}

void ContourList::CloseLastContour() {
  if (!empty()) {
    back().closed = true;
  }
}

void ContourList::Clear() {
  clear();
  bounds.SetEmpty();
}

void ContourList::UpdateBounds() {
  bounds.SetEmpty();
  for (const Contour& c : *this) {
    bounds.Grow(c.bounds);
  }
}

ProgramDisplayList::ProgramDisplayList(CncProgram* program) : program(program) {}

void ProgramDisplayList::Regenerate(bool optimise) {
  program->Reorder(optimise);
  GenerateDisplayList();
}

void ProgramDisplayList::GenerateDisplayList() {
  LogStream() << "GenerateDisplayList " << std::endl;
  // AddProgram only appends, so the old contours must go first.
  contours.Clear();
  AddProgram(*program, contours);
}

// Reorders read itself but leaves the shown contours alone. Once giveUp is set the returned list
// may be partial, so the caller has to check the flag before using it.
ContourList ProgramDisplayList::PrepareContoursOf(CncProgram& read, bool optimise,
                                                  const std::atomic<bool>* giveUp) const {
  read.Reorder(optimise, giveUp);
  ContourList made;
  AddProgram(read, made, nullptr, giveUp);
  return made;
}

ContourList ProgramDisplayList::ContoursWithCutPath(const CncProgram& from, const Profile::SegmentList& path) const {
  ContourList made;
  AddProgram(from, made, &path);
  return made;
}

// Hands back the contours shown until now, so the caller decides where they are destroyed.
ContourList ProgramDisplayList::TakeContours(ContourList made) {
  LogStream() << "GenerateDisplayList (made beside the window)" << std::endl;
  std::swap(contours, made);
  return made;
}

void ProgramDisplayList::AddProgram(const CncProgram& from, ContourList& into, const Profile::SegmentList* path,
                                    const std::atomic<bool>* giveUp) const {
  const auto givenUp = [giveUp] { return giveUp != nullptr && giveUp->load(); };
  const PartList& processed = from.processed;
  // Parts are added last to first, each directly followed by its holes.
  for (auto part = processed.children.rbegin(); part != processed.children.rend(); ++part) {
    if (givenUp()) {
      return;
    }
    AddProfileToDisplayList(*part, ContourProcessedPart, ColourOfType(part->type), part->closed, nullptr, into);
    for (const PartTreeNode& child : part->children) {
      AddProfileToDisplayList(child, ContourProcessedPart, ColourOfType(child.type), child.closed, &*part, into);
    }
  }
  if (from.kerf > kSourceOutlineKerf) {
    // The parts as loaded are only read: each outline (a part and the holes
    // right below it) is made from its contour unpacked, shown as the part
    // and its contour were enabled when they were loaded.
    const PackedPartList& packed = from.source.Parts();
    Profile::SegmentList in;
    Profile::SegmentList contour;
    Profile::SegmentList out;
    const auto addPacked = [&](const PackedPart& part) {
      if (givenUp()) {
        return false;
      }
      part.Unpack(in, contour, out);
      // Taken by value: the outline keeps the state the part had here, while a processed part's
      // predicate reads its flags at each call.
      const unsigned int shown = part.IsEnabled() ? 1u : 0u;
      AddSegmentsToDisplayList(part.id, contour, ContourSourcePart, 0, part.closed, [shown] { return shown; }, into);
      return true;
    };
    (void)packed.ForEachChild(PackedPartList::kTop, [&](std::size_t part) {
      // The part's own result is dropped; after giveUp further calls return before unpacking
      // anything.
      addPacked(packed[part]);
      return packed.ForEachChild(part, [&](std::size_t hole) { return addPacked(packed[hole]); });
    });
  }
  if (givenUp()) {
    return;
  }
  // The parts are nodes of lists, which keep their places when a read
  // program takes the place of this list's; the cut path is a member of the
  // program itself, so its contour watches the one shown (see Show).
  AddSegmentsToDisplayList(
      processed.cutPath.Id(), path != nullptr ? *path : processed.cutPath, ContourCutPath, 0, false,
      [this]() -> unsigned int { return program != nullptr && program->processed.cutPath.IsEnabled() ? 1u : 0u; },
      into, giveUp);
  into.UpdateBounds();
}

void ProgramDisplayList::AddProfileToDisplayList(const Profile& profile, int32_t kind, int32_t colour,
                                                 bool closed, const PartTreeNode* parent) {
  AddProfileToDisplayList(profile, kind, colour, closed, parent, contours);
}

void ProgramDisplayList::AddProfileToDisplayList(const Profile& profile, int32_t kind, int32_t colour,
                                                 bool closed, const PartTreeNode* parent, ContourList& into) {
  const Profile* self = &profile;
  AddSegmentsToDisplayList(profile.Id(), profile, kind, colour, closed, [parent, self]() -> unsigned int {
    // A hole is hidden with the part around it, even while its own flag is on.
    if (parent != nullptr && !parent->partEnabled.load()) {
      return 0;
    }
    return self->IsEnabled() ? 1u : 0u;
  }, into);
}

void ProgramDisplayList::AddSegmentsToDisplayList(int32_t id, const Profile::SegmentList& segments, int32_t kind,
                                                  int32_t colour, bool closed, ContourPredicate shown,
                                                  ContourList& into, const std::atomic<bool>* giveUp) {
  // An empty profile gets no contour, so positions in the list need not match those of the parts.
  if (segments.empty()) {
    return;
  }
  ItemTrace("AddProfileToDisplayList %d\n", static_cast<int>(id));
  into.AddContour(kind, colour, std::move(shown));
  // The whole cut path is one contour: a large one is looked at a stretch
  // at a time.
  constexpr std::size_t kStretch = 4096;
  std::size_t made = 0;
  for (const SegmentPtr& s : segments) {
    // The flag is read at segments 4096, 8192 and so on; a shorter list runs through without a
    // look. Stopping here leaves the contour partial and not closed.
    if (giveUp != nullptr && ++made % kStretch == 0 && giveUp->load()) {
      return;
    }
    // A dwell has no display item and is skipped.
    if (const std::unique_ptr<GItem> item = s->GraphicsItem()) {
      into.AddItem(*item);
    }
  }
  if (closed) {
    into.CloseLastContour();
  }
}

// No contours are made here; source outlines follow the new kerf when AddProgram next runs.
void ProgramDisplayList::SetKerf(float kerf) { (void)program->SetKerf(kerf, true); }
