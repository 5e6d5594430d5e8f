// A part tree node's type decides how its contour is turned and offset, so a
// stored type outside the known ones must refuse the load like any other
// damaged field, not pass into the tree.

#include "parts/ProgramArchive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "parts/PartProfile.h"
#include "parts/PartTree.h"

namespace {

// A root with one child whose stored type is `type`.
std::vector<uint8_t> TreeWithChildType(int32_t type) {
  PartTreeNode root;
  root.children.emplace_back().type = type;
  std::vector<uint8_t> bytes;
  OutputArchive out(bytes);
  out(root);
  return bytes;
}

TEST(ProgramArchive, PartTypeOutsideTheKnownTypesIsRefused) {
  for (int32_t type : {-1, 3, 7}) {
    SCOPED_TRACE(type);
    const std::vector<uint8_t> bytes = TreeWithChildType(type);
    InputArchive in(bytes);
    PartTreeNode loaded;
    try {
      in(loaded);
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Unknown part type " + std::to_string(type) + " in the archive.");
    }
  }
}

TEST(ProgramArchive, EveryKnownPartTypeLoadsBack) {
  for (int32_t type : {PartOpen, PartOuter, PartHole}) {
    SCOPED_TRACE(type);
    const std::vector<uint8_t> bytes = TreeWithChildType(type);
    InputArchive in(bytes);
    PartTreeNode loaded;
    in(loaded);
    EXPECT_EQ(in.Remaining(), 0u);
    ASSERT_EQ(loaded.children.size(), 1u);
    EXPECT_EQ(loaded.children.front().type, type);
  }
}

}  // namespace
