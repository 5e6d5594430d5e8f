// The parts as loaded: built, packed as the processed parts are copied from them, and unpacked on request.
#include "parts/LoadedParts.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "parts/ProgramArchive.h"

namespace {

// Packs node's children with their subtrees onto into, ids kept, each part
// before its children; each top-level part's nodes go as soon as it is packed.
void PackChildren(PartTreeNode& node, PackedPartList& into) {
  while (!node.children.empty()) {
    PartTreeNode& child = node.children.front();
    const std::size_t at = into.Take(child);
    PackChildren(child, into);
    into.SetDescendants(at, static_cast<uint32_t>(into.size() - at - 1));
    node.children.pop_front();
  }
}

}  // namespace

bool LoadedParts::Build(Profile&& program, const HoleOptimizer& holes, std::vector<KnownArea>& areas,
                        PartList& processed) {
  PackedPartList().swap(parts);
  if (!list.Build(std::move(program), nullptr, CutPathRebuild::Deferred, SegmentBoxes::Current, &areas)) {
    Pack(nullptr);  // what was built is kept, read-only as ever
    return false;
  }
  // The parts took the segments they keep: what is left is a list of empty
  // pointers, one per segment, and the moves between parts, which would
  // otherwise be held through the kerf and the cut path, the load's highest
  // point.
  Profile::SegmentList().swap(program);
  if (holes.enabled) list.ApplyHoleOptimizer(holes.maxHoleSize, holes.speed, CutPathRebuild::Deferred);
  Pack(&processed);
  return true;
}

void LoadedParts::Take(PartList& tree, PartList* copy) {
  list.SwapWith(tree);
  Pack(copy);
}

void LoadedParts::Pack(PartList* copy) {
  if (copy != nullptr) {
    copy->AssignPartsPackingOriginal(list, parts);
    return;
  }
  PackedPartList().swap(parts);
  parts.Reserve(static_cast<std::size_t>(list.CountNodes() - 1));
  PackChildren(list, parts);
  parts.Trim();
}

void LoadedParts::Unpack(PartList& into) {
  // Through the work file's record of the tree, which keeps every field
  // and id of a part: the fields of a part are listed there alone.
  std::vector<uint8_t> tree;
  OutputArchive out(tree);
  SaveTree(out, *this);
  list.SwapWith(into);
  InputArchive in(tree);
  Load(in, static_cast<PartTreeNode&>(into));
  Clear();
}

void LoadedParts::Clear() {
  PackedPartList().swap(parts);
  list.Clear();
}

void LoadedParts::SwapWith(LoadedParts& other) noexcept {
  list.SwapWith(other.list);
  parts.swap(other.parts);
}
