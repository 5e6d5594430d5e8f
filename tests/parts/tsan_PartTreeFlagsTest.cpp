// The motion controller's thread marks cut parts while the GUI thread reads
// the same flags every frame; neither holds a lock.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/KerfTestShapes.h"
#include "parts/PartTree.h"

namespace {

TEST(PartTreeFlags, CutMarksRaceFreeWithReaders) {
  PartTree tree;
  for (int i = 0; i < 4; ++i) {
    PartProfile part;
    kerftest::Square(part, static_cast<float>(i) * 20.0f, 0, 10, true);
    tree.AddProfile(part);
  }
  PartTreeNode* leaf = &tree.children.front();
  const int id = leaf->Id();
  std::atomic<bool> done{false};
  std::thread controller([&] {
    for (int k = 0; k < 2000; ++k) {
      PartTreeNode* parent = nullptr;
      if (PartTreeNode* node = tree.FindById(id, &parent)) node->SetEnabled(k % 2 == 0);
    }
    done = true;
  });
  int seen = 0;
  while (!done) {
    seen += tree.CountEnabled() + (tree.AnyEnabled() ? 1 : 0) + (leaf->IsEnabled() ? 1 : 0);
    seen += leaf->partEnabled.load() ? 1 : 0;
  }
  controller.join();
  EXPECT_GE(seen, 0);
  EXPECT_FALSE(leaf->IsEnabled());  // the last mark (k = 1999) switched it off
  EXPECT_FALSE(leaf->partEnabled.load());
}

}  // namespace
