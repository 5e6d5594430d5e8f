/*
 * Creates, clones, moves, reverses, samples and dumps the nodes of a G-code document, and walks
 * arcs in small steps. Movement nodes hold an absolute endPosition but no start, so Points, Sweep
 * and GcDOMArcSweep must be given the position before the node. Derived nodes call their base's
 * version of a method and add their own fields to it. Concrete nodes clone by copy construction,
 * while the two abstract bases throw. Node memory comes from the node pool, and the archive's type
 * registration runs here during static initialisation.
 */
#include "gcode/GcDOMNode.h"

#include <array>
#include <cmath>
#include <functional>

#include "gcode/GcDOMArcSweep.h"
#include "gcode/GcDOMArchive.h"
#include "gcode/GcNodePool.h"

namespace {

// The archive finds node classes by their type ids; every program that holds
// a node links this file, so the classes are registered before main runs.
[[maybe_unused]] const bool kGcDOMTypesRegistered = (RegisterGcDOMTypes(), true);

constexpr float kTwoPi = 6.2831855f;

// Names indexed by GcDOMNodeType.
constexpr std::array<const char*, kGcDOMNodeTypeCount> kTypeNames = {
    "RapidMove",    "LinearMove", "LinearProbe", "ArcMove", "SpindleControl",
    "SpindleSpeed", "FeedRate",   "Comment",     "Delay",   "MCode",
};
static_assert(kTypeNames.size() == kGcDOMNodeTypeCount);

// Adds x, y and z only: an arc centre is a plain point without the a, b and c axes of a Position.
void AddXYZ(Vector3& v, const Position& p) {
    v.x += p.x;
    v.y += p.y;
    v.z += p.z;
}

Vector3 XYZMinus(const Position& p, const Vector3& c) {
    return Vector3(p.x - c.x, p.y - c.y, p.z - c.z);
}

}  // namespace

// ---- GcDOMNode ----

static_assert(alignof(GcDOMArcMove) <= gc_node_pool::kAlignment && alignof(GcDOMComment) <= gc_node_pool::kAlignment &&
              alignof(GcDOMLinearProbe) <= gc_node_pool::kAlignment && alignof(GcDOMSpindle) <= gc_node_pool::kAlignment &&
              alignof(GcDOMDelay) <= gc_node_pool::kAlignment && alignof(GcDOMMCode) <= gc_node_pool::kAlignment &&
              alignof(GcDOMSpindleSpeed) <= gc_node_pool::kAlignment && alignof(GcDOMFeedRate) <= gc_node_pool::kAlignment,
              "the node pool aligns nodes to gc_node_pool::kAlignment");

// Node classes inherit this pair, so make_unique of a derived node also lands here with that
// class's own size. The pool needs the size again on release.
void* GcDOMNode::operator new(std::size_t size) { return gc_node_pool::Allocate(size); }

void GcDOMNode::operator delete(void* node, std::size_t size) noexcept { gc_node_pool::Free(node, size); }

GcDOMNode::GcDOMNode(GcDOMNodeType type_, int32_t line_) : line(line_), type(type_) {}

std::string GcDOMNode::TypeName() const {
    const auto index = static_cast<int32_t>(type);
    // The range check comes before the lookup, so a type value outside the table gives an empty
    // name instead of a read past the array.
    if (index < 0 || index >= kGcDOMNodeTypeCount)
        return std::string();  // never stored: loading checks
    return kTypeNames[static_cast<size_t>(index)];
}

std::unique_ptr<GcDOMNode> GcDOMNode::CloneNode() const {
    // Throws a string literal, so a handler for std::exception does not catch it. Concrete classes
    // must override CloneNode, since copying a GcDOM calls it on each node.
    throw "CloneNode of GcNodeDom (abstract)";
}

// Does nothing by default, because nodes that are not movements have no position to move.
void GcDOMNode::Translate(const Position&) {}

void GcDOMNode::Draw(GcDOMGraphics&) const {}

void GcDOMNode::Dump(FILE* f) const {
    std::fprintf(f, "ln %d", line);
}

void GcDOMNode::Apply(const std::function<void(GcDOMNode*)>& fn) {
    fn(this);
}

// ---- GcDOMMovement ----

GcDOMMovement::GcDOMMovement(GcDOMNodeType type_, int32_t line_, float feed_)
    : GcDOMNode(type_, line_), feed(feed_), endPosition(0.0f) {}

std::unique_ptr<GcDOMNode> GcDOMMovement::CloneNode() const {
    throw "CloneNode of GcDOMMovement (abstract)";
}

