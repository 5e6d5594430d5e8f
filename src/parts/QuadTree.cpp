#include "parts/QuadTree.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <sstream>

#include "parts/ProfileSegment.h"
#include "platform/DebugOutput.h"

namespace {

bool HasNoSize(const QuadTreeBox& b) {
    return b.maxX - b.minX < FLT_EPSILON && b.maxY - b.minY < FLT_EPSILON;
}

// Quadrants are closed: a box on a dividing line belongs to both sides.
QuadTreeBox Quadrant(const QuadTreeBox& b, int q) {
    const float cx = (b.minX + b.maxX) / 2;
    const float cy = (b.minY + b.maxY) / 2;
    QuadTreeBox r;
    r.minX = (q & 1) ? cx : b.minX;
    r.maxX = (q & 1) ? b.maxX : cx;
    r.minY = (q & 2) ? cy : b.minY;
    r.maxY = (q & 2) ? b.maxY : cy;
    return r;
}

bool Overlaps(const QuadTreeBox& item, const QuadTreeBox& q) {
    return !(item.minX > q.maxX || item.minY > q.maxY || q.minX > item.maxX || q.minY > item.maxY);
}

bool Contains(const QuadTreeBox& b, float x, float y) {
    return b.minX <= x && x <= b.maxX && b.minY <= y && y <= b.maxY;
}

}  // namespace

QuadTree::QuadTree(int maximumDepth) : maximumDepth(maximumDepth), root(std::make_unique<Node>()) {}

QuadTree::QuadTree(const QuadTreeBox& bounds, int maximumDepth)
    : bounds(bounds), maximumDepth(maximumDepth), root(std::make_unique<Node>()) {}

QuadTree::~QuadTree() = default;

void QuadTree::Clear() { root = std::make_unique<Node>(); }

void QuadTree::AppendLogLine(std::string& lines, const QuadTreeItem& item) {
    if (HasNoSize(item.box)) {
        lines += "QuadTree::Add detected zero sized rect. Ignored.\n";
        return;
    }
    char line[64];
    const int length = std::snprintf(line, sizeof line, "QuadTree adding %p\n", static_cast<const void*>(&item));
    lines.append(line, static_cast<std::size_t>(length));
}

// A line per item of every load is a debugging aid, not a record for the
// operator: it goes to the debug trace, never to the program log, which it
// would fill.
void QuadTree::Add(const QuadTreeItem& item) {
    std::string line;
    AppendLogLine(line, item);
    platform::DebugOutput(line.data(), line.size());
    Insert(*root, item, bounds, 1);
}

void QuadTree::AddAll(const std::vector<QuadTreeItem>& items) {
    // A write per line would cost more than the filing itself. Written
    // before its items are filed, a batch is traced should filing fail.
    constexpr std::size_t kBatch = 1024;
    std::string lines;
    for (std::size_t first = 0; first < items.size(); first += kBatch) {
        const std::size_t end = std::min(items.size(), first + kBatch);
        lines.clear();
        for (std::size_t i = first; i < end; ++i) AppendLogLine(lines, items[i]);
        platform::DebugOutput(lines.data(), lines.size());
        for (std::size_t i = first; i < end; ++i) Insert(*root, items[i], bounds, 1);
    }
}

void QuadTree::Insert(Node& node, const QuadTreeItem& item, const QuadTreeBox& nodeBox, int level) {
    if (HasNoSize(item.box)) {
        return;
    }
    if (level >= maximumDepth) {
        node.items.push_back(item);
        return;
    }
    if (!node.IsLeaf()) {
        for (int q = 0; q < 4; ++q) {
            const QuadTreeBox quadrant = Quadrant(nodeBox, q);
            if (Overlaps(item.box, quadrant)) {
                Insert(*node.children[q], item, quadrant, level + 1);
            }
        }
        return;
    }
    if (node.items.empty()) {
        node.items.push_back(item);
        return;
    }
    // A leaf above the maximum depth holds one item: split it.
    const QuadTreeItem old = node.items.front();
    node.items.clear();
    for (int q = 0; q < 4; ++q) {
        node.children[q] = std::make_unique<Node>();
        const QuadTreeBox quadrant = Quadrant(nodeBox, q);
        if (Overlaps(old.box, quadrant)) {
            Insert(*node.children[q], old, quadrant, level + 1);
        }
        if (Overlaps(item.box, quadrant)) {
            Insert(*node.children[q], item, quadrant, level + 1);
        }
    }
}

const std::vector<QuadTreeItem>& QuadTree::Query(float x, float y) const {
    static const std::vector<QuadTreeItem> kNone;
    const Node* node = root.get();
    QuadTreeBox box = bounds;
    while (!node->IsLeaf()) {
        int found = -1;
        for (int q = 0; q < 4 && found < 0; ++q) {
            if (Contains(Quadrant(box, q), x, y)) {
                found = q;
            }
        }
        if (found < 0) {
            return kNone;
        }
        box = Quadrant(box, found);
        node = node->children[found].get();
    }
    return node->items;
}

namespace {

void DumpNode(std::ostream& out, const auto& node, const QuadTreeBox& box, int level) {
    char line[160];
    std::snprintf(line, sizeof line, "Level %d (%g,%g)-(%g,%g)\n", level, box.minX, box.minY, box.maxX,
                  box.maxY);
    out << line;
    for (const QuadTreeItem& item : node.items) {
        const int kind = item.object ? static_cast<int>(item.object->kind) : -1;
        const int lineNumber = item.object ? item.object->line : -1;
        std::snprintf(line, sizeof line, "obj %p type %d ln %d\n", static_cast<const void*>(item.object), kind,
                      lineNumber);
        out << line;
    }
    if (!node.IsLeaf()) {
        for (int q = 0; q < 4; ++q) {
            out << "SubNode " << q << ' ';
            DumpNode(out, *node.children[q], Quadrant(box, q), level + 1);
        }
    }
}

}  // namespace

std::string QuadTree::DumpText() const {
    std::ostringstream out;
    DumpNode(out, *root, bounds, 1);
    return out.str();
}

void QuadTree::Dump() const {
    const std::string text = DumpText();
    platform::DebugOutput(text.data(), text.size());
}
