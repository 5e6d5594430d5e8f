// The tree's nodes: copying, build state, enabled flags, finding and visiting; the graph dump.
#include "parts/PartTree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "parts/PartTreeContours.h"

// Nodes hold their children by value in a list, so copying, taking, counting, finding and visiting
// all recurse through the child nodes, the node itself handled before its subtree. Ids are drawn
// in that same order, because the base part is built before the children. What a builder knows
// hangs off buildState, which most nodes do without: the getters then answer null or 0. Copies
// share the contour's polygon through it, but start without a child index.
PartTreeNode::PartTreeNode() = default;

PartTreeNode::PartTreeNode(const PartProfile& part) : PartProfile(part), box(part.bounds) {}

PartTreeNode::PartTreeNode(const PartTreeNode& other)
    : PartProfile(other),
      partEnabled(other.partEnabled.load()),
      box(other.box),
      children(other.children) {
  KeepPath(other.SharedPath());
}

// partEnabled keeps its default of true here, since a plain part has no such flag to pass on.
PartTreeNode::PartTreeNode(PartProfile& part, TakeSegments) : box(part.bounds) { TakeContents(part); }

PartTreeNode::PartTreeNode(PartTreeNode& other, TakeSegments) : box(other.box) {
  TakeContents(other);
  // Children after the node itself, in list order: the ids a copy gives.
  for (PartTreeNode& child : other.children) children.emplace_back(child, TakeSegments{});
  partEnabled = other.partEnabled.load();
  KeepPath(other.SharedPath());
}

PartTreeNode::PartTreeNode(PartTreeNode& other, PackOriginal pack)
    : PartProfile(other), partEnabled(other.partEnabled.load()), box(other.box) {
  // The base copy has been made by now, so the original may be packed; its children stay in place
  // for the loop below.
  const std::size_t at = pack.into->Take(other);
  // Children after the node itself, in list order: the ids a copy gives.
  for (PartTreeNode& child : other.children) children.emplace_back(child, pack);
  // Everything packed since this node lies below it: with the node at 4 and a list grown to 8,
  // that is 8 - 4 - 1 = 3 descendants.
  pack.into->SetDescendants(at, static_cast<uint32_t>(pack.into->size() - at - 1));
  KeepPath(other.SharedPath());
}

// Precondition: other must not lie below this node, as clearing the children would destroy it
// before it is read.
void PartTreeNode::AssignPackingOriginal(PartTreeNode& other, PackedPartList& into) {
  if (this == &other) return;
  PartProfile::operator=(other);
  box = other.box;
  children.clear();
  PackedPartList().swap(into);
  // Counted before the loop empties other; minus one because other itself is copied but not
  // packed.
  into.Reserve(static_cast<std::size_t>(other.CountNodes() - 1));
  // Each original part goes as soon as it is packed and copied.
  while (!other.children.empty()) {
    children.emplace_back(other.children.front(), PackOriginal{&into});
    other.children.pop_front();
  }
  into.Trim();
  partEnabled = other.partEnabled.load();
  KeepPath(other.SharedPath());
  // The index described the children just replaced.
  DropIndex();
}

PartTreeNode& PartTreeNode::operator=(const PartTreeNode& other) {
  if (this == &other) return *this;
  PartProfile::operator=(other);
  box = other.box;
  std::list<PartTreeNode> copy(other.children);  // other may lie inside our own subtree
  // After the swap, copy holds the old children until the function returns, so an other among them
  // can still be read below.
  children.swap(copy);
  partEnabled = other.partEnabled.load();
  KeepPath(other.SharedPath());
  DropIndex();
  return *this;
}

PartTreeNode::~PartTreeNode() = default;

// A node with children keeps its partEnabled, so switching it on here does not make IsEnabled true
// if that flag was off.
void PartTreeNode::SetEnabled(bool on) {
  Profile::SetEnabled(on);
  if (children.empty()) partEnabled = on;
}

bool PartTreeNode::IsEnabled() const { return partEnabled.load() && Profile::IsEnabled(); }

void PartTreeNode::AssignPart(const PartProfile& part) {
  Profile::operator=(part);
  name = part.name;
  type = part.type;
  leadIn = part.leadIn;
  leadOut = part.leadOut;
  // The kept polygon belongs to the replaced contour; box, children and partEnabled stay as they
  // were.
  KeepPath(nullptr);
}

void PartTreeNode::AssignPartAndBox(const PartProfile& part) {
  AssignPart(part);
  box = part.bounds;
}

void PartTreeNode::AddChild(const PartProfile& part) {
  children.emplace_back(part);
  // Only this node's box grows; the boxes of its ancestors are not touched here.
  box.Grow(part.bounds);
}

void PartTreeNode::AddChildNode(const PartTreeNode& node) {
  children.emplace_back(node);
  box.Grow(node.box);
}

void PartTreeNode::TakePart(PartProfile& part) {
  TakeContents(part);
  KeepPath(nullptr);
}

void PartTreeNode::TakeChild(PartProfile& part) {
  children.emplace_back(part, TakeSegments{});
  // The bounds are read after the segments were taken, so this relies on TakeContents leaving them
  // in the source.
  box.Grow(part.bounds);
}

PartTreeNode::ContourPath* PartTreeNode::KeptPath() const {
  return buildState ? buildState->contourPath.get() : nullptr;
}