void GcDOMMovement::Translate(const Position& offset) {
    endPosition += offset;
}

void GcDOMMovement::Dump(FILE* f) const {
    std::fprintf(f, "EP %.3f,%.3f,%.3f F %f ", endPosition.x, endPosition.y, endPosition.z, feed);
    GcDOMNode::Dump(f);
}

// The node does not know its start, so the caller passes the position where the reversed movement
// is to finish, normally the old start.
void GcDOMMovement::Reverse(const Position& newEnd) {
    endPosition = newEnd;
}

void GcDOMMovement::Shift(const Position& offset) {
    endPosition += offset;
}

void GcDOMMovement::Transform(const Matrix4& m) {
    m.Transform(endPosition);
}

// A straight movement is described by its end alone. The start is left out, as the caller already
// has it.
std::vector<Position> GcDOMMovement::Points(const Position&) const {
    return {endPosition};
}

// ---- GcDOMLinearMove ----

GcDOMLinearMove::GcDOMLinearMove() : GcDOMMovement(GcDOMNodeType::LinearMove, -1, 0) {}

GcDOMLinearMove::GcDOMLinearMove(int32_t line_, const Position& end, float feed_)
    : GcDOMMovement(GcDOMNodeType::LinearMove, line_, feed_) {
    // Assigned in the body because endPosition belongs to the base class, whose constructor has
    // just set it to zero.
    endPosition = end;
}

std::unique_ptr<GcDOMNode> GcDOMLinearMove::CloneNode() const {
    return std::make_unique<GcDOMLinearMove>(*this);
}

void GcDOMLinearMove::Dump(FILE* f) const {
    std::fputs("LinearMove ", f);
    GcDOMMovement::Dump(f);
}

// ---- GcDOMRapidMove ----

GcDOMRapidMove::GcDOMRapidMove() : GcDOMMovement(GcDOMNodeType::RapidMove, -1, 0) {}

GcDOMRapidMove::GcDOMRapidMove(int32_t line_, const Position& end)
    : GcDOMMovement(GcDOMNodeType::RapidMove, line_, 0) {
    endPosition = end;
}

std::unique_ptr<GcDOMNode> GcDOMRapidMove::CloneNode() const {
    return std::make_unique<GcDOMRapidMove>(*this);
}

void GcDOMRapidMove::Dump(FILE* f) const {
    std::fputs("RapidMove ", f);
    GcDOMMovement::Dump(f);
}

// ---- GcDOMLinearProbe ----

GcDOMLinearProbe::GcDOMLinearProbe() {
    // Must follow the base constructor, which sets LinearMove. The archive refuses a probe record
    // that carries any other type.
    type = GcDOMNodeType::LinearProbe;
}

GcDOMLinearProbe::GcDOMLinearProbe(int32_t line_, const Position& end) : GcDOMLinearMove(line_, end, 0) {
    type = GcDOMNodeType::LinearProbe;
}

std::unique_ptr<GcDOMNode> GcDOMLinearProbe::CloneNode() const {
    // Needs its own override: the inherited one would build a GcDOMLinearMove that still carries
    // the LinearProbe type.
    return std::make_unique<GcDOMLinearProbe>(*this);
}

// ---- GcDOMArcMove ----

GcDOMArcMove::GcDOMArcMove() : GcDOMMovement(GcDOMNodeType::ArcMove, -1, 0), centre(0.0f), normal(0.0f) {}

GcDOMArcMove::GcDOMArcMove(int32_t line_, const Position& end, const Vector3& centre_, const Vector3& normal_,
                           float feed_)
    : GcDOMMovement(GcDOMNodeType::ArcMove, line_, feed_), centre(centre_), normal(normal_) {
    endPosition = end;
}

std::unique_ptr<GcDOMNode> GcDOMArcMove::CloneNode() const {
    return std::make_unique<GcDOMArcMove>(*this);
}

void GcDOMArcMove::Translate(const Position& offset) {
    GcDOMMovement::Translate(offset);
    // The centre is absolute and must move with the end to keep the radius. With end (10,0),
    // centre (0,0) and offset (5,0), the end becomes (15,0) and the centre (5,0), still 10 apart.
    AddXYZ(centre, offset);
}

void GcDOMArcMove::Dump(FILE* f) const {
    std::fputs("ArcMove ", f);
    GcDOMMovement::Dump(f);
    std::fprintf(f, "C %.2f,%.2f,%.2f N %.2f,%.2f,%.2f ", centre.x, centre.y, centre.z, normal.x, normal.y,
                 normal.z);
}

