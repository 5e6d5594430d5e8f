#pragma once
// Parts nested by containment: a profile inside another's contour becomes its
// child, so a part's holes hang below it. Containment is decided by polygon
// clipping. From the depth the tree sets whether a contour is an outline or a
// hole and turns it accordingly (outlines run clockwise, holes the other way);
// it also orders siblings for cutting and keeps each part's enabled flag.
//
// A node copy is deep (part, box, partEnabled, all descendants), and each
// copied node gets a fresh profile id, so ids grow in creation order. Depth
// counts from the root's children (depth 1) downwards.
//
// Thread-safety: the tree has no lock. The enabled flags may be written by
// the motion controller's thread while the GUI thread reads them (they are
// atomic); everything else belongs to the thread that builds the tree.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Geometry.h"
#include "parts/PackedParts.h"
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
  PartTreeNode();
  // Copies the part; box := its bounds.
  explicit PartTreeNode(const PartProfile& part);
  PartTreeNode(const PartTreeNode& other);
  PartTreeNode& operator=(const PartTreeNode& other);
  // The two copies above with every segment taken instead of cloned: the
  // new nodes take new ids in the same order a copy would, and the source
  // is left with contours and leads without segments. For a source that is
  // about to be dropped.
  struct TakeSegments {};
  PartTreeNode(PartProfile& part, TakeSegments);
  PartTreeNode(PartTreeNode& other, TakeSegments);
  // The copy, with each original node packed onto the list `into` right
  // after its copy is made (the node before its children), so that the
  // subtree is never held twice unpacked. The copy takes new ids as a copy
  // would.
  struct PackOriginal {
    PackedPartList* into;
  };
  PartTreeNode(PartTreeNode& other, PackOriginal pack);
  ~PartTreeNode() override;

  // Stores the profile's enabled flag and, for a node without children,
  // partEnabled too.
  void SetEnabled(bool on) override;
  // partEnabled and the profile's enabled flag both set.
  bool IsEnabled() const override;

  // Contour (keeping this node's id), name, type and leads from the part.
  void AssignPart(const PartProfile& part);
  // The assignment, with other's nodes below it packed onto into as they
  // are copied (see PackOriginal) and dropped: other is left without
  // children.
  void AssignPackingOriginal(PartTreeNode& other, PackedPartList& into);
  // AssignPart, then box := the part's bounds.
  void AssignPartAndBox(const PartProfile& part);
  // Appends a node made from the part and widens box by its bounds.
  void AddChild(const PartProfile& part);
  // Appends a copy of the node and widens box by its box.
  void AddChildNode(const PartTreeNode& node);
  // Files the part somewhere under this node, wherever containment puts it.
  // Returns false, changing nothing, if it is unrelated to every child.
  bool Insert(const PartProfile& part);
  // Sets the type and direction of every descendant.
  void ClassifyChildren();
  // Orders the children of every node of the subtree for cutting. All or
  // nothing: when the flag stops the optimiser, no node is reordered and
  // the result is false.
  [[nodiscard]] bool OrderChildren(const std::atomic<bool>* cancel = nullptr);
  // Whether the closed contours right below a node are outside contours
  // of parts (else holes), given whether the node's own contour is one. The
  // closed contours in a part are its holes, and a part lying in a hole is a
  // part again; the root and open profiles enclose nothing, so what lies in
  // them keeps their role. Every step that tells a part from a hole asks
  // this, so that a contour has the same type in each.
  bool ChildrenAreOutside(bool nodeIsOutside) const;
  // One step of PartTree::LiftNestedParts: moves to out every part below
  // this node that lies in a hole and has holes of its own, with its
  // subtree. nodeIsOutside as for ChildrenAreOutside.
  void LiftDeepNodes(std::list<PartTreeNode>& out, bool nodeIsOutside);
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
  enum class VisitPhase { BeforeChildren, AfterChildren };
  // fn(node, BeforeChildren) before the children's subtrees,
  // fn(node, AfterChildren) after.
  void Visit(const std::function<void(PartTreeNode&, VisitPhase)>& fn);
  // The child whose lead-in starts nearest to p; null without children.
  PartTreeNode* NearestChild(const Position& p);
  // Children by the centres of their boxes, x first, then y, ascending.
  std::vector<PartTreeNode*> ChildrenByCentre();

  // First: it fills the room after the part's last field (a loaded program
  // has a node per part and hole, twice over).
  std::atomic<bool> partEnabled{true};  // the part with everything below it is to be cut
  Rect box;  // the node's own bounds widened by the boxes of its children
  std::list<PartTreeNode> children;  // in cutting order

 protected:
  // What a PartTreeBuilder keeps of a contour while it fills the tree.
  struct ContourPath;
  // The polygons a builder has made, for letting go of those that no recent
  // insertion used.
  struct PolygonCache;
  // Insert, and when no child relates, AddChild at top; building: a
  // PartTreeBuilder is at work.
  // given: the part itself, when the caller gives its segments away.
  // known: what a builder has learnt of the part's contour already;
  // walked: the part's polygon as its survey walked it; polygons: where
  // the polygons made are kept track of.
  static void InsertOrAppend(PartTreeNode& top, const PartProfile& part, bool building,
                             PartProfile* given = nullptr, std::shared_ptr<ContourPath> known = nullptr,
                             const std::vector<Point>* walked = nullptr, PolygonCache* polygons = nullptr);

 private:
  friend class PartTreeBuilder;
  struct ChildIndex;
  struct Inserter;

  bool ProfileEnabled() const { return Profile::IsEnabled(); }
  // ClassifyChildren, the node's own role given (see ChildrenAreOutside).
  void ClassifyBelow(bool nodeIsOutside);
  // AssignPart and AddChild with the segments taken from the
  // source instead of cloned (see TakeSegments).
  void TakePart(PartProfile& part);
  void TakeChild(PartProfile& part);
  // Leaves the subtree as a TakeSegments copy of it would be: new ids drawn
  // in the copy's order (node, lead-in, lead-out, then each child's subtree)
  // and no builder state. Nodes are moved in place of copies with it.
  void RenewIds();
  // Drops what a builder kept, here and below; areas receives the contours'
  // surveyed areas with their node ids, in no particular order.
  void ForgetBuildState(std::vector<std::pair<int32_t, float>>* areas = nullptr);

  // What a builder knows of the contour (its polygon among it), shared by
  // copies; set only while a builder works.
  ContourPath* KeptPath() const;
  std::shared_ptr<ContourPath> SharedPath() const;
  void KeepPath(std::shared_ptr<ContourPath> path);
  // That, the index of a node's many children and each child's key in it,
  // behind one pointer that only a builder sets and drops: a loaded program
  // holds a node per part and hole, twice over, and would otherwise carry
  // the fields empty in every one.
  struct BuildState;
  std::unique_ptr<BuildState> buildState;
  ChildIndex* Index() const;
  void DropIndex();
  // This node's entry in its parent's index.
  std::size_t IndexKey() const;
  void SetIndexKey(std::size_t key);
  BuildState& State();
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
  // A part sitting inside a hole that has holes itself is lifted to top
  // level, just ahead of its former outer part, so it is cut as a part; a
  // part lying in a hole of a lifted part is lifted in its turn.
  // False when cancelled while ordering the lifted parts; the tree then
  // holds every part, but not yet in a cuttable order.
  [[nodiscard]] bool LiftNestedParts(const std::atomic<bool>* cancel = nullptr);
};

