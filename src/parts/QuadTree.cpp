#include "parts/QuadTree.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/Log.h"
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

bool Contains(const QuadTreeBox& b, float x, float y) {
    return b.minX <= x && x <= b.maxX && b.minY <= y && y <= b.maxY;
}

// The trace holds a line per filed segment: printf's formatting of them cost
// more than the filing. A line is put together in a fixed array, its text
// copied in whole pieces, and goes to the trace's buffer in one append; it
// writes what printf's "%p", "%d" and "%g" write.
class TraceLine {
public:
    template <std::size_t N>
    void Put(const char (&text)[N]) {
        std::memcpy(at, text, N - 1);
        at += N - 1;
    }
    void Put(char c) { *at++ = c; }
    void PutPointer(const void* p) {
        if (p == nullptr) {
            Put("(nil)");
            return;
        }
        Put("0x");
        auto value = reinterpret_cast<std::uintptr_t>(p);
        const int digits = (std::bit_width(value) + 3) / 4;
        for (int i = digits - 1; i >= 0; --i) {
            at[i] = "0123456789abcdef"[value & 15];
            value >>= 4;
        }
        at += digits;
    }
    void PutInt(int value) { at = std::to_chars(at, End(), value).ptr; }
    void PutGeneral(float value) {
        at = std::to_chars(at, End(), static_cast<double>(value), std::chars_format::general, 6).ptr;
    }
    void AppendTo(std::string& out) const { out.append(text, static_cast<std::size_t>(at - text)); }

private:
    char* End() { return text + sizeof text; }
    // The longest line, a level's with four numbers of 13 characters, is
    // well below this.
    char text[160];
    char* at = text;
};

// The trace is written in blocks of about this size.
constexpr std::size_t kTraceBlock = 1u << 18;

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
    TraceLine line;
    line.Put("QuadTree adding ");
    line.PutPointer(&item);
    line.Put('\n');
    line.AppendTo(lines);
}

// A line per item of every load is a debugging aid, not a record for the
// operator: it goes to the item trace, only when that was asked for, never to
// the program log, which it would fill.
void QuadTree::Add(const QuadTreeItem& item) {
    if (ItemTraceEnabled()) {
        std::string line;
        AppendLogLine(line, item);
        platform::DebugOutput(line.data(), line.size());
    }
    Insert(*root, item, bounds, 1);
}

void QuadTree::AddAll(const std::vector<QuadTreeItem>& items) {
    if (!ItemTraceEnabled()) {
        for (const QuadTreeItem& item : items) Insert(*root, item, bounds, 1);
        return;
    }
    // A write per line would cost more than the filing itself. Written
    // before its items are filed, a batch is traced should filing fail.
    constexpr std::size_t kBatch = 8192;
    std::string lines;
    lines.reserve(kBatch * 32);
    for (std::size_t first = 0; first < items.size(); first += kBatch) {
        const std::size_t end = std::min(items.size(), first + kBatch);
        lines.clear();
        for (std::size_t i = first; i < end; ++i) AppendLogLine(lines, items[i]);
        platform::DebugOutput(lines.data(), lines.size());
        for (std::size_t i = first; i < end; ++i) Insert(*root, items[i], bounds, 1);
    }
}

void QuadTree::Prepare() { Compact(*root); }

void QuadTree::Compact(Node& node) {
    node.objects.shrink_to_fit();
    for (const std::unique_ptr<Node>& child : node.children) {
        if (child) Compact(*child);
    }
}

void QuadTree::Insert(Node& node, const QuadTreeItem& item, const QuadTreeBox& nodeBox, int level) {
    if (HasNoSize(item.box)) {
        return;
    }
    File(node, item, nodeBox, level);
}

