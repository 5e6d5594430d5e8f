/*
 * Turns document nodes into straight strokes for a preview. Build and BuildRange set the tag and
 * the starting position, then each node's Draw passes its strokes through Stroke to the target's
 * AddItem. Stroke also moves currentPosition on, so every stroke starts where the one before it
 * ended.
 */
#include "gcode/GcDOMDisplayList.h"

#include <algorithm>

#include "gcode/GcDOM.h"
#include "gcode/GcDOMArcSweep.h"
#include "gcode/GcDOMNode.h"

namespace {

// A stroke from g's current position to 'to'; g then stands at 'to'.
void Stroke(GcDOMGraphics& g, DisplayItemKind kind, const Position& to) {
    DisplayListItem item;
    item.kind = kind;
    item.from = g.currentPosition.XYZ();
    item.to = to.XYZ();
    g.AddItem(item);
    g.currentPosition = to;
}

// Places the current position at the end of a movement node; other nodes
// leave it where it is.
void PlaceAt(GcDOMGraphics& g, const GcDOMNode& node) {
    if (node.IsMovement())
        g.currentPosition = static_cast<const GcDOMMovement&>(node).endPosition;
}

}  // namespace

void GcDOMRapidMove::Draw(GcDOMGraphics& g) const {
    Stroke(g, DisplayRapidMove, endPosition);
}

void GcDOMLinearMove::Draw(GcDOMGraphics& g) const {
    Stroke(g, DisplayFeedMove, endPosition);
}

void GcDOMArcMove::Draw(GcDOMGraphics& g) const {
    GcDOMArcSweep walk(*this, g.currentPosition);
    for (int i = 1; i < GcDOMArcSweep::kSteps; ++i) {
        Vector3 w = walk.Next(centre);
        w.Quantize(100);
        // Quantize changes only the copy w, while the walk keeps its own unrounded point, so
        // rounding does not add up over the 63 steps.
        Stroke(g, DisplayArcChord, Position(w.x, w.y, w.z, endPosition.a, endPosition.b, endPosition.c));
    }
    // The last chord ends exactly on the arc's end.
    Stroke(g, DisplayArcChord, endPosition);
}

void GcDOMSpindle::Draw(GcDOMGraphics& g) const {
    Stroke(g, IsSpindleOn() ? DisplaySpindleOn : DisplaySpindleOff, endPosition);
}

void GcDOMMCode::Draw(GcDOMGraphics& g) const {
    Stroke(g, DisplayMCode, endPosition);
}

void GcDOMDisplayList::AddItem(const DisplayListItem& item) {
    push_back(item);
    // The tag is set on the stored copy, so a tag the caller put in item has no effect.
    back().tag = currentTag;
}

void GcDOMDisplayList::BuildRange(const GcDOM& document, int first, int last, int tag) {
    currentTag = tag;
    if (first < 0 || static_cast<size_t>(first) >= document.size())
        return;
    if (empty())
        PlaceAt(*this, *document[static_cast<size_t>(first)]);
    // An empty range draws nothing, but the tag and, on an empty list, the position are already
    // set.
    if (last < first)
        return;
    // A last beyond the document is cut to its final node: last 10 with 4 nodes gives end 3.
    const int end = std::min(last, static_cast<int>(document.size()) - 1);
    for (int i = first; i <= end; ++i)
        document[static_cast<size_t>(i)]->Draw(*this);
}

void GcDOMDisplayList::Build(const GcDOM& document, int tag) {
    currentTag = tag;
    if (document.empty())
        return;
    PlaceAt(*this, *document.front());
    for (const auto& node : document)
        node->Draw(*this);
}