// Fills a tree with many parts exactly as PartTree::AddProfile one after
// the other would (same nodes, order and ids), in about n log n: each
// contour's polygon is made once, and the children of a node with many of
// them are found through an index of their boxes. While a builder lives,
// nothing else may change the tree; Finish (or the destructor) drops the
// polygons and indexes.
class PartTreeBuilder {
 public:
  explicit PartTreeBuilder(PartTree& tree);
  ~PartTreeBuilder();
  PartTreeBuilder(const PartTreeBuilder&) = delete;
  PartTreeBuilder& operator=(const PartTreeBuilder&) = delete;

  // The part's Profile::SignedArea, from a walk along its polygon that also
  // keeps what the containment tests need of it, for the part that is added
  // or given next (a part must not change between the two).
  float Survey(const PartProfile& part);
  // Survey of each of the parts, for the parts that are added or given next,
  // in this order (a null part is one added or given without a survey); the
  // areas come back in areas, one per part, 0 for a null part. The surveys
  // depend on nothing but their own part, so run(n, work) may call work(i)
  // for every i below n in any order, side by side; the results are the same
  // bits as one Survey after the other. Only the walked points of the parts
  // of one call are held at a time.
  using Runner = std::function<void(std::size_t n, const std::function<void(std::size_t)>& work)>;
  void SurveyAhead(const std::vector<const PartProfile*>& parts, std::vector<float>& areas, const Runner& run);
  // PartTree::AddProfile.
  void Add(const PartProfile& part);
  // Add, with the part's segments taken instead of copied: the part is left
  // without segments (its id, name, type and flags stay).
  void Give(PartProfile& part);
  void Finish();
  // The points of the contours' polygons the builder holds now. Those that
  // no recent insertion used are let go, so however long the program, this
  // stays within what the recent insertions needed.
  std::size_t PolygonPointsHeld() const;
  // After Finish: the area Survey gave of the contour that the node of this
  // id holds, when the node was in the tree at Finish with that contour.
  std::optional<float> SurveyedArea(int32_t id) const;

 private:
  PartTree* tree;
  // What is known of the part added or given next, and its polygon's points.
  struct Known {
    std::shared_ptr<PartTreeNode::ContourPath> surveyed;
    const std::vector<Point>* walked = nullptr;
  };
  Known Next();
  // Survey's walk: area and sketch into known, the polygon's points into
  // walked. It touches nothing else, so parts may be walked side by side.
  static void Walk(const PartProfile& part, PartTreeNode::ContourPath& known, std::vector<Point>& walkedPoints);
  std::shared_ptr<PartTreeNode::ContourPath> surveyed;  // for the next Add or Give
  std::vector<Point> walked;                            // its polygon's points
  // From SurveyAhead: for the parts added or given next, from aheadNext on.
  std::vector<std::shared_ptr<PartTreeNode::ContourPath>> ahead;
  std::vector<std::vector<Point>> aheadWalked;  // their polygons' points, room kept from call to call
  std::size_t aheadNext = 0;
  std::unique_ptr<PartTreeNode::PolygonCache> polygons;
  // By node id, ascending, made by Finish: a list, not a map, as it is
  // filled once and only looked up then (a map would allocate per contour).
  std::vector<std::pair<int32_t, float>> areas;
};

// Writes the tree as a graphviz digraph of profile ids (a debugging aid) to
// the named file in the log folder; false when the file cannot be created.
bool DumpPartTreeDot(const PartTreeNode& tree, const std::string& fileName = "tree.dot");
