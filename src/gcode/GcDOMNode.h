#pragma once
// The nodes of an in-memory G-code program (GcDOM): one node per motion, torch
// switch, dwell, M code, spindle speed, feed rate or comment, in program order.
//
// Every node carries the G-code line it came from (-1 for generated nodes) and
// its GcDOMNodeType; the type always matches the node's class (the archive
// records store it and loading checks it). Coordinates are millimetres, feeds
// mm/min, dwell times seconds.
//
// Thread rule: nodes are plain data; a node is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "core/Serialization.h"
#include "gcode/GcModes.h"

class GcDOMGraphics;

// Stored in archives and switched on by the profile converter: values fixed.
enum class GcDOMNodeType : int32_t {
    RapidMove = 0,
    LinearMove = 1,
    LinearProbe = 2,
    ArcMove = 3,
    SpindleControl = 4,
    SpindleSpeed = 5,
    FeedRate = 6,
    Comment = 7,
    Delay = 8,
    MCode = 9,
};
inline constexpr int32_t kGcDOMNodeTypeCount = 10;


class GcDOMNode : public SerializablePolymorphic {
public:
    GcDOMNode() = default;
    GcDOMNode(GcDOMNodeType type, int32_t line);
    ~GcDOMNode() override = default;

    // Every node comes from the node pool (GcNodePool.h): a load makes
    // hundreds of thousands of them.
    static void* operator new(std::size_t size);
    static void operator delete(void* node, std::size_t size) noexcept;

    // The enumerator name of the node's type ("RapidMove", ..., "MCode").
    std::string TypeName() const;
    // A new node of the same class with every field copied. The two abstract
    // bases throw a const char* text.
    virtual std::unique_ptr<GcDOMNode> CloneNode() const;
    // Moves the node by offset: end positions by all six axes, arc centres by x, y, z.
    virtual void Translate(const Position& offset);
    // Appends the node's strokes to g, starting at g's current position.
    virtual void Draw(GcDOMGraphics& g) const;
    virtual bool IsMovement() const { return false; }
    // Debug text of the node, without a line end.
    virtual void Dump(FILE* f) const;
    virtual bool IsSpindleOn() const { return false; }
    virtual bool IsSpindleOff() const { return false; }
    // Calls fn with this node; an empty fn throws std::bad_function_call.
    void Apply(const std::function<void(GcDOMNode*)>& fn);
    // G-code text of the node without a line end. previous is the position the
    // machine stands at before the node; movement and spindle nodes update it.
    // The two abstract bases throw a const char* text.
    virtual std::ostream& Write(std::ostream& out, Position& previous) const;

    int32_t line = -1;  // G-code line the node came from, -1 when generated
    GcDOMNodeType type = GcDOMNodeType::RapidMove;
};

class GcDOMMovement : public GcDOMNode {
public:
    GcDOMMovement() = default;
    GcDOMMovement(GcDOMNodeType type, int32_t line, float feed);

    std::unique_ptr<GcDOMNode> CloneNode() const override;
    void Translate(const Position& offset) override;
    bool IsMovement() const override { return true; }
    void Dump(FILE* f) const override;
    std::ostream& Write(std::ostream& out, Position& previous) const override;

    // end := newEnd; an arc also turns the other way.
    virtual void Reverse(const Position& newEnd);
    // end += offset (six axes); an arc's centre moves by x, y, z.
    virtual void Shift(const Position& offset);
    // Transforms the end's x, y, z as a point (a, b, c kept); an arc's centre too.
    virtual void Transform(const Matrix4& m);
    // The points that follow start along the move (start excluded).
    virtual std::vector<Position> Points(const Position& start) const;

    float feed = 0;        // mm/min; 0 for rapid moves and generated nodes
    Position endPosition;  // where the machine is after the node
};

class GcDOMLinearMove : public GcDOMMovement {
public:
    GcDOMLinearMove();
    GcDOMLinearMove(int32_t line, const Position& end, float feed);

    std::unique_ptr<GcDOMNode> CloneNode() const override;
    void Draw(GcDOMGraphics& g) const override;
    void Dump(FILE* f) const override;
    std::ostream& Write(std::ostream& out, Position& previous) const override;
};

class GcDOMRapidMove : public GcDOMMovement {
public:
    GcDOMRapidMove();
    GcDOMRapidMove(int32_t line, const Position& end);

    std::unique_ptr<GcDOMNode> CloneNode() const override;
    void Draw(GcDOMGraphics& g) const override;
    void Dump(FILE* f) const override;
    std::ostream& Write(std::ostream& out, Position& previous) const override;
};

