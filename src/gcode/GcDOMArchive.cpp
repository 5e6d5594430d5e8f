#include "gcode/GcDOMArchive.h"

#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>

#include "gcode/GcDOM.h"
#include "gcode/GcDOMNode.h"

namespace {

// Records are written field by field in this order; stored work files hold
// exactly these layouts.

void SaveNodePart(OutputArchive& archive, const GcDOMNode& node) {
    archive(node.line, node.type);
}

void LoadNodePart(InputArchive& archive, GcDOMNode& node) {
    int32_t line = 0;
    int32_t type = 0;
    archive(line, type);
    // The type indexes the name table and selects how the node is converted
    // later: anything outside the ten known types is a damaged file.
    if (type < 0 || type >= kGcDOMNodeTypeCount) {
        throw std::runtime_error("Unknown G-code node type " + std::to_string(type) + " in the archive.");
    }
    node.line = line;
    node.type = static_cast<GcDOMNodeType>(type);
}

// A record of a concrete class must carry that class's own type.
void ExpectType(const GcDOMNode& node, GcDOMNodeType expected) {
    if (node.type != expected) {
        throw std::runtime_error("G-code node record of class " + GcDOMNode(expected, -1).TypeName() +
                                 " carries the type " + node.TypeName() + ".");
    }
}

void SaveMovementPart(OutputArchive& archive, const GcDOMMovement& node) {
    archive(node.feed, node.endPosition);
}

void LoadMovementPart(InputArchive& archive, GcDOMMovement& node) {
    archive(node.feed, node.endPosition);
}

void SaveVector(OutputArchive& archive, const Vector3& v) {
    archive(v.x, v.y, v.z);
}

void LoadVector(InputArchive& archive, Vector3& v) {
    archive(v.x, v.y, v.z);
}

// ---- one save and one load function per class ----

void SaveNode(OutputArchive& archive, const GcDOMNode& node) {
    SaveNodePart(archive, node);
}
void LoadNode(InputArchive& archive, GcDOMNode& node) {
    LoadNodePart(archive, node);
}

void SaveMovement(OutputArchive& archive, const GcDOMMovement& node) {
    SaveNodePart(archive, node);
    SaveMovementPart(archive, node);
}
void LoadMovement(InputArchive& archive, GcDOMMovement& node) {
    LoadNodePart(archive, node);
    LoadMovementPart(archive, node);
}

void SaveLinearMove(OutputArchive& archive, const GcDOMLinearMove& node) {
    SaveMovement(archive, node);
}
void LoadLinearMove(InputArchive& archive, GcDOMLinearMove& node) {
    LoadMovement(archive, node);
    ExpectType(node, GcDOMNodeType::LinearMove);
}

void SaveLinearProbe(OutputArchive& archive, const GcDOMLinearProbe& node) {
    SaveMovement(archive, node);
}
void LoadLinearProbe(InputArchive& archive, GcDOMLinearProbe& node) {
    LoadMovement(archive, node);
    ExpectType(node, GcDOMNodeType::LinearProbe);
}

// The rapid move's record holds its movement part twice; both copies are
// read into the same fields, the second last.
void SaveRapidMove(OutputArchive& archive, const GcDOMRapidMove& node) {
    SaveMovement(archive, node);
    SaveMovementPart(archive, node);
}
void LoadRapidMove(InputArchive& archive, GcDOMRapidMove& node) {
    LoadMovement(archive, node);
    LoadMovementPart(archive, node);
    ExpectType(node, GcDOMNodeType::RapidMove);
}

void SaveArcMove(OutputArchive& archive, const GcDOMArcMove& node) {
    SaveMovement(archive, node);
    SaveVector(archive, node.centre);
    SaveVector(archive, node.normal);
}
void LoadArcMove(InputArchive& archive, GcDOMArcMove& node) {
    LoadMovement(archive, node);
    LoadVector(archive, node.centre);
    LoadVector(archive, node.normal);
    ExpectType(node, GcDOMNodeType::ArcMove);
}

void SaveSpindle(OutputArchive& archive, const GcDOMSpindle& node) {
    SaveMovement(archive, node);
    archive(static_cast<int32_t>(node.state));
}
void LoadSpindle(InputArchive& archive, GcDOMSpindle& node) {
    LoadMovement(archive, node);
    int32_t state = 0;
    archive(state);
    ExpectType(node, GcDOMNodeType::SpindleControl);
    if (state < SpindleOff || state > SpindleCounterClockwise) {
        throw std::runtime_error("Unknown spindle state " + std::to_string(state) + " in the archive.");
    }
    node.state = static_cast<SpindleState>(state);
}

void SaveDelay(OutputArchive& archive, const GcDOMDelay& node) {
    SaveMovement(archive, node);
    archive(node.seconds);
}
void LoadDelay(InputArchive& archive, GcDOMDelay& node) {
    LoadMovement(archive, node);
    archive(node.seconds);
    ExpectType(node, GcDOMNodeType::Delay);
}

void SaveMCode(OutputArchive& archive, const GcDOMMCode& node) {
    SaveMovement(archive, node);
    archive(node.code);
}
void LoadMCode(InputArchive& archive, GcDOMMCode& node) {
    LoadMovement(archive, node);
    archive(node.code);
    ExpectType(node, GcDOMNodeType::MCode);
}

void SaveComment(OutputArchive& archive, const GcDOMComment& node) {
    SaveNodePart(archive, node);
    archive(node.text);
}
void LoadComment(InputArchive& archive, GcDOMComment& node) {
    LoadNodePart(archive, node);
    archive(node.text);
    ExpectType(node, GcDOMNodeType::Comment);
}

void SaveSpindleSpeed(OutputArchive& archive, const GcDOMSpindleSpeed& node) {
    SaveNodePart(archive, node);
    archive(node.speed);
}
void LoadSpindleSpeed(InputArchive& archive, GcDOMSpindleSpeed& node) {
    LoadNodePart(archive, node);
    archive(node.speed);
    ExpectType(node, GcDOMNodeType::SpindleSpeed);
}

void SaveFeedRate(OutputArchive& archive, const GcDOMFeedRate& node) {
    SaveNodePart(archive, node);
    archive(node.feedRate);
}
void LoadFeedRate(InputArchive& archive, GcDOMFeedRate& node) {
    LoadNodePart(archive, node);
    archive(node.feedRate);
    ExpectType(node, GcDOMNodeType::FeedRate);
}

}  // namespace