void GcDOMArcMove::Reverse(const Position& newEnd) {
    GcDOMMovement::Reverse(newEnd);
    // Going back over the same curve means turning the other way about the same centre. A quarter
    // arc from (10,0) to (0,10) about the origin with normal +Z stays a quarter when run back with
    // normal -Z; with +Z kept it would become three quarters.
    normal = -normal;
}

void GcDOMArcMove::Shift(const Position& offset) {
    GcDOMMovement::Shift(offset);
    AddXYZ(centre, offset);
}

void GcDOMArcMove::Transform(const Matrix4& m) {
    GcDOMMovement::Transform(m);
    m.Transform(centre);
}

std::vector<Position> GcDOMArcMove::Points(const Position& start) const {
    // Gives 64 points: 63 walked ones and the end. The start is not among them.
    GcDOMArcSweep walk(*this, start);
    std::vector<Position> points;
    points.reserve(GcDOMArcSweep::kSteps);
    for (int i = 1; i < GcDOMArcSweep::kSteps; ++i) {
        Vector3 w = walk.Next(centre);
        w.Quantize(1000);
        points.emplace_back(w.x, w.y, w.z, 0.0f, 0.0f, 0.0f);
    }
    // Taken from the node and not from the walk, so the list finishes exactly on the programmed
    // end.
    points.push_back(endPosition);
    return points;
}

// Leaves out height, unlike Radius. For an end at (3,4,12) about a centre at the origin, this
// gives 5 and Radius gives 13.
float GcDOMArcMove::RadiusXY() const {
    const float dx = endPosition.x - centre.x;
    const float dy = endPosition.y - centre.y;
    return std::sqrt(dx * dx + dy * dy);
}

float GcDOMArcMove::Radius() const {
    return XYZMinus(endPosition, centre).Length();
}

float GcDOMArcMove::Sweep(const Position& start) const {
    return GcDOMArcSweep(*this, start).sweep;
}

bool GcDOMArcMove::IsPointOnArc(const Position& start, const Vector3& point, float tolerance) const {
    const Vector3 toPoint = point - centre;
    // Distance is tested first, against the radius measured at the arc's end. The tolerance
    // applies to this test only; the angle test below allows no margin beyond the sweep.
    if (std::fabs(toPoint.Length() - Radius()) > tolerance)
        return false;
    return XYZMinus(start, centre).AngleTo(toPoint, normal) <= Sweep(start);
}

// ---- GcDOMSpindle ----

GcDOMSpindle::GcDOMSpindle() : GcDOMMovement(GcDOMNodeType::SpindleControl, -1, 0) {}

GcDOMSpindle::GcDOMSpindle(int32_t line_, const Position& position, SpindleState state_)
    : GcDOMMovement(GcDOMNodeType::SpindleControl, line_, 0), state(state_) {
    endPosition = position;
}

std::unique_ptr<GcDOMNode> GcDOMSpindle::CloneNode() const {
    return std::make_unique<GcDOMSpindle>(*this);
}

void GcDOMSpindle::Dump(FILE* f) const {
    std::fprintf(f, "Spindle %d", static_cast<int>(state));
    GcDOMMovement::Dump(f);
}

// Overrides the movement's version so that newEnd is ignored and the node keeps its own position.
void GcDOMSpindle::Reverse(const Position&) {}

// ---- GcDOMDelay ----

GcDOMDelay::GcDOMDelay() : GcDOMMovement(GcDOMNodeType::Delay, -1, 0) {}

// Takes no position, so endPosition stays at zero until the creator sets it. Bounds counts that
// end like any other movement's.
GcDOMDelay::GcDOMDelay(int32_t line_, float seconds_)
    : GcDOMMovement(GcDOMNodeType::Delay, line_, 0), seconds(seconds_) {}

std::unique_ptr<GcDOMNode> GcDOMDelay::CloneNode() const {
    return std::make_unique<GcDOMDelay>(*this);
}

void GcDOMDelay::Dump(FILE* f) const {
    std::fprintf(f, "delay %f", seconds);
    // Skips GcDOMMovement::Dump, so position and feed are not printed.
    GcDOMNode::Dump(f);
}

// ---- GcDOMMCode ----

GcDOMMCode::GcDOMMCode() : GcDOMMovement(GcDOMNodeType::MCode, -1, 0) {}

GcDOMMCode::GcDOMMCode(int32_t line_, int32_t code_)
    : GcDOMMovement(GcDOMNodeType::MCode, line_, 0), code(code_) {}

std::unique_ptr<GcDOMNode> GcDOMMCode::CloneNode() const {
    return std::make_unique<GcDOMMCode>(*this);
}