// A probing move; written as "G38.2" so that the file loads back.
class GcDOMLinearProbe : public GcDOMLinearMove {
public:
    GcDOMLinearProbe();
    // Feed 0: callers that know the probing feed set it afterwards.
    GcDOMLinearProbe(int32_t line, const Position& end);

    std::unique_ptr<GcDOMNode> CloneNode() const override;
    std::ostream& Write(std::ostream& out, Position& previous) const override;
};

class GcDOMArcMove : public GcDOMMovement {
public:
    GcDOMArcMove();
    GcDOMArcMove(int32_t line, const Position& end, const Vector3& centre, const Vector3& normal, float feed);

    std::unique_ptr<GcDOMNode> CloneNode() const override;
    void Translate(const Position& offset) override;
    void Draw(GcDOMGraphics& g) const override;
    void Dump(FILE* f) const override;
    std::ostream& Write(std::ostream& out, Position& previous) const override;
    void Reverse(const Position& newEnd) override;
    void Shift(const Position& offset) override;
    void Transform(const Matrix4& m) override;
    // 63 points along the arc (cut to 0.001), then the end position: 64 in all.
    // A start equal to the end makes a full circle.
    std::vector<Position> Points(const Position& start) const override;

    // Distance from the centre to the end in x and y.
    float RadiusXY() const;
    // Distance from the centre to the end's x, y, z.
    float Radius() const;
    // Angle swept from start to the end about the normal, in (0, 2*pi]; a start
    // equal to the end gives a full turn.
    float Sweep(const Position& start) const;
    // True when point lies on the arc that starts at start, within tolerance of
    // the radius.
    bool IsPointOnArc(const Position& start, const Vector3& point, float tolerance) const;

    Vector3 centre;
    // Plane and direction: (0, 0, 1) counter-clockwise, (0, 0, -1) clockwise in XY.
    Vector3 normal;
};

class GcDOMSpindle : public GcDOMMovement {
public:
    GcDOMSpindle();
    // position: where the switch happens.
    GcDOMSpindle(int32_t line, const Position& position, SpindleState state);

    std::unique_ptr<GcDOMNode> CloneNode() const override;
    void Draw(GcDOMGraphics& g) const override;
    void Dump(FILE* f) const override;
    bool IsSpindleOn() const override { return state != SpindleOff; }
    bool IsSpindleOff() const override { return state == SpindleOff; }
    std::ostream& Write(std::ostream& out, Position& previous) const override;
    // The switch keeps its position.
    void Reverse(const Position& newEnd) override;

    SpindleState state = SpindleOff;
};

class GcDOMDelay : public GcDOMMovement {
public:
    GcDOMDelay();
    GcDOMDelay(int32_t line, float seconds);

    std::unique_ptr<GcDOMNode> CloneNode() const override;
    void Dump(FILE* f) const override;
    std::ostream& Write(std::ostream& out, Position& previous) const override;

    float seconds = 0;  // dwell time; the end position stays all zero
};

class GcDOMMCode : public GcDOMMovement {
public:
    GcDOMMCode();
    GcDOMMCode(int32_t line, int32_t code);

    std::unique_ptr<GcDOMNode> CloneNode() const override;
    void Draw(GcDOMGraphics& g) const override;
    void Dump(FILE* f) const override;
    std::ostream& Write(std::ostream& out, Position& previous) const override;

    int32_t code = 0;  // M code number; the end position stays all zero
};

class GcDOMComment : public GcDOMNode {
public:
    GcDOMComment();
    GcDOMComment(int32_t line, std::string text);

    std::unique_ptr<GcDOMNode> CloneNode() const override;
    void Dump(FILE* f) const override;
    std::ostream& Write(std::ostream& out, Position& previous) const override;

    std::string text;
};

class GcDOMSpindleSpeed : public GcDOMNode {
public:
    GcDOMSpindleSpeed();
    GcDOMSpindleSpeed(int32_t line, float speed);

    std::unique_ptr<GcDOMNode> CloneNode() const override;
    void Dump(FILE* f) const override;
    std::ostream& Write(std::ostream& out, Position& previous) const override;

    float speed = 0;  // rpm
};

class GcDOMFeedRate : public GcDOMNode {
public:
    GcDOMFeedRate();
    GcDOMFeedRate(int32_t line, float feedRate);

    std::unique_ptr<GcDOMNode> CloneNode() const override;
    void Dump(FILE* f) const override;
    std::ostream& Write(std::ostream& out, Position& previous) const override;

    float feedRate = 0;  // mm/min
};