// An item goes into every quadrant whose closed box it overlaps: it does
// unless it lies wholly beyond one of the quadrant's sides. The sides are
// the node's own and its centre lines, so the test is made per column and
// per row, not per quadrant. Most items lie in one quadrant of every node
// and go down without a call per level.
void QuadTree::File(Node& start, const QuadTreeItem& item, const QuadTreeBox& startBox, int startLevel) {
    Node* node = &start;
    QuadTreeBox box = startBox;
    int level = startLevel;
    const QuadTreeBox& b = item.box;
    for (;;) {
        if (level >= maximumDepth) {
            // The deepest leaves hold the program's segments by the thousand:
            // grown by a quarter, not doubled, the room they hold beyond their
            // items while they are filled stays small beside the program's.
            std::vector<const PickSegment*>& objects = node->objects;
            if (objects.size() == objects.capacity()) objects.reserve(objects.size() + objects.size() / 4 + 4);
            objects.push_back(item.object);
            return;
        }
        if (node->IsLeaf()) {
            if (node->objects.empty()) {
                node->objects.push_back(item.object);
                node->box = item.box;
                return;
            }
            // A leaf above the maximum depth holds one item: split it. Each
            // child then receives the old item before the new one, as when
            // the two are filed quadrant by quadrant.
            const QuadTreeItem old{node->objects.front(), node->box};
            node->objects.clear();
            node->objects.shrink_to_fit();
            node->box = QuadTreeBox();
            for (std::unique_ptr<Node>& child : node->children) child = std::make_unique<Node>();
            File(*node, old, box, level);
            continue;
        }
        const float cx = (box.minX + box.maxX) / 2;
        const float cy = (box.minY + box.maxY) / 2;
        // Columns 0 (min .. centre) and 1 (centre .. max), rows likewise.
        const bool column[2] = {!(b.minX > cx || box.minX > b.maxX), !(b.minX > box.maxX || cx > b.maxX)};
        const bool row[2] = {!(b.minY > cy || box.minY > b.maxY), !(b.minY > box.maxY || cy > b.maxY)};
        int first = -1;
        int count = 0;
        for (int q = 0; q < 4; ++q) {
            if (column[q & 1] && row[q >> 1]) {
                if (first < 0) first = q;
                ++count;
            }
        }
        if (count == 0) return;
        if (count > 1) {
            for (int q = 0; q < 4; ++q) {
                if (column[q & 1] && row[q >> 1]) File(*node->children[q], item, Quadrant(box, q), level + 1);
            }
            return;
        }
        box = Quadrant(box, first);
        node = node->children[first].get();
        ++level;
    }
}

const std::vector<const PickSegment*>& QuadTree::Query(float x, float y) const {
    static const std::vector<const PickSegment*> kNone;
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
    return node->objects;
}

namespace {

// The text of the node and its subtree appended to out; with flush set, out
// goes to the debug trace whenever it has grown to a block.
template <class Node>
void DumpNode(std::string& out, const Node& node, const QuadTreeBox& box, int level, bool flush) {
    TraceLine head;
    head.Put("Level ");
    head.PutInt(level);
    head.Put(" (");
    head.PutGeneral(box.minX);
    head.Put(',');
    head.PutGeneral(box.minY);
    head.Put(")-(");
    head.PutGeneral(box.maxX);
    head.Put(',');
    head.PutGeneral(box.maxY);
    head.Put(")\n");
    head.AppendTo(out);
    // The segments lie all over the heap: each is fetched a few items ahead
    // of its line, or the dump would wait on memory for every one of them.
    constexpr std::size_t kAhead = 8;
    const std::size_t count = node.objects.size();
    for (std::size_t i = 0; i < count && i < kAhead; ++i) __builtin_prefetch(node.objects[i]);
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) __builtin_prefetch(node.objects[i + kAhead]);
        const PickSegment* object = node.objects[i];
        const int kind = object ? static_cast<int>(object->kind) : -1;
        const int lineNumber = object ? object->line : -1;
        TraceLine line;
        line.Put("obj ");
        line.PutPointer(object);
        line.Put(" type ");
        line.PutInt(kind);
        line.Put(" ln ");
        line.PutInt(lineNumber);
        line.Put('\n');
        line.AppendTo(out);
        if (flush && out.size() >= kTraceBlock) {
            platform::DebugOutput(out.data(), out.size());
            out.clear();
        }
    }
    if (!node.IsLeaf()) {
        for (int q = 0; q < 4; ++q) {
            out += "SubNode ";
            out += static_cast<char>('0' + q);
            out += ' ';
            DumpNode(out, *node.children[q], Quadrant(box, q), level + 1, flush);
        }
    }
}

}  // namespace

std::string QuadTree::DumpText() const {
    std::string text;
    DumpNode(text, *root, bounds, 1, false);
    return text;
}

void QuadTree::Dump() const {
    if (!ItemTraceEnabled()) {
        return;
    }
    // In blocks: the whole text of a large program's tree is tens of MB.
    std::string text;
    text.reserve(kTraceBlock + 4096);
    DumpNode(text, *root, bounds, 1, true);
    platform::DebugOutput(text.data(), text.size());
}