void GcDOMMCode::Dump(FILE* f) const {
    // Pads to two digits: code 3 prints as M03 and code 30 as M30.
    std::fprintf(f, "M%02d", code);
    GcDOMNode::Dump(f);
}

// ---- GcDOMComment ----

GcDOMComment::GcDOMComment() : GcDOMNode(GcDOMNodeType::Comment, -1) {}

GcDOMComment::GcDOMComment(int32_t line_, std::string text_)
    : GcDOMNode(GcDOMNodeType::Comment, line_), text(std::move(text_)) {}

std::unique_ptr<GcDOMNode> GcDOMComment::CloneNode() const {
    return std::make_unique<GcDOMComment>(*this);
}

void GcDOMComment::Dump(FILE* f) const {
    std::fprintf(f, "(%s)", text.c_str());
    GcDOMNode::Dump(f);
}

// ---- GcDOMSpindleSpeed ----

GcDOMSpindleSpeed::GcDOMSpindleSpeed() : GcDOMNode(GcDOMNodeType::SpindleSpeed, -1) {}

GcDOMSpindleSpeed::GcDOMSpindleSpeed(int32_t line_, float speed_)
    : GcDOMNode(GcDOMNodeType::SpindleSpeed, line_), speed(speed_) {}

std::unique_ptr<GcDOMNode> GcDOMSpindleSpeed::CloneNode() const {
    return std::make_unique<GcDOMSpindleSpeed>(*this);
}

void GcDOMSpindleSpeed::Dump(FILE* f) const {
    std::fprintf(f, "SpindleSpeed %f", speed);
    GcDOMNode::Dump(f);
}

// ---- GcDOMFeedRate ----

GcDOMFeedRate::GcDOMFeedRate() : GcDOMNode(GcDOMNodeType::FeedRate, -1) {}

GcDOMFeedRate::GcDOMFeedRate(int32_t line_, float feedRate_)
    : GcDOMNode(GcDOMNodeType::FeedRate, line_), feedRate(feedRate_) {}

std::unique_ptr<GcDOMNode> GcDOMFeedRate::CloneNode() const {
    return std::make_unique<GcDOMFeedRate>(*this);
}

void GcDOMFeedRate::Dump(FILE* f) const {
    std::fprintf(f, "FeedRate %f", feedRate);
    GcDOMNode::Dump(f);
}

// ---- Arc walk ----

GcDOMArcSweep::GcDOMArcSweep(const GcDOMArcMove& arc, const Position& start) {
    // Walk in a frame where the normal is +Z: CCW there is CCW about the normal.
    toArc.RotateDirectionToZ(arc.normal);
    // Kept as a second matrix because Next must turn each point back into program coordinates.
    fromArc.RotateZToDirection(arc.normal);
    // The walk turns this vector, so the path keeps the start's distance from the axis. If the end
    // lies at a slightly different radius, the last step takes up the difference.
    u = XYZMinus(start, arc.centre);
    Vector3 v = XYZMinus(arc.endPosition, arc.centre);
    toArc.Transform(u);
    toArc.Transform(v);
    // Measured from x and y in the arc frame, so a height difference between start and end does
    // not affect the angle.
    sweep = CcwAngle(u.x, u.y, v.x, v.y);
    // Catches a start and end that nearly coincide, where rounding could leave a tiny angle. The
    // angle test is needed as well for a helical full turn: from (10,0,0) to (10,0,-5) about the
    // origin the chord is 5, but the angle is 0, so the sweep becomes a whole turn.
    const Vector3 chord(start.x - arc.endPosition.x, start.y - arc.endPosition.y,
                        start.z - arc.endPosition.z);
    // A start on the end is a full circle.
    if (std::fabs(sweep) < 0.0001f || chord.Length() < 0.001f)
        sweep = kTwoPi;
    // The factor is 1/64 and must change together with kSteps. A quarter turn of 1.5708 gives
    // about 0.0245 radians a step.
    angleStep = sweep * 0.015625f;
    // Height is spread evenly over the steps: a rise of 16 gives 0.25 a step, and a flat arc gives
    // 0.
    heightStep = (v.z - u.z) * 0.015625f;
}

Vector3 GcDOMArcSweep::Next(const Vector3& centre) {
    // Each call turns the point left by the call before, so points come only in order and a new
    // walk needs a new object.
    u = u.RotatedZ(std::sin(angleStep), std::cos(angleStep));
    u.z += heightStep;
    // Only a copy is turned back; u has to stay in the arc frame for the next step.
    Vector3 w = u;
    fromArc.Transform(w);
    return w + centre;
}
