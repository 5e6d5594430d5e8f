#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Geometry.h"

enum class SegmentKind : int16_t;

// What picking reads of a cut-path segment, copied out of it: the index and
// the copies hold no pointer into a cut path, so they outlive the path they
// were made of.
struct PickSegment {
    Point start;
    Point end;
    Point centre;  // an arc's; unused otherwise
    SegmentKind kind{};
    bool clockwise = false;  // an arc's sense, seen from +z
    int32_t line = 0;
};

// 2-D box of a quad-tree entry or node, in mm.
struct QuadTreeBox {
    float minX = 1e15f;
    float minY = 1e15f;
    float maxX = -1e15f;
    float maxY = -1e15f;
};

struct QuadTreeItem {
    const PickSegment* object = nullptr;  // not owned
    QuadTreeBox box;
};

// Spatial index of cut-path segments for picking: a query returns the objects
// of the one leaf containing the point, as candidates the caller tests itself.
// An item is filed in every leaf its box touches. Leaves above the maximum depth
// hold at most one item; leaves at the maximum depth hold any number.
// A leaf keeps only its objects, not their boxes: a large program files
// hundreds of thousands of them, and a box is needed again only when a leaf
// above the maximum depth is split, which its one item's box kept beside it
// serves.
// Not thread-safe: the owner rebuilds and queries it on one thread.
class QuadTree {
public:
    explicit QuadTree(int maximumDepth);
    QuadTree(const QuadTreeBox& bounds, int maximumDepth);
    ~QuadTree();
    QuadTree(const QuadTree&) = delete;
    QuadTree& operator=(const QuadTree&) = delete;

    // Exchanges the whole tree with other's, moving no item.
    void SwapWith(QuadTree& other) noexcept {
        std::swap(bounds, other.bounds);
        std::swap(maximumDepth, other.maximumDepth);
        root.swap(other.root);
    }
    void SetBounds(const QuadTreeBox& bounds) { this->bounds = bounds; }
    const QuadTreeBox& Bounds() const { return bounds; }
    void Clear();
    // Files one item; a box with no width and no height is refused. Either
    // leaves one line in the item trace, when that was asked for.
    void Add(const QuadTreeItem& item);
    // Files every item in order, as Add would one by one, with the same trace
    // lines; the lines of a batch of items reach the trace in one write,
    // before any item of the batch is filed.
    void AddAll(const std::vector<QuadTreeItem>& items);
    // The objects of the leaf containing the point, in filing order; valid
    // until the tree changes.
    const std::vector<const PickSegment*>& Query(float x, float y) const;
    // Gives back the room the leaves' lists grew beyond their items: called
    // once the tree is filled, it holds only what it files.
    void Prepare();
    // The tree as text, node by node; Dump sends it to the item trace, when
    // that was asked for.
    std::string DumpText() const;
    void Dump() const;

private:
    struct Node {
        std::vector<const PickSegment*> objects;
        // The box of the one object of a leaf above the maximum depth.
        QuadTreeBox box;
        std::array<std::unique_ptr<Node>, 4> children;
        bool IsLeaf() const { return !children[0]; }
    };

    static void Compact(Node& node);
    void Insert(Node& node, const QuadTreeItem& item, const QuadTreeBox& nodeBox, int level);
    // Insert for an item known to have a size.
    void File(Node& node, const QuadTreeItem& item, const QuadTreeBox& nodeBox, int level);
    // The log line Add writes for the item, appended to lines.
    static void AppendLogLine(std::string& lines, const QuadTreeItem& item);

    QuadTreeBox bounds;
    int maximumDepth;
    std::unique_ptr<Node> root;
};
