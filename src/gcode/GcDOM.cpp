#include "gcode/GcDOM.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/MemoryAdvice.h"

GcDOM::GcDOM(const GcDOM& other) : NodeList() {
    reserve(other.size());
    for (const auto& node : other)
        push_back(node->CloneNode());
}

GcDOM::~GcDOM() = default;

GcDOM& GcDOM::operator=(const GcDOM& other) {
    if (&other == this)
        return *this;
    // Clone first, so a node that cannot be cloned leaves this document as it was.
    GcDOM copy(other);
    Nodes().swap(copy.Nodes());
    return *this;
}

GcDOMNode* GcDOM::Append(std::unique_ptr<GcDOMNode> node) {
    GcDOMNode* raw = node.get();
    push_back(std::move(node));
    return raw;
}

void GcDOM::ReserveForText(std::size_t bytes) {
    // Cutting programs run about 22 to 30 bytes a line. Too little room costs
    // a copy of the list on growth and another when the spare is given back.
    constexpr std::size_t kBytesPerNode = 22;
    reserve(size() + bytes / kBytesPerNode);
    // The list of a large program fills megabytes: huge pages map it with a
    // few faults instead of one per 4 KiB.
    platform::AdviseHugePages(data(), capacity() * sizeof(value_type));
}

void GcDOM::ReleaseSpareRoom() {
    if (capacity() - size() > size() / 4)
        shrink_to_fit();
}

void GcDOM::RemoveAt(std::size_t index) {
    erase(NodeList::begin() + static_cast<std::ptrdiff_t>(index));
}

void GcDOM::Clear() {
    clear();
}

GcDOMRapidMove* GcDOM::AddRapidMove(const Position& end) {
    return Append(std::make_unique<GcDOMRapidMove>(-1, end));
}

GcDOMLinearMove* GcDOM::AddLinearMove(const Position& end) {
    return Append(std::make_unique<GcDOMLinearMove>(-1, end, 0.0f));
}

GcDOMArcMove* GcDOM::AddArc(const Position& end, const Vector3& centre, bool clockwise) {
    const Vector3 normal(0.0f, 0.0f, clockwise ? -1.0f : 1.0f);
    return Append(std::make_unique<GcDOMArcMove>(-1, end, centre, normal, 0.0f));
}

GcDOMArcMove* GcDOM::AddArcCW(const Position& end, const Vector3& centre) {
    return AddArc(end, centre, true);
}

GcDOMArcMove* GcDOM::AddArcCCW(const Position& end, const Vector3& centre) {
    return AddArc(end, centre, false);
}

GcDOMSpindle* GcDOM::AddSpindleOn(const Position& at) {
    return Append(std::make_unique<GcDOMSpindle>(-1, at, SpindleClockwise));
}

GcDOMSpindle* GcDOM::AddSpindleOff(const Position& at) {
    return Append(std::make_unique<GcDOMSpindle>(-1, at, SpindleOff));
}

namespace {

void Grow(Vector3& min, Vector3& max, const Vector3& p) {
    min.x = std::min(min.x, p.x);
    min.y = std::min(min.y, p.y);
    min.z = std::min(min.z, p.z);
    max.x = std::max(max.x, p.x);
    max.y = std::max(max.y, p.y);
    max.z = std::max(max.z, p.z);
}

// The points where an arc from start reaches its extremes between its ends.
// An arc in the XY plane bulges past its ends where it crosses the four axis
// directions about its centre; an arc in another plane is followed point by
// point.
void GrowByArc(Vector3& min, Vector3& max, const GcDOMArcMove& arc, const Position& start) {
    const bool inXY = arc.normal.x == 0.0f && arc.normal.y == 0.0f && arc.normal.z != 0.0f;
    if (!inXY) {
        for (const Position& p : arc.Points(start))
            Grow(min, max, p.XYZ());
        return;
    }
    const Point c = arc.centre.XY();
    Point from = start.XY() - c;
    Point to = arc.endPosition.XY() - c;
    const float radius = from.Length();
    // Walk counter-clockwise: a clockwise arc is the same set of points from its end.
    if (arc.normal.z < 0)
        std::swap(from, to);
    float sweep = CcwAngle(from.x, from.y, to.x, to.y);
    if (start.NearlyEqual(arc.endPosition) || sweep == 0.0f)
        sweep = 6.2831855f;
    const Point directions[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (const Point& d : directions) {
        if (CcwAngle(from.x, from.y, d.x, d.y) <= sweep) {
            Grow(min, max, Vector3(c.x + d.x * radius, c.y + d.y * radius, arc.endPosition.z));
        }
    }
}

}  // namespace

void GcDOM::Bounds(Vector3& min, Vector3& max) const {
    min = Vector3(100000.0f);
    max = Vector3(-100000.0f);
    bool any = false;
    // Where the machine stands before each node, as the writer tracks it: an arc
    // starts there.
    Position previous(0.0f);
    for (const auto& node : *this) {
        // Spindle, dwell and M code nodes are movements too and count with their end.
        if (!node->IsMovement())
            continue;
        const auto& move = static_cast<const GcDOMMovement&>(*node);
        Grow(min, max, move.endPosition.XYZ());
        any = true;
        switch (node->type) {
            case GcDOMNodeType::ArcMove:
                GrowByArc(min, max, static_cast<const GcDOMArcMove&>(move), previous);
                [[fallthrough]];
            case GcDOMNodeType::RapidMove:
            case GcDOMNodeType::LinearMove:
            case GcDOMNodeType::LinearProbe:
            case GcDOMNodeType::SpindleControl:
                previous = move.endPosition;
                break;
            default:
                break;
        }
    }
    if (!any) {
        min = Vector3(0.0f);
        max = Vector3(0.0f);
    }
}

void GcDOM::Dump(const char* fileName) const {
    FILE* f = std::fopen(fileName, "w");
    if (f == nullptr)
        return;
    for (const auto& node : *this) {
        node->Dump(f);
        std::fputs("\n", f);
    }
    std::fclose(f);
}

void GcDOM::Apply(const std::function<void(GcDOMNode*)>& fn) {
    for (const auto& node : *this)
        node->Apply(fn);
}
