#pragma once
// The containment tree of parts: a profile that lies inside the contour of
// another is that profile's child, so a part's holes are its children. The
// tree decides containment (by polygon clipping), the type and direction of
// every contour (outer contours clockwise, holes counter-clockwise), the
// order in which siblings are cut, and which parts are enabled.
//
// Copying a node copies its part, box, partEnabled and its whole subtree;
// every copy takes a new profile id, so ids grow in creation order. The depth
// of a node is 1 for a child of the root, 2 for its children, and so on.
//
// Thread-safety: the tree has no lock. The enabled flags may be written by
// the motion controller's thread while the GUI thread reads them (they are
// atomic); everything else belongs to the thread that builds the tree.

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include <clipper.hpp>

#include "core/Geometry.h"
#include "parts/PartProfile.h"

// Results of the containment test.
enum PartContainment : int {
  ContainsNeither = 0,
  NodeContainsCandidate = 1,
  CandidateContainsNode = 2,
};

// The optimiser orders the children of a node only up to this many children,
// and tries every order only up to kExhaustiveOrderLimit enabled ones.
inline constexpr int kMaxOrderedChildren = 20;
inline constexpr int kExhaustiveOrderLimit = 8;

class PartTreeNode : public PartProfile {
 public:
  PartTreeNode() = default;
  // Copies the part; box := its bounds.
  explicit PartTreeNode(const PartProfile& part);
  PartTreeNode(const PartTreeNode& other);
  PartTreeNode& operator=(const PartTreeNode& other);
  ~PartTreeNode() override = default;

  // Stores the profile's enabled flag and, for a node without children,
  // partEnabled too.
  void SetEnabled(bool on) override;
  // partEnabled and the profile's enabled flag both set.
  bool IsEnabled() const override;

  // Contour (keeping this node's id), name, type and leads from the part.
  void AssignPart(const PartProfile& part);
  // AssignPart, then box := the part's bounds.
  void AssignPartAndBox(const PartProfile& part);
  // Appends a node made from the part and widens box by its bounds.
  void AddChild(const PartProfile& part);
  // Appends a copy of the node and widens box by its box.
  void AddChildNode(const PartTreeNode& node);
  // Inserts the part below this node by containment; false when no child
  // relates to it.
  bool Insert(const PartProfile& part);
  // Containment of a candidate (with its clipper path) against this node,
  // whose box is given: a PartContainment.
  int ContainsProfile(const Rect& nodeBox, const PartProfile& candidate, const ClipperLib::Path& path) const;
  // Sets the type and direction of every descendant.
  void ClassifyChildren();
  // Orders the children of every node of the subtree for cutting. All or
  // nothing: when the flag stops the optimiser, no node is reordered and
  // the result is false.
  [[nodiscard]] bool OrderChildren(const std::atomic<bool>* cancel = nullptr);
  // One step of PartTree::LiftNestedParts: 0 nothing lifted, 1 this node is
  // to be lifted, 2 something below was lifted.
  int LiftDeepNodes(std::list<PartTreeNode>& out, int depth);
  // Depth first, children in list order; parent receives the found node's
  // parent. Null when no descendant has the id (the node itself never matches).
  PartTreeNode* FindById(int id, PartTreeNode** parent);
  // Descendants whose profile enabled flag is set.
  int CountEnabled() const;
  // partEnabled and the enabled flag set on the node and every descendant.
  void EnableAll();
  // The node's own enabled flag, or that of any direct child.
  bool AnyEnabled() const;
  std::vector<PartTreeNode*> Children();
  // By ascending profile id.
  std::vector<PartTreeNode*> SortedChildren();
  // The node's id with its enabled flag, then every descendant's.
  void CollectEnabledFlags(std::map<int, bool>& flags) const;
  // Clears the node's own segments and removes all children.
  void ClearAll();

  // 1 plus the nodes of every child's subtree.
  int CountNodes() const;
  // fn(node, 0) before the children's subtrees, fn(node, 1) after.
  void Visit(const std::function<void(PartTreeNode&, int)>& fn);
  // The child whose lead-in starts nearest to p; null without children.
  PartTreeNode* NearestChild(const Position& p);
  // Children by the centres of their boxes, x first, then y, ascending.
  std::vector<PartTreeNode*> ChildrenByCentre();

  Rect box;  // the node's own bounds widened by the boxes of its children
  std::list<PartTreeNode> children;  // in cutting order
  std::atomic<bool> partEnabled{true};  // the part with everything below it is to be cut

 private:
  bool Insert(const PartProfile& part, const ClipperLib::Path& path);
  bool ProfileEnabled() const { return Profile::IsEnabled(); }
  struct OrderPlan;
  [[nodiscard]] bool PlanOrder(const std::atomic<bool>* cancel, std::vector<OrderPlan>& plans);
};

// The root of the tree; its own profile stays without segments.
class PartTree : public PartTreeNode {
 public:
  // Inserts by containment, or as a new top-level part.
  void AddProfile(const PartProfile& part);
  // Any child or grandchild of the root enabled (deeper levels not looked at).
  bool AnyEnabled() const;
  // Moves parts that lie in holes and have holes of their own up to the
  // root, immediately before the part that held them.
  void LiftNestedParts();
};

// Writes the tree as a graphviz digraph of profile ids (a debugging aid) to
// the named file in the log folder; false when the file cannot be created.
bool DumpPartTreeDot(const PartTreeNode& tree, const std::string& fileName = "tree.dot");
