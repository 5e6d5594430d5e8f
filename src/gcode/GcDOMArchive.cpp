#include "gcode/GcDOMArchive.h"

#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>

#include "gcode/GcDOM.h"
#include "gcode/GcDOMNode.h"

namespace {

// One field list per record, read by save and load alike (RegisterRecord):
// each function takes an OutputArchive with a const node or an InputArchive
// with the node being read. Stored work files hold exactly these layouts.

// The type indexes the name table and selects how the node is converted
// later: anything outside the known types is a damaged file.
template <class Archive, class Node>
void NodeFields(Archive& archive, Node& node) {
    archive(node.line);
    EnumField(archive, node.type, GcDOMNodeType{}, static_cast<GcDOMNodeType>(kGcDOMNodeTypeCount - 1),
              "G-code node type");
}

template <class Archive, class Node>
void MovementFields(Archive& archive, Node& node) {
    NodeFields(archive, node);
    archive(node.feed, node.endPosition);
}

// The rapid move's record holds its movement part twice; both copies are
// read into the same fields, the second last.
template <class Archive, class Node>
void RapidMoveFields(Archive& archive, Node& node) {
    MovementFields(archive, node);
    archive(node.feed, node.endPosition);
}

template <class Archive, class Node>
void ArcMoveFields(Archive& archive, Node& node) {
    MovementFields(archive, node);
    archive(node.centre.x, node.centre.y, node.centre.z, node.normal.x, node.normal.y, node.normal.z);
}

template <class Archive, class Node>
void SpindleFields(Archive& archive, Node& node) {
    MovementFields(archive, node);
    EnumField(archive, node.state, SpindleOff, SpindleCounterClockwise, "spindle state");
}

// A record of a concrete class must carry that class's own type.
template <class Node, GcDOMNodeType kType>
struct ExpectType {
    void operator()(const Node& node) const {
        if (node.type != kType) {
            throw std::runtime_error("G-code node record of class " + GcDOMNode(kType, -1).TypeName() +
                                     " carries the type " + node.TypeName() + ".");
        }
    }
};

// Registers a concrete node class of the given type.
template <class Node, GcDOMNodeType kType, class Fields>
void RegisterNode(uint64_t typeId, Fields fields) {
    RegisterRecord<Node>(typeId, fields, ExpectType<Node, kType>{});
}

}  // namespace

void RegisterGcDOMTypes() {
    auto node = [](auto& archive, auto& n) { NodeFields(archive, n); };
    auto movement = [](auto& archive, auto& n) { MovementFields(archive, n); };
    RegisterRecord<GcDOMNode>(GcDOMTypeId::Node, node);
    RegisterRecord<GcDOMMovement>(GcDOMTypeId::Movement, movement);
    RegisterNode<GcDOMLinearMove, GcDOMNodeType::LinearMove>(GcDOMTypeId::LinearMove, movement);
    RegisterNode<GcDOMRapidMove, GcDOMNodeType::RapidMove>(
        GcDOMTypeId::RapidMove, [](auto& archive, auto& n) { RapidMoveFields(archive, n); });
    RegisterNode<GcDOMLinearProbe, GcDOMNodeType::LinearProbe>(GcDOMTypeId::LinearProbe, movement);
    RegisterNode<GcDOMArcMove, GcDOMNodeType::ArcMove>(GcDOMTypeId::ArcMove,
                                                       [](auto& archive, auto& n) { ArcMoveFields(archive, n); });
    RegisterNode<GcDOMSpindle, GcDOMNodeType::SpindleControl>(
        GcDOMTypeId::Spindle, [](auto& archive, auto& n) { SpindleFields(archive, n); });
    RegisterNode<GcDOMDelay, GcDOMNodeType::Delay>(GcDOMTypeId::Delay, [](auto& archive, auto& n) {
        MovementFields(archive, n);
        archive(n.seconds);
    });
    RegisterNode<GcDOMMCode, GcDOMNodeType::MCode>(GcDOMTypeId::MCode, [](auto& archive, auto& n) {
        MovementFields(archive, n);
        archive(n.code);
    });
    RegisterNode<GcDOMComment, GcDOMNodeType::Comment>(GcDOMTypeId::Comment, [](auto& archive, auto& n) {
        NodeFields(archive, n);
        archive(n.text);
    });
    RegisterNode<GcDOMSpindleSpeed, GcDOMNodeType::SpindleSpeed>(GcDOMTypeId::SpindleSpeed,
                                                                 [](auto& archive, auto& n) {
                                                                     NodeFields(archive, n);
                                                                     archive(n.speed);
                                                                 });
    RegisterNode<GcDOMFeedRate, GcDOMNodeType::FeedRate>(GcDOMTypeId::FeedRate, [](auto& archive, auto& n) {
        NodeFields(archive, n);
        archive(n.feedRate);
    });
}

void Save(OutputArchive& archive, const GcDOM& document) {
    archive(document.Nodes());
}

void Load(InputArchive& archive, GcDOM& document) {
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
