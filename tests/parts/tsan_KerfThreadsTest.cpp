// The kerf step offsets the parts of a list on worker threads, one part per
// thread; the removal of crossed-over loops and the warnings it gathers must
// share nothing between them. (The step's own parallel loop runs on a task
// library this checker cannot see into, so plain threads stand in for it.)

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/KerfTestShapes.h"
#include "parts/PartProfile.h"

namespace {

using kerftest::ContourBuilder;

TEST(KerfThreads, NarrowPlacesOfManyPartsAreRemovedInParallel) {
  std::vector<PartProfile> parts(64);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const float x = static_cast<float>(i) * 100.0f;
    // A clockwise part with a slot 2 mm wide into its top edge.
    ContourBuilder()
        .Line(x, 40)
        .Line(x + 29, 40)
        .Line(x + 29, 25)
        .Line(x + 31, 25)
        .Line(x + 31, 40)
        .Line(x + 60, 40)
        .Line(x + 60, 0)
        .Line(x, 0)
        .Build(parts[i]);
    parts[i].name = "P" + std::to_string(i);
  }
  std::vector<std::vector<KerfWarning>> warnings(parts.size());
  {
    std::vector<std::jthread> workers;
    for (std::size_t t = 0; t < 4; ++t) {
      workers.emplace_back([&, t] {
        for (std::size_t i = t; i < parts.size(); i += 4) warnings[i] = parts[i].ApplyKerf(1.5f);
      });
    }
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    ASSERT_EQ(warnings[i].size(), 1u);
    EXPECT_EQ(warnings[i][0].part, "P" + std::to_string(i));
    EXPECT_EQ(warnings[i][0].kind, KerfWarningKind::NarrowPlaceLeftOut);
    EXPECT_NEAR(parts[i].bounds.max.y, 41.5f, 1e-3f);
  }
}

}  // namespace
