#pragma once
// A flat list of straight strokes drawn from a G-code document, for previews.
// Each node draws itself into a GcDOMGraphics target starting at the target's
// current position; the list tags every stroke with its current section tag
// (the shape wizards draw lead-in, cut and lead-out with different tags).
//
// Thread rule: a list is used by one thread at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Geometry.h"

class GcDOM;

// What a stroke shows.
enum DisplayItemKind : int32_t {
    DisplayRapidMove = 0,
    DisplayFeedMove = 1,  // linear move and probe
    DisplayArcChord = 2,
    DisplaySpindleOn = 3,
    DisplaySpindleOff = 4,
    DisplayMCode = 5,
};

struct DisplayListItem {
    int32_t kind = DisplayRapidMove;  // DisplayItemKind
    int32_t tag = 0;                  // section tag of the list when the item was added
    Vector3 from;
    Vector3 to;
    std::string text;  // label; empty for strokes drawn from nodes
};

class GcDOMGraphics {
public:
    virtual ~GcDOMGraphics() = default;
    virtual void AddItem(const DisplayListItem& item) = 0;

    // Where the next stroke starts; nodes read and move it while they draw.
    Position currentPosition;
};

class GcDOMDisplayList : public GcDOMGraphics, public std::vector<DisplayListItem> {
public:
    // Appends a copy of item carrying the list's current tag.
    void AddItem(const DisplayListItem& item) override;
    // Draws nodes first to last inclusive with the given tag. On a list without
    // items the current position first moves to the end of node first, so
    // successive ranges join up.
    void BuildRange(const GcDOM& document, int first, int last, int tag);
    // Draws the whole document with the given tag, starting at the end of its
    // first node.
    void Build(const GcDOM& document, int tag);

    int32_t currentTag = 0;
};