void RegisterGcDOMTypes() {
    RegisterSerializable<GcDOMNode>(GcDOMTypeId::Node, SaveNode, LoadNode);
    RegisterSerializable<GcDOMMovement>(GcDOMTypeId::Movement, SaveMovement, LoadMovement);
    RegisterSerializable<GcDOMLinearMove>(GcDOMTypeId::LinearMove, SaveLinearMove, LoadLinearMove);
    RegisterSerializable<GcDOMRapidMove>(GcDOMTypeId::RapidMove, SaveRapidMove, LoadRapidMove);
    RegisterSerializable<GcDOMLinearProbe>(GcDOMTypeId::LinearProbe, SaveLinearProbe, LoadLinearProbe);
    RegisterSerializable<GcDOMArcMove>(GcDOMTypeId::ArcMove, SaveArcMove, LoadArcMove);
    RegisterSerializable<GcDOMSpindle>(GcDOMTypeId::Spindle, SaveSpindle, LoadSpindle);
    RegisterSerializable<GcDOMDelay>(GcDOMTypeId::Delay, SaveDelay, LoadDelay);
    RegisterSerializable<GcDOMMCode>(GcDOMTypeId::MCode, SaveMCode, LoadMCode);
    RegisterSerializable<GcDOMComment>(GcDOMTypeId::Comment, SaveComment, LoadComment);
    RegisterSerializable<GcDOMSpindleSpeed>(GcDOMTypeId::SpindleSpeed, SaveSpindleSpeed, LoadSpindleSpeed);
    RegisterSerializable<GcDOMFeedRate>(GcDOMTypeId::FeedRate, SaveFeedRate, LoadFeedRate);
}

void SaveGcDOM(OutputArchive& archive, const GcDOM& document) {
    archive(document.Nodes());
}

void LoadGcDOM(InputArchive& archive, GcDOM& document) {
    GcDOM::NodeList nodes;
    archive(nodes);
    // The two abstract bases have records of their own, but a document of
    // them could be neither copied nor written.
    for (const auto& node : nodes) {
        const GcDOMNode& read = *node;
        const std::type_info& cls = typeid(read);
        if (cls == typeid(GcDOMNode) || cls == typeid(GcDOMMovement)) {
            throw std::runtime_error("G-code document holds an abstract node of type " + node->TypeName() +
                                     ".");
        }
    }
    document.Nodes().swap(nodes);
}
