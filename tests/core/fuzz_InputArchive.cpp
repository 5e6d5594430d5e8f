// Reads arbitrary bytes as archive items: every failure must be one of the
// archive's exceptions, never a crash, an overread or a huge allocation.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "core/Serialization.h"

namespace {

class Node : public SerializablePolymorphic {
public:
    int32_t line = 0;
    std::string text;
    std::vector<Position> points;
};

void SaveNode(OutputArchive& a, const Node& n) { a(n.line, n.text, n.points); }
void LoadNode(InputArchive& a, Node& n) { a(n.line, n.text, n.points); }

const bool registered = [] {
    RegisterSerializable<Node>(0x0A333982C47E84A6ull, SaveNode, LoadNode);
    return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)registered;
    InputArchive in(data, size);
    try {
        std::vector<std::unique_ptr<Node>> nodes;
        std::vector<std::vector<std::string>> texts;
        uint64_t id = 0;
        in(id, nodes, texts);
    } catch (const std::out_of_range&) {
    } catch (const std::runtime_error&) {
    }
    return 0;
}