std::shared_ptr<PartTreeNode::ContourPath> PartTreeNode::SharedPath() const {
  return buildState ? buildState->contourPath : nullptr;
}

// A null path never creates a BuildState; it clears only the polygon, leaving the index and key
// alone.
void PartTreeNode::KeepPath(std::shared_ptr<ContourPath> path) {
  if (path) {
    State().contourPath = std::move(path);
  } else if (buildState) {
    buildState->contourPath.reset();
  }
}

void PartTreeNode::RenewIds() {
  RenewId();
  leadIn.RenewId();
  leadOut.RenewId();
  // The contour's polygon stays with it; the index belongs to the node's
  // place in the tree.
  if (buildState) {
    buildState->childIndex.reset();
    buildState->indexKey = 0;
  }
  for (PartTreeNode& child : children) child.RenewIds();
}

PartTreeNode::ChildIndex* PartTreeNode::Index() const { return buildState ? buildState->childIndex.get() : nullptr; }

void PartTreeNode::DropIndex() {
  // indexKey survives, because it is the node's entry in its parent's index, not in this one.
  if (buildState) buildState->childIndex.reset();
}

std::size_t PartTreeNode::IndexKey() const { return buildState ? buildState->indexKey : 0; }

void PartTreeNode::SetIndexKey(std::size_t key) { State().indexKey = key; }

PartTreeNode::BuildState& PartTreeNode::State() {
  if (!buildState) buildState = std::make_unique<BuildState>();
  return *buildState;
}

// parent is written only on a hit, by the level whose child matched; after a miss it holds
// whatever the caller put there.
PartTreeNode* PartTreeNode::FindById(int id, PartTreeNode** parent) {
  for (PartTreeNode& child : children) {
    if (child.Id() == id) {
      if (parent != nullptr) *parent = this;
      return &child;
    }
    if (PartTreeNode* found = child.FindById(id, parent)) return found;
  }
  return nullptr;
}

int PartTreeNode::CountEnabled() const {
  int count = 0;
  // Descends below disabled children too, and looks at the profile flag alone, not at partEnabled.
  for (const PartTreeNode& child : children) count += (child.ProfileEnabled() ? 1 : 0) + child.CountEnabled();
  return count;
}

void PartTreeNode::EnableAll() {
  // Set directly, because SetEnabled leaves partEnabled alone on a node that has children.
  partEnabled = true;
  SetEnabled(true);
  for (PartTreeNode& child : children) child.EnableAll();
}

bool PartTreeNode::AnyEnabled() const {
  if (ProfileEnabled()) return true;
  return std::any_of(children.begin(), children.end(), [](const PartTreeNode& c) { return c.ProfileEnabled(); });
}

// The pointers refer to list elements, so they outlast changes to siblings but not the removal of
// the node itself.
std::vector<PartTreeNode*> PartTreeNode::Children() {
  std::vector<PartTreeNode*> list;
  for (PartTreeNode& child : children) list.push_back(&child);
  return list;
}

std::vector<PartTreeNode*> PartTreeNode::SortedChildren() {
  std::vector<PartTreeNode*> list = Children();
  std::stable_sort(list.begin(), list.end(), [](const PartTreeNode* a, const PartTreeNode* b) { return a->Id() < b->Id(); });
  return list;
}

void PartTreeNode::CollectEnabledFlags(std::map<int, bool>& flags) const {
  flags[Id()] = ProfileEnabled();
  for (const PartTreeNode& child : children) child.CollectEnabledFlags(flags);
}

void PartTreeNode::ClearAll() {
  ClearSegments();
  children.clear();
}

int PartTreeNode::CountNodes() const {
  int count = 1;
  for (const PartTreeNode& child : children) count += child.CountNodes();
  return count;
}

// fn must not remove the node it is given or an ancestor of it, as the loops still step on from
// them.
void PartTreeNode::Visit(const std::function<void(PartTreeNode&, VisitPhase)>& fn) {
  fn(*this, VisitPhase::BeforeChildren);
  for (PartTreeNode& child : children) child.Visit(fn);
  fn(*this, VisitPhase::AfterChildren);
}


void PartTree::AddProfile(const PartProfile& part) { InsertOrAppend(*this, part, false); }

bool PartTree::AnyEnabled() const {
  for (const PartTreeNode& child : children) {
    // The qualified call reads the profile flag alone, bypassing the override that also asks for
    // partEnabled; the root's own flag is not considered.
    if (child.Profile::IsEnabled()) return true;
    for (const PartTreeNode& grandchild : child.children) {
      if (grandchild.Profile::IsEnabled()) return true;
    }
  }
  return false;
}

namespace {

// Writes edges only, so a root without children leaves an empty graph.
void DumpEdges(const PartTreeNode& node, FILE* file) {
  for (const PartTreeNode& child : node.children) {
    std::fprintf(file, "%d -> %d\n", node.Id(), child.Id());
    DumpEdges(child, file);
  }
}

}  // namespace

bool DumpPartTreeDot(const PartTreeNode& tree, const std::string& fileName) {
  Logger::Instance();  // makes the log folder when it is missing
  // The deleter closes the file on return and is not called when the open failed.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(LogPath(fileName).c_str(), "w"), &std::fclose);
  if (!file) return false;
  std::fprintf(file.get(), "digraph G {\n");
  DumpEdges(tree, file.get());
  std::fprintf(file.get(), "}\n");
  return true;
}
