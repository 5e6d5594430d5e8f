// Profiles are constructed on the kerf step's worker threads, and the motion
// controller's thread marks parts cut while the GUI thread reads the flag.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "parts/Profile.h"

namespace {

TEST(ProfileThreads, IdsDrawnConcurrentlyAreUnique) {
  constexpr int kThreads = 8;
  constexpr int kEach = 500;
  std::vector<std::vector<int32_t>> ids(kThreads);
  {
    std::vector<std::jthread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&ids, t] {
        for (int i = 0; i < kEach; ++i) {
          Profile p;
          // The copy must draw an id of its own, not repeat that of p, so each pass adds two ids.
          Profile copy(p);
          ids[static_cast<std::size_t>(t)].push_back(p.Id());
          ids[static_cast<std::size_t>(t)].push_back(copy.Id());
        }
      });
    }
  }
  std::vector<int32_t> all;
  for (const auto& list : ids) {
    all.insert(all.end(), list.begin(), list.end());
  }
  // Sorting puts equal ids side by side, where adjacent_find sees them. The workers have joined at
  // the end of their block, so nothing writes to the lists any more.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an id was given twice";
  // Two ids a pass, 8 threads of 500 passes: 8000 in all.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(2 * kThreads * kEach));
}

TEST(ProfileThreads, EnabledFlagWrittenWhileRead) {
  Profile part;
  std::atomic<bool> stop{false};
  std::jthread reader([&] {
    int seen = 0;
    while (!stop.load()) {
      seen += part.IsEnabled() ? 1 : 0;
    }
    (void)seen;
  });
  for (int i = 0; i < 10000; ++i) {
    part.SetEnabled(i % 2 == 0);
  }
  part.SetEnabled(false);
  // Set before the join, since the reader loops until it sees this flag.
  stop.store(true);
  reader.join();
  EXPECT_FALSE(part.IsEnabled());
}

}  // namespace
