#pragma once
// A G-code program in memory: an ordered list of owned nodes in program order.
// Copying a document clones every node; a node belongs to exactly one
// document, and pointers to nodes stay valid until the node is removed or the
// document is destroyed.
//
// Thread rule: a document is used by one thread at a time.

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "gcode/GcDOMNode.h"

class GcDOM : private std::vector<std::unique_ptr<GcDOMNode>> {
public:
    using NodeList = std::vector<std::unique_ptr<GcDOMNode>>;

    GcDOM() = default;
    GcDOM(const GcDOM& other);
    GcDOM(GcDOM&& other) noexcept = default;
    virtual ~GcDOM();
    // Deep copy: every node of other is cloned, in order.
    GcDOM& operator=(const GcDOM& other);
    GcDOM& operator=(GcDOM&& other) noexcept = default;

    // Reading the nodes in program order.
    using NodeList::begin;
    using NodeList::empty;
    using NodeList::end;
    using NodeList::size;
    using NodeList::operator[];
    using NodeList::at;
    using NodeList::back;
    using NodeList::const_iterator;
    using NodeList::front;
    using NodeList::iterator;

    // The list itself, for readers and writers of the whole list (the archive).
    NodeList& Nodes() { return *this; }
    const NodeList& Nodes() const { return *this; }

    // Takes ownership of node and appends it; returns the node.
    GcDOMNode* Append(std::unique_ptr<GcDOMNode> node);
    template <class Node>
    Node* Append(std::unique_ptr<Node> node) {
        Node* raw = node.get();
        Append(std::unique_ptr<GcDOMNode>(std::move(node)));
        return raw;
    }
    // Room for the nodes a program text of that many bytes usually makes
    // (about one per line), so that a load does not grow the list step by step.
    void ReserveForText(std::size_t bytes);
    // Gives back the room of more than a quarter of the list left unused.
    void ReleaseSpareRoom();
    // Destroys the node at index and closes the gap.
    void RemoveAt(std::size_t index);
    // Destroys every node.
    void Clear();

    // Generated nodes: line -1, feed 0.
    GcDOMRapidMove* AddRapidMove(const Position& end);
    GcDOMLinearMove* AddLinearMove(const Position& end);
    GcDOMArcMove* AddArc(const Position& end, const Vector3& centre, bool clockwise);
    GcDOMArcMove* AddArcCW(const Position& end, const Vector3& centre);
    GcDOMArcMove* AddArcCCW(const Position& end, const Vector3& centre);
    GcDOMSpindle* AddSpindleOn(const Position& at);
    GcDOMSpindle* AddSpindleOff(const Position& at);

    // Box of the end positions (x, y, z) of all movement nodes; both corners
    // (0, 0, 0) when the document holds no movement node.
    void Bounds(Vector3& min, Vector3& max) const;
    // Writes each node's debug text, one per line; nothing when the file cannot
    // be opened.
    void Dump(const char* fileName) const;
    // Calls fn for each node in order.
    void Apply(const std::function<void(GcDOMNode*)>& fn);

    // Writes the document as G-code text to fileName (UTF-8), one line per node.
    // Returns 0, or -1 when the file cannot be opened.
    static int SaveGcode(const std::string& fileName, const GcDOM& document);
    // The same text to an open stream.
    static std::ostream& WriteGcode(std::ostream& out, const GcDOM& document);
};
